#pragma once

// The playback tests' world: a manual clock, a scripted engine radio in
// place of the HTTP reader, a switchable Wi-Fi, recording web-service calls
// and the headless alert presenter and now-playing centre.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "mapping/JSONAdapter.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/VTOStation.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZAudioSession.h"
#include "playback/engine/QZHTTPRadio.h"
#include "net/CurlEngine.h"
#include "service/VTOAPI.h"
#include "service/VTORadioSessionManager.h"
#include "support/NoServiceHosts.h"
#include "rx/Subject.h"
#include "PlaybackReset.h"
#include "support/TestEnvironment.h"
#include "ui/AlertPresenter.h"
#include "ui/UIApplication.h"

namespace vantuo::test {

// An engine radio that does what the test tells it: play and pause are
// recorded (pause reports stopped, as the engine does once its queue has
// stopped), and the test sends state and title reports, which reach the
// delegate on the main queue like the engine's.
class ScriptedRadio : public QZHTTPRadio {
public:
    explicit ScriptedRadio(ns::URL url) : QZHTTPRadio(std::move(url)) {}

    void play() override { ++plays; }
    void pause() override {
        ++pauses;
        if (pauseReportsStopped && radioState() != kRadioStateStopped) report(kRadioStateStopped);
    }
    void shutdown() override { ++shutdowns; }

    // One report of the state (repeated states too).
    void report(int state, int error = kRadioErrorNone) {
        radioError_ = error;
        radioState_ = state;
        sendToDelegate([](QZRadioDelegate& d, const std::shared_ptr<QZRadio>& r) { d.radioStateChanged(r); });
    }
    void reportTitle(std::optional<std::string> title) {
        radioTitle_ = std::move(title);
        sendToDelegate([](QZRadioDelegate& d, const std::shared_ptr<QZRadio>& r) { d.radioTitleChanged(r); });
    }

    int plays = 0;
    int pauses = 0;
    int shutdowns = 0;
    bool pauseReportsStopped = true;
};

class PlaybackTest : public Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // Playing reports to the service (the play log), and the screens on
        // top ask it for lists: there is no service, every request fails at
        // once.
        noService_ = std::make_unique<NoServiceHosts>(net::CurlEngine::shared());
        VTOAPI::resetForTesting();
        VTORadioSessionManager::setSharedManager(nullptr);
        resetSingletons();
        VTOStreamer::setRadioFactory([this](const ns::URL& url) -> std::shared_ptr<QZHTTPRadio> {
            const auto scheme = url.scheme();
            if (scheme != "http" && scheme != "https") return nullptr;
            auto radio = std::make_shared<ScriptedRadio>(url);
            radios.push_back(radio);
            return radio;
        });
        VTOStreamer::setWiFiProbe([this] { return onWiFi; });
        VTORadioStreamerServices services;
        services.pushPlayingSong = [this](const std::optional<std::string>& subdomain,
                                          const std::optional<std::string>& song) {
            pushes.push_back({subdomain, song});
            return pushReply;
        };
        services.fetchStationLogo = [this](const std::optional<ns::URL>& url) {
            logoRequests.push_back(url);
            return logoReply;
        };
        VTORadioStreamer::setServices(services);
        streamChanged_ = ns::NotificationCenter::defaultCenter().addObserver(
            kStreamChangedNotification, nullptr, nullptr, [this](const ns::Notification& n) {
                statuses.push_back(n.userInfo.get(kStreamChangedStreamStatusKey).asInt(-1));
                statusURLs.push_back(n.userInfo.get(kStreamChangedStreamURLKey).asString());
            });
    }

    void TearDown() override {
        streamChanged_.remove();
        runUntilIdle();
        VTOStreamer::setRadioFactory({});
        VTOStreamer::setWiFiProbe({});
        VTORadioStreamer::setServices({});
        radios.clear();
        resetSingletons();
        VTORadioSessionManager::setSharedManager(nullptr);
        noService_.reset();
        VTOAPI::resetForTesting();
        Sandbox::TearDown();
    }

    static void resetSingletons() {
        resetPlaybackSingletons();
        ui::UIApplication::resetForTesting();
        VTOAppDelegate::resetSharedForTesting();
    }

    std::shared_ptr<ScriptedRadio> radioOf(const VTOStreamer& streamer) const {
        return std::dynamic_pointer_cast<ScriptedRadio>(streamer.qzRadio());
    }

    // A streamer that played holds itself until it is stopped; tests let it
    // go as the session would.
    void letGo(VTOStreamer& streamer) {
        streamer.stop();
        if (auto radio = radioOf(streamer)) radio->report(kRadioStateStopped);
        runUntilIdle();
    }

    // A station value from its JSON record.
    static ns::Value station(const std::string& json) {
        auto record = ns::Value::fromJSON(json);
        EXPECT_TRUE(record) << json;
        auto decoded = mapping::JSONAdapter::modelOfClass<VTOStation>(*record);
        EXPECT_TRUE(decoded) << json;
        return ns::Value(ns::ObjectPtr(decoded));
    }
    static ns::Value radioStation(const std::string& id = "1", const std::string& url = "http://radio.test/live") {
        return station(R"({"id": )" + id + R"(, "name": "Radio )" + id + R"(", "subdomain": "radio)" + id +
                       R"(", "streamUrls": [{"streamUrl": ")" + url + R"(", "contentType": "audio/mpeg"}]})");
    }

    std::vector<std::shared_ptr<ScriptedRadio>> radios;
    bool onWiFi = true;
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> pushes;
    rx::Signal<ns::Value> pushReply = rx::Signal<ns::Value>::just(ns::Value::dict({{"errorCode", 0}}));
    std::vector<std::optional<ns::URL>> logoRequests;
    rx::Signal<ui::UIImagePtr> logoReply = rx::Signal<ui::UIImagePtr>::error(ns::Error("test", -1, "no logo"));
    std::vector<std::int64_t> statuses;
    std::vector<std::string> statusURLs;

