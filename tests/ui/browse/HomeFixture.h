/*
 * A gtest fixture for the home screen's tests. SetUp sends the shared HTTP engine to the fake
 * service, puts the service's port in the host variables, resets the shared singletons, and wires
 * the delegate's main context and the shared RadioRestAPI into the EntityManager. A test then
 * seeds station rows through a private context, with category, sponsored and placeholder building
 * the rows. It calls show to put the home's navigation controller on a headless host, and settle
 * to wait out requests, queued blocks and a frame. TearDown lets the requests land, closes the
 * home, waits for the REST queues, and resets the singletons.
 */
#pragma once

// The frame of the home screen's tests: the application delegate's real
// SQLite store in the sandbox, the REST client against the fake web
// service, and the home tab on a headless phone screen driven by
// ui::TestDriver.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "device/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "location/LocationManager.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLCache.h"
#include "sdk/EventAnalytics.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"
#include "service/VTORadioSessionManager.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/fakeservice/FakeWebService.h"
#include "support/fakeservice/SharedFakeService.h"
#include "ui/browse/BrowseScenes.h"
#include "ui/browse/CategoryRow.h"
#include "ui/browse/HighlightsNavigationVC.h"
#include "ui/browse/HighlightsVC.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/host/HeadlessHost.h"
#include "ui/host/Screen.h"
#include "ui/testing/TestDriver.h"
#include "service/RestQueues.h"

namespace vantuo::test {

// Added to each seeded id, so a row seeded with id 200 is stored with id 70000200.
inline constexpr long long kSeedIdBase = 70000000;

// One station row as a test seeds it.
struct SeedStation {
    long long id = 0;
    std::string name;
    // With the default kSectionNone the row is stored as not highlighted.
    long section = model::kSectionNone;
    long highlightPosition = 0;
    std::string sectionTitle;
    bool recommended = false;
    long local = 0;
    // Stored as homeSponsoredPosition; sponsored() numbers these from 1.
    long sponsoredSlot = 0;
    std::optional<double> lastPlayed;  // seconds since 1970
    long lastPlayedPosition = 0;
    // Stored as streamPlayingStatus.
    long status = 0;
    bool placeholder = false;
    // When false the playable attribute is left unset rather than cleared.
    bool playable = false;
    // False skips the stream row entirely.
    bool stream = true;  // one stream row, of this content type
    // Clearing it stores a stream row without a contentType.
    std::optional<std::string> contentType = "audio/mpeg";
};

class HomeTest : public SharedFakeService<Sandbox> {
protected:
    void SetUp() override {
        SharedFakeService::SetUp();
        // Requests made through the shared Curl engine go to the fake service from here on.
        service_->installInEngine(net::CurlEngine::shared());
        ::setenv("VANTUO_API_HOST", ("vantuo.test:" + std::to_string(service_->port())).c_str(), 1);
        ::setenv("VANTUO_WEB_HOST", ("www.vantuo.test:" + std::to_string(service_->port())).c_str(), 1);
        // Reset after the host variables change; TearDown does the same after clearing them.
        VTOAPI::resetForTesting();
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(
            VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));
        // The delegate is reset before its context is taken, so each test's main_ comes from a new
        // delegate.
        VTOAppDelegate::resetSharedForTesting();
        EntityManager::resetSharedInstanceForTesting();
        main_ = VTOAppDelegate::shared()->managedObjectContext();
        // A failed ASSERT returns from SetUp, which leaves every later step undone.
        ASSERT_TRUE(main_);
        em_ = EntityManager::sharedInstance();
        em_->setMainContext(main_);
        api_ = RadioRestAPI::sharedInstance();
        em_->setRestClient(api_);
        location::LocationServices::shared().resetForTesting();
        recorder_ = std::make_shared<sdk::EventAnalyticsRecorder>();
        sdk::EventAnalytics::setShared(recorder_);
        ui::UIStoryboard::resetForTesting();
        registerBrowseScenes();
        device::Device::setProfileProvider(nullptr);
    }
    void TearDown() override {
        // Dropping the screens cancels what their stores still ask.
        letRequestsLand({service_});
        closeHome();
        // Runs after closeHome so that the screens' own requests are already dropped; anything
        // still queued is cancelled.
        for (const auto& q : queues()) RadioRestAPI::cancelDownloads(q);
        // The wait is capped by kRealTimeBound, so a stuck queue ends the wait instead of hanging
        // the test.
        ns::RunLoop::main().runUntil([&] { return idle(); }, vantuo::test::kRealTimeBound);
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        // Once api_ is null, idle() is true and queues() is empty, so the later steps have no REST
        // queues to wait on.
        api_.reset();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(nullptr);
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        sdk::EventAnalytics::setShared(nullptr);
        device::Device::setProfileProvider(nullptr);
        ui::UIStoryboard::resetForTesting();
        ::unsetenv("VANTUO_API_HOST");
        ::unsetenv("VANTUO_WEB_HOST");
        VTOAPI::resetForTesting();
        Sandbox::TearDown();
    }

