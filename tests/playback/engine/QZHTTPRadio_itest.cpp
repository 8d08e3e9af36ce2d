// The HTTP/ICY reader against a scripted loopback server: exact bytes on the
// wire, playlists, redirects, failures and the reconnection rule.
#include "playback/engine/QZHTTPRadio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

extern "C" {
#include <libavutil/md5.h>
}

#include "audio/AudioOutput.h"
#include "foundation/RunLoop.h"
#include "net/Reachability.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/icy/ScriptedServer.h"
#include "ui/UIApplication.h"

using namespace vantuo;

namespace {

using namespace std::chrono_literals;
using vantuo::test::icy::Script;
using vantuo::test::icy::ScriptedServer;
using Network = net::FakeReachabilityBackend::Network;

// Returns the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string fixture(const std::string& name) { return readFile(std::string(VANTUO_TEST_FIXTURES) + "/audio/" + name); }

// 6 seconds of 440 Hz, 128 kbit/s MP3, and the MD5 of its decoded PCM.
const std::string& tone() {
    // Read once and kept for the process; the tests slice and repeat these bytes to make stream
    // bodies.
    static const std::string bytes = fixture("tone440-128k.mp3");
    return bytes;
}
// Keeps the first 32 characters, the hex digest, and drops anything after it, such as a trailing
// newline.
std::string toneMd5() { return fixture("tone440-128k.mp3.pcm.md5").substr(0, 32); }

// One ICY metadata block: the length byte (in units of 16) and the text
// padded with zero bytes.
std::string metaBlock(const std::string& text) {
    // The text is rounded up to whole 16-byte units. A 20-byte text gives length byte 2 and 12
    // zeros, 33 bytes in all. The length byte is one char, so 255 units, 4080 bytes, is the
    // largest block.
    const std::size_t units = (text.size() + 15) / 16;
    std::string block(1, char(units));
    block += text;
    block.append(units * 16 - text.size(), '\0');
    return block;
}
// For "Split" the text is 20 bytes, so the whole block is 33 bytes.
std::string titleBlock(const std::string& title) { return metaBlock("StreamTitle='" + title + "';"); }

// The audio with a metadata block after every `interval` bytes; `block(i)`
// gives the i-th block ("" for a length byte 0).
std::string interleave(const std::string& audio, std::size_t interval,
                       const std::function<std::string(std::size_t)>& block) {
    // A block follows each full interval, including one that ends exactly at the end of the audio;
    // a shorter tail gets none. For 50000 bytes at 16000, blocks 0 to 2 follow bytes 16000, 32000
    // and 48000, and 2000 bytes trail. An empty block is sent as a single zero length byte.
    std::string out;
    std::size_t index = 0;
    for (std::size_t at = 0; at < audio.size(); at += interval) {
        out += audio.substr(at, interval);
        if (at + interval <= audio.size()) {
            const std::string b = block(index++);
            out += b.empty() ? std::string(1, '\0') : b;
        }
    }
    return out;
}

// A metaint of 0 or less leaves icy-metaint out, so the body is then plain audio; the extra
// headers come after content-type.
std::string icyHead(int metaint, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> headers = {"content-type: audio/mpeg"};
    if (metaint > 0) headers.push_back("icy-metaint: " + std::to_string(metaint));
    headers.insert(headers.end(), extra.begin(), extra.end());
    return Script::head("ICY 200 OK", headers);
}

// Sends the bytes in pieces cut at the given offsets, a little apart, so that
// the client reads them separately.
Script& sendInPieces(Script& script, const std::string& bytes, std::vector<std::size_t> cuts) {
    // The body's end is added as the last cut. A cut at or before the previous one sends nothing,
    // so cuts must rise to take effect. Cuts {7, 40} on a 100-byte body send 7, 33 and 60 bytes,
    // each followed by a 15 ms pause.
    cuts.push_back(bytes.size());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (cut <= from) continue;
        script.send(bytes.substr(from, cut - from)).delay(15ms);
        from = cut;
    }
    return script;
}

struct Recorder : QZRadioDelegate {
    std::vector<int> states;  // the radio's state when each message arrived
    std::vector<std::string> titles;
    int metadataMessages = 0;
    void radioStateChanged(const std::shared_ptr<QZRadio>& radio) override { states.push_back(radio->radioState()); }
    void radioMetadataReady(const std::shared_ptr<QZRadio>&) override { ++metadataMessages; }
    void radioTitleChanged(const std::shared_ptr<QZRadio>& radio) override {
        titles.push_back(radio->radioTitle().value_or("<none>"));
    }
};

class QZHTTPRadioTest : public vantuo::test::Sandbox {
protected:
    // Each test starts on Wi-Fi with a fresh application state. Output goes to out.wav with fast
    // set, so decoding is not held to real time; pacedOutput undoes that.
    void SetUp() override {
        Sandbox::SetUp();
        network = std::make_shared<net::FakeReachabilityBackend>(Network::WiFi);
        net::Reachability::setBackend(network);
        ui::UIApplication::resetForTesting();
        saved_ = au::AudioOutput::configuration();
        au::OutputConfiguration c;
        c.kind = au::OutputConfiguration::Kind::WavFile;
        c.wavPath = (home() / "out.wav").string();
        c.fast = true;
        au::AudioOutput::setConfiguration(c);
    }
    // The radio is shut down and the loop drained before the server is destroyed; the global
    // backend, the output and the application state are restored last.
    void TearDown() override {
        if (radio) radio->shutdown();
        radio.reset();
        runUntilIdle();
        server.reset();
        Sandbox::TearDown();
        net::Reachability::setBackend(nullptr);
        au::AudioOutput::setConfiguration(saved_);
        ui::UIApplication::resetForTesting();
    }

