#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

// The cast channel's wire: every message is a small protocol-buffer record
// (protocol version, source and destination, namespace, a UTF-8 or binary
// payload) preceded by its length as four big-endian bytes. The payloads
// the sender and receiver exchange are JSON texts on named namespaces.
namespace sdk::castwire {

// Receivers refuse anything larger; so do we.
inline constexpr std::size_t kMaxMessageSize = 64 * 1024;

inline constexpr const char* kNamespaceConnection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr const char* kNamespaceHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr const char* kNamespaceReceiver = "urn:x-cast:com.google.cast.receiver";
inline constexpr const char* kNamespaceMedia = "urn:x-cast:com.google.cast.media";
// The receiver's platform end point, which launches and stops applications.
inline constexpr const char* kPlatformReceiverID = "receiver-0";

struct CastMessage {
    enum PayloadType : int { String = 0, Binary = 1 };
    int protocolVersion = 0;
    std::string sourceID;
    std::string destinationID;
    std::string nameSpace;
    int payloadType = String;
    std::string payloadUTF8;
    std::string payloadBinary;

    bool operator==(const CastMessage&) const = default;
};

// The message's record, without the length prefix.
std::string encodeRecord(const CastMessage& message);
// The record with its length prefix, ready to write.
std::string encodeFrame(const CastMessage& message);
// A record (without prefix). Absent, with a reason, when it is truncated,
// has a field of an unknown wire type, lacks a required field, or carries
// a text field that is not UTF-8. Unknown fields of known wire types are
// skipped, as protocol buffers do.
std::optional<CastMessage> decodeRecord(std::string_view bytes, std::string* error = nullptr);

// A message with a JSON payload.
CastMessage jsonMessage(std::string source, std::string destination, std::string nameSpace, const ns::Value& payload);
// A message's JSON payload: absent for a binary payload, text that is not
// JSON, or JSON that is not an object.
std::optional<ns::Value> jsonPayload(const CastMessage& message);

// Cuts a byte stream into records: feed it what the socket gave, then take
// the complete records out. A length of zero or above kMaxMessageSize is an
// error, and the reader stays failed.
class FrameReader {
public:
    void feed(std::string_view bytes);
    // The next whole record, if any.
    std::optional<std::string> next();
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

private:
    std::string buffer_;
    std::size_t offset_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace sdk::castwire
