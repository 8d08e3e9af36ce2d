/*
 * Builds and reads the application's errors in VTOErrorDomain. Two tables drive it: one gives each
 * application code its text (a key into the main bundle's localized strings, or a literal for
 * programmer errors), the other maps the web service's numeric errorCode to an application code. A
 * service result becomes an error carrying the service's own message and code. Errors coming back
 * from a request are sorted by the HTTP status of the task stored in their user info, and are
 * given a text the user can be shown.
 */
#include "service/NSError+Radio.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/TerminalText.h"
#include "net/URLSession.h"
#include "service/VTOJSONResponseSerializer.h"
#include "system/NSDictionary+FunctionalContainers.h"

namespace vantuo {

namespace {

// Most characters of a service message put into the shown description.
constexpr std::size_t kServiceMessageCharacters = 200;

// Transport errors that mean an answer came and could not be taken.
bool isUnreadableAnswer(const ns::Error& error) {
    if (error.domain() != ns::kURLErrorDomain) return false;
    switch (error.code()) {
        case ns::kURLErrorBadServerResponse:
        case ns::kURLErrorCannotParseResponse:
        case ns::kURLErrorCannotDecodeContentData:
        case net::kURLErrorDataLengthExceedsMaximum:
            return true;
        default:
            return false;
    }
}

// When localized is true, text is a key looked up in the main bundle; when false, it is shown as
// it stands.
struct CodeDescription {
    long code;
    const char* text;
    bool localized;
};

constexpr CodeDescription kDescriptions[] = {
    {VTOErrorCodeGenericRetry, "vto_msg_error_genericRetry", true},
    {VTOErrorCodeNoStation, "Method requires a non-nil station", false},
    {VTOErrorCodeNoStationId, "Method requires a non-nil station id", false},
    {VTOErrorCodeNoQuery, "Method requires a non-nil query string", false},
    {VTOErrorCodeAccountDoesNotExist, "vto_error_accountDoesNotExist", true},
    {VTOErrorCodeAccountAlreadyExists, "vto_error_accountAlreadyExists", true},
    {VTOErrorCodeInvalidCredentials, "vto_error_invalidCredentials", true},
    {VTOErrorCodeInvalidUsername, "vto_error_invalidUsername", true},
    {VTOErrorCodeInvalidEmail, "vto_error_invalidEmail", true},
    {VTOErrorCodeRegistrationWithUnactivatedAccountEmail, "vto_error_registrationWithUnactivatedAccountEmail", true},
    {VTOErrorCodeLoginAttemptForInactiveAccount, "vto_error_loginAttemptForInactiveAccount", true},
    {VTOErrorCodeTooLargeImage, "vto_error_tooLargeImage", true},
    {VTOErrorCodeInvalidImageFormat, "vto_error_invalidImageFormat", true},
    {VTOErrorCodeResetEmailHasBeenSent, "vto_error_resetEmailHasBeenSent", true},
    {VTOErrorCodeUserLoggedInViaSNS, "vto_error_userLoggedInViaSNS", true},
    {VTOErrorCodeNoEmailReturnedFromSNS, "vto_error_noEmailReturnedFromSNS", true},
    {VTOErrorCodeRegistrationWithActivatedAccountEmail, "vto_error_registrationWithActivatedAccountEmail", true},
    {VTOErrorCodeInvalidPassword, "vto_error_invalidPassword", true},
    {VTOErrorCodeUserLinkedWithSNS, "vto_error_userLinkedWithSNS", true},
    {VTOErrorCodeUserNotRegisteredForSNS, "vto_error_userNotRegisteredForSNS", true},
};

// Service number to application code. A number not listed, e.g. 999, becomes
// VTOErrorCodeGenericRetry (see vto_errorCodeForServiceCode), while 311 becomes
// VTOErrorCodeInvalidCredentials.
constexpr std::pair<long, long> kServiceCodes[] = {
    {107, VTOErrorCodeTooLargeImage},
    {108, VTOErrorCodeInvalidImageFormat},
    {301, VTOErrorCodeAccountDoesNotExist},
    {302, VTOErrorCodeResetEmailHasBeenSent},
    {303, VTOErrorCodeUserLoggedInViaSNS},
    {304, VTOErrorCodeAccountAlreadyExists},
    {311, VTOErrorCodeInvalidCredentials},
    {321, VTOErrorCodeInvalidUsername},
    {322, VTOErrorCodeInvalidEmail},
    {324, VTOErrorCodeNoEmailReturnedFromSNS},
    {325, VTOErrorCodeRegistrationWithActivatedAccountEmail},
    {326, VTOErrorCodeRegistrationWithUnactivatedAccountEmail},
    {327, VTOErrorCodeInvalidPassword},
    {353, VTOErrorCodeUserLinkedWithSNS},
    {354, VTOErrorCodeUserNotRegisteredForSNS},
    {1005, VTOErrorCodeLoginAttemptForInactiveAccount},
};

}  // namespace

std::optional<std::string> vto_descriptionForErrorCode(long code) {
    // The first entry with the code wins; a code with no entry gives no description at all.
    for (const auto& d : kDescriptions) {
        if (d.code != code) continue;
        if (!d.localized) return std::string(d.text);
        return ns::Bundle::main().localizedString(d.text, "", "");
    }
    return std::nullopt;
}

long vto_errorCodeForServiceCode(long serviceCode) {
    for (const auto& [service, application] : kServiceCodes)
        if (service == serviceCode) return application;
    return VTOErrorCodeGenericRetry;
}

ns::Error vto_errorWithCode(long code) { return vto_errorWithCode(code, {}); }

ns::Error vto_errorWithCode(long code, const ns::Dictionary& userInfo) {
    // A code without a table entry puts a null value under the localized description key,
    // alongside the caller's user info.
    const auto description = vto_descriptionForErrorCode(code);
    const ns::Value text = description ? ns::Value(*description) : ns::Value();
    return ns::Error(VTOErrorDomain, code, dictionaryBySettingValue(userInfo, text, ns::kLocalizedDescriptionKey));
}

ns::Error vto_errorFromWebServiceResult(const ns::Value& result) {
    // JSON null counts as absent rather than failing the read.
    const ns::Value* code = result.find("errorCode");
    std::optional<long> serviceCode;
    // A missing or null errorCode leaves no service code, so the error gets
    // VTOErrorCodeGenericRetry and no service-code entry.
    if (code && !code->isNull()) serviceCode = VTOJSONResponseSerializer::serviceErrorCodeFromValue(*code);

    // The message is the service's own, shown untranslated; nil prints as
    // the platform prints nil.
    const ns::Value message = result.get("errorMessage");
    std::string text;
    // Strings are used as they are, doubles formatted like an object, integers as decimal digits,
    // and arrays or objects through their description; e.g. errorMessage 42 gives "42".
    if (message.isNull()) {
        text = "(null)";
    } else if (message.isString()) {
        text = *message.getString();
    } else if (message.isNumber()) {
        text = message.isDouble() ? ns::formatv("%@", message.asDouble()) : std::to_string(message.asInt());
    } else {
        text = message.description();
    }

    ns::Dictionary userInfo;
    // The service's words go on the screen: cleaned, cut to what a message
    // shows, and isolated from the sentence around them.
    userInfo[ns::kLocalizedDescriptionKey] =
        ns::formatv("Web service post failed: %@",
                    message.isNull() ? text : ns::shownInSentence(text, kServiceMessageCharacters));
    if (serviceCode) userInfo[VTOErrorInfoServiceCodeKey] = *serviceCode;
    const long applicationCode = serviceCode ? vto_errorCodeForServiceCode(*serviceCode) : VTOErrorCodeGenericRetry;
    return ns::Error(VTOErrorDomain, applicationCode, std::move(userInfo));
}

// The status comes from the response of the task stored under VTOErrorInfoTaskKey; it is 0 when
// there is no task, the value is no task, or the task has no response.
long vto_HTTPStatusOfError(const ns::Error& error) {
    auto it = error.userInfo().find(VTOErrorInfoTaskKey);
    if (it == error.userInfo().end()) return 0;
    auto task = it->second.getObjectAs<net::URLSessionTask>();
    if (!task) return 0;
    auto response = task->response();
    return response ? response->statusCode() : 0;
}

VTOServiceFailure vto_serviceFailureOfError(const ns::Error& error) {
    const long status = vto_HTTPStatusOfError(error);
    // The service answered that the thing asked for is unknown or gone. E.g. a 410 gives NotKnown,
    // while a 500 falls through to Failed.
    if (status == 400 || status == 404 || status == 410) return VTOServiceFailure::NotKnown;
    // A transport error after a head (a body that stopped coming) came from
    // a service that answered.
    if (error.domain() == ns::kURLErrorDomain && status == 0 && !isUnreadableAnswer(error))
        return VTOServiceFailure::Unreached;
    return VTOServiceFailure::Failed;
}

std::string vto_failureDescription(const ns::Error& error) {
    // Application errors and transport errors keep their own text; an unreadable answer, another
    // domain or an empty description falls back to the generic retry text, or an empty string if
    // there is none.
    const bool ownWords =
        error.domain() == VTOErrorDomain || (error.domain() == ns::kURLErrorDomain && !isUnreadableAnswer(error));
    if (ownWords && !error.localizedDescription().empty()) return error.localizedDescription();
    return vto_descriptionForErrorCode(VTOErrorCodeGenericRetry).value_or("");
}

}  // namespace vantuo