    // Real-time output: the queue does not run dry while the test looks.
    void pacedOutput() {
        au::OutputConfiguration c = au::AudioOutput::configuration();
        c.fast = false;
        au::AudioOutput::setConfiguration(c);
    }
    // Replaces radio and recorder for each case; the buffer defaults to 30 seconds.
    std::shared_ptr<QZHTTPRadio> make(const std::string& path, unsigned bufferSeconds = 30) {
        radio = QZHTTPRadio::initWithURL(*ns::URL::parse(server->url(path)));
        recorder = std::make_shared<Recorder>();
        radio->setDelegate(recorder);
        radio->setBufferInSeconds(bufferSeconds);
        radio->setVolume(1.0f);
        return radio;
    }
    bool waitFor(const std::function<bool()>& pred, double seconds = vantuo::test::kRealTimeBound) {
        return ns::RunLoop::main().runUntil(pred, seconds);
    }
    // Polls radioState itself; it does not wait for a delegate message.
    bool waitForState(int state) { return waitFor([&] { return radio->radioState() == state; }); }
    // Plays to the end of the stream: state 0, and the decoded sound.
    void expectPlayedOut() {
        // Both the radio's state and the last delegate message must be Stopped, so the wait lasts
        // until the message that follows the state change.
        ASSERT_TRUE(waitFor([&] { return radio->radioState() == kRadioStateStopped && !recorder->states.empty() &&
                                         recorder->states.back() == kRadioStateStopped; }))
            << "state " << radio->radioState() << " error " << radio->radioError();
        EXPECT_EQ(radio->radioError(), kRadioErrorNone);
    }
    // Hashes the PCM after the 44-byte header and returns lowercase hex to compare with toneMd5.
    // An output of 44 bytes or less gives an empty string.
    std::string outputMd5() {
        const std::string wav = readFile((home() / "out.wav").string());
        if (wav.size() <= 44) return {};
        std::uint8_t d[16];
        av_md5_sum(d, reinterpret_cast<const std::uint8_t*>(wav.data()) + 44, int(wav.size() - 44));
        char hex[33];
        // Each byte writes two hex digits and a terminator, which the next byte overwrites; the
        // last terminator ends the string at hex[32].
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        return hex;
    }

    // Tests that run several cases replace the server for each one, so requests and byte counts
    // restart from zero.
    std::unique_ptr<ScriptedServer> server = std::make_unique<ScriptedServer>();
    std::shared_ptr<net::FakeReachabilityBackend> network;
    std::shared_ptr<QZHTTPRadio> radio;
    std::shared_ptr<Recorder> recorder;
    au::OutputConfiguration saved_;
};

// --- Metadata framing: every audio byte reaches the decoder, no metadata
// byte does, whatever the interval and however the reads fall.

TEST_F(QZHTTPRadioTest, metadataFramingLeavesTheAudioIntact) {
    struct Case {
        const char* name;
        std::size_t interval;
        std::function<std::string(std::size_t)> block;
        std::vector<std::size_t> cuts;  // offsets in the body where reads end
        int titles;
        std::string lastTitle;
    };
    // The number of full 16000-byte intervals in the tone. The first case expects one title per
    // interval, the last being "Song blocks16000-1".
    const std::size_t blocks16000 = tone().size() / 16000;
    // "StreamTitle='" (13 bytes) + 4064 x + "';" (2 bytes) is 4079 bytes, which rounds up to 255
    // units, the largest block a length byte allows.
    const std::string big = metaBlock("StreamTitle='" + std::string(4080 - 16, 'x') + "';");
    // In the second case only even indices carry a title: for 5 blocks, (5+1)/2 = 3 titles, the
    // last being "Even 4"; for 6 blocks it is still 3, again ending at "Even 4".
    const std::vector<Case> cases = {
        {"interval 16000, a title in every block", 16000,
         [](std::size_t i) { return titleBlock("Song " + std::to_string(i)); }, {}, int(blocks16000),
         "Song " + std::to_string(blocks16000 - 1)},
        {"length byte 0 between titles", 16000,
         [](std::size_t i) { return i % 2 ? std::string() : titleBlock("Even " + std::to_string(i)); }, {},
         int((blocks16000 + 1) / 2), "Even " + std::to_string((blocks16000 - 1) / 2 * 2)},
        {"interval 1", 1, [](std::size_t i) { return i == 5000 ? titleBlock("One") : std::string(); }, {}, 1, "One"},
        {"a 4080-byte block", 16000, [&](std::size_t i) { return i == 1 ? big : std::string(); }, {}, 1,
         std::string(4080 - 16, 'x')},
        // Reads ending just before a length byte, just after it, and inside
        // a block.
        {"length byte split across reads", 16000, [](std::size_t) { return titleBlock("Split"); },
         {16000, 32033, 32034, 48076, 48086}, int(blocks16000),
         "Split"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, so the request count and the script start from nothing.
        server = std::make_unique<ScriptedServer>();
        const std::string body = interleave(tone(), c.interval, c.block);
        Script script;
        script.readRequest().send(icyHead(int(c.interval), {"icy-name: Framing", "icy-genre: Test"}));
        // With 33-byte "Split" blocks, length bytes sit at 16000, 32033 and 48066. The cuts end
        // reads just before the first two, just after the second, and twice inside the third block
        // (48076, 48086).
        sendInPieces(script, body, c.cuts).close();
        server->setDefault(script);
        make("/stream");
        radio->play();
        expectPlayedOut();
        // One metadata byte reaching the decoder, or one audio byte lost, would change this
        // digest.
        EXPECT_EQ(outputMd5(), toneMd5());
        EXPECT_EQ(radio->metadataInterval(), int(c.interval));
        EXPECT_EQ(int(recorder->titles.size()), c.titles);
        EXPECT_EQ(radio->radioTitle(), std::optional<std::string>(c.lastTitle));
        EXPECT_EQ(radio->radioName(), std::optional<std::string>("Framing"));
        // One station-facts message per play, however many titles arrive.
        EXPECT_EQ(recorder->metadataMessages, 1);
        // Cleaned up per case, so the next make starts with no radio still reading.
        radio->shutdown();
        radio.reset();
        runUntilIdle();
    }
}

TEST_F(QZHTTPRadioTest, requestAsksForMetadataWithTheUserAgent) {
    // No icy-metaint in the answer, so the body is pure audio and metadataInterval stays 0.
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(tone()).close());
    make("/stream");
    radio->setHttpUserAgent("VantuoTest/1.0");
    radio->play();
    expectPlayedOut();
    ASSERT_EQ(server->requestCount(), 1u);
    const auto request = server->requests().front();
    EXPECT_EQ(request.method, "GET");
    // Metadata is asked for even though this answer carries none, and the audio still decodes
    // whole.
    EXPECT_EQ(request.header("Icy-Metadata"), "1");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");
    EXPECT_EQ(request.header("User-Agent"), "VantuoTest/1.0");
    EXPECT_EQ(radio->metadataInterval(), 0);
    EXPECT_EQ(outputMd5(), toneMd5());
}

