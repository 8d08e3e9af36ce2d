// `vantuo play --station ID` run in this process against the fake web
// service, with the station's stream on a real Icecast mount: what it
// prints, what the service hears, what the store records, and how it fails.
// The engine, Icecast and the service run in real time; waits are bounded.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/StationPlayCommand.h"
#include "audio/AudioOutput.h"
#include "data/FetchRequest.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/TerminalText.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/Model.h"
#include "net/CurlEngine.h"
#include "playback/PlaybackReset.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZAudioSession.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "service/StoreFixture.h"
#include "support/fakeservice/HostileFronts.h"
#include "support/icecast/IcecastServer.h"
#include "ui/AlertPresenter.h"

using namespace vantuo;

namespace {

using vantuo::test::IcecastServer;

constexpr const char* kMount = "/rock.mp3";  // the first audio stream of station 1001

class StationPlayCommandTest : public vantuo::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ns::Clock::install(nullptr);  // the command's time limit runs on real time
        // The REST client finds the service through the environment, as the
        // program does.
        ::setenv("VANTUO_API_HOST", ("vantuo.test:" + std::to_string(service_->port())).c_str(), 1);
        VTOAPI::resetForTesting();
        vantuo::test::resetPlaybackSingletons();
    }

    void TearDown() override {
        vantuo::test::resetPlaybackSingletons();
        RadioRestAPI::resetSharedInstanceForTesting();
        NetworkMonitor::resetSharedInstanceForTesting();
        ::unsetenv("VANTUO_API_HOST");
        VTOAPI::resetForTesting();
        service_->installInEngine(net::CurlEngine::shared());
        StoreTest::TearDown();
    }

    int play(const std::string& station, double seconds) {
        vantuo::app::PlayOptions options;
        options.stationId = station;
        options.output = "null";
        options.seconds = seconds;
        out_.str("");
        err_.str("");
        return vantuo::app::runStationPlay(options, out_, err_);
    }

    long long playStatusInStore(long long id) {
        cd::FetchRequest request(model::kStationEntity);
        request.predicate = cd::key("id") == id;
        auto rows = main_->executeFetchRequest(request);
        if (!rows || rows->empty()) return -1;
        return rows->back()->value("streamPlayingStatus").asInt(-1);
    }

    std::ostringstream out_, err_;
};

// The position of the first line containing `text`, or npos.
std::size_t lineWith(const std::string& output, const std::string& text) { return output.find(text); }

TEST_F(StationPlayCommandTest, PlaysTheServicesStationFromIcecastAndReportsBack) {
    if (const auto why = IcecastServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    IcecastServer icecast;
    ASSERT_TRUE(icecast.start()) << icecast.error();
    IcecastServer::Source source;
    source.mount = kMount;
    ASSERT_TRUE(icecast.addSource(source)) << icecast.error();
    service_->setStreamBaseURL("http://127.0.0.1:" + std::to_string(icecast.port()));

    // Once the stream plays: a new title goes into Icecast, and the store's
    // play status is noted as it changes.
    const std::string title = "Station Command - First Song";
    bool titleSet = false;
    long long storedStatus = -1;
    auto streamChanged = ns::NotificationCenter::defaultCenter().addObserver(
        kStreamChangedNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            if (titleSet || n.userInfo.get(kStreamChangedStreamStatusKey).asInt(-1) != VTOStreamStatusPlaying) return;
            titleSet = true;
            ns::DispatchQueue::main()->async([&] { EXPECT_TRUE(icecast.setTitle(kMount, title)) << icecast.error(); });
        });
    auto playStatus = ns::NotificationCenter::defaultCenter().addObserver(
        kPlayStatusChangedNotification, nullptr, nullptr,
        [&](const ns::Notification&) { storedStatus = std::max(storedStatus, playStatusInStore(1001)); });

    // The run ends once what is asserted below has happened (the title
    // printed, pushed and both play logs' first sent), as Ctrl-C would end
    // it; its limit only bounds a fault. The signal goes to this thread,
    // which blocks it while the command watches for it.
    auto pushedTitle = [&] {
        for (const auto& r : service_->requestsFor("pushmetadata/pushplayingsong"))
            if (r.param("song") == title && r.param("broadcast") == "vantuorock") return true;
        return false;
    };
    std::function<void()> endOnceAsserted = [&] {
        const bool told = out_.str().find("now playing: \u2068" + title) != std::string::npos;
        if (told && pushedTitle() && service_->requestCount("user/playlog") >= 1) {
            pthread_kill(pthread_self(), SIGINT);
            return;
        }
        ns::RunLoop::main().scheduleTimer(ns::Clock::current().monotonic() + 0.1, 0.05, endOnceAsserted);
    };
    ns::RunLoop::main().post(endOnceAsserted);
    const int status = play("1001", 120);
    streamChanged.remove();
    playStatus.remove();
    const std::string output = out_.str();
    EXPECT_EQ(status, 0) << err_.str() << output;

    const auto station = lineWith(output, "station: \u2068Vantuo Rock\u2069");
    const auto connecting = lineWith(output, "StreamChanged: 1");
    const auto playing = lineWith(output, "StreamChanged: 2");
    ASSERT_NE(station, std::string::npos) << output;
    ASSERT_NE(connecting, std::string::npos) << output;
    ASSERT_NE(playing, std::string::npos) << output;
    EXPECT_LT(station, connecting) << output;
    EXPECT_LT(connecting, playing) << output;
    EXPECT_NE(lineWith(output, "playing \u2068" + icecast.url(kMount) + "\u2069"), std::string::npos) << output;
    EXPECT_NE(lineWith(output, "title: \u2068" + title + "\u2069"), std::string::npos) << output;
    EXPECT_NE(lineWith(output, "now playing: \u2068" + title + "\u2069 (\u2068Vantuo Rock\u2069)"), std::string::npos)
        << output;
    EXPECT_NE(lineWith(output, "interrupted"), std::string::npos) << output;
    EXPECT_EQ(lineWith(output, "StreamChanged: 3"), std::string::npos) << output;

    // The store held the station with its streams and marked it playing;
    // the service heard the play logs and the song push.
    EXPECT_EQ(storedStatus, VTOStreamStatusPlaying);
    EXPECT_EQ(lineWith(output, "no copy"), std::string::npos) << output;
    EXPECT_GE(service_->requestCount("user/playlog"), 2u);
    for (const auto& log : service_->requestsFor("user/playlog")) EXPECT_EQ(log.param("station"), "1001");
    EXPECT_TRUE(pushedTitle()) << "song pushes: " << service_->requestCount("pushmetadata/pushplayingsong");
}

