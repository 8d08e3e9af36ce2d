/*
 * Tests the ICY demuxer, which splits a body into audio and metadata blocks at a fixed interval,
 * and its static helpers for the stream title and block text. The demux helper feeds one body in
 * pieces cut at given offsets through feed, collecting audio and blocks from its two sinks. The
 * cases check that the split does not depend on where reads are cut. Calling reset sets the
 * interval and discards a partial block, and a sink that returns false ends the current feed.
 */
#include "playback/engine/QZICYDemuxer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

// One block: the length byte and the text padded to 16.
std::string block(const std::string& text) {
    // Length is counted in 16-byte units, rounded up. kFirst's 18 bytes give 2 units, a length
    // byte of 2 and 14 zero pad bytes.
    const std::size_t units = (text.size() + 15) / 16;
    std::string b(1, char(units));
    b += text;
    b.append(units * 16 - text.size(), '\0');
    return b;
}

struct Split {
    std::string audio;
    std::vector<std::string> blocks;
};

// Cuts are rising offsets. The body's size is appended so the last piece is fed too, and each
// piece runs from the previous end. Both sinks return true so feeding never stops early.
Split demux(int interval, const std::string& body, const std::vector<std::size_t>& cuts) {
    QZICYDemuxer icy;
    icy.reset(interval);
    Split out;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(body.size());
    for (std::size_t end : ends) {
        icy.feed(
            reinterpret_cast<const std::uint8_t*>(body.data()) + from, end - from,
            [&](const std::uint8_t* p, std::size_t n) {
                out.audio.append(reinterpret_cast<const char*>(p), n);
                return true;
            },
            [&](std::string_view b) {
                out.blocks.emplace_back(b);
                return true;
            });
        from = end;
    }
    return out;
}

// interval 8: "AAAAAAAA" <block 1> "BBBBBBBB" <no block> "CCCCCCCC" <block 2> "DD"
const std::string kAudio = "AAAAAAAABBBBBBBBCCCCCCCCDD";
// kSecond's 21 bytes also take two units. The body then lays out as 8 audio, a block ending at 41,
// 8 audio to 49, a zero byte to 50, 8 audio to 58, a block ending at 91, and "DD".
const std::string kFirst = "StreamTitle='one';";         // 18 bytes: two units
const std::string kSecond = "StreamTitle='two; 2';";
std::string body() {
    return "AAAAAAAA" + block(kFirst) + "BBBBBBBB" + std::string(1, '\0') + "CCCCCCCC" + block(kSecond) + "DD";
}

TEST(QZICYDemuxer, cutsAnywhereGiveTheSameAudioAndBlocks) {
    const std::string b = body();
    const std::vector<std::vector<std::size_t>> cases = {
        {},                         // one read
        {8},                        // right before the length byte
        {9},                        // right after it
        {10, 20},                   // inside the first block, twice
        {49},                       // right before the zero length byte
        {50, 58, 59},               // after it, around the second block's
        {8, 9, 41, 49, 50, 58, 59, 91},  // every boundary
        {1, 2, 3, 4, 5, 6, 7, 33},  // small pieces
    };
    for (const auto& cuts : cases) {
        const Split s = demux(8, b, cuts);
        EXPECT_EQ(s.audio, kAudio) << ::testing::PrintToString(cuts);
        EXPECT_EQ(s.blocks, (std::vector<std::string>{kFirst, kSecond})) << ::testing::PrintToString(cuts);
    }
    // Byte by byte.
    std::vector<std::size_t> every;
    // A cut at every offset, so each feed carries one byte.
    for (std::size_t i = 1; i < b.size(); ++i) every.push_back(i);
    const Split s = demux(8, b, every);
    EXPECT_EQ(s.audio, kAudio);
    EXPECT_EQ(s.blocks.size(), 2u);
}

