// `vantuo play URL` run in this process against the scripted ICY server (and
// the fake web service for TLS): what a listener reads when things go wrong,
// and what reaches the terminal from outside. Timers run on the manual
// clock, moved from inside the command's run loop.
#include "app/PlayCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/PlayConsole.h"
#include "audio/AudioOutput.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "net/CurlEngine.h"
#include "net/Reachability.h"
#include "support/ChildProcess.h"
#include "support/PrintedLines.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/WorkMeasures.h"
#include "support/fakeservice/FakeWebService.h"
#include "support/icy/ScriptedServer.h"

using namespace vantuo;

extern char** environ;

namespace {

using vantuo::test::icy::Script;
using vantuo::test::icy::ScriptedServer;

class PlayCommandTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        saved_ = au::AudioOutput::configuration();
        au::OutputConfiguration c;
        c.kind = au::OutputConfiguration::Kind::WavFile;
        c.wavPath = (home() / "out.wav").string();
        c.fast = true;
        au::AudioOutput::setConfiguration(c);
        server = std::make_unique<ScriptedServer>();
    }
    void TearDown() override {
        server.reset();
        au::AudioOutput::setConfiguration(saved_);
        net::Reachability::setBackend(nullptr);
        Sandbox::TearDown();
    }

    // Runs the command; once `ready` holds (or after 10 s), the clock moves
    // on by `seconds` from inside the command's loop.
    int play(const std::string& address, const std::function<bool()>& ready = {}, double seconds = 0,
             std::optional<std::string> output = std::nullopt, std::optional<double> limit = std::nullopt) {
        out.str("");
        err.str("");
        if (ready) {
            ns::DispatchQueue::main()->async([ready, seconds] {
                ns::RunLoop::main().runUntil(ready, vantuo::test::kRealTimeBound);
                ns::RunLoop::main().advance(seconds);
            });
        }
        vantuo::app::PlayOptions options;
        options.url = address;
        options.output = std::move(output);
        options.seconds = limit;
        const int status = vantuo::app::runPlay(options, out, err);
        runUntilIdle();
        return status;
    }

    std::unique_ptr<ScriptedServer> server;
    std::ostringstream out, err;
    au::OutputConfiguration saved_;
};

int closedPort() {
    ScriptedServer probe;
    return ns::URL::parse(probe.url("/"))->port().value_or(1);
}