    // The service answers the home's own requests with an error, so only
    // the seeded rows are in the store.
    void silenceHomeRequests() {
        // Both of the home's searches fail with a 500 for the rest of the test.
        service_->script("search/localstations", FakeResponse::error(500, 500, "busy"));
        service_->script("search/recommended", FakeResponse::error(500, 500, "busy"));
    }

    std::vector<ns::OperationQueuePtr> queues() const {
        // Returns an empty list when api_ is null, which keeps TearDown's cancel loop valid after
        // api_ is reset.
        return api_ ? vantuo::test::restQueues(*api_) : std::vector<ns::OperationQueuePtr>{};
    }
    bool idle() const { return !api_ || vantuo::test::restQueuesIdle(*api_); }
    // Every request answered and imported, the merges and reloads done.
    void settle() {
        // Waits for the REST queues, drains the dispatch queues, runs pending work, draws a frame
        // if a host exists, then runs the work that frame scheduled.
        ns::RunLoop::main().runUntil([&] { return idle(); }, vantuo::test::kRealTimeBound);
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        if (host_) host_->renderFrame();
        runUntilIdle();
    }

    void seed(const std::vector<SeedStation>& rows) {
        // All the rows go into one private context and are saved once.
        auto context = em_->createPrivateContext();
        // A failure here returns from seed; inside the performAndWait lambda an ASSERT returns
        // only from the lambda.
        ASSERT_TRUE(context);
        context->performAndWait([&] {
            for (const auto& r : rows) {
                auto s = context->insertNewObject(model::kStationEntity);
                // Far from the fake catalogue's ids, so no reply of the service
                // rewrites a seeded row.
                s->setValue("id", kSeedIdBase + r.id);
                s->setValue("subdomain", "station" + std::to_string(r.id));
                // An empty name becomes "Station <id>", for example "Station 12".
                s->setValue("name", r.name.empty() ? "Station " + std::to_string(r.id) : r.name);
                s->setValue("sectionPosition", r.section);
                s->setValue("highlightPosition", r.highlightPosition);
                s->setValue("highlighted", r.section != model::kSectionNone);
                s->setValue("highlightedSection", r.sectionTitle);
                s->setValue("recommended", r.recommended);
                s->setValue("local", r.local);
                s->setValue("homeSponsoredPosition", r.sponsoredSlot);
                // Left unset when no time is given, so the row has no lastPlayed value.
                if (r.lastPlayed) s->setValue("lastPlayed", ns::Date(*r.lastPlayed));
                s->setValue("lastPlayedPosition", r.lastPlayedPosition);
                s->setValue("streamPlayingStatus", r.status);
                s->setValue("sectionPlaceHolder", r.placeholder);
                // With its logos the screen asks nothing of the service about
                // the row (the service does not know these stations).
                EntityManager::keepLogo(*s, model::kLogoAttributes[0], logo(r.id, 100));
                EntityManager::keepLogo(*s, model::kLogoAttributes[1], logo(r.id, 175));
                // Every seeded row gets the same fixed modification time.
                s->setValue("lastModified", ns::Date(1.6e9));
                if (r.playable) s->setValue("playable", "PLAYABLE");
                if (!r.stream) continue;
                auto stream = context->insertNewObject(model::kStreamEntity);
                // Each row gets its own stream address on port 9 of the loopback host, keyed by
                // the unoffset id.
                stream->setValue("streamURL", "http://127.0.0.1:9/station" + std::to_string(r.id));
                if (r.contentType) stream->setValue("contentType", *r.contentType);
                stream->setValue("original", false);
                s->addObject("streamURLs", stream);
            }
            ASSERT_TRUE(context->save());
        });
        // Lets the work the save queued run before seed returns.
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    }
    // A square of a colour that differs from station to station.
    static ns::Data logo(long long id, double side) {
        // For id 12 the colour is red 0.7 (12 % 7 = 5), green 0.5 (12 % 5 = 2) and blue 0.6.
        auto colour = ui::UIColor::colorWithRGBA(0.2 + (id % 7) * 0.1, 0.3 + (id % 5) * 0.1, 0.6, 1);
        return ui::UIImage::imageWithColor(*colour, {side, side})->pngData();
    }
    // A section of `count` stations with ids from `firstId`.
    static std::vector<SeedStation> category(long section, const std::string& title, int count, long long firstId) {
        std::vector<SeedStation> out;
        for (int i = 0; i < count; ++i) {
            SeedStation s;
            // For example, firstId 100 and count 3 give ids 100, 101 and 102 at positions 0, 1 and
            // 2.
            s.id = firstId + i;
            s.section = section;
            s.sectionTitle = title;
            s.highlightPosition = i;
            out.push_back(s);
        }
        return out;
    }
    // The sponsored row's stations, in slots 1, 2, ... (ids from 200).
    static std::vector<SeedStation> sponsored(int count) {
        auto out = category(model::kSectionSponsored, "", count, 200);
        // Ids 200, 201 and 202 get slots 1, 2 and 3.
        for (auto& s : out) s.sponsoredSlot = s.id - 199;
        return out;
    }
    // A placeholder row keeps the defaults otherwise, including one audio/mpeg stream row.
    static SeedStation placeholder(long section, const std::string& title, long long id) {
        SeedStation s;
        s.id = id;
        s.section = section;
        s.sectionTitle = title;
        s.placeholder = true;
        return s;
    }

