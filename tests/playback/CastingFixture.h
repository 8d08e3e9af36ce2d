#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PlaybackFixture.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "media/MPVolumeView.h"
#include "model/PlayRequest.h"
#include "playback/GoogleCastManager.h"
#include "sdk/TagManager.h"
#include "tracking/VTOAnalyticsHelper.h"

namespace vantuo::test {

// The cast manager made fresh for each test, with tracking on and recorded,
// the device at full volume and no cast context left from before.
class CastingTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        sdk::CastContext::resetForTesting();
        media::SystemVolume::resetForTesting();
        sdk::TagManager::setShared(tags_);
        VTOAnalyticsHelper::resetSharedForTesting();
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
        GoogleCastManager::resetSharedForTesting();
        manager_ = GoogleCastManager::sharedInstance();
    }
    void TearDown() override {
        manager_.reset();
        GoogleCastManager::resetSharedForTesting();
        sdk::CastContext::resetForTesting();
        media::SystemVolume::resetForTesting();
        ns::DispatchQueue::drainAll();
        VTOAnalyticsHelper::resetSharedForTesting();
        sdk::TagManager::setShared(nullptr);
        PlaybackTest::TearDown();
    }
    // A play request, as the screens post it.
    void post(const ns::Value& userInfo) { ns::NotificationCenter::defaultCenter().post(kPlayNotification, nullptr, userInfo); }
    // The cast click events tracked so far ("Connect", "Cast Stream", "Error: 8"...).
    std::vector<std::string> clicks() {
        ns::DispatchQueue::drainAll();
        std::vector<std::string> out;
        for (const auto& r : tags_->records())
            if (r.count("eventSource")) out.push_back(r.at("eventSource").asString());
        return out;
    }

    std::shared_ptr<sdk::TagManagerRecorder> tags_ = std::make_shared<sdk::TagManagerRecorder>();
    std::shared_ptr<GoogleCastManager> manager_;
};

}  // namespace vantuo::test
