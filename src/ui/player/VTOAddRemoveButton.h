#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "rx/Command.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"

namespace vantuo {

// The full-screen player's favourite toggle for the station or podcast on
// show. Selected means a favourite; a tap adds or removes it through the
// station store (whose refusal leaves the state as it was), with the
// loading image and a spinner while the request runs, and announces the
// result with "VTOSuccessNotification" / "VTOErrorNotification". Disabled
// while it runs and while the station has no uid. Main thread only.
//
// The selection follows the store's favourites whenever they change: the
// button asks for them when its station is set before anyone did, and
// again whenever the store announces a change (bookmarksUpdatedSignal).
//
// The carousel may move on while a request runs: its answer changes the
// selection only while the station it was asked for is on show again or
// still, and the loading look is shown only over that station; another
// station shows its own state (disabled until the request ends).
class VTOAddRemoveButton : public ui::UIButton {
public:
    static constexpr const char* kLoadingIcon = "details_loading";

    VTOAddRemoveButton(std::string addNormal, std::string addPressed, std::string removeNormal,
                       std::string removePressed);
    static std::shared_ptr<VTOAddRemoveButton> initWithIconsAddNormal(std::string addNormal, std::string addPressed,
                                                                      std::string removeNormal,
                                                                      std::string removePressed);
    ~VTOAddRemoveButton() override;
    std::string className() const override { return "VTOAddRemoveButton"; }

    ui::UIActivityIndicatorView& spinner() const { return *spinner_; }
    // 0 add, 1 add pressed, 2 remove, 3 remove pressed, 4 loading.
    const std::map<unsigned, std::string>& icons() const { return icons_; }

    // A station object or dictionary (read by key: "uid", "type", "name").
    const ns::Value& station() const { return station_.get(); }
    void setStation(ns::Value station);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }

    rx::Signal<bool> addStationBookmark();
    rx::Signal<bool> removeStationBookmark();
    // Once, whether the store counts the station among the favourites.
    static rx::Signal<bool> isStationBookmarked(const ns::Value& station);

    void makeViewConstraints();
    void setupSignals();

    const rx::Command<bool>& command() const { return command_; }

private:
    void updateExecutingLook(bool executing);
    void showFavourite();
    void refreshFavourites();
    void showLook();
    bool isShowing(const ns::Value& station) const;
    rx::Signal<bool> changeBookmark(bool add);

    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
    std::map<unsigned, std::string> icons_;
    ns::Observable<ns::Value> station_;
    bool visible_ = true;
    bool executing_ = false;
    ns::Value asked_;  // the station of the request under way
    rx::Command<bool> command_;
    rx::CompositeDisposable subscriptions_;
    rx::SerialDisposable latestRefresh_;
    ns::Observable<ns::Value>::Subscription stationObservation_;
};

}  // namespace vantuo
