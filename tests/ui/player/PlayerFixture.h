#pragma once

// The player controls' world: the playback tests' scripted radios and
// manual clock, a headless phone screen with the test driver, and the play
// request router that turns "VTOPlayNotification" into radios.

#include <memory>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOAdScheduler.h"
#include "ui/core/UIAppearance.h"
#include "ui/core/UIImage.h"
#include "ui/testing/TestDriver.h"

namespace vantuo::test {

class PlayerTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        host = std::make_unique<ui::HeadlessHost>(ui::Screen::defaultProfile());
        driver = std::make_unique<ui::TestDriver>(*host);
        host->window().setBackgroundColor(ui::UIColor::whiteColor());
        for (const char* name : {kPlayNotification, kPauseNotification})
            observations_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const ns::Notification& n) { posted.push_back(n); }));
    }
    void TearDown() override {
        // A radio that played holds itself until it is stopped; the session
        // stops each radio it replaces, so the last one is let go here as the
        // app would on leaving it.
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) letGo(*radio);
        observations_.clear();
        router.reset();
        driver.reset();
        host.reset();
        ui::UIAppearanceStore::resetForTesting();
        for (auto& radio : radios)
            if (radio->radioState() != kRadioStateStopped) radio->report(kRadioStateStopped);
        PlaybackTest::TearDown();
    }

    // The router, as the tab interface makes it.
    void startRouter() { router = VTOAdScheduler::initWithRootViewController({}); }

    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> view, const ui::CGRect& frame) {
        view->setFrame(frame);
        host->window().addSubview(view);
        host->renderFrame();
        return view;
    }

    // Makes `station` the session's radio and lets it report `state`.
    std::shared_ptr<ScriptedRadio> play(const ns::Value& station, int state = kRadioStatePlaying,
                                        std::int64_t episode = -1) {
        auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(station, episode);
        radio->play();
        runUntilIdle();
        auto engine = radioOf(*radio);
        if (engine) engine->report(state);
        runUntilIdle();
        return engine;
    }

    static ui::UIImagePtr image(const char* name) { return ui::UIImage::imageNamed(name); }

    std::size_t count(const char* name) const {
        std::size_t n = 0;
        for (const auto& p : posted) n += p.name == name;
        return n;
    }

    std::unique_ptr<ui::HeadlessHost> host;
    std::unique_ptr<ui::TestDriver> driver;
    std::unique_ptr<VTOAdScheduler> router;
    std::vector<ns::Notification> posted;

private:
    std::vector<ns::NotificationCenter::Token> observations_;
};

}  // namespace vantuo::test
