#pragma once

// The frame of the discover screens' tests: the list fixture (fake web
// service, store, tag records, a headless screen) plus a page that embeds
// sections as the discovery page does, and device profiles by screen.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/RealTime.h"
#include "device/Device.h"
#include "ui/browse/ListFixture.h"
#include "ui/browse/VTOBrowserViewController.h"
#include "ui/browse/VTOContentViewController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UILayoutGuide.h"
#include "ui/host/Screen.h"

namespace vantuo::test {

// A page with one embedded section at its top.
class SectionHostPage : public VTOBrowserViewController {
public:
    explicit SectionHostPage(ui::UIViewControllerPtr section) : section_(std::move(section)) {}

protected:
    void viewDidLoad() override {
        VTOBrowserViewController::viewDidLoad();
        view()->setBackgroundColor(ui::UIColor::whiteColor());
        addViewForController(section_, *view());
        auto& root = *view();
        ui::makeConstraints(*section_->view(), [&](ui::ConstraintMaker& make) {
            make.leading().trailing().equalTo(root);
            make.top().equalTo(root.safeAreaLayoutGuide().topAnchor());
        });
    }

private:
    ui::UIViewControllerPtr section_;
};

class DiscoverTest : public ListTest {
protected:
    void TearDown() override {
        ListTest::TearDown();
        device::Device::setProfileProvider(nullptr);
    }

    // The device as the screen profile says (idiom and orientation).
    static void useDeviceOf(const std::string& profile) {
        const auto screen = ui::Screen::named(profile);
        ASSERT_TRUE(screen);
        device::DeviceProfile d;
        d.idiom = screen->idiom() == ui::UIUserInterfaceIdiom::Pad ? device::UserInterfaceIdiom::Pad
                                                                   : device::UserInterfaceIdiom::Phone;
        d.orientation = screen->orientation() == ui::UIInterfaceOrientation::Landscape
                            ? device::DeviceOrientation::LandscapeLeft
                            : device::DeviceOrientation::Portrait;
        device::Device::setProfileProvider([d] { return d; });
    }

    // Shows `section` embedded in a page at the root of a navigation
    // controller and lets it fetch (sections fetch 0.5 s after appearing).
    std::shared_ptr<SectionHostPage> showSection(const ui::UIViewControllerPtr& section,
                                                 const std::string& profile = "phone-4.7") {
        useDeviceOf(profile);
        auto page = ui::UIViewController::make<SectionHostPage>(section);
        showInNavigation(page, profile);
        settleFetches();
        return page;
    }

    // Lets delayed fetches start and the requests so far be answered.
    void settleFetches(double seconds = 0.6) {
        advance(seconds);
        settle();
    }
    // Waits (real time, for the service) until `done`, then draws.
    bool waitFor(const std::function<bool()>& done) {
        const bool ok = ns::RunLoop::main().runUntil(done, vantuo::test::kRealTimeBound);
        runUntilIdle();
        if (host_) host_->renderFrame();
        runUntilIdle();
        return ok;
    }
    static bool holdsSome(const VTOContentViewController& list) {
        const auto& items = list.dataSource()->dataArray();
        return items && !items->empty();
    }
    static bool holds(const VTOContentViewController& list, std::size_t count) {
        const auto& items = list.dataSource()->dataArray();
        return items && items->size() == count;
    }

    ui::UIViewController* topController() const {
        return listNav_ ? listNav_->topViewController() : nullptr;
    }
};

}  // namespace vantuo::test
