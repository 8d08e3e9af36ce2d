/*
 * A play / pause control for one station or podcast episode. It shows the play state of the radio
 * on air when that radio plays its linked station and episode, and stopped otherwise. Each change
 * of radio or link redoes the binding, which subscribes to that radio's play-state signal. The
 * observed state picks the icon and the spinner, and the allowed flag picks the stopped icon. A
 * tap sends one of three tap signals, reports a click and posts a play or pause request. Every
 * allowed play request posted anywhere opens a pending watch that dims the button while the radio
 * it sees is stopped.
 */
#include "ui/kit/VTOPlayButton.h"

#include <algorithm>
#include <cmath>

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "model/PlayRequest.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "sdk/EventAnalytics.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertHandler.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

// Click elements of the tracking helper.
constexpr unsigned kPlayClickElement = 0;
constexpr unsigned kClickElementStickyPlayerButton = 2;

// An empty icon name gives no image and does no lookup.
ui::UIImagePtr playImageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    return ui::UIImage::imageNamed(name);
}

// A uid in the form stations are compared by: digit strings and numbers by
// their value (leading zeros dropped), any other text as it stands.
struct UidKey {
    bool numeric = false;
    std::string text;
    bool operator==(const UidKey&) const = default;
};

// For example, 7, 7.0 and "007" all give the numeric key "7", and "000" gives "0". 7.5 and "a7"
// are non-numeric and match only identical text.
std::optional<UidKey> uidKey(const ns::Value& uid) {
    if (uid.isInteger()) return UidKey{true, std::to_string(*uid.getInt())};
    if (uid.isDouble()) {
        const double d = *uid.getDouble();
        // Whole values below 9e15 convert to long long exactly, so they key like the integer.
        // Larger or fractional values use their description.
        if (std::floor(d) == d && std::abs(d) < 9.0e15) return UidKey{true, std::to_string(static_cast<long long>(d))};
        return UidKey{false, uid.description()};
    }
    const std::string* text = uid.getString();
    // A missing or empty uid has no key, so it matches nothing, not even another empty uid.
    if (!text || text->empty()) return std::nullopt;
    if (std::all_of(text->begin(), text->end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        const auto first = text->find_first_not_of('0');
        return UidKey{true, first == std::string::npos ? "0" : text->substr(first)};
    }
    return UidKey{false, *text};
}

}  // namespace

VTOPlayButton::VTOPlayButton(VTOPlayButtonIcons icons) : icons_(std::move(icons)) {
    // Hosts place the control with constraints.
    setTranslatesAutoresizingMaskIntoConstraints(false);
    button_ = ui::UIView::make<ui::UIButton>(ui::UIButtonType::Custom);
    button_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // An icon larger than the control shrinks to fit it, whole, instead
    // of spilling past the row that holds the control (the header's 60-point
    // circle in its 44-point button).
    button_->imageView().setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    addSubview(button_);

    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    // The spinner is tinted with the colour of the play icon's centre pixel.
    if (auto play = playImageNamed(icons_.play)) spinner_->setColor(centerColorFromImage(*play));
    spinner_->setUserInteractionEnabled(false);
    spinner_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(spinner_);
    bringSubviewToFront(spinner_.get());

    // Required horizontal hugging keeps the control at its icon's width.
    setContentHuggingPriority(ui::UILayoutPriorityRequired, ui::UILayoutConstraintAxis::Horizontal);

    // The allowed flag first (a control without a station reads NO), then
    // the observers that turn both properties into images.
    isStationAllowed_.set(player::valueOf(linkedStation_, "isAllowed").asBool(false));
    stateObservation_ = playState_.observe([this](const int& state) { applyPlayState(state); });
    allowedObservation_ = isStationAllowed_.observe([this](const bool&) {
        // The other states show their own icons, so a changed allowed flag redraws only a stopped
        // control.
        if (playState() == kPlayStateStopped) applyAllowedImage();
    });

    button_->addTarget(this, [this](ui::UIControl&, ui::UIEvent*) { handleTouchUpInside(); },
                       ui::UIControlEventTouchUpInside);

    // Every change of the radio on air rebinds, so the control follows whichever radio now plays
    // its station.
    radioChanges_ = VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [this](const VTOStreamerSession::RadioPtr&) { evaluateBinding(); });
    evaluateBinding();

    playRequests_ = ns::NotificationCenter::defaultCenter().addObserver(
        kPlayNotification, nullptr, nullptr, [this](const ns::Notification& n) { startPendingWatch(n); });

    // The spinner scales with the normal image set so far: a 44-point image gives 44 / 20 × 0.6 =
    // 1.32.
    if (auto shown = button_->imageForState(ui::UIControlStateNormal)) {
        const double s = shown->pointHeight() / 20.0 * 0.6;
        spinner_->setTransform(ui::CGAffineTransformMakeScale(s, s));
    }

    ui::makeConstraints(*button_, [&](ui::ConstraintMaker& make) { make.edges().equalTo(*this); });
    ui::makeConstraints(*spinner_, [&](ui::ConstraintMaker& make) { make.center().equalTo(*this); });
}

