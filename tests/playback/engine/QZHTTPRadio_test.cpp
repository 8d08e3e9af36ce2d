/*
 * Tests the radio's URL acceptance, its playlist detection by extension, content type and leading
 * bytes, and its handling of in-band ICY header blocks. The unit cases call static classifiers, or
 * create a radio with initWithURL, check it and shut it down. The answered cases use a subclass
 * whose openConnection records connections instead of starting them. The test then plays server:
 * it passes a status line and body cut into reads through didReceiveResponse and didReceiveData.
 * That fixture installs a fake WiFi reachability backend and a fast null audio output, then
 * restores both after draining the run loop.
 */
#include "playback/engine/QZHTTPRadio.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "audio/AudioOutput.h"
#include "net/Reachability.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using Radio = QZHTTPRadio;

// A fresh run loop per case: shutdown leaves its last release to the loop.
class QZHTTPRadioUnit : public vantuo::test::Sandbox {};

// Every text parses as a URL, so each refusal comes from initWithURL itself: the scheme must be
// exactly lower-case http or https.
TEST_F(QZHTTPRadioUnit, onlyLowerCaseHttpAndHttpsMakeARadio) {
    const std::pair<const char*, bool> cases[] = {
        {"http://radio.test/stream", true},  {"https://radio.test/stream", true},
        {"HTTP://radio.test/stream", false}, {"Https://radio.test/stream", false},
        {"ftp://radio.test/stream", false},  {"mms://radio.test/stream", false},
        {"file:///tmp/stream.mp3", false},   {"/relative/stream", false},
    };
    for (auto [text, made] : cases) {
        auto url = ns::URL::parse(text);
        ASSERT_TRUE(url) << text;
        auto radio = Radio::initWithURL(*url);
        EXPECT_EQ(radio != nullptr, made) << text;
        if (!radio) continue;
        // A new radio starts stopped, with a timeout of 30 and no user agent.
        EXPECT_EQ(radio->radioState(), kRadioStateStopped);
        EXPECT_EQ(radio->httpTimeout(), 30u);
        EXPECT_FALSE(radio->httpUserAgent());
        // Each radio made here is shut down inside the loop, so the fixture's run loop can drop
        // it.
        radio->shutdown();
    }
}

// Extension matching ignores case and a trailing query ("a.pls?x=1"), counts m3u8 as M3U, and
// needs the dot: a path ending in plain "m3u" is no playlist.
TEST_F(QZHTTPRadioUnit, playlistsAreKnownByExtension) {
    const std::pair<const char*, int> cases[] = {
        {"http://r.test/list.m3u", kPlaylistTypeM3U},   {"http://r.test/LIST.M3U", kPlaylistTypeM3U},
        {"http://r.test/a.pls?x=1", kPlaylistTypePLS},  {"http://r.test/a.xspf", kPlaylistTypeXSPF},
        {"http://r.test/a.Asx", kPlaylistTypeASX},      {"http://r.test/a.m3u8", kPlaylistTypeM3U},
        {"http://r.test/stream", kPlaylistTypeNone},    {"http://r.test/m3u", kPlaylistTypeNone},
        {"http://r.test/a.mp3", kPlaylistTypeNone},
    };
    for (auto [text, type] : cases) {
        auto radio = Radio::initWithURL(*ns::URL::parse(text));
        ASSERT_TRUE(radio);
        EXPECT_EQ(radio->playlistType(), type) << text;
        // This pins httpState to 1 when the extension names no playlist and 0 when it does.
        EXPECT_EQ(radio->httpState(), type == kPlaylistTypeNone ? 1 : 0) << text;
        radio->shutdown();
    }
}

// Matching ignores case and parameters after ';', and several distinct types map to each playlist
// kind.
TEST_F(QZHTTPRadioUnit, contentTypesAreDetectedOrRefused) {
    const std::pair<const char*, int> playlists[] = {
        {"audio/x-mpegurl", kPlaylistTypeM3U},          {"Audio/MpegURL; charset=utf-8", kPlaylistTypeM3U},
        {"video/x-ms-asf", kPlaylistTypeASX},           {"audio/x-ms-wax", kPlaylistTypeASX},
        {"video/x-ms-wvx", kPlaylistTypeASX},           {"audio/x-scpls", kPlaylistTypePLS},
        {"audio/mpeg", kPlaylistTypeNone},              {"application/xspf+xml", kPlaylistTypeXSPF},
        {"application/vnd.apple.mpegurl", kPlaylistTypeM3U}, {"application/pls+xml", kPlaylistTypePLS},
        {"text/plain", kPlaylistTypeNone},
    };
    for (auto [type, expected] : playlists) EXPECT_EQ(Radio::playlistTypeForContentType(type), expected) << type;
    // An absent content type names no playlist.
    EXPECT_EQ(Radio::playlistTypeForContentType(std::nullopt), kPlaylistTypeNone);

    // Refusal ignores case ("Audio/Ogg"), while text/html and an absent type are both accepted.
    for (const char* refused : {"application/ogg", "Audio/Ogg", "application/octet-stream", "video/x-flv"})
        EXPECT_FALSE(Radio::supportedContentType(std::string(refused))) << refused;
    for (const char* accepted : {"audio/mpeg", "audio/aacp", "audio/aac", "text/html"})
        EXPECT_TRUE(Radio::supportedContentType(std::string(accepted))) << accepted;
    EXPECT_TRUE(Radio::supportedContentType(std::nullopt));
}

