#pragma once

// The application launched on a headless phone against the fake web
// service, driven frame by frame, which a test can quit (the process's
// services gone, the home and the service's account kept) and launch again
// as the next start.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/VTOAppDelegate.h"
#include "app/WindowApp.h"
#include "device/Device.h"
#include "model/EntityManager.h"
#include "net/CurlEngine.h"
#include "playback/PlaybackReset.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "service/StoreFixture.h"
#include "support/fakeservice/SharedFakeService.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertPresenter.h"
#include "ui/host/HeadlessHost.h"
#include "ui/kit/MessageBanner.h"
#include "ui/testing/TestDriver.h"

namespace vantuo::test {

class LaunchedAppTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        resetPlaybackSingletons();
        ui::AlertPresenter::resetForTesting();
        ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Active);
    }
    void TearDown() override {
        quit();
        StoreTest::TearDown();
    }

    // Launches on a device (the phone unless told) and waits until the
    // landing screen has handed over to the tab interface.
    std::shared_ptr<VTOAppDelegate> launchToTabs(const std::string& profile = "phone-4.7") {
        const auto screen = ui::Screen::named(profile).value_or(ui::Screen::defaultProfile());
        app::installDeviceProfile(screen);
        host_ = std::make_unique<ui::HeadlessHost>(screen);
        auto delegate = VTOAppDelegate::shared();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        EXPECT_TRUE(stepUntil([&] { return delegate->portraitViewController() && driver_->findByLabel("Discover"); }));
        return delegate;
    }
    // What a quit leaves: the store closed, the process's services gone;
    // the home, the service's account and the cookie jar stay. What the run
    // set going ends first, and what is still in flight after the drops
    // ends after them, and what it made goes: a picture download that
    // landed after the quit made the store's singletons again to save its
    // picture, and held the store open (another program's lock then found
    // it busy, and the next launch found the store changed).
    virtual void quit() {
        letWorkInFlightEnd();
        driver_.reset();
        host_.reset();
        device::Device::setProfileProvider(nullptr);
        settle();
        resetPlaybackSingletons();
        RadioRestAPI::resetSharedInstanceForTesting();
        NetworkMonitor::resetSharedInstanceForTesting();
        VTOAnalyticsHelper::resetSharedForTesting();
        MessageBanner::resetForTesting();
        main_.reset();
        em_.reset();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
        ui::AlertPresenter::resetForTesting();
        letWorkInFlightEnd();
        settle();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
    }
    // Until nothing is in flight to the service after the replies' work
    // has run (which may start more).
    void letWorkInFlightEnd() {
        for (int round = 0; round < 10; ++round) {
            letRequestsLand({service_});
            settle();
            if (service_->waitForTransfers(net::CurlEngine::shared(), std::chrono::milliseconds(0)).empty()) return;
        }
    }
    bool stepUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            driver_->advance(0.1);
            host_->renderFrame();
            return done();
        });
    }

    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
};

}  // namespace vantuo::test