// --- Titles: each block's title as the delegate reads it, one at a time.

TEST_F(QZHTTPRadioTest, titlesAreReportedAsTheStreamCarriesThem) {
    struct Step {
        std::string block;
        std::optional<std::string> title;  // absent: no title message
    };
    // A block is reported only when it parses fully: a title containing "';" is kept whole, while
    // trailing junk or StreamUrl before StreamTitle gives no message. The three byte-conversion
    // steps are labelled by their comments, and an empty title is still a message.
    const std::vector<Step> steps = {
        {titleBlock("Artist - Song"), "Artist - Song"},
        {titleBlock("Rock 'n' Roll"), "Rock 'n' Roll"},
        {titleBlock("He said \"hi\""), "He said \"hi\""},
        {titleBlock("It';s"), "It';s"},
        {metaBlock("StreamTitle='Artist - Song; Remix';StreamUrl='';"), "Artist - Song; Remix"},
        {metaBlock("StreamTitle='A; B';junk"), std::nullopt},
        {metaBlock("StreamUrl='http://x';StreamTitle='B';"), std::nullopt},
        {titleBlock("Caf\xE9 del Mar"), "Caf\xC3\xA9 del Mar"},         // Latin-1
        {titleBlock("Mot\xC3\xB6rhead"), "Mot\xC3\xB6rhead"},          // UTF-8
        {titleBlock("bad \xC3\x28 byte"), "bad \xC3\x83( byte"},      // invalid UTF-8
        {titleBlock(""), ""},
    };
    const std::size_t interval = 2000;
    Script script;
    script.readRequest().send(icyHead(int(interval)));
    std::vector<std::size_t> sentThrough;  // bytes on the wire once step i is out
    // Starts at the header's size h, so sentThrough[i] is h plus (i+1) audio pieces of 2000 bytes
    // plus the sizes of the first i+1 blocks.
    std::size_t sent = icyHead(int(interval)).size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string piece = tone().substr(i * interval, interval) + steps[i].block;
        // Each step waits behind its own gate, so the test releases the blocks one at a time.
        script.send(piece).waitFor("next" + std::to_string(i));
        sent += piece.size();
        sentThrough.push_back(sent);
    }
    // stall keeps the connection open after the last step, so the end of the stream never
    // interferes.
    script.stall();
    server->setDefault(script);
    make("/stream");
    radio->play();
    std::size_t expected = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // When a title is expected, the test waits for the count to rise. Otherwise it waits until
        // that step's bytes are out, allows 0.2 s for parsing, and checks that no message came.
        if (steps[i].title) {
            ++expected;
            ASSERT_TRUE(waitFor([&] { return recorder->titles.size() == expected; }));
            EXPECT_EQ(recorder->titles.back(), *steps[i].title);
        } else {
            ASSERT_TRUE(waitFor([&] { return server->bytesSent() >= sentThrough[i]; }));
            waitFor([] { return false; }, 0.2);  // time to read and parse it
            EXPECT_EQ(recorder->titles.size(), expected);
        }
        server->open("next" + std::to_string(i));
    }
    // The last step's empty title leaves radioTitle as "" rather than absent.
    EXPECT_EQ(radio->radioTitle(), std::optional<std::string>(""));
}

// Titles that follow each other closely (both blocks in one read, or a few
// hundred bytes apart) each reach the delegate with their own text, in order.
TEST_F(QZHTTPRadioTest, everyTitleReachesTheDelegateInOrder) {
    struct Case {
        std::size_t interval;
        std::size_t blocks;
    };
    // blocks+1 intervals of audio get blocks+1 blocks, since a block also follows the final full
    // interval. {16, 4} gives 80 audio bytes and 5 titles.
    for (const Case c : {Case{16, 4}, Case{1024, 6}}) {
        SCOPED_TRACE(c.interval);
        std::vector<std::string> titles;
        const std::string body = interleave(tone().substr(0, c.interval * (c.blocks + 1)), c.interval,
                                            [&](std::size_t i) {
                                                // titles is filled while interleave runs, so it
                                                // holds exactly the titles that were sent, in order.
                                                titles.push_back("Title " + std::to_string(i));
                                                return titleBlock(titles.back());
                                            });
        Script script;
        script.readRequest().send(icyHead(int(c.interval)) + body).stall();  // one write
        server->setDefault(script);
        make("/stream");
        radio->play();
        // Waits for at least that many messages, then compares the whole list, so extra, merged or
        // reordered titles fail.
        ASSERT_TRUE(waitFor([&] { return recorder->titles.size() >= titles.size(); }));
        EXPECT_EQ(recorder->titles, titles);
        radio->shutdown();
        radio.reset();
        runUntilIdle();
    }
}

