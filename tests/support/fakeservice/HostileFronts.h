#pragma once

// Replies of a hostile web service that stay under the byte bounds (body
// limits, the JSON value limit) and still cost work: each is one fault the
// program once had, kept here so that its test can serve it again.

#include <ctime>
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

// A podcast's episode reply of `count` episodes, newest first, each with
// its own title and date, `first` the number of the newest.
inline std::string manyEpisodes(int count, int first = 0) {
    std::string list;
    list.reserve(std::size_t(count) * 120);
    for (int i = 0; i < count; ++i) {
        // One a minute, back from 1 January 2001.
        const int n = first + i;
        const std::time_t when = 978307200 - std::time_t(n) * 60;
        std::tm parts{};
        ::gmtime_r(&when, &parts);
        char date[64];
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        if (i) list += ',';
        list += "{\"title\":\"Episode " + std::to_string(1000000 - n) + "\",\"published\":\"" + date +
                "\",\"streamUrl\":\"http://127.0.0.1:9/e" + std::to_string(n) + ".mp3\"}";
    }
    return "{\"podcastUrls\":[" + list + "]}";
}

// The highlights file: `categories` categories at positions 1 to 9 (then
// again from 1), each with `perCategory` stations of a few bytes, their
// subdomains beginning with `prefix`.
inline std::string manyHighlights(int categories, int perCategory, const std::string& prefix = "hl") {
    std::string file = "[";
    for (int c = 0; c < categories; ++c) {
        if (c) file += ',';
        file += "{\"name\":\"Many " + std::to_string(c) + "\",\"position\":" + std::to_string(1 + c % 9) +
                ",\"stations\":[";
        for (int i = 0; i < perCategory; ++i) {
            if (i) file += ',';
            file += "{\"subdomain\":\"" + prefix + std::to_string(c) + "x" + std::to_string(i) +
                    "\",\"position\":" + std::to_string(i) + "}";
        }
        file += "]}";
    }
    return file + "]";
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

// A station's reply under a head of header lines without end (400 KB of
// them, past any client's bound): the service answers, and the head never
// ends in time.
inline FakeResponse endlessHeaderLines() {
    FakeResponse reply = FakeResponse::json(ns::Value::dict({{"id", ns::Value(1001)}}));
    for (int i = 0; i < 4000; ++i) reply.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(100, 'a'));
    return reply;
}

// The service's failure, told with status 200.
inline FakeResponse failureWithSuccessStatus() {
    return FakeResponse::text(200, R"({"errorCode":311,"errorMessage":"Invalid credentials"})",
                              "application/json;charset=UTF-8");
}

}  // namespace vantuo::test::hostile