std::shared_ptr<VTOPlayButton> VTOPlayButton::initWithIconsPlay(std::string play, std::string blackListed,
                                                                std::string playPressed, std::string loading,
                                                                std::string pause, std::string pausePressed,
                                                                std::string error) {
    return ui::UIView::make<VTOPlayButton>(VTOPlayButtonIcons{std::move(play), std::move(blackListed),
                                                              std::move(playPressed), std::move(loading),
                                                              std::move(pause), std::move(pausePressed),
                                                              std::move(error)});
}

VTOPlayButton::~VTOPlayButton() {
    playStateSubscriptions_.dispose();
    for (auto& watch : pendingWatches_) watch.subscription.dispose();
}

void VTOPlayButton::applyAllowedImage() {
    button_->setImage(playImageNamed(isStationAllowed() ? icons_.play : icons_.blackListed), ui::UIControlStateNormal);
    // The icon sets the control's intrinsic size, so each image change invalidates it.
    invalidateIntrinsicContentSize();
}

void VTOPlayButton::applyPlayState(int state) {
    switch (state) {
    case kPlayStateStopped:
        applyAllowedImage();
        button_->setImage(playImageNamed(icons_.playPressed), ui::UIControlStateHighlighted);
        spinner_->stopAnimating();
        break;
    case kPlayStateConnecting:
    // Loading states replace only the normal image; the highlighted image stays as the last state
    // set it.
    case kPlayStateBuffering:
        button_->setImage(playImageNamed(icons_.loading), ui::UIControlStateNormal);
        spinner_->startAnimating();
        break;
    case kPlayStatePlaying:
        button_->setImage(playImageNamed(icons_.pause), ui::UIControlStateNormal);
        button_->setImage(playImageNamed(icons_.pausePressed), ui::UIControlStateHighlighted);
        spinner_->stopAnimating();
        break;
    case kPlayStateError:
        button_->setImage(playImageNamed(icons_.error), ui::UIControlStateNormal);
        spinner_->stopAnimating();
        break;
    default:
        // An unknown state changes nothing, not even the intrinsic size.
        return;
    }
    invalidateIntrinsicContentSize();
}

void VTOPlayButton::setLinkedStation(ns::Value station) {
    linkedStation_ = std::move(station);
    const bool allowed = player::valueOf(linkedStation_, "isAllowed").asBool(false);
    // The flag is set only on a change, so the observer does not redraw for nothing.
    if (allowed != isStationAllowed()) isStationAllowed_.set(allowed);
    // The new station may or may not be the one on air, so the binding is redone.
    evaluateBinding();
}

void VTOPlayButton::setPodcastEpisode(std::int64_t episode) { podcastEpisode_ = episode; }

bool VTOPlayButton::isSameStationUid(const ns::Value& a, const ns::Value& b) {
    const auto ka = uidKey(a);
    const auto kb = uidKey(b);
    return ka && kb && *ka == *kb;
}

void VTOPlayButton::evaluateBinding() {
    // A new binding ends the subscriptions of the earlier one, so a control
    // that was re-linked never shows the state of a station it left.
    playStateSubscriptions_.dispose();
    playStateSubscriptions_ = rx::CompositeDisposable();
    const auto radio = VTOStreamerSession::sharedInstance()->radio();
    // Only a radio that plays the linked station and episode drives this control's state.
    if (radio && playsLinkedEpisode(*radio)) {
        playStateSubscriptions_.add(radio->playStateSignal().subscribe([this](const int& state) {
            // Repeated states are dropped, so the observers redraw only on a change.
            if (state != playState()) playState_.set(state);
        }));
        return;
    }
    if (playState() != kPlayStateStopped) playState_.set(kPlayStateStopped);
}