// An ICY header block inside an HTTP body (what some relays send), cut
// across two reads; its values win and the stream behind it plays.
TEST_F(QZHTTPRadioTest, inBandHeadersAreReadFromTheBody) {
    // The outer response carries no station headers. The ICY block at the start of the body spans
    // 12 bytes of status line and then header lines, so the cuts at 7 and 40 split the status line
    // and the genre line.
    const std::string inBand =
        "ICY 200 OK\r\nicy-name: In Band FM\r\nicy-genre: Jazz\r\nicy-url: http://jazz.example:8000/live\r\n"
        "Content-Type: audio/mpeg\r\nicy-metaint: 8192\r\n\r\n";
    // The title comes in block 2, after 3 × 8192 audio bytes.
    const std::string body = inBand + interleave(tone(), 8192, [](std::size_t i) {
                                 return i == 2 ? titleBlock("In-band title") : std::string();
                             });
    Script script;
    script.readRequest().send(Script::head("HTTP/1.0 200 OK", {"Server: relay"}));
    sendInPieces(script, body, {7, 40}).close();
    server->setDefault(script);
    make("/stream");
    radio->play();
    expectPlayedOut();
    EXPECT_EQ(radio->radioName(), std::optional<std::string>("In Band FM"));
    EXPECT_EQ(radio->radioGenre(), std::optional<std::string>("Jazz"));
    EXPECT_EQ(radio->radioUrl(), std::optional<std::string>("http://jazz.example:8000/live"));
    EXPECT_EQ(radio->contentType(), std::optional<std::string>("audio/mpeg"));
    // The interval comes from the header block in the body, since the outer response has none.
    EXPECT_EQ(radio->metadataInterval(), 8192);
    EXPECT_EQ(radio->radioTitle(), std::optional<std::string>("In-band title"));
    EXPECT_EQ(recorder->metadataMessages, 1);
    EXPECT_EQ(outputMd5(), toneMd5());
}

TEST_F(QZHTTPRadioTest, responseHeadersNameTheStation) {
    server->setDefault(Script::icy({"content-type: audio/mpeg", "icy-name: Radio Caf\xE9", "icy-genre: Pop",
                                    "icy-url: http://radio.example:8000/"})
                           .send(tone())
                           .close());
    make("/stream");
    radio->play();
    expectPlayedOut();
    EXPECT_EQ(radio->radioName(), std::optional<std::string>("Radio Caf\xC3\xA9"));
    EXPECT_EQ(radio->radioGenre(), std::optional<std::string>("Pop"));
    EXPECT_EQ(radio->radioUrl(), std::optional<std::string>("http://radio.example:8000/"));
    EXPECT_EQ(recorder->metadataMessages, 1);
}

// --- Failures that end in state 4.

