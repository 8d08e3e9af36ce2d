#pragma once

// The frame of the list screens' tests: the home fixture's store, REST
// client and fake web service, a list shown in a navigation controller on a
// headless screen, the tag manager's records, and generated catalogues for
// lists longer than the fixtures'.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "playback/VTORadioStreamer.h"
#include "sdk/TagManager.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/HomeFixture.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/MessageBannerView.h"
#include "ui/kit/VTOSegmentedControl.h"

namespace vantuo::test {

class ListTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
        tags_ = std::make_shared<sdk::TagManagerRecorder>();
        sdk::TagManager::setShared(tags_);
        VTOAnalyticsHelper::resetSharedForTesting();
        VTOAnalyticsHelper::sharedInstance();
        ns::DispatchQueue::drainAll();
        tags_->clear();
    }
    void TearDown() override {
        letRequestsLand({service_});
        if (host_) host_->window().setRootViewController(nullptr);
        listNav_.reset();
        service_->setResponder(nullptr);
        sdk::TagManager::setShared(nullptr);
        HomeTest::TearDown();
    }

    // Shows `root` as the root of a navigation controller on a new screen
    // and lets its first fetch finish.
    void showInNavigation(const ui::UIViewControllerPtr& root, const std::string& profile = "phone-4.7") {
        if (host_) host_->window().setRootViewController(nullptr);
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        listNav_ = ui::UIViewController::make<ui::UINavigationController>(root);
        host_->window().setRootViewController(listNav_);
        settle();
    }

    // The device's idiom and orientation those of a screen profile, as the
    // window program sets them for its screen.
    static void useDevice(const std::string& profile) {
        const auto screen = ui::Screen::named(profile);
        ASSERT_TRUE(screen) << profile;
        device::DeviceProfile d;
        d.idiom = screen->idiom() == ui::UIUserInterfaceIdiom::Pad ? device::UserInterfaceIdiom::Pad
                                                                   : device::UserInterfaceIdiom::Phone;
        d.orientation = screen->isLandscape() ? device::DeviceOrientation::LandscapeLeft
                                              : device::DeviceOrientation::Portrait;
        device::Device::setProfileProvider([d] { return d; });
    }

    // Answers the routes whose path contains `route` with `count` generated
    // stations ("Filler 0" …), paged by the request's pageindex and
    // sizeperpage as the service pages; a request for `failingPage` gets a
    // server error while `failing` is set.
    void serveGenerated(const std::string& route, int count, long failingPage = 0) {
        auto failing = failing_;
        service_->setResponder([route, count, failingPage, failing](const RecordedRequest& r,
                                                                    const FakeWebService::CatalogueAnswer&)
                                   -> std::optional<FakeResponse> {
            if (r.path.find(route) == std::string::npos) return std::nullopt;
            const long page = r.hasParam("pageindex") ? std::stol(r.param("pageindex")) : 1;
            const long size = r.hasParam("sizeperpage") ? std::stol(r.param("sizeperpage")) : 100;
            if (page == failingPage && failing->load()) return FakeResponse::error(500, 500, "busy");
            ns::Array matches;
            for (long i = (page - 1) * size; i < std::min<long>(count, page * size); ++i)
                matches.push_back(ns::Value::dict({{"station", generatedStation(i)}}));
            return FakeResponse::json(ns::Value::dict(
                {{"categories", ns::Array{ns::Value::dict({{"name", "Filler"},
                                                           {"numberMatches", static_cast<long long>(count)},
                                                           {"matches", std::move(matches)}})}}}));
        });
    }
    static ns::Value generatedStation(long i, const std::string& type = "radio_station") {
        const std::string id = std::to_string(880000 + i);
        return ns::Value::dict({{"id", 880000 + i},
                                {"subdomain", "filler" + id},
                                {"name", "Filler " + std::to_string(i)},
                                {"stationType", type},
                                {"playable", "PLAYABLE"},
                                {"genres", ns::Array{ns::Value("Filler")}},
                                {"country", "Germany"},
                                {"rank", i},
                                {"streamUrls", ns::Array{ns::Value::dict({{"id", 990000 + i},
                                                                          {"streamUrl", "http://127.0.0.1:9/" + id},
                                                                          {"bitRate", 128},
                                                                          {"contentType", "audio/mpeg"}})}}});
    }
    // The pageindex of every request of the route so far.
    std::vector<long> pagesAsked(const std::string& route) const {
        std::vector<long> pages;
        for (const auto& r : service_->requestsFor(route))
            pages.push_back(r.hasParam("pageindex") ? std::stol(r.param("pageindex")) : 0);
        return pages;
    }

    // With VANTUO_SNAPSHOT_DIR set, the window as a PNG there (to look at).
    void snapshotIfAsked(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR")) {
            host_->renderFrame();
            driver_->snapshot(std::filesystem::path(dir) / (name + ".png"));
        }
    }

    // Taps the middle of a segment of the screen's sort control.
    void tapSortSegment(VTOSegmentedControl& sort, int index) {
        auto* control = sort.control();
        ASSERT_TRUE(control);
        const ui::CGRect frame = driver_->frameInWindow(*control);
        const double width = frame.width() / static_cast<double>(std::max<std::size_t>(1, control->numberOfSegments()));
        driver_->tap(ui::CGPoint{frame.minX() + width * (index + 0.5), frame.midY()});
    }

    // The tag manager's records of one event ("click", "screenView").
    std::vector<ns::Dictionary> records(const std::string& event) const {
        ns::DispatchQueue::drainAll();
        std::vector<ns::Dictionary> out;
        for (const auto& r : tags_->records())
            if (r.count("event") && r.at("event").asString() == event) out.push_back(r);
        return out;
    }
    // The message banner once it shows whole (within two seconds), or none.
    std::shared_ptr<MessageBannerView> shownBanner() {
        for (int i = 0; i < 20; ++i) {
            driver_->advance(0.1);
            const auto& queue = MessageBanner::sharedMessage().messages();
            if (!queue.empty() && queue.front()->messageIsFullyDisplayed()) return queue.front();
        }
        return nullptr;
    }
    // Lets a stream (a scripted engine) send two song titles, one at a
    // time; after each, with the next frame drawn, `check` reads the song.
    template <class Engine>
    void playSongs(Engine& engine, const std::function<void(const std::string& song)>& check) {
        for (const char* song : {"Sofia Brandt - Every Little Light", "Kite Avenue - Weekend Forever"}) {
            SCOPED_TRACE(song);
            engine.reportTitle(std::string(song));
            settle();
            driver_->advance(VTORadioStreamer::kShownTitleInterval);
            host_->renderFrame();
            check(song);
        }
    }
    std::vector<std::string> clickSchemes() const {
        std::vector<std::string> schemes;
        for (const auto& r : records("click")) schemes.push_back(r.at("scheme").asString());
        return schemes;
    }

    std::shared_ptr<sdk::TagManagerRecorder> tags_;
    std::shared_ptr<ui::UINavigationController> listNav_;
    std::shared_ptr<std::atomic<bool>> failing_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace vantuo::test
