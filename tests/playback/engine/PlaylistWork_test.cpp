// What reading a playlist costs grows with its bytes, whatever their shape:
// a playlist is read on the main run loop, and one from outside may be up to
// a megabyte of entries that all fail, of deep nesting or of text cut into
// thousands of pieces. Each costly shape is measured against a playlist of
// the same length and the same nodes in a harmless arrangement, in the same
// run (CPU time of this thread, so a busy machine does not decide).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "PlaylistTestSupport.h"
#include "playback/engine/QZASXParser.h"
#include "playback/engine/QZXPathQuery.h"
#include "playback/engine/QZXSPFParser.h"
#include "support/WorkMeasures.h"

using namespace vantuo;

namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string xspf(std::string_view tracks, std::string_view after = {}) {
    return "<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>" + std::string(tracks) + "</trackList>" +
           std::string(after) + "</playlist>";
}

std::string nested(std::string_view open, std::string_view close, std::size_t depth, std::size_t chains) {
    return repeated(repeated(open, depth) + repeated(close, depth), chains);
}

std::string manyAttributes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"\"";
    return out;
}

const ns::URL& playlistAddress() {
    static const ns::URL address = *ns::URL::parse("http://radio.example/lists/a.xspf");
    return address;
}

struct Shape {
    const char* name;
    std::function<void(const std::vector<std::uint8_t>&)> read;
    std::string costly;
    std::string harmless;
};

double cpuSecondsToRead(const Shape& shape, const std::string& text) {
    const auto bytes = playlist_test::bytes(text);
    const double before = test::threadCPUSeconds();
    shape.read(bytes);
    return test::threadCPUSeconds() - before;
}

TEST(PlaylistWork, ReadingCostsWhatTheBytesCostWhateverTheirShape) {
    const auto readXSPF = [](const std::vector<std::uint8_t>& b) {
        (void)QZXSPFParser().streamURL(b, playlistAddress());
    };
    const auto readASX = [](const std::vector<std::uint8_t>& b) { (void)QZASXParser().parseStreamUrl(b); };
    const std::string base = "<track xml:base=\"" + std::string(3'900, 'a') + "/\">";
    const std::string baseLocations = repeated("<location>//[</location>", 500) + "<location>live</location>";
    const Shape shapes[] = {
        // Every location an address that does not resolve, against one whose
        // first location plays.
        {"16,000 unusable XSPF locations", readXSPF,
         xspf(repeated("<track><location>http://[</location></track>", 16'000)),
         xspf(repeated("<track><location>http://a</location></track>", 16'000))},
        // Locations inside locations, 120 deep (the reader stops at 256
        // levels): a location's own text is what counts, not the tree under
        // it.
        {"nested XSPF locations", readXSPF,
         xspf(nested("<track><location>http://[", "</location></track>", 120, 40)),
         xspf(nested("<track><position>http://[", "</position></track>", 120, 40))},
        // One location's text cut by 60,000 comments, against the same text
        // in one piece before the same comments.
        {"an XSPF location of 60,000 pieces", readXSPF,
         xspf("<track><location>http://cut.example/" + repeated("a<!---->", 60'000) + "</location></track>"),
         xspf("<track><location>http://cut.example/" + repeated("a", 60'000) + repeated("<!---->", 60'000) +
              "</location></track>")},
        // The same text through the node dictionaries of the query function.
        {"a queried node of 60,000 pieces",
         [](const std::vector<std::uint8_t>& b) { (void)QZXMLXPathQuery(b, nullptr, "//location"); },
         "<l><location>" + repeated("a<!---->", 60'000) + "</location></l>",
         "<l><location>" + repeated("a", 60'000) + repeated("<!---->", 60'000) + "</location></l>"},
        // Tracks in tracks 250 deep, each with a base of 3,900 characters,
        // against the same tracks side by side: each base is its parent's
        // address plus its own. The locations under them name their host
        // (the scheme of the bases serves), then one takes the whole base.
        {"nested XSPF bases", readXSPF,
         xspf(repeated(base, 249) + base + baseLocations + "</track>" + repeated("</track>", 249)),
         xspf(repeated(base + "</track>", 249) + base + baseLocations + "</track>")},
        // One location of 60,000 attributes against the same text as a
        // title: libxml2 checks each attribute against every other.
        {"an XSPF location of 60,000 attributes", readXSPF,
         xspf("<track><location" + manyAttributes(60'000) + std::string(15, ' ') + ">http://a</location></track>"),
         xspf("<track><location>http://a</location><title>" + manyAttributes(60'000) + "</title></track>")},
        {"nested ASX references", readASX,
         "<asx>" + nested("<entry><ref href=\"ftp://x\">", "</ref></entry>", 120, 40) + "</asx>",
         "<asx>" + nested("<entry><rem href=\"ftp://x\">", "</rem></entry>", 120, 40) + "</asx>"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ASSERT_EQ(shape.costly.size(), shape.harmless.size());
        ASSERT_LE(shape.costly.size(), kQZPlaylistMaxBytes);
        const auto cpu = test::compareCPU(
            [&](bool costly) { return cpuSecondsToRead(shape, costly ? shape.costly : shape.harmless); }, 4, 0.05);
        EXPECT_LT(cpu.costly, cpu.bound) << cpu.costly << " s against " << cpu.harmless << " s";
    }
}

}  // namespace