TEST_F(QZHTTPRadioTest, refusedAnswersEndInError) {
    struct Case {
        const char* name;
        std::string path;
        std::function<void(ScriptedServer&)> setup;
        int error;
    };
    // 404s, redirects with no Location, to another scheme or in a loop, are network errors. An ogg
    // type is unknown. An ASX naming http is the MMS error. Playlists with nothing usable, over 1
    // MiB as sent or as announced, or endless, are parsing errors.
    const std::vector<Case> cases = {
        {"404 for the stream", "/stream",
         [](ScriptedServer& s) { s.setDefault(Script().readRequest().send(Script::head("HTTP/1.1 404 Not Found", {"Content-Length: 0"})).close()); },
         kRadioErrorNetworkError},
        {"404 for the playlist", "/list.m3u",
         [](ScriptedServer& s) { s.setDefault(Script().readRequest().send(Script::head("HTTP/1.1 404 Not Found", {"Content-Length: 0"})).close()); },
         kRadioErrorNetworkError},
        {"302 without Location", "/stream",
         [](ScriptedServer& s) { s.setDefault(Script().readRequest().send(Script::head("HTTP/1.1 302 Found", {"Content-Length: 0"})).close()); },
         kRadioErrorNetworkError},
        {"redirect to ftp", "/stream",
         [](ScriptedServer& s) { s.setDefault(Script::redirect(302, "ftp://127.0.0.1/stream")); },
         kRadioErrorNetworkError},
        {"redirect loop", "/a",
         [](ScriptedServer& s) {
             // /a and /b redirect to each other with 302 and 307.
             s.on("/a", Script::redirect(302, "/b"));
             s.on("/b", Script::redirect(307, "/a"));
         },
         kRadioErrorNetworkError},
        {"ogg stream", "/stream",
         [](ScriptedServer& s) { s.setDefault(Script::icy({"content-type: application/ogg"}).send(tone()).close()); },
         kRadioErrorUnknown},
        {"ASX naming http", "/list.asx",
         [](ScriptedServer& s) {
             s.setDefault(Script::http({"content-type: video/x-ms-asf"})
                              .send("<asx version=\"3.0\"><entry><ref href=\"http://127.0.0.1/live\"/></entry></asx>")
                              .close());
         },
         kRadioErrorPlaylistMMSStreamDetected},
        {"playlist without an address", "/list.pls",
         [](ScriptedServer& s) { s.setDefault(Script::http({"content-type: audio/x-scpls"}).send("[playlist]\nNumberOfEntries=0\n").close()); },
         kRadioErrorPlaylistParsing},
        {"playlist naming only other schemes", "/list.m3u",
         [](ScriptedServer& s) {
             s.setDefault(Script::http().send("#EXTM3U\nfile:///etc/passwd\nftp://127.0.0.1/x.mp3\n").close());
         },
         kRadioErrorPlaylistParsing},
        {"playlist larger than 1 MiB", "/list.m3u",
         [](ScriptedServer& s) { s.setDefault(Script::http().send(std::string(1024 * 1024 + 1, '#')).close()); },
         kRadioErrorPlaylistParsing},
        {"playlist announcing more than 1 MiB", "/list.m3u",
         [](ScriptedServer& s) { s.setDefault(Script::http({"Content-Length: 2000000"}).stall()); },
         kRadioErrorPlaylistParsing},
        {"endless stream served as a playlist", "/live",
         [](ScriptedServer& s) {
             std::string endless;
             // A 6-second tone at 128 kbit/s is about 96000 bytes, so 24 copies are about 2.3 MB,
             // past 1 MiB when read as a playlist.
             for (int i = 0; i < 24; ++i) endless += tone();
             s.setDefault(Script::icy({"content-type: audio/x-mpegurl"}).send(endless).stall());
         },
         kRadioErrorPlaylistParsing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<ScriptedServer>();
        c.setup(*server);
        make(c.path);
        radio->play();
        // Besides the error code, the test checks that the last message is Error and that Playing
        // is never reported.
        ASSERT_TRUE(waitForState(kRadioStateError));
        EXPECT_EQ(radio->radioError(), c.error);
        runUntilIdle();
        ASSERT_FALSE(recorder->states.empty());
        EXPECT_EQ(recorder->states.back(), kRadioStateError);
        EXPECT_EQ(std::count(recorder->states.begin(), recorder->states.end(), kRadioStatePlaying), 0);
        // Only this case checks the count: eleven requests, the first one and ten that follow
        // redirects.
        if (std::string(c.name) == "redirect loop") {
            EXPECT_EQ(server->requestCount(), 11u);
        }
        radio->shutdown();
        radio.reset();
        runUntilIdle();
    }
}

// --- Playlists and redirects that lead to a stream.

TEST_F(QZHTTPRadioTest, playlistsAndRedirectsLeadToTheStream) {
    struct Case {
        const char* name;
        std::string path;
        std::function<void(ScriptedServer&)> setup;
        std::vector<std::string> requested;
        std::string finalPath;  // the radio's address in the end
    };
    // A lambda, so each case gets a fresh script.
    auto stream = [] { return Script::icy({"content-type: audio/mpeg"}).send(tone()).close(); };
    // requested compares raw targets, including any query. finalPath is url().path(), which has no
    // query, as the "sub/live?x=1" case shows.
    const std::vector<Case> cases = {
        {"M3U by extension in capitals", "/LIST.M3U",
         [&](ScriptedServer& s) {
             s.on("/LIST.M3U", Script::http({"content-type: text/plain"}).send("#EXTM3U\n#EXTINF:-1,Radio\n" + s.url("/live") + "\n").close());
             s.on("/live", stream());
         },
         {"/LIST.M3U", "/live"}, "/live"},
        {"M3U by content type", "/station",
         [&](ScriptedServer& s) {
             s.on("/station", Script::icy({"content-type: audio/x-mpegurl"}).send(s.url("/live") + "\r\n").close());
             s.on("/live", stream());
         },
         {"/station", "/live"}, "/live"},
        {"302 to a PLS playlist", "/go",
         [&](ScriptedServer& s) {
             s.on("/go", Script::redirect(302, "/list.pls"));
             s.on("/list.pls", Script::http().send("[playlist]\nFile1=" + s.url("/live") + "\nLength1=-1\n").close());
             s.on("/live", stream());
         },
         {"/go", "/list.pls", "/live"}, "/live"},
        {"308 is followed without playlist detection", "/go",
         [&](ScriptedServer& s) {
             // After a 308 the address stays /go, and /live.pls plays as a stream despite its
             // extension, unlike the 302 case above.
             s.on("/go", Script::redirect(308, "/live.pls"));
             s.on("/live.pls", stream());
         },
         {"/go", "/live.pls"}, "/go"},
        {"XSPF naming the stream", "/list.xspf",
         [&](ScriptedServer& s) {
             s.on("/list.xspf", Script::http().send("<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
                                                    "<trackList><track><location>" + s.url("/live") +
                                                    "</location></track></trackList></playlist>").close());
             s.on("/live", stream());
         },
         {"/list.xspf", "/live"}, "/live"},
        // Registered playlist types at addresses without an extension.
        {"XSPF by its registered type", "/station",
         [&](ScriptedServer& s) {
             s.on("/station", Script::http({"content-type: application/xspf+xml"})
                                  .send("<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList><track>"
                                        "<location>" + s.url("/live") + "</location></track></trackList></playlist>")
                                  .close());
             s.on("/live", stream());
         },
         {"/station", "/live"}, "/live"},
        {"M3U by its registered type", "/station",
         [&](ScriptedServer& s) {
             s.on("/station", Script::http({"content-type: application/vnd.apple.mpegurl"})
                                  .send("#EXTM3U\n#EXTINF:-1,Radio\n" + s.url("/live") + "\n").close());
             s.on("/live", stream());
         },
         {"/station", "/live"}, "/live"},
        {"M3U8 by extension", "/list.m3u8",
         [&](ScriptedServer& s) {
             s.on("/list.m3u8", Script::http().send("#EXTM3U\n" + s.url("/live") + "\n").close());
             s.on("/live", stream());
         },
         {"/list.m3u8", "/live"}, "/live"},
        // Types that do not tell: the first bytes do.
        {"PLS by its first bytes, as text/plain", "/station",
         [&](ScriptedServer& s) {
             // The PLS marker follows a leading blank line, under a content type that says
             // nothing.
             s.on("/station", Script::http({"content-type: text/plain"})
                                  .send("\r\n[playlist]\nNumberOfEntries=1\nFile1=" + s.url("/live") + "\n").close());
             s.on("/live", stream());
         },
         {"/station", "/live"}, "/live"},
        {"M3U by its first bytes, as application/octet-stream", "/station",
         [&](ScriptedServer& s) {
             // The M3U marker and the address come in separate writes 15 ms apart, and the address
             // from the second write is still what gets requested.
             s.on("/station", Script::http({"content-type: application/octet-stream"})
                                  .send("#EXTM3U\n").delay(15ms).send(s.url("/live") + "\n").close());
             s.on("/live", stream());
         },
         {"/station", "/live"}, "/live"},
        {"a bare address without a type", "/station",
         [&](ScriptedServer& s) {
             s.on("/station", Script::http().send(s.url("/live")).close());
             s.on("/live", stream());
         },
         {"/station", "/live"}, "/live"},
        {"XSPF by its root element, as text/xml", "/station",
         [&](ScriptedServer& s) {
             s.on("/station", Script::http({"content-type: text/xml"})
                                  .send("<?xml version=\"1.0\"?>\n<!-- list -->\n<playlist><trackList><track><location>" +
                                        s.url("/live") + "</location></track></trackList></playlist>")
                                  .close());
             s.on("/live", stream());
         },
         {"/station", "/live"}, "/live"},
        // Relative entries, resolved against the playlist's address.
        {"PLS naming a path beside it", "/dir/list.pls",
         [&](ScriptedServer& s) {
             // "../live" resolved against /dir/list.pls gives /live.
             s.on("/dir/list.pls", Script::http().send("[playlist]\nFile1=../live\n").close());
             s.on("/live", stream());
         },
         {"/dir/list.pls", "/live"}, "/live"},
        {"M3U naming a path below it", "/dir/list.m3u",
         [&](ScriptedServer& s) {
             s.on("/dir/list.m3u", Script::http().send("#EXTM3U\n#EXTINF:-1,Here\nsub/live?x=1\n").close());
             s.on("/dir/sub/live", stream());
         },
         {"/dir/list.m3u", "/dir/sub/live?x=1"}, "/dir/sub/live"},
        {"XSPF location under xml:base", "/dir/list.xspf",
         [&](ScriptedServer& s) {
             // The bases stack: /radio/ from the playlist, then x/ from the track, then live,
             // giving /radio/x/live.
             s.on("/dir/list.xspf",
                  Script::http()
                      .send("<playlist xmlns=\"http://xspf.org/ns/0/\" xml:base=\"/radio/\"><trackList>"
                            "<track xml:base=\"x/\"><location>live</location></track></trackList></playlist>")
                      .close());
             s.on("/radio/x/live", stream());
         },
         {"/dir/list.xspf", "/radio/x/live"}, "/radio/x/live"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<ScriptedServer>();
        c.setup(*server);
        make(c.path);
        radio->play();
        expectPlayedOut();
        std::vector<std::string> requested;
        for (const auto& r : server->requests()) requested.push_back(r.target);
        EXPECT_EQ(requested, c.requested);
        EXPECT_EQ(radio->httpState(), 1);
        EXPECT_EQ(radio->url().path(), c.finalPath);
        EXPECT_EQ(outputMd5(), toneMd5());
        // Only stream requests ask for metadata.
        EXPECT_EQ(server->requests().back().header("Icy-Metadata"), "1");
        radio->shutdown();
        radio.reset();
        runUntilIdle();
    }
}

// A server far faster than the sound: reading stops while the packet FIFO is
// full, so the FIFO stays near its high-water mark instead of dropping audio
// at its hard limit, and the server is held back.
TEST_F(QZHTTPRadioTest, aFastServerIsHeldBack) {
    // Paced output, so playback does not drain the FIFO as soon as it fills.
    pacedOutput();
    std::string flood;
    for (int i = 0; i < 160; ++i) flood += tone();  // about 15 MB, 16 minutes
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(flood).close());
    // A small send buffer keeps the server's sent count close to what the radio has actually read.
    server->setSendBufferBytes(64 * 1024);
    make("/stream", 1);
    radio->play();
    ASSERT_TRUE(waitFor([&] { return radio->radioState() == kRadioStatePlaying; }));
    // 22 × 8360 = 183920 bytes, so the peak must fall between 91960 and 367840.
    const std::uint64_t highWater = (2 + 20) * 8360;  // start threshold plus 20 buffers
    std::uint64_t most = 0;
    // Samples the FIFO size for 2 seconds through a predicate that is never true.
    waitFor([&] {
        most = std::max(most, radio->queuedPacketBytes());
        return false;
    }, 2);
    EXPECT_GT(most, highWater / 2);
    EXPECT_LT(most, 2 * highWater);  // the hard limit, where audio is dropped, is 4 times
    // Under half of the flood sent shows that reading was held back.
    EXPECT_LT(server->bytesSent(), flood.size() / 2);
    EXPECT_EQ(radio->radioState(), kRadioStatePlaying);
}

// Held back or not, a finite stream plays out whole: the end of the stream
// waits for the bytes that were held while the FIFO was full.
TEST_F(QZHTTPRadioTest, aHeldBackStreamStillPlaysOutWhole) {
    const std::string copy = fixture("tone1k-64k-22k.mp3");  // 4 s, no tag
    // Counts 16-bit samples after the header, which are frames for a single channel.
    auto wavFrames = [&] { return (readFile((home() / "out.wav").string()).size() - 44) / 2; };

    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(copy).close());
    make("/one", 30);
    radio->play();
    expectPlayedOut();
    const std::size_t one = wavFrames();
    // More than 3 seconds at 22050 Hz, that is over 66150 frames.
    ASSERT_GT(one, 22050u * 3);
    radio->shutdown();
    radio.reset();
    runUntilIdle();

    au::OutputConfiguration c = au::AudioOutput::configuration();
    c.fast = false;
    c.speed = 20;  // 48 seconds of sound in under 3
    au::AudioOutput::setConfiguration(c);
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += copy;
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(twelve).close());
    // A one-second buffer fills the FIFO quickly, so reading is held back often during the twelve
    // copies.
    make("/twelve", 1);
    radio->play();
    expectPlayedOut();
    // The copies have no tag and join cleanly, so exactly twelve times the frames means no held
    // byte was lost or played twice.
    EXPECT_EQ(wavFrames(), 12 * one);
}

