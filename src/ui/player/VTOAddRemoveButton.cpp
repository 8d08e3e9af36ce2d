#include "ui/player/VTOAddRemoveButton.h"

#include "foundation/Bundle.h"
#include "service/VTOStationStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {
constexpr unsigned kAddRemoveClickElement = 0;
}  // namespace

VTOAddRemoveButton::VTOAddRemoveButton(std::string addNormal, std::string addPressed, std::string removeNormal,
                                       std::string removePressed) {
    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::White);
    spinner_->setUserInteractionEnabled(false);
    spinner_->setTranslatesAutoresizingMaskIntoConstraints(false);
    spinner_->setTransform(ui::CGAffineTransformMakeScale(1.2, 1.2));
    addSubview(spinner_);
    icons_ = {{0, std::move(addNormal)},
              {1, std::move(addPressed)},
              {2, std::move(removeNormal)},
              {3, std::move(removePressed)},
              {4, kLoadingIcon}};
    makeViewConstraints();
    setupSignals();
}

std::shared_ptr<VTOAddRemoveButton> VTOAddRemoveButton::initWithIconsAddNormal(std::string addNormal,
                                                                               std::string addPressed,
                                                                               std::string removeNormal,
                                                                               std::string removePressed) {
    return ui::UIView::make<VTOAddRemoveButton>(std::move(addNormal), std::move(addPressed), std::move(removeNormal),
                                                std::move(removePressed));
}

VTOAddRemoveButton::~VTOAddRemoveButton() {
    subscriptions_.dispose();
    latestRefresh_.dispose();
}

void VTOAddRemoveButton::makeViewConstraints() {
    ui::makeConstraints(*spinner_, [&](ui::ConstraintMaker& make) { make.center().equalTo(*this); });
}

void VTOAddRemoveButton::setupSignals() {
    rx::ReplaySubject<bool> enabled(1);
    command_ = rx::Command<bool>(enabled, [this](const rx::Unit&) {
        // The command says it runs before it asks for the request: the look
        // learns here which station the request is for.
        asked_ = station();
        showLook();
        return isSelected() ? removeStationBookmark() : addStationBookmark();
    });
    stationObservation_ = station_.observe([this, enabled](const ns::Value& station) {
        showFavourite();
        enabled.sendNext(!player::uidOf(station).empty());
        showLook();
        // A station set before anyone asked for the favourites (the one
        // prepared at launch) asks for them: the store knows them only from
        // an answer.
        if (!player::uidOf(station).empty() && !VTOStationStore::sharedStore()->hasFavoritesFor(station))
            refreshFavourites();
    });
    // The favourites change anywhere (the station page, a list's swipe, My
    // stuff, another device through the entity manager): the store's kept
    // lists are asked again, and the selection follows them.
    auto store = VTOStationStore::sharedStore();
    subscriptions_.add(store->bookmarksUpdatedSignal().subscribe([this](const std::optional<bool>&) { refreshFavourites(); }));
    subscriptions_.add(store->keptFavoritesChangedSignal().subscribe([this](const rx::Unit&) { showFavourite(); }));
    subscriptions_.add(command_.executing().subscribe([this](const bool& executing) { updateExecutingLook(executing); }));
    subscriptions_.add(command_.enabled().subscribe([this](const bool& on) { setEnabled(on); }));
    addTarget(this, [this](ui::UIControl&, ui::UIEvent*) {
        if (command_.isEnabled()) command_.execute();
    }, ui::UIControlEventTouchUpInside);
}

// The selection is the store's word on the station on show, except while
// a change of that station runs: its answer decides then.
void VTOAddRemoveButton::showFavourite() {
    const ns::Value& station = this->station();
    if (player::uidOf(station).empty()) return;
    if (executing_ && !asked_.isNull() && isShowing(asked_)) return;
    setSelected(VTOStationStore::sharedStore()->isFavoriteStation(station));
}

// Only the latest question counts: an earlier answer may predate a change.
void VTOAddRemoveButton::refreshFavourites() {
    latestRefresh_.set(VTOStationStore::sharedStore()->fetchBookmarkedStationsAndPodcasts().subscribe(
        [](const std::optional<VTOStationList>&) {}, [](const rx::Error&) {}));
}

void VTOAddRemoveButton::updateExecutingLook(bool executing) {
    executing_ = executing;
    if (!executing) asked_ = ns::Value();
    showLook();
}

// The same station: the same uid in the same list (a podcast and a station
// may share a number).
bool VTOAddRemoveButton::isShowing(const ns::Value& station) const {
    auto podcast = [](const ns::Value& s) {
        const auto type = s.valueForKey("type");
        return type && !type->isNull() && type->asInt(0) != 0;
    };
    const std::string uid = player::uidOf(station);
    return !uid.empty() && uid == player::uidOf(this->station()) && podcast(station) == podcast(this->station());
}

// The loading look belongs to the station whose request runs; any other
// station on show meanwhile keeps its own add or remove image, also while
// the button is disabled by that request (a selected, disabled button
// would otherwise fall back to the normal state's add image).
void VTOAddRemoveButton::showLook() {
    constexpr ui::UIControlState kSelectedDisabled = ui::UIControlStateSelected | ui::UIControlStateDisabled;
    if (executing_ && (asked_.isNull() || isShowing(asked_))) {
        setImage(ui::UIImage::imageNamed(icons_.at(4)), ui::UIControlStateNormal);
        setImage(nullptr, kSelectedDisabled);
        spinner_->startAnimating();
    } else {
        setImage(ui::UIImage::imageNamed(icons_.at(0)), ui::UIControlStateNormal);
        setImage(ui::UIImage::imageNamed(icons_.at(2)), ui::UIControlStateSelected);
        setImage(ui::UIImage::imageNamed(icons_.at(2)), kSelectedDisabled);
        spinner_->stopAnimating();
    }
}

void VTOAddRemoveButton::setStation(ns::Value station) { station_.set(std::move(station)); }

rx::Signal<bool> VTOAddRemoveButton::addStationBookmark() { return changeBookmark(true); }

rx::Signal<bool> VTOAddRemoveButton::removeStationBookmark() { return changeBookmark(false); }

rx::Signal<bool> VTOAddRemoveButton::changeBookmark(bool add) {
    std::weak_ptr<ui::UIView> weak = weak_from_this();
    const ns::Value station = this->station();
    return rx::Signal<bool>::defer([weak, station, add] {
        VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(kAddRemoveClickElement, "to_favorite");
        auto store = VTOStationStore::sharedStore();
        const auto uid = player::uidOf(station);
        return (add ? store->addStationBookmark(uid) : store->removeStationBookmark(uid))
            .doCompleted([weak, station, add] {
                if (add) VTOPushMessagingTracking::trackPushMessagingCustomEventAddStationToFavorites(station);
                // The answer is the asked station's: a station the carousel
                // moved on to keeps its own state.
                if (auto self = std::static_pointer_cast<VTOAddRemoveButton>(weak.lock()); self && self->isShowing(station))
                    self->setSelected(add);
                player::postOverlayMessage(true, player::favouriteChangedMessage(station, add));
                // The store's favourites are asked again by every button on
                // the change the store announced (refreshFavourites).
            })
            .doError([](const rx::Error&) {
                player::postOverlayMessage(false, ns::localized("vto_msg_error_genericRetry"));
            });
    });
}

rx::Signal<bool> VTOAddRemoveButton::isStationBookmarked(const ns::Value& station) {
    return rx::Signal<bool>::defer(
        [station] { return rx::Signal<bool>::just(VTOStationStore::sharedStore()->isFavoriteStation(station)); });
}

}  // namespace vantuo
