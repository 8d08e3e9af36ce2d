#pragma once

// The full-screen player's world: the playback fixture (manual clock,
// scripted engine radios) with a headless window whose root controller
// presents the player, and recorders of the play and pause requests.

#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "model/PlayRequest.h"
#include "playback/PlaybackFixture.h"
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

    std::unique_ptr<ui::HeadlessHost> host;
    std::unique_ptr<ui::TestDriver> driver;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<VTOFullscreenPlayerController> player;
    std::shared_ptr<VTOArrayDataSource> source;
    std::vector<Request> requests;

private:
    std::vector<ns::NotificationCenter::Token> tokens_;
};

}  // namespace vantuo::test