// Every failure ends with status 1 and one sentence on stderr that names the
// cause and the code; stdout carries no internal names.
TEST_F(PlayCommandTest, failuresAreSentencesOnStderr) {
    struct Case {
        const char* name;
        std::function<std::string()> setup;  // gives the address to play
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {"an HTML page",
         [&] {
             server->setDefault(Script::http({"content-type: text/html"}).send("<html><body>Hi</body></html>").close());
             return server->url("/page");
         },
         "vantuo: the address gives no audio this player can play (error 12)"},
        {"an empty body",
         [&] {
             server->setDefault(Script::icy({"content-type: audio/mpeg"}).close());
             return server->url("/empty");
         },
         "vantuo: the address gives no audio this player can play (error 12)"},
        {"a closed port",
         [&] { return "http://127.0.0.1:" + std::to_string(closedPort()) + "/live"; },
         "vantuo: cannot reach the station's host: it refused the connection (error 10)"},
        {"a missing mount",
         [&] {
             server->setDefault(Script::http().send("").close());
             server->on("/gone", Script()
                                     .readRequest()
                                     .send(Script::head("HTTP/1.0 404 Not Found", {"content-type: text/plain"}))
                                     .close());
             return server->url("/gone");
         },
         "vantuo: the station answered with HTTP status 404 (error 11)"},
        {"a redirect to another scheme",
         [&] {
             server->on("/go", Script::redirect(302, "ftp://127.0.0.1/live.mp3"));
             return server->url("/go");
         },
         "vantuo: the station redirected to an address that is neither http nor https (error 11)"},
        {"a playlist too large",
         [&] {
             server->on("/big.m3u", Script::http().send(std::string(1024 * 1024 + 10, '#')).close());
             return server->url("/big.m3u");
         },
         "vantuo: the playlist is larger than the 1 MB a playlist may have (error 1)"},
        {"a playlist announcing 5.2 MB",
         [&] {
             server->on("/huge.pls", Script::http({"Content-Length: 5452595"}).stall());
             return server->url("/huge.pls");
         },
         "vantuo: the playlist is 5.2 MB, more than the 1 MB a playlist may have (error 1)"},
        {"a host reached, then reset",
         [&] {
             server->on("/reset", Script::icy({"content-type: audio/mpeg"}).drop());
             return server->url("/reset");
         },
         "vantuo: the connection to the station's host was lost (error 10)"},
        {"an ASX playlist naming http streams",
         [&] {
             server->on("/list.asx",
                        Script::http({"content-type: video/x-ms-asf"})
                            .send("<asx version=\"3.0\"><entry><ref href=\"http://127.0.0.1/live\"/></entry></asx>")
                            .close());
             return server->url("/list.asx");
         },
         "vantuo: the playlist is an ASX playlist, which this player does not play (error "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<ScriptedServer>();
        const std::string address = c.setup();
        EXPECT_EQ(play(address), 1) << out.str() << err.str();
        EXPECT_NE(err.str().find(c.sentence), std::string::npos) << err.str();
        EXPECT_EQ(out.str().find("kRadioError"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("state: error"), std::string::npos) << out.str();
    }
}

// Names, titles and addresses from outside reach the terminal without their
// control characters, and an address's password is never printed.
TEST_F(PlayCommandTest, textFromOutsideIsMadeSafeAndPasswordsStayHidden) {
    std::string title = "StreamTitle='\x1b]0;owned\x07Song \xC2\x9B" "2J';";
    std::string block(1, char((title.size() + 15) / 16));
    block += title;
    block.append(std::size_t(block[0]) * 16 - title.size(), '\0');
    server->setDefault(Script::icy({"content-type: audio/mpeg", "icy-metaint: 16", "icy-name: Evil\x1b[2J FM\x07"})
                           .send(std::string(16, '\0') + block)
                           .stall());
    std::string address = server->url("/live");
    address.replace(address.find("://") + 3, 0, "user:secret@");
    const int status = play(
        address, [&] { return out.str().find("title:") != std::string::npos; }, 2, std::nullopt, 1.0);
    EXPECT_EQ(status, 0) << out.str() << err.str();
    const std::string printed = out.str() + err.str();
    for (const char* control : {"\x1b", "\x07", "\xC2\x9B"})
        EXPECT_EQ(printed.find(control), std::string::npos) << printed;
    EXPECT_NE(printed.find("station: \u2068Evil\xEF\xBF\xBD[2J FM\xEF\xBF\xBD\u2069"), std::string::npos) << printed;
    EXPECT_NE(printed.find("title: \u2068\xEF\xBF\xBD]0;owned\xEF\xBF\xBDSong \xEF\xBF\xBD" "2J"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
    EXPECT_NE(printed.find("playing \u2068http://user@127.0.0.1:"), std::string::npos) << printed;

    // A "?" or "#" in the password ends the authority inside it: the
    // address is refused, and its password is not shown either.
    for (const char* typed : {"ftp://user:secret@host/\x1b[2J", "//user:secret@host/x", "user:secret@host/x",
                              "http://user:se?cret@127.0.0.1:1/x", "http://user:se#cret@127.0.0.1:1/x"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(play(typed), 2);
        for (const char* secret : {"secret", "cret", ":se"}) EXPECT_EQ(err.str().find(secret), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find('\x1b'), std::string::npos) << err.str();
    }
}

// A playlist is read off the main run loop, which goes on meanwhile (a
// play's time limit fires, the window answers): a megabyte of 20,000
// locations that do not resolve, or of tracks nested 250 deep with an
// xml:base of 3,900 characters each, costs the loop what a small playlist
// does, and the play ends with the playlist's own error.
TEST_F(PlayCommandTest, aLargePlaylistIsReadOffTheMainLoop) {
    const auto repeated = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string unusable = "<track><location>http://[</location></track>";
    const std::string small = "<playlist><trackList>" + unusable + "</trackList></playlist>";
    const std::string many = "<playlist><trackList>" + repeated(unusable, 20'000) + "</trackList></playlist>";
    const std::string nested = "<playlist xml:base=\"http://127.0.0.1:1/\"><trackList>" +
                               repeated("<track xml:base=\"" + std::string(3'900, 'a') + "/\">", 250) +
                               "<location>http://[</location>" + repeated("</track>", 250) +
                               "</trackList></playlist>";
    const auto mainLoopCPU = [&](const std::string& path, const std::string& body) {
        server->on(path, Script::http({"content-type: application/xspf+xml"}).send(body).close());
        const double before = vantuo::test::threadCPUSeconds();
        EXPECT_EQ(play(server->url(path), {}, 0, std::nullopt, 60.0), 1) << out.str() << err.str();
        EXPECT_NE(err.str().find("vantuo: the playlist names no stream this player can play (error 1)"),
                  std::string::npos)
            << path << ": " << err.str();
        return vantuo::test::threadCPUSeconds() - before;
    };
    for (const auto& large : {std::pair{"/many.xspf", many}, std::pair{"/nested.xspf", nested}}) {
        const std::string path = large.first;
        const auto cpu = vantuo::test::compareCPU(
            [&](bool costly) { return costly ? mainLoopCPU(path, large.second) : mainLoopCPU("/small.xspf", small); },
            4, 0.25);
        EXPECT_LT(cpu.costly, cpu.bound)
            << path << ": " << cpu.costly << " s against " << cpu.harmless << " s";
    }
}

// `vantuo play` as a listener runs it: everything it writes to the terminal,
// stdout and stderr as they interleave, with the times of its lines left out.
std::string terminalOfPlay(const std::filesystem::path& home, const std::string& address) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("VANTUO_LOG=", 0) != 0 && entry.rfind("VANTUO_HOME=", 0) != 0) env.push_back(entry);
    }
    env.push_back("VANTUO_HOME=" + home.string());
    testsupport::ChildProcess::Options options;
    options.captureStdout = true;
    testsupport::ChildProcess play({VANTUO_PROGRAM, "play", address, "--output", "null", "--seconds", "20"},
                                   std::move(env), options);
    EXPECT_TRUE(play.waitForEnd(vantuo::test::kRealTimeBound)) << play.output();
    return std::regex_replace(play.output(), std::regex(R"(\[ *[0-9]+\.[0-9]{3}\] )"), "[t] ");
}

// No library writes to the terminal on its own: a UTF-16 playlist broken by
// a lone surrogate made libxml2 print its encoder's complaints between the
// player's lines (and its address cut short at the damage played). The
// terminal now holds the player's lines alone, and the playlist's error.
TEST_F(PlayCommandTest, aPlaylistItsEncodingCannotDecodeIsToldInThePlayersWords) {
    const auto utf16WithLoneSurrogate = [](const std::string& xml) {
        std::string bytes = "\xFF\xFE";
        for (char c : xml) {
            if (c == '~') {
                bytes += std::string("\x00\xDB", 2);  // a high surrogate without its pair
                continue;
            }
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    const struct {
        const char* path;
        const char* type;
        std::string body;
    } cases[] = {
        {"/list.xspf", "application/xspf+xml",
         utf16WithLoneSurrogate("<?xml version=\"1.0\" encoding=\"UTF-16\"?><playlist><trackList><track>"
                                "<location>http://127.0.0.1:1/~live</location></track></trackList></playlist>")},
        {"/list.asx", "video/x-ms-asf",
         utf16WithLoneSurrogate("<asx version=\"3.0\"><entry><ref href=\"mms://127.0.0.1/~live\"/></entry></asx>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server->on(c.path, Script::http({std::string("content-type: ") + c.type}).send(c.body).close());
        const std::string address = server->url(c.path);
        EXPECT_EQ(terminalOfPlay(home(), address),
                  "[t] playing \u2068" + address + "\u2069 to the null output\n"
                  "[t] state: connecting\n"
                  "[t] state: error\n"
                  "[t] vantuo: the playlist names no stream this player can play (error 1)\n");
    }
}

// A stream's name of 7,999 characters and titles of 4,000, each opening
// with direction controls: every line on the terminal stays within its
// bound, and the name and the title stand in isolates that nothing in them
// can turn around.
TEST_F(PlayCommandTest, longNamesAndTitlesReachTheTerminalCutAndIsolated) {
    const std::string controls = "\u202E" "HostileFM \u2069\u2066\u202B\u2067";
    const std::string name = controls + std::string(7999 - 15, 'n');
    const std::string title = "StreamTitle='" + controls + std::string(4000 - 15 - 12 - 3 * 5, 't') + "';";
    std::string block(1, char((title.size() + 15) / 16));
    block += title;
    block.append(std::size_t(static_cast<unsigned char>(block[0])) * 16 - title.size(), '\0');
    server->setDefault(Script::icy({"content-type: audio/mpeg", "icy-metaint: 16", "icy-name: " + name})
                           .send(std::string(16, '\0') + block)
                           .stall());
    const int status = play(
        server->url("/live"), [&] { return out.str().find("title:") != std::string::npos; }, 2, std::nullopt, 1.0);
    EXPECT_EQ(status, 0) << out.str() << err.str();
    const std::string printed = out.str() + err.str();
    const auto faults = vantuo::test::printedLinesFaults(printed, "HostileFM");
    EXPECT_TRUE(faults.empty()) << faults.size() << " lines break the rules; the first: " << faults.front();
    for (const char* line : {"station: \u2068\uFFFDHostileFM \uFFFD\uFFFD\uFFFD\uFFFDnnn",
                             "title: \u2068\uFFFDHostileFM \uFFFD\uFFFD\uFFFD\uFFFDttt"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << " in\n" << printed.substr(0, 2000);
}

// A stream that changes its title in every metadata block, thousands of
// times a second: the terminal shows the newest title at most twice a
// second, not a line for each, and the last title the stream sent is the
// last one printed.
TEST_F(PlayCommandTest, aTitleFloodPrintsTheNewestTitleAtMostTwiceASecond) {
    std::ifstream in(std::string(VANTUO_TEST_FIXTURES) + "/audio/tone440-128k.mp3", std::ios::binary);
    const std::string audio{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr std::size_t kTitles = 2000;
    ASSERT_GE(audio.size(), 16 * (kTitles + 1));
    server->setDefault(Script::icy({"content-type: audio/mpeg", "icy-metaint: 16"})
                           .send(Script::titleFlood(audio, kTitles, "Flood "))
                           .stall());
    const std::string last = "title: \u2068Flood " + std::to_string(kTitles - 1) + "\u2069";
    const auto lastPrinted = [&] { return out.str().find(last) != std::string::npos; };
    // The clock moves a tenth of a second at a time while the flood comes,
    // until the last title is printed; then the time is up.
    constexpr double kStep = 0.1, kLimit = 30;
    double moved = 0;
    ns::DispatchQueue::main()->async([&] {
        ns::RunLoop::main().runUntil([&] { return out.str().find("title:") != std::string::npos; },
                                     vantuo::test::kRealTimeBound);
        for (int step = 0; step < 100 && !lastPrinted(); ++step) {
            ns::RunLoop::main().runUntil(lastPrinted, 0.05);
            ns::RunLoop::main().advance(kStep);
            moved += kStep;
        }
        ns::RunLoop::main().advance(kLimit);
    });
    EXPECT_EQ(play(server->url("/flood"), {}, 0, std::nullopt, kLimit), 0) << out.str() << err.str();
    const std::string printed = out.str();
    ASSERT_TRUE(lastPrinted()) << printed.substr(0, 2000);
    std::size_t lines = 0;
    for (auto at = printed.find("] title: "); at != std::string::npos; at = printed.find("] title: ", at + 1)) ++lines;
    EXPECT_LE(lines, 2 + static_cast<std::size_t>(moved / vantuo::app::ConsoleLog::kLatestInterval))
        << "after " << moved << " s:\n" << printed.substr(0, 2000);
    EXPECT_GT(printed.rfind(last), printed.rfind("] title: \u2068Flood ")) << "the last title printed is the last sent";
    EXPECT_LT(printed.rfind(last), printed.find("time is up")) << printed.substr(printed.size() > 2000 ? printed.size() - 2000 : 0);
}

TEST(PlayConsole, addressesShowWithoutTheirPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@host/x", "http://user@host/x"},
        {"https://:secret@host:8000/", "https://@host:8000/"},
        {"http://user@host/x", "http://user@host/x"},
        {"http://host/a@b:c", "http://host/a@b:c"},
        {"http://u:p@q@host/", "http://u@host/"},
        {"not an address", "not an address"},
    };
    for (auto [address, shown] : cases) EXPECT_EQ(vantuo::app::displayAddress(address), shown) << address;
}

// A WAV file that cannot be written is refused before anything connects.
TEST_F(PlayCommandTest, anUnwritableWavFileIsRefusedBeforeConnecting) {
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).stall());
    const std::pair<std::string, const char*> cases[] = {
        {"/no/such/dir/x.wav", "the folder \u2068/no/such/dir\u2069 does not exist"},
        {home().string(), "it is a folder"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(play(server->url("/live"), {}, 0, "wav:" + path), 2);
        EXPECT_NE(err.str().find("cannot write the WAV file \u2068" + path + "\u2069: " + reason), std::string::npos)
            << err.str();
    }
    EXPECT_EQ(server->connectionCount(), 0u);
}

// A station that trickles too slowly to ever start gives up after the
// station road's start time-out instead of buffering for good.
TEST_F(PlayCommandTest, aStationThatNeverStartsGivesUp) {
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).send(std::string(100, '\xFF')).stall());
    const int status = play(server->url("/live"), [&] { return server->bytesSent() > 100; }, 31);
    EXPECT_EQ(status, 1) << out.str() << err.str();
    EXPECT_NE(err.str().find("vantuo: the station did not start playing within 30 seconds"), std::string::npos)
        << err.str();
}

// Secure stations: a stream that redirects to plain http is refused, as the
// HTTP client refuses it; a certificate that is not valid for the host says
// so instead of "cannot reach".
TEST_F(PlayCommandTest, secureStationsFailWithTheirReason) {
    vantuo::test::FakeWebService service;
    ASSERT_TRUE(service.start()) << service.lastError();
    server->setDefault(Script::icy({"content-type: audio/mpeg"}).stall());
    service.script("down", vantuo::test::FakeResponse{302, "", "text/plain", {{"Location", server->url("/live")}}});
    const std::string port = std::to_string(service.port());
    auto& engine = net::CurlEngine::shared();
    service.installInEngine(engine);
    engine.setHostsMap(service.hostsMap() + ",elsewhere.vantuo.test:" + port + ":127.0.0.1");
    net::Reachability::setBackend(vantuo::app::makeLoopbackReachability());

    const std::pair<std::string, const char*> cases[] = {
        {service.apiURL("down"), "the station redirected its secure https address to plain http, which is refused (error 11)"},
        {"https://elsewhere.vantuo.test:" + port + "/live",
         "cannot reach the station's host: the station's certificate is not valid for this host (error 10)"},
    };
    for (const auto& [address, sentence] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(play(address), 1) << out.str() << err.str();
        EXPECT_NE(err.str().find(sentence), std::string::npos) << err.str();
    }
    EXPECT_EQ(server->connectionCount(), 0u);
    engine.setHostsMap("");
    engine.setCABundle("");
}

}  // namespace
