#pragma once

#include <memory>
#include <string>

#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "rx/Signal.h"
#include "ui/controllers/UIViewController.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"

namespace vantuo {

// Wraps the sticky mini player so that containers can move it around as a
// child view controller: its whole view is a
// VTOStickyPlayerStationBannerView. Hosts size the view from the banner's
// intrinsic height (VTOStickyPlayerStationBannerView::barHeight()).
//
// How a tap reaches the host: tapSignal() sends the banner's station for
// every tap on the bar while a station is shown (never null); it exists
// from the moment the view loads, and tapSignalObservable() tells an early
// observer when it appears. The tab interface follows the latest signal and
// presents the full-screen player on each value. Main thread only.
class VTOStickyPlayerViewController : public ui::UIViewController {
public:
    VTOStickyPlayerViewController();
    // Null until the view is loaded.
    rx::Signal<ns::Value> tapSignal() const { return tapSignal_.get(); }
    void setTapSignal(rx::Signal<ns::Value> signal) { tapSignal_.set(std::move(signal)); }
    // Key-value observation of tapSignal: the current one at once, then each
    // change.
    ns::Observable<rx::Signal<ns::Value>>& tapSignalObservable() { return tapSignal_; }

    // The banner (loads the view).
    VTOStickyPlayerStationBannerView& banner();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    ns::Observable<rx::Signal<ns::Value>> tapSignal_;
    std::shared_ptr<VTOStickyPlayerStationBannerView> banner_;
};

}  // namespace vantuo