private:
    ns::NotificationCenter::Token streamChanged_;
    std::unique_ptr<NoServiceHosts> noService_;
};

// Scripted engine radios for screens' tests that keep their own service (a
// fake web service): the session plays without a network, and the play log
// and logos ask for nothing. Made in a test's set-up, dropped in its tear
// down (after the screens).
class ScriptedPlayback {
public:
    ScriptedPlayback() {
        resetPlaybackSingletons();
        VTOStreamer::setRadioFactory([this](const ns::URL& url) -> std::shared_ptr<QZHTTPRadio> {
            auto radio = std::make_shared<ScriptedRadio>(url);
            radios.push_back(radio);
            return radio;
        });
        VTORadioStreamerServices services;
        services.pushPlayingSong = [](const std::optional<std::string>&, const std::optional<std::string>&) {
            return rx::Signal<ns::Value>::just(ns::Value::dict({{"errorCode", 0}}));
        };
        services.fetchStationLogo = [](const std::optional<ns::URL>&) {
            return rx::Signal<ui::UIImagePtr>::error(ns::Error("test", -1, "no logo"));
        };
        VTORadioStreamer::setServices(services);
    }
    ~ScriptedPlayback() {
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) {
            radio->stop();
            if (auto engine = std::dynamic_pointer_cast<ScriptedRadio>(radio->qzRadio())) engine->report(kRadioStateStopped);
        }
        ns::RunLoop::main().runUntilIdle();
        VTOStreamer::setRadioFactory({});
        VTORadioStreamer::setServices({});
        radios.clear();
        resetPlaybackSingletons();
    }
    ScriptedPlayback(const ScriptedPlayback&) = delete;
    ScriptedPlayback& operator=(const ScriptedPlayback&) = delete;

    // The session's radio for `station`, asked to play; its engine, which
    // the caller lets report (the screens' settling runs the queues).
    std::shared_ptr<ScriptedRadio> play(const ns::Value& station) {
        auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(station, -1);
        radio->play();
        return std::dynamic_pointer_cast<ScriptedRadio>(radio->qzRadio());
    }

    std::vector<std::shared_ptr<ScriptedRadio>> radios;
};

}  // namespace vantuo::test