bool VTOPlayButton::playsLinkedEpisode(const VTORadioStreamer& radio) const {
    if (!isSameStationUid(player::valueOf(linkedStation_, "uid"), player::valueOf(radio.station(), "uid"))) return false;
    if (podcastEpisode_ == radio.podcastEpisode()) return true;
    // A podcast played without an episode plays its latest one, which an
    // episode row names by its index: the addresses tell whether the two
    // are the same episode.
    const auto address = VTORadioStreamer::streamURLForStation(linkedStation_, podcastEpisode_);
    return address && radio.streamURL() && *address == *radio.streamURL();
}

// Only the play-state subscriptions end here; the next link or radio change rebinds.
void VTOPlayButton::prepareForReuse() { playStateSubscriptions_.dispose(); }

ns::Value VTOPlayButton::notificationUserInfo() const { return playRequest().toUserInfo(); }

PlayRequest VTOPlayButton::playRequest() const {
    // An episode of -1 means none, so the request names only the station.
    return PlayRequest(linkedStation_, podcastEpisode_ == -1 ? std::nullopt : std::optional<std::int64_t>(podcastEpisode_));
}

void VTOPlayButton::reportClick(const char* scheme) {
    // The sticky player reports its own click element; every other container reports the play
    // element.
    const bool sticky = containerType_ == VTOPlayButtonContainerTypeStickyPlayer;
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(
        sticky ? kClickElementStickyPlayerButton : kPlayClickElement, scheme);
}

void VTOPlayButton::handleTouchUpInside() {
    const int state = playState();
    const auto self = std::static_pointer_cast<ui::UIButton>(button_);
    // Shows an alert and returns true when the Wi-Fi-only setting is on and Wi-Fi is not
    // reachable; the caller then posts no request.
    const auto wifiGateStops = [] {
        if (!ns::UserDefaults::standard().boolForKey(kWiFiOnlySwitchKey) || VTOStreamer::isReachableViaWiFi())
            return false;
        auto alert = ui::UIAlertController::alertControllerWithTitle(
            std::nullopt, ns::localized("vto_alert_wifiOnly"), ui::UIAlertControllerStyle::Alert);
        alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default,
                                                           nullptr));
        ui::presentAlert(std::move(alert));
        return true;
    };

    if (state == kPlayStateStopped) {
        // The tap signal and the click report go out before the Wi-Fi gate, so a tap the gate
        // stops is still counted.
        playTap_.sendNext(self);
        // The default container reports play; any other container reports resume.
        reportClick(containerType_ == VTOPlayButtonContainerTypeDefault ? "play" : "resume");
        const auto listName = player::valueOf(linkedStation_, "stationListName");
        // A station from the local stations list also logs a custom event, matched on the list's
        // localized name.
        if (listName.isString() && *listName.getString() == ns::localized("vto_label_localStations")) {
            if (auto analytics = sdk::EventAnalytics::shared())
                analytics->logCustomEvent("PlayLocalStation", ns::Dictionary{{"screen", ns::Value("discover")}});
        }
        if (wifiGateStops()) return;
        playRequest().post(kPlayNotification, this);
    } else if (state >= kPlayStateConnecting && state <= kPlayStatePlaying) {
        pauseTap_.sendNext(self);
        reportClick("pause");
        playRequest().post(kPauseNotification, this);
    } else if (state == kPlayStateError) {
        reloadTap_.sendNext(self);
        // Only the sticky player reports the reload click.
        if (containerType_ == VTOPlayButtonContainerTypeStickyPlayer)
            VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(kClickElementStickyPlayerButton, "reload");
        if (wifiGateStops()) return;
        playRequest().post(kPlayNotification, this);
    }
}

