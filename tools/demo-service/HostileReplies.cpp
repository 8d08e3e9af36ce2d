/*
 * Builds the hostile replies the demo service can give in place of its catalogue's own. `named()`
 * turns a kind's name into a `HostileReplies`, and `answer()` is then asked about each recorded
 * request: it returns an altered reply, or nothing so that the demo answers as usual. Logo and
 * legal-page kinds match by path before any check of the service prefix; the remaining kinds touch
 * only API requests, and several start from the catalogue's reply and rewrite its JSON. Large
 * replies are built once and kept in function-local statics, with mutexes around the shared cache
 * maps. `alter()` applies the hostile-names kind to the station's channels.
 */
#include "demo-service/HostileReplies.h"

#include <map>
#include <mutex>
#include <string_view>

#include "foundation/Value.h"
#include "support/ProgressiveJPEG.h"
#include "support/fakeservice/HostileFronts.h"

namespace vantuo::demo {

namespace {

// Level 0 is one circle, and each of levels 1 to 10 holds four uses of the level below. The final
// use of l10 therefore expands to 4^10 = 1,048,576 circles from a few kilobytes of text.
std::string useBomb() {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                      "width='100' height='100'><defs><circle id='l0' cx='50' cy='50' r='1'/>";
    for (int i = 1; i <= 10; ++i) {
        svg += "<g id='l" + std::to_string(i) + "'>";
        for (int k = 0; k < 4; ++k) svg += "<use xlink:href='#l" + std::to_string(i - 1) + "'/>";
        svg += "</g>";
    }
    return svg + "</defs><use xlink:href='#l10'/></svg>";
}

// The 400 circles, each of radius 400 with centres at x = 100, 102, … 898, all overlap on the
// 1000×1000 canvas, and each one passes through the blur filter.
std::string blurredCircles() {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'><filter id='b'>"
                      "<feGaussianBlur stdDeviation='40'/></filter>";
    for (int i = 0; i < 400; ++i)
        svg += "<circle cx='" + std::to_string(100 + i * 2) + "' cy='500' r='400' filter='url(#b)'/>";
    return svg + "</svg>";
}

// Every logo a progressive picture whose last scan is written again 20,000
// times (293 KB), a byte of it the logo's own: each scan costs the decoder a
// pass over the picture. Made once.
std::string scanBomb(const std::string& path) {
    // The base picture is encoded once per process; only the copy with repeated scans is remade on
    // each call.
    static const std::vector<std::uint8_t> logo = test::progressiveJPEG(2048, 1024);
    std::uint32_t variant = 0;
    // A multiply-by-31 hash of the path, wrapping in 32 bits, gives each logo path its own variant
    // value; for example "ab" gives 97*31+98 = 3105.
    for (const char c : path) variant = variant * 31 + static_cast<unsigned char>(c);
    const auto bytes = test::withLastScanRepeated(logo, 20'000, variant);
    return std::string(bytes.begin(), bytes.end());
}

// A logo whose one rect has 143,312 attributes (1 MB): libxml2 checks each
// against every other.
std::string manyAttributes() {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><rect width='50' height='50'";
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 143'312; ++i) {
        svg += ' ';
        // Each attribute name is i in base 52, least significant letter first, so all names
        // differ. The `svg.back() == ' '` test makes i = 0 still write one letter ("a"), and i =
        // 53 writes "bb".
        for (int n = i; n > 0 || svg.back() == ' '; n /= 52) svg += kLetters[n % 52];
        svg += "=''";
    }
    return svg + "/></svg>";
}

// A reply marked endless, carrying one chunk, its content type and the interval in seconds between
// sends.
test::FakeResponse endless(std::string chunk, std::string type, double interval) {
    test::FakeResponse r;
    r.endless = true;
    r.body = std::move(chunk);
    r.contentType = std::move(type);
    r.endlessInterval = interval;
    return r;
}

// An `rfind` at position 0 works as a starts-with test against the fake service's API prefix.
bool isServiceRequest(const test::RecordedRequest& r) {
    return r.path.rfind(test::FakeWebService::kAPIPrefix, 0) == 0;
}

// `count` copies of the record's first entry in each list, each its own
// station; `small` keeps only the keys of each copy.
std::optional<test::FakeResponse> multiplied(const test::FakeResponse& reply, const char* listKey, int count,
                                             bool small = false) {
    // Returns nullopt when the body is not JSON or when no list was grown, so that a caller can
    // try another list key.
    auto json = ns::Value::fromJSON(reply.body);
    if (!json) return std::nullopt;
    bool changed = false;
    // Replaces the holder's list with `count` copies of its first element, and leaves an absent or
    // empty list alone. Stream copies get "?copy=i" added so that every address differs. Other
    // copies get ids from 5,000,000 up and subdomains "hostile0" onwards; with `small`, the copy
    // starts empty, so these two keys are all it holds.
    const auto grow = [&](ns::Value& holder) {
        const ns::Array* list = holder.get(listKey).getArray();
        if (!list || list->empty()) return;
        const ns::Value first = list->front();
        ns::Array many;
        many.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            ns::Value copy = first;
            if (std::string(listKey) == "streamUrls") {
                copy.set("url", ns::Value(first.get("url").asString() + "?copy=" + std::to_string(i)));
            } else {
                if (small) copy = ns::Value();
                copy.set("id", ns::Value(std::int64_t(5000000 + i)));
                copy.set("subdomain", ns::Value("hostile" + std::to_string(i)));
            }
            many.push_back(std::move(copy));
        }
        holder.set(listKey, ns::Value(std::move(many)));
        changed = true;
    };
    grow(*json);
    // The categories are copied, grown and set back, because `getArray()` gives only a const view.
    if (const ns::Array* categories = json->get("categories").getArray()) {
        ns::Array grown = *categories;
        for (ns::Value& category : grown) {
            grow(category);
            if (small) {
                const char* inner = "stations";
                // In small mode, each category's "stations" list is grown as well. `listKey` is
                // swapped for it, then swapped back before the next category.
                std::swap(listKey, inner);
                grow(category);
                std::swap(listKey, inner);
            }
        }
        json->set("categories", ns::Value(std::move(grown)));
    }
    if (!changed) return std::nullopt;
    test::FakeResponse out = reply;
    out.body = json->toJSON();
    return out;
}

// Text of `characters` characters that opens with every direction control
// that could turn a line around, then words of `letter` (a right-to-left
// one for names; a title is ASCII, so that 4,000 characters fit the
// in-band title's 4,080 bytes).
std::string hostileText(std::size_t characters, std::string_view letter) {
    // The opening has 15 code points: one control, the 9-letter mark, a space and four controls.
    // That is why the count starts at 15. Every sixth position after it is a space, so 4,000
    // characters add 3,985 more.
    std::string text = "\u202E" + std::string(HostileReplies::kNameMark) + " \u2069\u2066\u202B\u2067";
    for (std::size_t count = 15; count < characters; ++count) text += count % 6 == 5 ? " " : letter;
    return text;
}

// Every "name" a reply holds, at any depth, made hostile.
void renameAll(ns::Value& value, const std::string& name) {
    // Only string values under the key "name" are replaced; a "name" that holds an array or a
    // dictionary is searched further instead.
    if (value.isArray()) {
        for (ns::Value& element : value.mutableArray()) renameAll(element, name);
    } else if (value.isDictionary()) {
        for (auto& [key, element] : value.mutableDictionary()) {
            if (key == "name" && element.isString())
                element = ns::Value(name);
            else
                renameAll(element, name);
        }
    }
}

}  // namespace

