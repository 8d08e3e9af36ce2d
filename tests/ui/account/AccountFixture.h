#pragma once

// The account forms against the fake web service: a headless window whose
// root is a navigation controller over a stand-in landing screen, the
// banners on the manual clock, and the root controller a login presents
// recorded instead of the application's. The bars look as the application
// sets them at launch.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/StoreFixture.h"
#include "ui/account/VTOLegalDocuments.h"
#include "ui/account/VTOLoginViewController.h"
#include "ui/account/VTORegistrationViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/host/HeadlessHost.h"
#include "ui/core/UIAppearance.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UINavigationBar+Radio.h"
#include "ui/testing/TestDriver.h"

namespace vantuo::test {

// What an opened legal page was asked for.
struct OpenedDocument {
    int type;
    int style;
};

class AccountTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::tie(login_, password_) = service_->fixtureCredentials();
        MessageBanner::resetForTesting();
        vto_applyNavigationBarAppearance();
        VTOLoginViewController::setRootControllerFactory([this](const VTOUserPtr& user) {
            presentedFor_.push_back(user);
            auto root = ui::UIViewController::make<ui::UIViewController>();
            root->setTitle("tabs");
            return root;
        });
        setLegalDocumentFactory([this](int type, int style, std::function<void()> dismissed) {
            opened_.push_back({type, style});
            dismissDocument_ = std::move(dismissed);
            auto page = ui::UIViewController::make<ui::UIViewController>();
            page->setTitle("legal page");
            return page;
        });
    }
    void TearDown() override {
        if (host_) host_->window().setRootViewController(nullptr);
        runUntilIdle();
        driver_.reset();
        host_.reset();
        nav_.reset();
        MessageBanner::resetForTesting();
        VTOLoginViewController::setRootControllerFactory(nullptr);
        VTORegistrationViewController::setRegisteredHandler(nullptr);
        setLegalDocumentFactory(nullptr);
        ui::UIAppearanceStore::resetForTesting();
        StoreTest::TearDown();
    }

    // The window shows a landing stand-in with `screen` pushed on it.
    void show(const ui::UIViewControllerPtr& screen, const std::string& profile = "phone-4.7") {
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        landing_ = ui::UIViewController::make<ui::UIViewController>();
        landing_->setTitle("landing");
        nav_ = ui::UIViewController::make<ui::UINavigationController>(landing_);
        host_->window().setRootViewController(nav_);
        MessageBanner::setDefaultViewController(nav_);
        settle();
        if (screen) {
            nav_->pushViewController(screen, false);
            settle();
        }
    }
    void settle() {
        runUntilIdle();
        host_->renderFrame();
        runUntilIdle();
        host_->renderFrame();
    }
    // Lets a transition finish.
    void slide() {
        advance(0.5);
        settle();
    }
    void typeInto(const std::shared_ptr<ui::UITextField>& field, const std::string& text) {
        driver_->tap(*field);
        ASSERT_EQ(driver_->focusedView(), field.get());
        driver_->type(text);
    }
    void tap(const std::shared_ptr<ui::UIView>& view) {
        settle();
        driver_->tap(*view);
        settle();
    }
    // Waits for a request's answer to land on the main loop.
    bool waitForRequests(std::string_view route, std::size_t count) {
        return waitFor([&] { return service_->requestCount(route) >= count; }) && (settle(), true);
    }
    // The title of the banner shown or queued (first), empty when none.
    static std::vector<std::string> bannerTitles() {
        std::vector<std::string> titles;
        for (const auto& banner : MessageBanner::sharedMessage().messages())
            titles.push_back(banner->title().value_or(""));
        return titles;
    }
    // With VANTUO_SNAPSHOT_DIR set, the window as a PNG there (to look at).
    void snapshotIfAsked(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR")) {
            host_->renderFrame();
            driver_->snapshot(std::filesystem::path(dir) / (name + ".png"));
        }
    }
    ui::UIViewController* top() const { return nav_->viewControllers().back().get(); }

    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<ui::UINavigationController> nav_;
    std::shared_ptr<ui::UIViewController> landing_;
    std::vector<VTOUserPtr> presentedFor_;
    std::vector<OpenedDocument> opened_;
    std::function<void()> dismissDocument_;
    std::string login_, password_;
};

}  // namespace vantuo::test
