#pragma once

// Replies of a hostile web service that stay under the byte bounds (body
// limits, the JSON value limit) and still cost work: each is one fault the
// program once had, kept here so that its test can serve it again.

#include <string>

#include "FakeWebService.h"
#include "foundation/Value.h"

namespace vantuo::test::hostile {

// `count` stations of a few bytes each, as a search reply (the list under
// "categories"[0]."matches") or as a page ("pageItems").
inline std::string manySmallStations(int count, bool asSearchReply) {
    std::string list;
    list.reserve(std::size_t(count) * 40);
    for (int i = 0; i < count; ++i) {
        if (i) list += ',';
        list += "{\"id\":" + std::to_string(5000000 + i) + ",\"subdomain\":\"h" + std::to_string(i) + "\"}";
    }
    if (asSearchReply) return "{\"categories\":[{\"numberMatches\":" + std::to_string(count) + ",\"matches\":[" + list + "]}]}";
    return "{\"pageItems\":[" + list + "],\"totalItemCount\":" + std::to_string(count) + "}";
}

// Plain text of `bytes` bytes in words and lines, as a long description
// comes: no markup, so no HTML bound applies.
inline std::string longPlainText(std::size_t bytes) {
    static const std::string kLine = "Night owls and early birds share this frequency, all day long. ";
    std::string text;
    text.reserve(bytes + kLine.size());
    while (text.size() < bytes) text += kLine;
    text.resize(bytes);
    return text;
}

// The service's failure, told with status 200.
inline FakeResponse failureWithSuccessStatus() {
    return FakeResponse::text(200, R"({"errorCode":311,"errorMessage":"Invalid credentials"})",
                              "application/json;charset=UTF-8");
}

}  // namespace vantuo::test::hostile
