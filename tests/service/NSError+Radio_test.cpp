/*
 * Checks how service and HTTP failures become errors in the application's error domain. Status
 * numbers from the service map to application codes, and each code gets its description from the
 * main bundle's string table or from fixed English text. Failed HTTP bodies and web-service result
 * dictionaries both go through that same mapping. Web-service results also keep the service's own
 * code and a cleaned-up copy of its message.
 */
#include "service/NSError+Radio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "service/VTOJSONResponseSerializer.h"

using namespace vantuo;

namespace {

// Copies the characters one by one into a byte buffer, so a body can hold bytes that are not valid
// UTF-8.
ns::Data bytes(std::string_view text) { return ns::Data(text.begin(), text.end()); }

// Only the sixteen listed service statuses have an application code. Neighbours of mapped values,
// such as 323 between 322 and 324, or 1004 just below 1005, must still fall to the generic -1.
TEST(ServiceErrorMapping, EveryServiceCodeMapsToItsApplicationCode) {
    const std::vector<std::pair<long, long>> table = {
        {107, 10}, {108, 11}, {301, 3},  {302, 12}, {303, 13}, {304, 4},  {311, 5},  {321, 6},
        {322, 7},  {324, 14}, {325, 15}, {326, 8},  {327, 16}, {353, 17}, {354, 18}, {1005, 9},
        // Everything else is a generic failure, 0 included.
        {0, -1},   {5, -1},   {200, -1}, {323, -1}, {-1, -1},  {1004, -1},
    };
    for (const auto& [service, application] : table)
        EXPECT_EQ(VTOJSONResponseSerializer::errorCodeForAPIStatusCode(service), application) << service;
}

// A key that comes back unchanged from the string table counts as having no text. Without that
// check, a missing entry would make both sides of the description comparison equal the raw key and
// the test would still pass.
TEST(ServiceErrorMapping, EveryApplicationCodeCarriesItsDescription) {
    const std::vector<std::pair<long, std::string>> localizedKeys = {
        {-1, "vto_msg_error_genericRetry"},
        {3, "vto_error_accountDoesNotExist"},
        {4, "vto_error_accountAlreadyExists"},
        {5, "vto_error_invalidCredentials"},
        {6, "vto_error_invalidUsername"},
        {7, "vto_error_invalidEmail"},
        {8, "vto_error_registrationWithUnactivatedAccountEmail"},
        {9, "vto_error_loginAttemptForInactiveAccount"},
        {10, "vto_error_tooLargeImage"},
        {11, "vto_error_invalidImageFormat"},
        {12, "vto_error_resetEmailHasBeenSent"},
        {13, "vto_error_userLoggedInViaSNS"},
        {14, "vto_error_noEmailReturnedFromSNS"},
        {15, "vto_error_registrationWithActivatedAccountEmail"},
        {16, "vto_error_invalidPassword"},
        {17, "vto_error_userLinkedWithSNS"},
        {18, "vto_error_userNotRegisteredForSNS"},
    };
    for (const auto& [code, key] : localizedKeys) {
        const ns::Error error = vantuo::vto_errorWithCode(code);
        EXPECT_EQ(error.domain(), "VTOErrorDomain");
        EXPECT_EQ(error.code(), code);
        const std::string text = ns::Bundle::main().localizedString(key);
        EXPECT_NE(text, key) << "no text in the string table for " << key;
        EXPECT_EQ(error.localizedDescription(), text) << code;
    }
    // Codes 0 to 2 carry fixed English text rather than a string-table key.
    EXPECT_EQ(vantuo::vto_errorWithCode(0).localizedDescription(), "Method requires a non-nil station");
    EXPECT_EQ(vantuo::vto_errorWithCode(1).localizedDescription(), "Method requires a non-nil station id");
    EXPECT_EQ(vantuo::vto_errorWithCode(2).localizedDescription(), "Method requires a non-nil query string");
}

// A code with no known description must not pass a caller's description through. Other user-info
// entries survive, while a known code writes its own description over the one given.
TEST(ServiceErrorMapping, CodeWithoutDescriptionDropsAGivenDescription) {
    const ns::Error plain = vantuo::vto_errorWithCode(42);
    EXPECT_EQ(plain.domain(), VTOErrorDomain);
    EXPECT_EQ(plain.code(), 42);
    EXPECT_FALSE(plain.userInfo().count(ns::kLocalizedDescriptionKey));

    ns::Dictionary info{{ns::kLocalizedDescriptionKey, "stale"}, {"other", 1}};
    const ns::Error withInfo = vantuo::vto_errorWithCode(42, info);
    EXPECT_FALSE(withInfo.userInfo().count(ns::kLocalizedDescriptionKey));
    EXPECT_EQ(withInfo.userInfo().at("other"), ns::Value(1));
    // Known codes replace it.
    EXPECT_EQ(vantuo::vto_errorWithCode(1, info).localizedDescription(), "Method requires a non-nil station id");
}

// The errorCode is read only from a top-level JSON object. A number keeps its integer part, so
// 311.9 becomes 311 and maps to 5. Text is read from its leading number, so " 322abc" becomes 322
// and maps to 7. Arrays, null, text with no leading digits, non-JSON, truncated or non-UTF-8
// bodies all give the generic -1.
TEST(ServiceErrorMapping, FailedReplyBodies) {
    const std::string invalidCredentials = ns::Bundle::main().localizedString("vto_error_invalidCredentials");
    const std::string genericRetry = ns::Bundle::main().localizedString("vto_msg_error_genericRetry");
    struct Case {
        const char* body;
        long code;
    };
    const std::vector<Case> cases = {
        {R"({"errorCode": 311})", 5},
        {R"({"errorCode": 304, "errorMessage": "exists"})", 4},
        {R"({"errorCode": "327"})", 16},     // decimal text counts as the number
        {R"({"errorCode": " 322abc"})", 7},  // read as the platform reads a number from text
        {R"({"errorCode": 311.9})", 5},
        {R"({"errorCode": "x311"})", -1},
        {R"({"errorCode": [311]})", -1},
        {R"({"errorCode": null})", -1},
        {R"({"success": 0})", -1},
        {R"([{"errorCode": 311}])", -1},  // an array is not searched
        {R"(311)", -1},
        {"<html><body>Internal Server Error</body></html>", -1},
        {"", -1},
        {"{\"errorCode\": 311", -1},  // truncated
        {"\xff\xfe{}", -1},
    };
    for (const auto& c : cases) {
        const ns::Error error = VTOJSONResponseSerializer::errorForFailedResponseBody(bytes(c.body));
        EXPECT_EQ(error.domain(), VTOErrorDomain) << c.body;
        EXPECT_EQ(error.code(), c.code) << c.body;
    }
    // The description follows the mapped code, so 311 shows the invalid-credentials text and an
    // HTML page shows the generic retry text.
    EXPECT_EQ(VTOJSONResponseSerializer::errorForFailedResponseBody(bytes(R"({"errorCode":311})")).localizedDescription(),
              invalidCredentials);
    EXPECT_EQ(VTOJSONResponseSerializer::errorForFailedResponseBody(bytes("<html/>")).localizedDescription(), genericRetry);
}

// The description wraps the service's message between U+2068 and U+2069, the Unicode
// directional-isolate marks, so right-to-left text in it cannot reorder the fixed prefix.
TEST(ServiceErrorMapping, WebServiceResultKeepsTheMessageAndMapsTheCode) {
    const auto reply = ns::Value::fromJSON(R"({"success": 0, "errorCode": 311, "errorMessage": "x"})");
    const ns::Error error = vantuo::vto_errorFromWebServiceResult(*reply);
    EXPECT_EQ(error.domain(), VTOErrorDomain);
    // Mapped like a failed HTTP reply, so a screen looking for invalid
    // credentials finds them either way; the service's code stays available.
    EXPECT_EQ(error.code(), VTOErrorCodeInvalidCredentials);
    // The raw service number is kept alongside the mapped code.
    EXPECT_EQ(error.userInfo().at(VTOErrorInfoServiceCodeKey), ns::Value(311));
    EXPECT_EQ(error.localizedDescription(), "Web service post failed: \u2068x\u2069");
}

// A missing or null message, or a reply that is not an object, prints "(null)". A numeric message
// is shown as text. Format specifiers such as "%@ %d" come out literally. Control characters,
// including the C1 character U+009B, each become U+FFFD.
TEST(ServiceErrorMapping, WebServiceResultEdgeCases) {
    struct Case {
        const char* reply;
        long code;
        const char* description;
    };
    const std::vector<Case> cases = {
        {R"({"success": 0})", -1, "Web service post failed: (null)"},
        {R"({"success": 0, "errorCode": null, "errorMessage": null})", -1, "Web service post failed: (null)"},
        {R"({"success": 0, "errorCode": "1005", "errorMessage": "inactive"})", 9, "Web service post failed: \u2068inactive\u2069"},
        {R"({"success": 0, "errorCode": 999, "errorMessage": 12})", -1, "Web service post failed: \u206812\u2069"},
        {R"({"success": 0, "errorCode": true, "errorMessage": "%@ %d"})", -1, "Web service post failed: \u2068%@ %d\u2069"},
        {R"([1, 2])", -1, "Web service post failed: (null)"},
        // The service's words on the screen: no controls, and a message's length.
        {R"({"errorCode": 311, "errorMessage": "bad\u001b[2J\u0007 \u009b31m"})", 5,
         "Web service post failed: \u2068bad\uFFFD[2J\uFFFD \uFFFD31m\u2069"},
    };
    for (const auto& c : cases) {
        const ns::Error error = vantuo::vto_errorFromWebServiceResult(*ns::Value::fromJSON(c.reply));
        EXPECT_EQ(error.code(), c.code) << c.reply;
        EXPECT_EQ(error.localizedDescription(), c.description) << c.reply;
    }
    // A 100000-character message is cut to its first 200 characters plus an ellipsis, all still
    // inside the isolate marks.
    const ns::Value longMessage = ns::Value::dict({{"errorCode", 311}, {"errorMessage", std::string(100000, 'w')}});
    EXPECT_EQ(vantuo::vto_errorFromWebServiceResult(longMessage).localizedDescription(),
              "Web service post failed: \u2068" + std::string(200, 'w') + "\u2026\u2069");
}

}  // namespace