// A closed loopback port, for a service that is not there.
int closedServicePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(StationPlayCommandTest, FailsClearlyAndQuickly) {
    using vantuo::test::FakeResponse;
    struct Case {
        const char* name;
        const char* station;
        bool serviceDown;
        int status;
        std::string message;
        std::optional<FakeResponse> answer = std::nullopt;  // the station request's, in place of the catalogue's
    };
    // A service that answered and failed is not one that cannot be reached.
    const Case cases[] = {
        {"an id that is no number", "rock", false, 2, "is no station id"},
        {"an id with a sign", "-1001", false, 2, "is no station id"},
        {"a station the service does not know", "9999", false, 1, "knows no station 9999"},
        {"a station with no stream that can be played", "1004", false, 1, "has no stream that can be played"},
        {"a service that fails", "1001", false, 1,
         "gave no station 1001: " + ns::terminalQuoted("Something went wrong. Please try again later.") +
             " (HTTP status 503)",
         FakeResponse::error(503, 0, "Maintenance")},
        {"a head of header lines without end", "1001", false, 1,
         "gave no station 1001: " + ns::terminalQuoted("the server sent a response head that is too large"),
         vantuo::test::hostile::endlessHeaderLines()},
        // Last: the service stays away for the rest of the test.
        {"a service that is not there", "1001", true, 1, "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_->clearScripts();
        if (c.answer) service_->script("search/station", *c.answer);
        if (c.serviceDown) {
            const std::string port = std::to_string(closedServicePort());
            ::setenv("VANTUO_API_HOST", ("vantuo.test:" + port).c_str(), 1);
            VTOAPI::resetForTesting();
            VTORadioSessionManager::setSharedManager(
                VTORadioSessionManager::createWithServiceBaseAddress("https://api.vantuo.test:" + port + "/"));
            net::CurlEngine::shared().setHostsMap("api.vantuo.test:" + port + ":127.0.0.1");
        }
        const auto started = std::chrono::steady_clock::now();
        const int status = play(c.station, 30);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(status, c.status) << out_.str() << err_.str();
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_LT(elapsed, 5.0);
        EXPECT_EQ(out_.str().find("StreamChanged"), std::string::npos) << out_.str();
    }
}

// The streamer tries a refused first connection once more by itself (two
// error reports); the command waits for that attempt and then ends with the
// engine's error.
TEST_F(StationPlayCommandTest, AStreamThatCannotBeReachedEndsInAnError) {
    service_->setStreamBaseURL("http://127.0.0.1:" + std::to_string(closedServicePort()));
    const auto started = std::chrono::steady_clock::now();
    const int status = play("1002", 30);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string output = out_.str();
    EXPECT_EQ(status, 1) << output << err_.str();
    const auto firstError = output.find("StreamChanged: 3");
    ASSERT_NE(firstError, std::string::npos) << output;
    const auto secondError = output.find("StreamChanged: 3", firstError + 1);
    ASSERT_NE(secondError, std::string::npos) << output;
    EXPECT_NE(err_.str().find("vantuo: cannot reach the station's host: it refused the connection (error 10)"),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(output.find("StreamChanged: 2"), std::string::npos) << output;
    EXPECT_LT(elapsed, 10.0);
}

}  // namespace