// After a playlist resolved, pause and play request the stream directly.
TEST_F(QZHTTPRadioTest, aPausedRadioKeepsTheResolvedStream) {
    server->on("/list.m3u", Script::http().send(server->url("/live") + "\n").close());
    // The stream sends 30000 bytes and then stalls, so the radio is still on it when paused.
    server->on("/live", Script::icy({"content-type: audio/mpeg"}).send(tone().substr(0, 30000)).stall());
    make("/list.m3u", 1);
    radio->play();
    // The >= comparison relies on the order of the state values.
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 2 && radio->radioState() >= kRadioStateBuffering; }));
    // pause reports Stopped at once, with no wait on the loop.
    radio->pause();
    EXPECT_EQ(radio->radioState(), kRadioStateStopped);
    radio->play();
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 3; }));
    // The third request goes straight to /live, not back to the playlist.
    EXPECT_EQ(server->requests()[2].target, "/live");
    EXPECT_EQ(radio->url().path(), "/live");
}

// --- Network loss, stalls and reconnection (timers on the manual clock).

// A stream that stops sending while playing: after 10 seconds of buffering
// the radio asks for the stream again.
TEST_F(QZHTTPRadioTest, aStalledServerIsAskedAgainAfterTenSeconds) {
    // The stream sends 40000 bytes and then stalls, so the radio runs dry into buffering.
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(tone().substr(0, 40000)).stall());
    make("/stream", 1);
    radio->play();
    // The unpaced output plays what came at once and runs dry.
    ASSERT_TRUE(waitFor([&] { return radio->radioState() == kRadioStateBuffering && radio->hasBufferTimer(); }));
    // The manual clock: at 9.5 seconds there is still only one request; one more second passes ten
    // and a second request follows.
    advance(9.5);
    EXPECT_EQ(server->requestCount(), 1u);
    EXPECT_EQ(radio->radioState(), kRadioStateBuffering);
    advance(1);
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 2u; }));
    // A stall is handled by asking again, not by the reconnection wait.
    EXPECT_FALSE(radio->isWaitingForReconnection());
    EXPECT_EQ(radio->radioError(), kRadioErrorNone);
    EXPECT_NE(radio->radioState(), kRadioStateError);
}

