#pragma once

// The frame of the settings screens' tests: the stores against the fake web
// service, which is also every edition's web host (api. and www.), the tag
// manager's records, and a screen shown in a navigation controller on a
// headless phone.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLCache.h"
#include "sdk/TagManager.h"
#include "service/VTOAPI.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "service/StoreFixture.h"
#include "support/fakeservice/SharedFakeService.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertPresenter.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/host/HeadlessHost.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBanner.h"
#include "ui/testing/TestDriver.h"

namespace vantuo::test {

class SettingsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        service_->installInEngine(net::CurlEngine::shared());
        ::setenv("VANTUO_API_HOST", ("vantuo.test:" + std::to_string(service_->port())).c_str(), 1);
        VTOAPI::resetForTesting();
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
        tags_ = std::make_shared<sdk::TagManagerRecorder>();
        sdk::TagManager::setShared(tags_);
        VTOAnalyticsHelper::resetSharedForTesting();
        VTOAnalyticsHelper::sharedInstance();
        ns::DispatchQueue::drainAll();
        tags_->clear();
        ui::AlertPresenter::resetForTesting();
        MessageBanner::resetForTesting();
    }
    void TearDown() override {
        if (host_) host_->window().setRootViewController(nullptr);
        nav_.reset();
        runUntilIdle();
        driver_.reset();
        host_.reset();
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        sdk::TagManager::setShared(nullptr);
        VTOAnalyticsHelper::resetSharedForTesting();
        ::unsetenv("VANTUO_API_HOST");
        VTOAPI::resetForTesting();
        StoreTest::TearDown();
    }

    // Shows the screen as the root of a navigation controller.
    void show(const ui::UIViewControllerPtr& screen, const std::string& profile = "phone-4.7") {
        if (host_) host_->window().setRootViewController(nullptr);
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        nav_ = ui::UIViewController::make<ui::UINavigationController>(screen);
        host_->window().setRootViewController(nav_);
        settle();
    }
    void settle() {
        runUntilIdle();
        if (host_) host_->renderFrame();
        runUntilIdle();
        if (host_) host_->renderFrame();
    }
    // Until pred() holds: the network's completions reach the main loop
    // through the background queues.
    bool waitForScreen(const std::function<bool()>& pred, double seconds = vantuo::test::kRealTimeBound) {
        const bool ok = ns::RunLoop::main().runUntil(
            [&] {
                ns::DispatchQueue::drainAll();
                return pred();
            },
            seconds);
        settle();
        return ok;
    }

    // The tag manager's records of one event ("click", "screenView").
    std::vector<ns::Dictionary> records(const std::string& event) const {
        ns::DispatchQueue::drainAll();
        std::vector<ns::Dictionary> out;
        for (const auto& r : tags_->records())
            if (r.count("event") && r.at("event").asString() == event) out.push_back(r);
        return out;
    }
    std::vector<std::string> clickSchemes() const {
        std::vector<std::string> schemes;
        for (const auto& r : records("click")) schemes.push_back(r.at("scheme").asString());
        return schemes;
    }
    std::vector<std::string> screenNames() const {
        std::vector<std::string> names;
        for (const auto& r : records("screenView")) names.push_back(r.at("screenName").asString());
        return names;
    }

    // With VANTUO_SNAPSHOT_DIR set, the window as a PNG there (to look at).
    void snapshotIfAsked(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR")) {
            host_->renderFrame();
            driver_->snapshot(std::filesystem::path(dir) / (name + ".png"));
        }
    }

    std::shared_ptr<sdk::TagManagerRecorder> tags_;
    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<ui::UINavigationController> nav_;
};

}  // namespace vantuo::test