// What the first bytes of a body say when neither its type nor its address
// does; absent: more bytes are needed.
TEST_F(QZHTTPRadioUnit, theFirstBytesTellAPlaylist) {
    // A byte-order mark and leading blanks are skipped, and "#extm3u" matches in any case. A
    // prefix such as "#EXT" stays undecided until the body is complete, then becomes none. XML
    // declarations and comments are passed over to reach the root element, and a namespaced
    // playlist root is XSPF. A bare URL counts as M3U only once a newline or completion ends it,
    // and spaces in it make it none. 5000 blanks give a verdict without completion.
    const std::tuple<std::string, bool, std::optional<int>> cases[] = {
        {"#EXTM3U\nhttp://a/b\n", false, kPlaylistTypeM3U},
        {"\xEF\xBB\xBF  #extm3u\r\n", false, kPlaylistTypeM3U},
        {"#EXT", false, std::nullopt},
        {"#EXT", true, kPlaylistTypeNone},
        {"[playlist]\nFile1=x\n", false, kPlaylistTypePLS},
        {"[Reference]\nRef1=http://a/\n", false, kPlaylistTypeASX},
        {"<?xml version=\"1.0\"?>\n<!-- c --><playlist version=\"1\">", false, kPlaylistTypeXSPF},
        {"<ASX version=\"3.0\">", false, kPlaylistTypeASX},
        {"<x:playlist xmlns:x=\"http://xspf.org/ns/0/\">", false, kPlaylistTypeXSPF},
        {"<!DOCTYPE html><html><body>", false, kPlaylistTypeNone},
        {"<?xml version=\"1.0\"?><playl", false, std::nullopt},
        {"http://stream.example/live\n", false, kPlaylistTypeM3U},
        {"https://stream.example/live", false, std::nullopt},
        {"https://stream.example/live", true, kPlaylistTypeM3U},
        {"http://a/b c d\n", false, kPlaylistTypeNone},
        {"htt", false, std::nullopt},
        {"hello world", false, kPlaylistTypeNone},
        {"\xFF\xFB\x90\x64", false, kPlaylistTypeNone},  // MP3 frame
        {"ID3\x04", false, kPlaylistTypeNone},
        {"ICY 200 OK\r\n", false, kPlaylistTypeNone},
        {"", false, std::nullopt},
        {"", true, kPlaylistTypeNone},
        {std::string(5000, ' '), false, kPlaylistTypeNone},
    };
    for (const auto& [head, complete, type] : cases)
        EXPECT_EQ(Radio::playlistTypeForContent(head, complete), type) << head << " complete " << complete;

    // Text, octet-stream and XML types leave the kind open in any case or with parameters, and so
    // does an absent type. Types that name audio or HTML do not.
    for (const char* open : {"text/plain", "Application/Octet-Stream", "text/plain; charset=utf-8", "text/xml"})
        EXPECT_TRUE(Radio::contentTypeLeavesKindOpen(std::string(open))) << open;
    EXPECT_TRUE(Radio::contentTypeLeavesKindOpen(std::nullopt));
    for (const char* told : {"audio/mpeg", "text/html", "audio/aacp"})
        EXPECT_FALSE(Radio::contentTypeLeavesKindOpen(std::string(told))) << told;
}