// A body without audio ends in the unknown/unsupported error, not as a
// station that finished.
TEST_F(QZHTTPRadioTest, aBodyWithoutAudioEndsInError) {
    // A page, an empty body and 5000 letters: none of them has audio.
    const std::pair<const char*, Script> cases[] = {
        {"an HTML page", Script::http({"content-type: text/html"}).send("<!DOCTYPE html><html><body>Moved</body></html>").close()},
        {"an empty stream", Script::icy({"content-type: audio/mpeg"}).close()},
        {"text without a type", Script::http().send(std::string(5000, 'x')).close()},
    };
    for (const auto& [what, script] : cases) {
        SCOPED_TRACE(what);
        server->setDefault(script);
        make("/stream");
        radio->play();
        ASSERT_TRUE(waitForState(kRadioStateError));
        EXPECT_EQ(radio->radioError(), kRadioErrorUnknown);
        radio->shutdown();
        radio.reset();
        runUntilIdle();
    }
}

// A station that never starts (a trickle too slow to fill the buffer, or
// bytes that hold no audio) gives up after the first-buffering time-out.
TEST_F(QZHTTPRadioTest, aStreamThatNeverStartsGivesUp) {
    const std::pair<std::string, int> cases[] = {
        {tone().substr(0, 9000), kRadioErrorNetworkError},  // past the first parse
        {std::string(9000, '\x55'), kRadioErrorUnknown},
    };
    for (const auto& [bytes, error] : cases) {
        SCOPED_TRACE(error);
        server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(bytes).stall());
        make("/stream", 30);
        radio->play();
        // sent is captured by value; more than that many bytes means the header and the whole body
        // are out and the start timer is armed.
        ASSERT_TRUE(waitFor([&, sent = bytes.size()] { return server->bytesSent() > sent && radio->hasStartTimer(); }));
        waitFor([] { return false; }, 0.2);  // time to read and parse it
        // Stops one second short of the time-out, then crosses it by one second.
        advance(QZHTTPRadio::kFirstBufferingTimeout - 1);
        EXPECT_EQ(radio->radioState(), kRadioStateBuffering);
        advance(2);
        EXPECT_EQ(radio->radioState(), kRadioStateError);
        EXPECT_EQ(radio->radioError(), error);
        radio->shutdown();
        radio.reset();
        runUntilIdle();
    }
}

TEST_F(QZHTTPRadioTest, playingWithoutNetworkFailsAtOnce) {
    // With no network before play, the error is set synchronously and no connection is made.
    network->setNetwork(Network::None);
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(tone()).close());
    make("/stream");
    radio->play();
    EXPECT_EQ(radio->radioState(), kRadioStateError);
    EXPECT_EQ(radio->radioError(), kRadioErrorNetworkError);
    waitFor([] { return false; }, 0.2);
    EXPECT_EQ(server->connectionCount(), 0u);
}

TEST_F(QZHTTPRadioTest, aDropWhileTheNetworkIsUpIsErrorTen) {
    // The connection is dropped while Wi-Fi stays up; 120 seconds later there is still no second
    // request.
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(tone().substr(0, 40000)).waitFor("drop").drop());
    make("/stream", 1);
    radio->play();
    ASSERT_TRUE(waitFor([&] { return radio->radioState() >= kRadioStateBuffering; }));
    server->open("drop");
    ASSERT_TRUE(waitForState(kRadioStateError));
    EXPECT_EQ(radio->radioError(), kRadioErrorHostNotReachable);
    advance(120);
    EXPECT_EQ(server->requestCount(), 1u);
    EXPECT_EQ(radio->radioState(), kRadioStateError);
}

