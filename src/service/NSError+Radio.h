#pragma once

#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace vantuo {

// The application's error domain: every failure the stores report to the
// screens, with a description the screens show unchanged.
inline constexpr const char* VTOErrorDomain = "VTOErrorDomain";

// User-info key of the session task whose request failed.
inline constexpr const char* VTOErrorInfoTaskKey = "VTOErrorInfoTaskKey";

// User-info key of the service's own "errorCode" when it was mapped to an
// application code (replies with HTTP success that report a failure).
inline constexpr const char* VTOErrorInfoServiceCodeKey = "VTOErrorInfoServiceCodeKey";

enum VTOErrorCode : long {
    VTOErrorCodeGenericRetry = -1,
    VTOErrorCodeNoStation = 0,
    VTOErrorCodeNoStationId = 1,
    VTOErrorCodeNoQuery = 2,
    VTOErrorCodeAccountDoesNotExist = 3,
    VTOErrorCodeAccountAlreadyExists = 4,
    VTOErrorCodeInvalidCredentials = 5,
    VTOErrorCodeInvalidUsername = 6,
    VTOErrorCodeInvalidEmail = 7,
    VTOErrorCodeRegistrationWithUnactivatedAccountEmail = 8,
    VTOErrorCodeLoginAttemptForInactiveAccount = 9,
    VTOErrorCodeTooLargeImage = 10,
    VTOErrorCodeInvalidImageFormat = 11,
    VTOErrorCodeResetEmailHasBeenSent = 12,
    VTOErrorCodeUserLoggedInViaSNS = 13,
    VTOErrorCodeNoEmailReturnedFromSNS = 14,
    VTOErrorCodeRegistrationWithActivatedAccountEmail = 15,
    VTOErrorCodeInvalidPassword = 16,
    VTOErrorCodeUserLinkedWithSNS = 17,
    VTOErrorCodeUserNotRegisteredForSNS = 18,
};

// The description an application code carries: a localized text, or for
// the argument errors of the stores a fixed English text; absent for a code
// without a description of its own.
std::optional<std::string> vto_descriptionForErrorCode(long code);

// The application code for a service "errorCode"; -1 for 0 and every code
// the table does not know.
long vto_errorCodeForServiceCode(long serviceCode);

// An error of VTOErrorDomain with the code's description as its localized
// description. For a code without a description the entry is removed, so
// the error shows the generic text.
ns::Error vto_errorWithCode(long code);
ns::Error vto_errorWithCode(long code, const ns::Dictionary& userInfo);

// The error of a reply that arrived with HTTP success but reports a failure
// in its JSON ("success" not 1). The code is the reply's "errorCode" mapped
// to an application code (-1 when absent), so screens that look for a code
// see the same code whichever way the failure arrived; the service's own
// code is kept under VTOErrorInfoServiceCodeKey. The description is
// "Web service post failed: %@" with the reply's "errorMessage".
ns::Error vto_errorFromWebServiceResult(const ns::Value& result);

// What a failed request of the service says of the service: the screens
// and the terminal tell a station the service does not know apart from a
// service that failed or could not be asked.
enum class VTOServiceFailure {
    Unreached,  // no answer came: no network, no connection, lost before a head
    NotKnown,   // the service answered that it knows no such thing (status 400, 404 or 410)
    Failed,     // the service answered and failed: a server error, an answer that cannot be read
};
VTOServiceFailure vto_serviceFailureOfError(const ns::Error& error);

// The status of the reply a failed request got (the task under
// VTOErrorInfoTaskKey); 0 when no reply came.
long vto_HTTPStatusOfError(const ns::Error& error);

// The words a screen shows for a failed request: the application error's
// own description, a transport error's own words when no answer came or it
// stopped coming; for an answer that could not be read (a server error
// without the service's code, a head or body the client refuses) the
// generic "try again" text, not the client's technical account of it.
std::string vto_failureDescription(const ns::Error& error);

}  // namespace vantuo