// A radio whose connections are never started: the test is the server and
// hands over the reply read by read.
class AnsweredRadio : public QZHTTPRadio {
public:
    // The constructor is protected, so std::make_shared cannot reach it and the object is made
    // with new before notifications are observed.
    static std::shared_ptr<AnsweredRadio> make(const char* url) {
        std::shared_ptr<AnsweredRadio> radio(new AnsweredRadio(*ns::URL::parse(url)));
        radio->observeNotifications();
        return radio;
    }
    // Answers the request in flight with a head and a body cut into reads
    // of at most `readSize` bytes.
    void answer(const std::string& statusLine, const std::string& body, std::size_t readSize) {
        // The reply goes to the latest connection, so a request must already be open, as after
        // play().
        ASSERT_FALSE(opened.empty());
        auto connection = opened.back();
        // The response carries only the request's URL and the status line, with no headers.
        auto response = net::HTTPURLResponse::fromHead(connection->currentRequest().url(), statusLine, {});
        ASSERT_TRUE(response);
        didReceiveResponse(*connection, *response);
        // Reads stop once the connection is cancelled. A 5000-byte body with readSize 1000 gives
        // reads at 0, 1000, 2000, 3000 and 4000, and the last ends at min(size, at + readSize).
        for (std::size_t at = 0; at < body.size() && !connection->isCancelled(); at += readSize)
            didReceiveData(*connection, ns::Data(body.begin() + std::ptrdiff_t(at),
                                                 body.begin() + std::ptrdiff_t(std::min(body.size(), at + readSize))));
    }
    // Every connection the radio asked for, in order of request.
    std::vector<std::shared_ptr<net::URLConnection>> opened;

protected:
    explicit AnsweredRadio(ns::URL url) : QZHTTPRadio(std::move(url)) {}
    // The connection is created but never started, so no network is used and the test supplies
    // every byte.
    std::shared_ptr<net::URLConnection> openConnection(net::URLRequest request,
                                                       std::weak_ptr<net::URLConnectionDelegate> delegate) override {
        opened.push_back(net::URLConnection::create(std::move(request), std::move(delegate)));
        return opened.back();
    }
};

class QZHTTPRadioAnswered : public QZHTTPRadioUnit {
protected:
    void SetUp() override {
        QZHTTPRadioUnit::SetUp();
        // The fake backend reports WiFi, so the radio sees a network.
        net::Reachability::setBackend(
            std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi));
        saved_ = au::AudioOutput::configuration();
        au::OutputConfiguration output;
        // A fast null output accepts decoded audio without a device.
        output.kind = au::OutputConfiguration::Kind::Null;
        output.fast = true;
        au::AudioOutput::setConfiguration(output);
    }
    void TearDown() override {
        // Queued work from the case runs first, while the fakes are still installed.
        runUntilIdle();
        net::Reachability::setBackend(nullptr);
        au::AudioOutput::setConfiguration(saved_);
        QZHTTPRadioUnit::TearDown();
    }
    au::OutputConfiguration saved_;
};

// An in-band ICY header block must end within its limit; whether it does
// cannot depend on how the body happens to be cut into reads (a relay's
// reads are often gathered into one).
TEST_F(QZHTTPRadioAnswered, anInBandBlockIsJudgedByWhereItEndsNotByTheReads) {
    // Builds a block of exactly `size` bytes. The fixed start is 22 bytes and the end 30, and the
    // name fills the remaining size - 52.
    const auto block = [](std::size_t size) {
        const std::string start = "ICY 200 OK\r\nicy-name: ";
        const std::string end = "\r\ncontent-type: audio/mpeg\r\n\r\n";
        return start + std::string(size - start.size() - end.size(), 'n') + end;
    };
    // Four bytes and 400 zero bytes of body follow the header block.
    const std::string audio = std::string("\xFF\xFB\x90\x64", 4) + std::string(400, '\0');
    const std::size_t limit = QZHTTPRadio::kMaxInBandHeaderBytes;
    // Sizes are at, just past and far past the limit. Reads of 1000 split the block over many
    // reads, while 64 KiB delivers block and audio in one read, and the verdict must match for
    // both.
    for (std::size_t size : {limit, limit + 1, limit + 3000}) {
        for (std::size_t readSize : {std::size_t(1000), std::size_t(64 * 1024)}) {
            SCOPED_TRACE("block of " + std::to_string(size) + " bytes, reads of " + std::to_string(readSize));
            auto radio = AnsweredRadio::make("http://relay.test/stream");
            radio->play();
            radio->answer("HTTP/1.0 200 OK", block(size) + audio, readSize);
            runUntilIdle();
            if (size <= limit) {
                EXPECT_NE(radio->radioState(), kRadioStateError);
                // The name is the filler, the block size less the 52 fixed bytes.
                EXPECT_EQ(radio->radioName(), std::string(size - 52, 'n'));
            } else {
                // Over the limit the radio fails with a network error and takes no name.
                EXPECT_EQ(radio->radioState(), kRadioStateError);
                EXPECT_EQ(radio->radioError(), kRadioErrorNetworkError);
                EXPECT_FALSE(radio->radioName());
            }
            radio->shutdown();
            runUntilIdle();
        }
    }
}

}  // namespace
