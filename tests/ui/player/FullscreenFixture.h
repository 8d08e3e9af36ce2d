#pragma once

// The full-screen player's world: the playback fixture (manual clock,
// scripted engine radios) with a headless window whose root controller
// presents the player, and recorders of the play and pause requests.

#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "app/VTOAppDelegate.h"
#include "data/Predicate.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/PlayRequest.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOAdScheduler.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIWindow.h"
#include "ui/host/HeadlessHost.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/kit/VTOTableViewCell.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/player/VTOStationCarouselItem.h"
#include "ui/testing/TestDriver.h"

namespace vantuo::test {

class FullscreenTest : public PlaybackTest {
protected:
    struct Request {
        std::string name;
        std::string station;  // the name of the station asked for
    };

    void SetUp() override {
        PlaybackTest::SetUp();
        ui::Screen::setMain(screen());
        host = std::make_unique<ui::HeadlessHost>(screen());
        driver = std::make_unique<ui::TestDriver>(*host);
        root = ui::UIViewController::make();
        host->window().setRootViewController(root);
        root->view()->setBackgroundColor(ui::UIColor::whiteColor());
        for (const char* name : {kPlayNotification, kPauseNotification, kStationTapNotification})
            tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const ns::Notification& n) {
                    const ns::Value* station = n.userInfo.find("station");
                    requests.push_back({n.name, station ? station->valueForKey("name").value_or(ns::Value()).asString()
                                                        : std::string()});
                }));
    }
    void TearDown() override {
        tokens_.clear();
        if (player && player->presentingViewController()) player->dismissViewControllerAnimated(false);
        player.reset();
        router.reset();
        driver.reset();
        host.reset();
        root.reset();
        ui::Screen::setMain(ui::Screen::defaultProfile());
        // A streamer that played holds itself until its engine reports
        // stopped: let every one go, as the engine would.
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) radio->stop();
        for (const auto& engine : radios)
            if (engine->radioState() != kRadioStateStopped) engine->report(kRadioStateStopped);
        runUntilIdle();
        PlaybackTest::TearDown();
    }
    virtual ui::Screen screen() const { return ui::Screen::defaultProfile(); }

    // A station with a number, a name "Station <n>" and its stream.
    static ns::Value numbered(int n, const std::string& extra = {}) {
        const std::string id = std::to_string(n);
        return station(R"({"id": )" + id + R"(, "name": "Station )" + id + R"(", "subdomain": "s)" + id +
                       R"(", "city": "City )" + id + R"(")" + extra +
                       R"(, "streamUrls": [{"streamUrl": "http://radio.test/)" + id +
                       R"(", "contentType": "audio/mpeg", "bitRate": 64}]})");
    }
    // Stations 1..count in a list screen's data source named `name`.
    std::vector<ns::Value> list(int count, const std::string& name) {
        source = VTOArrayDataSource::dataSourceWithCellClass<VTOTableViewCell>();
        source->setStationListName(name);
        ns::Array items;
        for (int i = 1; i <= count; ++i) items.push_back(numbered(i));
        source->setDataArray(items);
        return {source->dataArray()->begin(), source->dataArray()->end()};
    }
    // Makes `station` the session's radio in a state (0 stopped … 4 error).
    std::shared_ptr<VTOStreamerSession::RadioPtr::element_type> makeCurrent(const ns::Value& station, int state = 0) {
        auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(station);
        setState(state);
        return radio;
    }
    void setState(int state) {
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        if (!radio) return;
        if (state != 0) radio->play();
        if (auto engine = radioOf(*radio)) engine->report(state);
        runUntilIdle();
    }
    // Presents a new player without animation and lets it settle.
    std::shared_ptr<VTOFullscreenPlayerController> present() {
        player = VTOFullscreenPlayerController::init();
        root->presentViewController(player, false);
        settle();
        return player;
    }
    void settle() {
        runUntilIdle();
        host->renderFrame();
        driver->advance(1.5);
        host->renderFrame();
    }
    // The carousel item of a station, by the station's name.
    VTOStationCarouselItem* item(const std::string& name) const { return driver->find<VTOStationCarouselItem>(name); }

    // Stored stations 101.. ("Station 1" ...) in one home section, each with
    // a stream and a 175-point logo of its own colour (logoColour).
    void storeStations(int count) {
        auto context = VTOAppDelegate::shared()->managedObjectContext();
        EntityManager::sharedInstance()->setMainContext(context);
        for (int i = 1; i <= count; ++i) {
            auto row = context->insertNewObject(model::kStationEntity);
            row->setValue("id", ns::Value(100 + i));
            row->setValue("name", ns::Value("Station " + std::to_string(i)));
            row->setValue("subdomain", ns::Value("s" + std::to_string(i)));
            row->setValue("playable", ns::Value("PLAYABLE"));
            row->setValue("sectionPosition", ns::Value(1));
            row->setValue("lastModified", ns::Date(1.6e9));
            row->setValue("nowPlaying", ns::Value("Song " + std::to_string(i)));
            EntityManager::keepLogo(*row, model::kLogoAttributes[1],
                                    ui::UIImage::imageWithColor(*logoColour(i), {175, 175})->pngData());
            auto stream = context->insertNewObject(model::kStreamEntity);
            stream->setValue("streamURL", ns::Value("http://radio.test/s" + std::to_string(i)));
            stream->setValue("contentType", ns::Value("audio/mpeg"));
            stream->setValue("original", ns::Value(false));
            row->addObject("streamURLs", stream);
        }
        ASSERT_TRUE(context->save());
    }
    // The play requests become radios, as in the application (whose tab
    // interface makes the router).
    void startRouter() { router = VTOAdScheduler::initWithRootViewController({}); }
    static ui::UIColorPtr logoColour(int i) { return ui::UIColor::colorWithRGBA(0.1 * i, 0.5, 0.9 - 0.1 * i, 1); }
    // Plays stored station `i` as a home card does: by its play-info, with
    // the section's name, predicate and order.
    void playFromSection(int i) {
        auto row = EntityManager::sharedInstance()->stationForID(ns::Value(100 + i));
        ASSERT_TRUE(row);
        // (Records the store makes for stations it meets, without an id yet,
        // stay out of the list.)
        auto info = playInfoWithStationListName(*row, std::string("Picks"),
                                                cd::key("sectionPosition") == 1 && cd::key("id") > 100,
                                                std::vector<cd::SortDescriptor>{cd::SortDescriptor("id", true)}, false);
        ASSERT_TRUE(info);
        PlayRequest::fromPlayInfo(*info)->post(kPlayNotification, nullptr);
        runUntilIdle();
    }
    // The engine of the session's radio reports a state.
    void report(int state) {
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        ASSERT_TRUE(radio);
        radioOf(*radio)->report(state);
        runUntilIdle();
    }

    std::unique_ptr<ui::HeadlessHost> host;
    std::unique_ptr<ui::TestDriver> driver;
    std::unique_ptr<VTOAdScheduler> router;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<VTOFullscreenPlayerController> player;
    std::shared_ptr<VTOArrayDataSource> source;
    std::vector<Request> requests;

private:
    std::vector<ns::NotificationCenter::Token> tokens_;
};

}  // namespace vantuo::test
