#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "ui/controllers/UIViewController.h"
#include "ui/station/VTOStationHeaderView.h"

namespace vantuo {

// Drives the header of a station page: turns the station into the header's
// logo, place and bit-rate lines and the control row's station, tells
// whether this station is the one playing now, and turns the row's share,
// sleep-timer and alarm taps into the share sheet and the timer screens.
class VTOStationHeaderViewController : public ui::UIViewController {
public:
    static std::shared_ptr<VTOStationHeaderViewController> controller();
    ~VTOStationHeaderViewController() override;

    // A VTOStation value (or a station dictionary); each value reaches the
    // header.
    const ns::Value& station() const { return station_.get(); }
    void setStation(ns::Value station) { station_.set(std::move(station)); }
    // YES while the session's radio plays this station (state 3).
    bool currentStationIsPlaying() const { return playing_.get(); }
    ns::Observable<bool>& currentStationIsPlayingObservable() { return playing_; }
    bool isVisible() const { return visible_; }
    bool promoVisible() const { return false; }

    VTOStationHeaderView* headerView() const { return header_.get(); }

    // "City, Country", or the one that is present and not empty.
    static std::string locationInfo(const std::optional<std::string>& city, const std::optional<std::string>& country);
    // The first stream's bit rate ("" for 0); 128 for a station without
    // streams.
    static std::string bitrateText(const ns::Value& station);

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void applyStation(const ns::Value& station);
    void updatePlaying();
    void share();
    void postTimerRequest(const char* name);

    ns::Observable<ns::Value> station_;
    ns::Observable<bool> playing_{false};
    bool visible_ = false;
    std::shared_ptr<VTOStationHeaderView> header_;
    ns::Observable<ns::Value>::Subscription stationObservation_;
    rx::CompositeDisposable subscriptions_;
    rx::SerialDisposable playStateDisposable_;
};

}  // namespace vantuo