TEST(QZICYDemuxer, withoutIntervalEverythingIsAudioAndResetStartsOver) {
    // Interval 0 passes every byte through as audio, and a negative interval yields no blocks.
    EXPECT_EQ(demux(0, body(), {5}).audio, body());
    EXPECT_TRUE(demux(-3, body(), {}).blocks.empty());

    // A new body after half a block: the old block is gone.
    QZICYDemuxer icy;
    icy.reset(2);
    std::vector<std::string> blocks;
    auto keep = [&](std::string_view b) {
        blocks.emplace_back(b);
        return true;
    };
    auto ignore = [](const std::uint8_t*, std::size_t) { return true; };
    // Two audio bytes, then the length byte and five bytes of a block, which the following reset
    // discards.
    const std::string half = "xx" + block("StreamTitle='old';").substr(0, 6);
    icy.feed(reinterpret_cast<const std::uint8_t*>(half.data()), half.size(), ignore, keep);
    icy.reset(2);
    const std::string next = "yy" + block("StreamTitle='new';");
    icy.feed(reinterpret_cast<const std::uint8_t*>(next.data()), next.size(), ignore, keep);
    EXPECT_EQ(blocks, std::vector<std::string>{"StreamTitle='new';"});
}

TEST(QZICYDemuxer, aSinkThatSaysStopEndsTheFeed) {
    QZICYDemuxer icy;
    icy.reset(4);
    const std::string b = "AAAA" + block("StreamTitle='t';") + "BBBB";
    int audioCalls = 0, blockCalls = 0;
    icy.feed(
        reinterpret_cast<const std::uint8_t*>(b.data()), b.size(),
        [&](const std::uint8_t*, std::size_t) { return ++audioCalls, false; },
        [&](std::string_view) { return ++blockCalls, true; });
    // The audio sink stops the feed on its first call, so the block after it is never delivered.
    EXPECT_EQ(audioCalls, 1);
    EXPECT_EQ(blockCalls, 0);
}

TEST(QZICYDemuxer, theTitleEndsAtTheQuoteThatClosesTheField) {
    // The key must open the text in exact case. The closing quote is chosen by what follows it, so
    // embedded quotes and semicolons stay in the title, while unterminated or malformed fields
    // give no title.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='http://x';", "Artist - Song"},
        {"StreamTitle='';", ""},
        {"StreamTitle='Rock 'n' Roll';", "Rock 'n' Roll"},
        {"StreamTitle='He said \"hi\"';", "He said \"hi\""},
        // Titles with semicolons, as servers send them unescaped.
        {"StreamTitle='Artist - Song; Remix';", "Artist - Song; Remix"},
        {"StreamTitle='Artist - Song; Remix';StreamUrl='';", "Artist - Song; Remix"},
        {"StreamTitle='A; B';  ", "A; B"},
        {"StreamTitle='It';s';", "It';s"},
        {"StreamTitle='x';y';adw_ad='true';", "x';y"},
        // Nothing that looks like a field follows: the first "';" as before.
        {"StreamTitle='Song';junk", "Song"},
        {"StreamTitle='A; B';junk", std::nullopt},
        {"StreamUrl='x';StreamTitle='y';", std::nullopt},
        {"StreamTitle='unterminated", std::nullopt},
        {"StreamTitle=';", std::nullopt},
        {"streamtitle='lower';", std::nullopt},
        {" StreamTitle='space';", std::nullopt},
        {"", std::nullopt},
    };
    for (auto [text, title] : cases) EXPECT_EQ(QZICYDemuxer::streamTitle(text), title) << text;
}

TEST(QZICYDemuxer, blockTextIsUtf8OrLatin1) {
    // Valid UTF-8 is kept. Otherwise each byte is read as Latin-1 and re-encoded, so 0xE9 becomes
    // C3 A9, and an encoded surrogate counts as invalid.
    EXPECT_EQ(QZICYDemuxer::decodeText("Mot\xC3\xB6rhead"), "Mot\xC3\xB6rhead");
    EXPECT_EQ(QZICYDemuxer::decodeText("Caf\xE9"), "Caf\xC3\xA9");
    EXPECT_EQ(QZICYDemuxer::decodeText("\xC3\x28"), "\xC3\x83(");  // invalid UTF-8
    EXPECT_EQ(QZICYDemuxer::decodeText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");  // a surrogate
    EXPECT_EQ(QZICYDemuxer::decodeText("plain"), "plain");
}

}  // namespace