    void show(const std::string& profile = "phone-4.7", bool waitForReplies = true) {
        // Each call builds a new host from the named profile, and that host replaces the previous
        // one.
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        auto storyboard = ui::UIStoryboard::storyboardWithName("Radio");
        ASSERT_TRUE(storyboard);
        nav_ = std::dynamic_pointer_cast<HighlightsNavigationVC>(
            storyboard->instantiateViewControllerWithIdentifier("HighlightsContainerNav"));
        ASSERT_TRUE(nav_);
        // The home is the navigation controller's first controller.
        home_ = std::dynamic_pointer_cast<HighlightsVC>(nav_->viewControllers().front());
        ASSERT_TRUE(home_);
        host_->window().setRootViewController(nav_);
        // Passing false skips the wait on the REST queues and only runs pending work and draws one
        // frame, so the home's requests may still be outstanding.
        if (waitForReplies) {
            settle();
        } else {
            runUntilIdle();
            host_->renderFrame();
        }
    }

    // Closes the home and its window, and lets what they asked settle.
    void closeHome() {
        // The window lets go of the root before the driver, the controllers and the host are
        // released.
        if (host_) host_->window().setRootViewController(nullptr);
        driver_.reset();
        home_.reset();
        nav_.reset();
        host_.reset();
        // host_ is null by now, so this settle draws no frame.
        settle();
    }

    // Valid only after show has set home_.
    ui::UITableView& table() const { return *home_->highlightsTable(); }
    // The carousel of a table section, when its row is on screen.
    IndexedCollectionView* carousel(int section) const {
        // Reads row 0 of the section and returns null when that cell is not a CategoryRow.
        auto row = std::dynamic_pointer_cast<CategoryRow>(table().cellForRowAtIndexPath(ui::NSIndexPath(0, section)));
        return row ? row->collectionView().get() : nullptr;
    }
    std::vector<std::string> headerTitles() const {
        std::vector<std::string> out;
        // One title per table section, in section order, as the home reports them.
        for (int s = 0; s < table().numberOfSections(); ++s)
            out.push_back(home_->titleForHeaderInSection(table(), s));
        return out;
    }

    // Collects the notifications of a name from now on.
    struct Received {
        std::vector<ns::Notification> notes;
        ns::NotificationCenter::Token token;
    };
    std::shared_ptr<Received> observe(const std::string& name) {
        auto r = std::make_shared<Received>();
        r->token = ns::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [r = r.get()](const ns::Notification& n) { r->notes.push_back(n); });
        return r;
    }

    // The delegate's main context, also set as the EntityManager's main context.
    cd::ManagedObjectContextPtr main_;
    std::shared_ptr<EntityManager> em_;
    std::shared_ptr<RadioRestAPI> api_;
    std::shared_ptr<sdk::EventAnalyticsRecorder> recorder_;
    // The host, driver and controllers are null until show, and closeHome returns them to null.
    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<HighlightsNavigationVC> nav_;
    std::shared_ptr<HighlightsVC> home_;
};

}  // namespace vantuo::test
