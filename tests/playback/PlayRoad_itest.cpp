// One play request from end to end, against real servers: the station comes
// from the fake web service through the station store, its stream is a real
// Icecast mount, and the request travels from "VTOPlayNotification" through
// the router, the session, the radio streamer and the streamer into the
// engine (null output, real time). Waits are bounded and on the system
// clock, since the engine and both servers run in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioOutput.h"
#include "data/FetchRequest.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/Model.h"
#include "model/VTOStation.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOPlayLogger.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZAudioSession.h"
#include "sdk/EventAnalytics.h"
#include "PlaybackReset.h"
#include "service/StoreFixture.h"
#include "support/RealTime.h"
#include "support/icecast/IcecastServer.h"
#include "ui/AlertPresenter.h"

using namespace vantuo;

namespace {

using vantuo::test::IcecastServer;

constexpr const char* kMount = "/rock.mp3";  // the first audio stream of station 1001
constexpr long long kStationID = 1001;
constexpr const char* kSubdomain = "vantuorock";

class PlayRoad : public vantuo::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The engine, Icecast and the service run in real time.
        ns::Clock::install(nullptr);
        if (const auto why = IcecastServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(icecast_.start()) << icecast_.error();
        IcecastServer::Source source;
        source.mount = kMount;
        ASSERT_TRUE(icecast_.addSource(source)) << icecast_.error();
        service_->setStreamBaseURL("http://127.0.0.1:" + std::to_string(icecast_.port()));

        savedOutput_ = au::AudioOutput::configuration();
        au::OutputConfiguration output;
        output.kind = au::OutputConfiguration::Kind::Null;
        au::AudioOutput::setConfiguration(output);

        vantuo::test::resetPlaybackSingletons();
        sdk::EventAnalytics::setShared(analytics_);
        streamChanged_ = ns::NotificationCenter::defaultCenter().addObserver(
            kStreamChangedNotification, nullptr, nullptr, [this](const ns::Notification& n) {
                const auto url = n.userInfo.get(kStreamChangedStreamURLKey).asString();
                if (url.find(kMount) != std::string::npos)
                    statuses_.push_back(n.userInfo.get(kStreamChangedStreamStatusKey).asInt(-1));
            });
        // Created as the portrait controller creates it, with no tab
        // interface yet.
        router_ = VTOAdScheduler::initWithRootViewController({});
    }

    void TearDown() override {
        streamChanged_.remove();
        router_.reset();
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) radio->stop();
        ns::RunLoop::main().runUntil([] { return false; }, 0.3);
        vantuo::test::resetPlaybackSingletons();
        sdk::EventAnalytics::setShared(nullptr);
        au::AudioOutput::setConfiguration(savedOutput_);
        StoreTest::TearDown();
    }

    long long playStatusInStore() {
        cd::FetchRequest request(model::kStationEntity);
        request.predicate = cd::key("id") == kStationID;
        auto rows = main_->executeFetchRequest(request);
        if (!rows || rows->empty()) return -1;
        return rows->back()->value("streamPlayingStatus").asInt(-1);
    }

    static std::optional<std::string> nowPlayingTitle() {
        auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        if (!info) return std::nullopt;
        auto it = info->find(media::MPMediaItemPropertyTitle);
        if (it == info->end() || !it->second.isString()) return std::nullopt;
        return it->second.asString();
    }

    // The stream addresses the store holds, for failure messages.
    std::string storedStreams() {
        cd::FetchRequest request(model::kStreamEntity);
        auto rows = main_->executeFetchRequest(request);
        std::string out;
        if (rows)
            for (const auto& row : *rows) out += row->value("streamURL").asString() + " ";
        return out.empty() ? "(none)" : out;
    }

    std::vector<vantuo::test::RecordedRequest> songPushes(const std::string& title) const {
        std::vector<vantuo::test::RecordedRequest> out;
        for (auto& r : service_->requestsFor("pushmetadata/pushplayingsong"))
            if (r.param("song") == title) out.push_back(r);
        return out;
    }

    IcecastServer icecast_;
    au::OutputConfiguration savedOutput_;
    std::shared_ptr<sdk::EventAnalyticsRecorder> analytics_ = std::make_shared<sdk::EventAnalyticsRecorder>();
    std::unique_ptr<VTOAdScheduler> router_;
    ns::NotificationCenter::Token streamChanged_;
    std::vector<std::int64_t> statuses_;
};

TEST_F(PlayRoad, AStationFromTheServicePlaysFromIcecastAndReportsBack) {
    // The local store knows the station, as it does once a list showed it.
    const auto catalogue = service_->stations();
    for (std::size_t i = 0; i < catalogue.size(); ++i)
        if (catalogue[i].get("id").asInt() == kStationID) em_->saveStation(catalogue[i]);
    settle();
    ASSERT_NE(storedStreams(), "(none)");

    // The station, as a list or player would have it: from the store.
    auto fetched = valueOf(VTOStationStore::sharedStore()->fetchStationInfo(std::to_string(kStationID)));
    ASSERT_TRUE(fetched) << "the store gave no station";
    auto station = std::make_shared<VTOStation>(*fetched);

    ns::NotificationCenter::defaultCenter().post(
        kPlayNotification, nullptr, PlayRequest(ns::Value(ns::ObjectPtr(station))).toUserInfo());

    // Connecting, then playing: the engine reached the Icecast mount.
    ASSERT_TRUE(waitFor([&] { return std::find(statuses_.begin(), statuses_.end(), 2) != statuses_.end(); },
                        vantuo::test::kRealTimeBound))
        << "no playing report; statuses seen: " << statuses_.size();
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.front(), 1);
    const auto firstPlaying = std::find(statuses_.begin(), statuses_.end(), 2);
    EXPECT_TRUE(std::all_of(statuses_.begin(), firstPlaying, [](std::int64_t s) { return s == 1; }));
    EXPECT_TRUE(ui::AlertPresenter::shared().presentations().empty());

    auto radio = VTOStreamerSession::sharedInstance()->radio();
    ASSERT_TRUE(radio);
    ASSERT_TRUE(radio->qzRadio());
    EXPECT_EQ(radio->qzRadio()->url().absoluteString(), icecast_.url(kMount));

    // The store marks the station as playing.
    EXPECT_TRUE(waitFor([&] { return playStatusInStore() == 2; }, vantuo::test::kRealTimeBound))
        << "status in store: " << playStatusInStore() << ", streams: " << storedStreams();

    // The play logger told the service about the connection and the start.
    EXPECT_TRUE(waitFor([&] { return service_->requestCount("user/playlog") >= 2; }, vantuo::test::kRealTimeBound))
        << "play logs: " << service_->requestCount("user/playlog");
    for (const auto& log : service_->requestsFor("user/playlog"))
        EXPECT_EQ(log.param("station"), std::to_string(kStationID)) << log.query << log.body;

    // A new title pushed into Icecast reaches the lock screen and the
    // service's song push.
    const std::string title = "Road Test - First Song";
    ASSERT_TRUE(icecast_.setTitle(kMount, title)) << icecast_.error();
    EXPECT_TRUE(
        waitFor([&] { return nowPlayingTitle() == title && !songPushes(title).empty(); }, vantuo::test::kRealTimeBound))
        << "now playing: " << nowPlayingTitle().value_or("(none)")
        << ", song pushes: " << service_->requestCount("pushmetadata/pushplayingsong");
    auto pushes = songPushes(title);
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.front().param("broadcast"), kSubdomain);
    auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(media::MPMediaItemPropertyAlbumTitle).asString(), "Vantuo Rock");
}

}  // namespace
