/*
 * Drives a station header: it fills the header from the observed station value, tracks whether
 * that station is the one playing, and turns the row's share, timer and alarm taps into actions.
 * loadView creates the header and every subscription, each holding the controller only weakly.
 * Before loadView runs, header_ is empty and applyStation does nothing. Radio changes swap a
 * single play-state subscription, and both paths feed updatePlaying, which writes playing_ only
 * when its value changes.
 */
#include "ui/station/VTOStationHeaderViewController.h"

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "model/VTOStation.h"
#include "model/PlayRequest.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/VTOPlayButton.h"
#include "ui/kit/VTOPlayerSupport.h"
#include "ui/songs/VTOSharing.h"

namespace vantuo {

namespace {

// Any value that is not a string, a number included, counts as absent.
std::optional<std::string> textOf(const ns::Value& station, std::string_view key) {
    const ns::Value value = player::valueOf(station, key);
    if (const auto* text = value.getString()) return *text;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<VTOStationHeaderViewController> VTOStationHeaderViewController::controller() {
    return ui::UIViewController::make<VTOStationHeaderViewController>();
}

VTOStationHeaderViewController::~VTOStationHeaderViewController() {
    subscriptions_.dispose();
    playStateDisposable_.dispose();
}

std::string VTOStationHeaderViewController::locationInfo(const std::optional<std::string>& city,
                                                         const std::optional<std::string>& country) {
    // Empty text counts as missing: ("Berlin", "Germany") gives "Berlin, Germany", ("", "Germany")
    // gives just "Germany", and neither gives an empty string.
    const bool hasCity = city && !city->empty();
    const bool hasCountry = country && !country->empty();
    if (!hasCity) return hasCountry ? *country : std::string();
    if (!hasCountry) return *city;
    return *city + ", " + *country;
}

std::string VTOStationHeaderViewController::bitrateText(const ns::Value& station) {
    // Only the first stream is read. A station without streams shows "128 kbps"; a first stream
    // with bit rate 64 gives "64 kbps"; a rate of 0, or a dictionary stream without bitRate, gives
    // an empty line.
    long long rate = 128;
    if (auto object = station.getObjectAs<VTOStation>()) {
        if (!object->streams().empty()) rate = static_cast<long long>(object->streams().front().bitRate());
    } else {
        const ns::Value streams = player::valueOf(station, "streams");
        if (const auto* list = streams.getArray(); list && !list->empty())
            rate = list->front().get("bitRate").asInt(0);
    }
    if (rate == 0) return "";
    return std::to_string(rate) + " kbps";
}

void VTOStationHeaderViewController::loadView() {
    header_ = VTOStationHeaderView::headerView();
    setView(header_);
    std::weak_ptr<VTOStationHeaderViewController> weak =
        std::static_pointer_cast<VTOStationHeaderViewController>(shared_from_this());

    stationObservation_ = station_.observe([weak](const ns::Value& station) {
        if (auto self = weak.lock()) self->applyStation(station);
    });

    // Each new radio replaces the play-state subscription, so only the
    // current radio is followed.
    subscriptions_.add(VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [weak](const VTOStreamerSession::RadioPtr& radio) {
            auto self = weak.lock();
            if (!self) return;
            // Without a radio nothing new is subscribed, but the flag is still recomputed, which
            // then gives false.
            if (!radio) {
                self->updatePlaying();
                return;
            }
            self->playStateDisposable_.set(radio->playStateSignal().subscribe([weak](const int&) {
                if (auto s = weak.lock()) s->updatePlaying();
            }));
            // Recomputed at once, so the new radio's present state counts and not only its later
            // changes.
            self->updatePlaying();
        }));

    auto& row = *header_->controlsView();
    subscriptions_.add(row.shareSignal().subscribe([weak](const auto&) {
        if (auto self = weak.lock()) self->share();
    }));
    subscriptions_.add(row.timerSignal().subscribe([weak](const auto&) {
        if (auto self = weak.lock()) self->postTimerRequest(kShowTimerNotification);
    }));
    subscriptions_.add(row.alarmSignal().subscribe([weak](const auto&) {
        if (auto self = weak.lock()) self->postTimerRequest(kShowAlarmNotification);
    }));
}

void VTOStationHeaderViewController::applyStation(const ns::Value& station) {
    // There is nothing to fill before loadView has made the header.
    if (!header_) return;
    std::optional<ns::URL> logo;
    if (auto object = station.getObjectAs<VTOStation>()) logo = object->logo175URL();
    else if (auto address = textOf(station, "logo175URL")) logo = ns::URL::parse(*address);
    header_->setStationLogoUrl(logo);
    header_->setStationName(textOf(station, "name"));
    header_->setLocationInfo(locationInfo(textOf(station, "city"), textOf(station, "country")));
    // The row's setStation also checks the current radio again for its play button.
    header_->controlsView()->setStation(station);
    header_->setBitrate(bitrateText(station));
    updatePlaying();
}

void VTOStationHeaderViewController::updatePlaying() {
    const auto radio = VTOStreamerSession::sharedInstance()->radio();
    const bool playing = radio && radio->playState() == kPlayStatePlaying &&
                         VTOPlayButton::isSameStationUid(player::valueOf(station(), "uid"),
                                                         player::valueOf(radio->station(), "uid"));
    // Writing only on a change keeps observers of playing_ from seeing the same value twice in a
    // row.
    if (playing != playing_.get()) playing_.set(playing);
}

void VTOStationHeaderViewController::share() {
    auto* nav = navigationController();
    if (!nav || !header_ || station().isNull()) return;
    auto& button = header_->controlsView()->shareButton();
    // The share button's frame is in the row's coordinates; it is converted into the navigation
    // view's, so the sharing UI can point at the button.
    const ui::CGRect rect = header_->controlsView()->convertRectToView(button.frame(), nav->view().get());
    VTOSharing::shareStation(station(), *nav, rect);
}

void VTOStationHeaderViewController::postTimerRequest(const char* name) {
    if (station().isNull()) return;
    // The application opens the timer screens for these, as for a list
    // row's menu.
    PlayRequest(station()).post(name, this);
}

void VTOStationHeaderViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    // visible_ is set after the base class has handled the appearance.
    visible_ = true;
}

void VTOStationHeaderViewController::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    visible_ = false;
}

}  // namespace vantuo