class QZHTTPRadioReconnectTest : public QZHTTPRadioTest {
protected:
    // Plays until audio came, then takes the network away and breaks the
    // connection: the radio waits to reconnect.
    void loseTheConnection() {
        // The network is taken away before the drop, so the radio sees the drop with no network
        // and waits. More than 30000 bytes sent means audio has already come.
        server->setDefault(
            Script::icy({"content-type: audio/mpeg"}).send(tone().substr(0, 40000)).waitFor("drop").drop());
        make("/stream", 1);
        radio->play();
        ASSERT_TRUE(waitFor([&] { return radio->radioState() >= kRadioStateBuffering && server->bytesSent() > 30000; }));
        network->setNetwork(Network::None);
        server->open("drop");
        ASSERT_TRUE(waitFor([&] { return radio->isWaitingForReconnection(); }));
        EXPECT_EQ(radio->radioState(), kRadioStateBuffering);
        EXPECT_TRUE(radio->hasReconnectTimer());
    }
};

TEST_F(QZHTTPRadioReconnectTest, noNetworkWithinSixtySecondsIsErrorEleven) {
    loseTheConnection();
    // 59 then 2 more seconds puts the reconnection limit between 59 and 61.
    advance(59);
    EXPECT_EQ(radio->radioState(), kRadioStateBuffering);
    advance(2);
    EXPECT_EQ(radio->radioState(), kRadioStateError);
    EXPECT_EQ(radio->radioError(), kRadioErrorNetworkError);
    network->setNetwork(Network::WiFi);
    runUntilIdle();
    advance(60);
    EXPECT_EQ(server->requestCount(), 1u);  // an error stays an error
}

TEST_F(QZHTTPRadioReconnectTest, theNetworkComingBackInTimeRequestsTheStreamAgain) {
    loseTheConnection();
    advance(30);
    // The default script is replaced before the network returns, so the second request gets the
    // whole tone.
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(tone()).stall());
    network->setNetwork(Network::WiFi);
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 2u; }));
    EXPECT_FALSE(radio->isWaitingForReconnection());
    EXPECT_FALSE(radio->hasReconnectTimer());
    // The stream must have started before the clock runs on: a minute on
    // the clock without audio would rightly end the first buffering.
    ASSERT_TRUE(waitFor([&] { return radio->radioState() == kRadioStatePlaying; }));
    // Sixty seconds is past both the reconnection limit and the first-buffering time-out; neither
    // may fire now.
    advance(60);
    EXPECT_NE(radio->radioState(), kRadioStateError);
    EXPECT_EQ(radio->radioError(), kRadioErrorNone);
}

TEST_F(QZHTTPRadioReconnectTest, pausingWhileWaitingStopsWaiting) {
    loseTheConnection();
    // pause ends the waiting; after the network returns and 61 seconds pass, there is still no
    // request.
    radio->pause();
    EXPECT_EQ(radio->radioState(), kRadioStateStopped);
    EXPECT_FALSE(radio->isWaitingForReconnection());
    network->setNetwork(Network::WiFi);
    runUntilIdle();
    advance(61);
    EXPECT_EQ(server->requestCount(), 1u);
    EXPECT_EQ(radio->radioState(), kRadioStateStopped);
}

TEST_F(QZHTTPRadioTest, aMobileStreamMovesToWiFi) {
    network->setNetwork(Network::Mobile);
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(tone().substr(0, 40000)).stall());
    make("/stream", 1);
    radio->play();
    // The connection type is already set when play returns.
    EXPECT_EQ(radio->connectionType(), QZReachableViaWWAN);
    ASSERT_TRUE(waitFor([&] { return radio->radioState() >= kRadioStateBuffering; }));
    network->setNetwork(Network::WiFi);
    // The move to Wi-Fi makes a second request while the stream still plays.
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 2u; }));
    EXPECT_EQ(radio->connectionType(), QZReachableViaWiFi);
    // Once on Wi-Fi, further changes do not restart it.
    network->setNetwork(Network::WiFi);
    runUntilIdle();
    waitFor([] { return false; }, 0.2);
    EXPECT_EQ(server->requestCount(), 2u);
}

// In the background the radio holds a background task while it connects or
// buffers, and lets it go once it plays.
TEST_F(QZHTTPRadioTest, aBackgroundTaskCoversConnectingInTheBackground) {
    auto& app = ui::UIApplication::sharedApplication();
    pacedOutput();
    // Nothing is sent until the gate opens, so the radio stays Connecting.
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).waitFor("go").send(tone()).stall());
    make("/stream", 1);
    radio->play();
    EXPECT_EQ(radio->radioState(), kRadioStateConnecting);
    // Going to the background while connecting takes one task.
    app.setApplicationState(ui::UIApplicationState::Background);
    EXPECT_TRUE(radio->holdsBackgroundTask());
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    server->open("go");
    // The task is let go once the radio plays.
    ASSERT_TRUE(waitFor([&] { return !radio->holdsBackgroundTask(); }));
    EXPECT_EQ(radio->radioState(), kRadioStatePlaying);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);

    // Coming to the foreground ends a task that is still held.
    radio->pause();
    // Playing again connects anew, so a later move to the background takes a task again.
    radio->play();
    app.setApplicationState(ui::UIApplicationState::Active);
    app.setApplicationState(ui::UIApplicationState::Background);
    EXPECT_TRUE(radio->holdsBackgroundTask());
    app.setApplicationState(ui::UIApplicationState::Active);
    EXPECT_FALSE(radio->holdsBackgroundTask());
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

TEST_F(QZHTTPRadioTest, shutdownSilencesTheRadioAndLetsItGo) {
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(tone().substr(0, 40000)).stall());
    make("/stream", 1);
    radio->play();
    ASSERT_TRUE(waitFor([&] { return radio->radioState() >= kRadioStateBuffering; }));
    runUntilIdle();
    // seen is counted after the loop is drained. No delegate message may follow shutdown, the
    // radio must be freed, and the server must see its connection end.
    const auto seen = recorder->states.size();
    std::weak_ptr<QZHTTPRadio> weak = radio;
    radio->shutdown();
    radio.reset();
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    EXPECT_EQ(recorder->states.size(), seen);
    ASSERT_TRUE(waitFor([&] { return server->finishedConnections() == 1u; }));
}

}  // namespace