void VTOPlayButton::startPendingWatch(const ns::Notification& request) {
    // The router refuses a request without a station and one for a station
    // that may not be played; such a request dims nothing.
    const auto decoded = PlayRequest::fromNotification(request, PlayRequest::Report::Quiet);
    if (!decoded || !decoded->isAllowed()) return;

    // Each watch gets an id so it can find its own entry after others were erased, since positions
    // shift.
    const std::uint64_t id = nextWatch_++;
    // Each new radio restarts the stream with stopped, and no radio gives a single stopped. The
    // timeout can end the stream with an error, which is handled below.
    auto states = VTOStreamerSession::sharedInstance()
                      ->radioChangedSignal()
                      .map([](const VTOStreamerSession::RadioPtr& radio) {
                          return radio ? radio->playStateSignal().startWith(kPlayStateStopped)
                                       : rx::Signal<int>::just(kPlayStateStopped);
                      })
                      .switchToLatest()
                      .timeout(kPendingPlayTimeout);
    // The entry exists before subscribing, because the first stopped value can arrive during
    // subscribe and look the watch up.
    pendingWatches_.push_back({id, rx::Disposable(), false});
    auto subscription = states.subscribe(
        [this, id](const int& state) {
            // Any state other than stopped means the request was answered, so the watch ends.
            if (state != kPlayStateStopped) {
                endPendingWatch(id);
                return;
            }
            // A stopped radio dims the button until the radio moves on or the watch ends.
            if (auto* watch = findWatch(id)) watch->dimming = true;
            updatePendingAlpha();
        },
        // A request that no radio answered in time is over.
        [this, id](const rx::Error&) { endPendingWatch(id); });
    if (auto* watch = findWatch(id)) {
        watch->subscription = subscription;
    } else {
        // It ended while it subscribed.
        subscription.dispose();
    }
}

VTOPlayButton::PendingWatch* VTOPlayButton::findWatch(std::uint64_t id) {
    auto it = std::find_if(pendingWatches_.begin(), pendingWatches_.end(), [id](const auto& w) { return w.id == id; });
    return it == pendingWatches_.end() ? nullptr : &*it;
}

void VTOPlayButton::endPendingWatch(std::uint64_t id) {
    auto* watch = findWatch(id);
    if (!watch) return;
    // The subscription is copied out because erasing invalidates the watch pointer. It is disposed
    // after the erase, so a value that arrives during disposal finds no entry to change.
    const rx::Disposable subscription = watch->subscription;
    pendingWatches_.erase(pendingWatches_.begin() + (watch - pendingWatches_.data()));
    subscription.dispose();
    updatePendingAlpha();
}

void VTOPlayButton::updatePendingAlpha() {
    // Dimmed while some request sees a stopped radio.
    const bool dim = std::any_of(pendingWatches_.begin(), pendingWatches_.end(), [](const auto& w) { return w.dimming; });
    button_->setAlpha(dim ? kPendingAlpha : 1.0);
}

// For example, a 5 × 4 image gives x = 2 and stored row 4 − 1 − 2 = 1, so the bytes from (1 × 5 +
// 2) × 4 = 28 are read. An alpha of 0.5 halves each colour component.
ui::UIColorPtr VTOPlayButton::centerColorFromImage(const ui::UIImage& image) {
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0) return ui::UIColor::colorWithRGBA(0, 0, 0, 0);
    // The pixel (W/2, H/2) counted from the bottom-left corner, in
    // premultiplied values as a bitmap context holds them.
    const int x = w / 2;
    const int row = h - 1 - h / 2;
    const std::size_t at = (static_cast<std::size_t>(row) * w + x) * 4;
    const auto& px = image.rgba();
    // A pixel buffer too short for the computed offset gives clear instead of a read past its end.
    if (at + 3 >= px.size()) return ui::UIColor::colorWithRGBA(0, 0, 0, 0);
    const double a = px[at + 3] / 255.0;
    auto premultiplied = [&](int i) { return std::round(px[at + i] * a) / 255.0; };
    return ui::UIColor::colorWithRGBA(premultiplied(0), premultiplied(1), premultiplied(2), a);
}

ui::CGSize VTOPlayButton::intrinsicContentSize() const {
    // The control is as large as its normal icon; with no icon it has no size.
    if (auto image = button_->imageForState(ui::UIControlStateNormal)) return image->size();
    return {0, 0};
}

}  // namespace vantuo