// The only names `named()` accepts, in the order the command line's error message lists them.
const std::vector<std::string>& HostileReplies::kinds() {
    static const std::vector<std::string> all = {"svg-use",        "svg-blur",       "endless-logo",  "endless-json",
                                                 "huge-list",      "many-streams",   "not-json",      "unclosed-json",
                                                 "hostile-names",  "small-stations", "long-text",     "refusing-login",
                                                 "huge-page",      "trickle",        "failing-station", "jpeg-scans",
                                                 "svg-attributes"};
    return all;
}

void HostileReplies::alter(DemoChannel& channel) const {
    // Only hostile-names changes channels. The stream name gets 7,999 characters with a
    // right-to-left letter, and each title gets 4,000 ASCII ones.
    if (kind_ != "hostile-names") return;
    channel.name = hostileText(7999, "\u05E9");
    for (DemoTitle& title : channel.titles) title.text = hostileText(4000, "t");
}

std::optional<HostileReplies> HostileReplies::named(const std::string& kind) {
    // `kind_` can only be set here, from a name found in `kinds()`, so it always holds one of
    // them.
    for (const auto& k : kinds())
        if (k == kind) {
            HostileReplies h;
            h.kind_ = kind;
            return h;
        }
    return std::nullopt;
}

std::optional<test::FakeResponse> HostileReplies::answer(const test::RecordedRequest& r,
                                                         const CatalogueAnswer& catalogue) const {
    const bool logo = r.path.rfind("/logos/", 0) == 0;
    if (kind_ == "svg-use" && logo) return test::FakeResponse::text(200, useBomb(), "image/svg+xml");
    if (kind_ == "svg-blur" && logo) return test::FakeResponse::text(200, blurredCircles(), "image/svg+xml");
    if (kind_ == "jpeg-scans" && logo) return test::FakeResponse::text(200, scanBomb(r.path), "image/jpeg");
    // The megabyte of SVG is made on first use; C++ makes that static initialisation thread-safe.
    if (kind_ == "svg-attributes" && logo) {
        static const std::string svg = manyAttributes();
        return test::FakeResponse::text(200, svg, "image/svg+xml");
    }
    // 64 KiB 64 times a second.
    if (kind_ == "endless-logo" && logo) return endless(std::string(64 * 1024, '\x89'), "image/png", 1.0 / 64);
    // Any path containing "_iphone_" counts as a legal page. Paragraphs are added until the HTML
    // reaches at least 6,400,000 bytes.
    if (kind_ == "huge-page" && r.path.find("_iphone_") != std::string::npos) {
        std::string html = "<html><head><title>Privacy</title></head><body><h1>Privacy policy</h1>";
        for (int i = 0; html.size() < 6'400'000; ++i)
            html += "<p>Section " + std::to_string(i) + ": what you tell us is kept only as long as the service needs "
                    "it; see <a href=\"#s" + std::to_string(i) + "\">paragraph " + std::to_string(i) + "</a>.</p>";
        return test::FakeResponse::text(200, html + "</body></html>", "text/html; charset=utf-8");
    }
    // From here on only API requests are altered; logos and pages the kinds above did not take go
    // to the demo.
    if (!isServiceRequest(r)) return std::nullopt;
    // Every path under "/user/" is refused except "/user/account".
    if (kind_ == "refusing-login" && r.path.find("/user/") != std::string::npos && r.path.find("/user/account") == std::string::npos)
        return test::hostile::failureWithSuccessStatus();
    // Each chunk is 64 KiB: a "[" followed by spaces, so the JSON array is opened and never
    // closed.
    if (kind_ == "endless-json") return endless("[" + std::string(64 * 1024 - 1, ' '), "application/json", 1.0 / 64);
    // A complete head, then a byte a second: a service that answers and never finishes.
    if (kind_ == "trickle") return endless(" ", "application/json", 1);
    // The station lookup fails with the service's error (a link, a search row, a notification).
    if (kind_ == "failing-station" && r.path == std::string(test::FakeWebService::kAPIPrefix) + "search/station")
        return test::FakeResponse::error(503, 0, "Maintenance");
    if (kind_ == "not-json")
        return test::FakeResponse::text(200, "\x1b[2J\x1b]0;owned\x07<html>maintenance\xc2\x9b" "31m</html>",
                                        "application/json");
    // The object's string value opens and then runs for 1,000,000 'Q' characters with no closing
    // quote or brace.
    if (kind_ == "unclosed-json")
        return test::FakeResponse::text(200, "{\"x\": \"" + std::string(1'000'000, 'Q'), "application/json");
    if (kind_ == "hostile-names") {
        test::FakeResponse reply = catalogue(r);
        // Replies the catalogue itself fails, or that are not JSON, are left to the demo.
        auto json = reply.status == 200 ? ns::Value::fromJSON(reply.body) : std::nullopt;
        if (!json) return std::nullopt;
        static const std::string name = hostileText(7999, "\u05E9");
        renameAll(*json, name);
        reply.body = json->toJSON();
        return reply;
    }
    if (kind_ == "long-text") {
        test::FakeResponse reply = catalogue(r);
        auto json = reply.status == 200 ? ns::Value::fromJSON(reply.body) : std::nullopt;
        // Only replies whose top-level dictionary already has a "description" get the
        // 3,000,000-character text.
        if (!json || !json->isDictionary() || !json->find("description")) return std::nullopt;
        static const std::string text = test::hostile::longPlainText(3'000'000);
        json->set("description", ns::Value(text));
        reply.body = json->toJSON();
        return reply;
    }
    if (kind_ == "small-stations") {
        const test::FakeResponse reply = catalogue(r);
        if (reply.status != 200) return std::nullopt;
        static std::mutex smallMutex;
        static std::map<std::string, test::FakeResponse> smallMade;
        std::lock_guard lock(smallMutex);
        // This cache is keyed by path alone. On a miss, "matches" is grown first, then
        // "pageItems", each to 20,000 key-only copies.
        if (auto it = smallMade.find(r.path); it != smallMade.end()) return it->second;
        auto grown = multiplied(reply, "matches", 20000, true);
        if (!grown) grown = multiplied(reply, "pageItems", 20000, true);
        if (!grown) return std::nullopt;
        smallMade[r.path] = *grown;
        return grown;
    }
    if (kind_ == "huge-list" || kind_ == "many-streams") {
        const test::FakeResponse reply = catalogue(r);
        if (reply.status != 200) return std::nullopt;
        // Made once per route: the same huge reply each time.
        static std::mutex mutex;
        static std::map<std::string, test::FakeResponse> made;
        std::lock_guard lock(mutex);
        // The key starts with the kind because huge-list and many-streams share this cache.
        const std::string key = kind_ + r.path;
        if (auto it = made.find(key); it != made.end()) return it->second;
        // 100,000 copies, of the station matches for huge-list or of the stream addresses for
        // many-streams.
        auto grown = kind_ == "huge-list" ? multiplied(reply, "matches", 100000) : multiplied(reply, "streamUrls", 100000);
        if (!grown) return std::nullopt;
        made[key] = *grown;
        return grown;
    }
    return std::nullopt;
}

}  // namespace vantuo::demo
