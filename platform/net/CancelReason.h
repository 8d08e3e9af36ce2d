#pragma once

namespace net {

// A task whose server-trust challenge the delegate cancels or rejects fails
// with kURLErrorCancelled, as a cancel() does; its error says why under this
// user-info key, so that the program's own cancel can be told from a
// refused server. A cancel() gives no reason.
inline constexpr const char* kURLErrorCancelledReasonKey = "URLErrorCancelledReason";
inline constexpr const char* kURLErrorCancelledReasonChallengeRejected =
    "the server's certificate or challenge was rejected";

}  // namespace net
