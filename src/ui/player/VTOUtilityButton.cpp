/*
 * Draws one of four station page actions from a small table indexed by type; any other type gets a
 * blank button. The favourite type also keeps its look in step with the bookmark store. Setting a
 * station or the visibility starts a bookmark fetch, and latestRefresh_ keeps only the newest
 * fetch alive. A tap goes through changeFavourite, which disables the button, shows the spinner,
 * drops any pending fetch and sets changing_ so that the store's own signals are ignored until the
 * add or remove ends. Each answer ends in showFavouriteLook, which sets the icon, the caption and
 * the selected state that the next tap reads.
 */
#include "ui/player/VTOUtilityButton.h"

#include "foundation/Bundle.h"
#include "service/VTOStationStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/VTOPlayButton.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

// The element number passed with the favourite click event.
constexpr unsigned kUtilityClickElement = 0;
constexpr const char* kSaveIcon = "details_save_station";
constexpr const char* kRemoveIcon = "details_remove_station";
constexpr const char* kPressedFavouriteIcon = "sticky_loading";
constexpr const char* kSaveCaption = "vto_btn_saveStation_s";
constexpr const char* kRemoveCaption = "vto_btn_removeStation_s";

struct TypeLook {
    const char* icon;
    const char* pressedIcon;
    const char* caption;
};

// Maps a type to its look by index: 0 to 3 each get an entry, and any other value, such as 7, gets
// null and a blank button.
const TypeLook* lookOf(unsigned long type) {
    static const TypeLook looks[] = {
        {kSaveIcon, kPressedFavouriteIcon, kSaveCaption},
        {"timer", "timer-neg", "vto_btn_timer"},
        {"alarm", "alarm-neg", "vto_btn_alarm"},
        {"details_share", "details_share_pressed", "vto_btn_share"},
    };
    return type < std::size(looks) ? &looks[type] : nullptr;
}

}  // namespace

VTOUtilityButton::VTOUtilityButton(unsigned long type) : type_(type) {
    // Opaque and clipping, so nothing the subviews draw spills past the button's bounds.
    setOpaque(true);
    setClipsToBounds(true);
    backgroundImageView_ = ui::UIView::make<ui::UIImageView>();
    backgroundImageView_->setContentMode(ui::UIViewContentMode::Center);
    backgroundImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Table types get the selection background, an icon and a localized caption. The others get
    // neither background nor icon, only an empty caption.
    if (const TypeLook* look = lookOf(type_)) {
        setBackgroundColor(vto_selectionBackgroundColor());
        setIcon(look->icon);
        titleLabel_ = setupButtonTitleWithText(ns::localized(look->caption));
    } else {
        titleLabel_ = setupButtonTitleWithText("");
    }
    // Only the favourite type has a spinner; every later use of spinner_ comes from code that runs
    // only for that type.
    if (type_ == VTOUtilityButtonTypeFavorite) {
        spinner_ = setupSpinnerInsideTheButtonImageView(*backgroundImageView_);
        addSubview(spinner_);
    }
    addSubview(backgroundImageView_);
    addSubview(titleLabel_);
    // The constraints refer to this view and to the image view, so they are made only after every
    // subview is added.
    makeLayoutConstraints();
    // Only the favourite type watches its station and the store.
    if (type_ == VTOUtilityButtonTypeFavorite) setupSignals();
}

std::shared_ptr<VTOUtilityButton> VTOUtilityButton::initWithUtilityType(unsigned long type) {
    return ui::UIView::make<VTOUtilityButton>(type);
}

VTOUtilityButton::~VTOUtilityButton() {
    // Both hold subscriptions whose closures capture this; ending them here stops callbacks to a
    // button that is going away.
    subscriptions_.dispose();
    latestRefresh_.dispose();
}

std::shared_ptr<ui::UILabel> VTOUtilityButton::setupButtonTitleWithText(const std::string& text) {
    auto label = ui::UIView::make<ui::UILabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (auto font = vto_tinyTextFont()) label->setFont(font);
    label->setTextColor(vto_boxTextColor());
    label->setTextAlignment(ui::NSTextAlignment::Center);
    label->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);
    // Zero lines lets a long caption wrap onto as many lines as it needs.
    label->setNumberOfLines(0);
    label->setText(text);
    return label;
}

std::shared_ptr<ui::UIActivityIndicatorView> VTOUtilityButton::setupSpinnerInsideTheButtonImageView(
    ui::UIImageView& imageView) {
    auto spinner = ui::UIView::make<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::White);
    spinner->setUserInteractionEnabled(false);
    spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
    // This centre is set before any layout, when the image view has no frame yet; the constraint
    // made in makeLayoutConstraints is what actually places the spinner.
    spinner->setCenter(imageView.center());
    return spinner;
}

void VTOUtilityButton::makeLayoutConstraints() {
    ui::makeConstraints(*backgroundImageView_, [&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*this);
        // The icon sits 5 points above the middle so the caption fits underneath it.
        make.centerY().equalTo(*this).offset(-5);
        make.leading().trailing().equalTo(*this);
    });
    ui::makeConstraints(*titleLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(backgroundImageView_->bottomAnchor());
        make.leading().trailing().equalTo(*this);
        // At medium priority the bottom pin gives way before the caption is squeezed.
        make.bottom().equalTo(*this).priorityMedium();
    });
    if (spinner_)
        ui::makeConstraints(*spinner_, [&](ui::ConstraintMaker& make) { make.center().equalTo(*backgroundImageView_); });
}

// A fixed 48-point width; the height comes from the constraints.
ui::CGSize VTOUtilityButton::intrinsicContentSize() const { return {kWidth, ui::UIViewNoIntrinsicMetric}; }

void VTOUtilityButton::setIcon(const std::string& name) {
    iconName_ = name;
    backgroundImageView_->setImage(ui::UIImage::imageNamed(name));
}

void VTOUtilityButton::setHighlighted(bool highlighted) {
    // The change has to be read before the base call updates isHighlighted.
    const bool changed = highlighted != isHighlighted();
    ui::UIControl::setHighlighted(highlighted);
    const TypeLook* look = lookOf(type_);
    if (!look) return;
    if (type_ == VTOUtilityButtonTypeFavorite) {
        // The favourite refresh puts the right icon back.
        if (changed) setIcon(kPressedFavouriteIcon);
        return;
    }
    // Other types simply swap between the pressed and normal images.
    setIcon(highlighted ? look->pressedIcon : look->icon);
}

void VTOUtilityButton::prepareForReuse() {
    // Only the favourite carries per-station state, so it resets to the save look; the other types
    // keep theirs.
    if (type_ != VTOUtilityButtonTypeFavorite) return;
    setIcon(kSaveIcon);
    titleLabel_->setText(ns::localized(kSaveCaption));
}

void VTOUtilityButton::setStation(ns::Value station) { station_.set(std::move(station)); }

void VTOUtilityButton::setVisible(bool visible) { visible_.set(visible); }

void VTOUtilityButton::setupSignals() {
    addTarget(this, [this](ui::UIControl&, ui::UIEvent*) {
        if (station().isNull()) return;
        // A selected button means the station is shown as a favourite, so the tap removes it;
        // unselected means it adds.
        changeFavourite(!isSelected());
    }, ui::UIControlEventTouchUpInside);
    stationObservation_ = station_.observe([this](const ns::Value& station) {
        // A distinct new station enables the control, none disables it;
        // the refresh then disables a station that may not be played.
        if (!hasLastStation_ || !(station == lastStation_)) setEnabled(!station.isNull());
        lastStation_ = station;
        hasLastStation_ = true;
        refreshFavouriteState();
    });
    // Every visibility change fetches the bookmarks again, whatever the new value.
    visibleObservation_ = visible_.observe([this](const bool&) { refreshFavouriteState(); });
    // A change made anywhere else (the player, the pad's column, a list's
    // swipe, My stuff) shows here too: at once from the store's word, then
    // from the lists asked again. This button's own change refreshes when
    // it ends.
    auto store = VTOStationStore::sharedStore();
    subscriptions_.add(store->keptFavoritesChangedSignal().subscribe([this](const rx::Unit&) {
        auto store = VTOStationStore::sharedStore();
        // Ignored while this button's own change runs, when the station has no uid, or when the
        // store has no kept word for the station.
        if (changing_ || player::uidOf(station()).empty() || !store->hasFavoritesFor(station())) return;
        showFavouriteLook(store->isFavoriteStation(station()));
    }));
    subscriptions_.add(store->bookmarksUpdatedSignal().subscribe([this](const std::optional<bool>&) {
        // A bookmark update refetches unless this button's own change is running; that change
        // refreshes when it ends.
        if (!changing_) refreshFavouriteState();
    }));
}

void VTOUtilityButton::refreshFavouriteState() {
    setEnabled(true);
    // The button is enabled first and then disabled when the station's isAllowed flag is missing
    // or false. showFavouriteLook later re-enables it if the station turns out to be a favourite.
    if (!player::valueOf(station(), "isAllowed").asBool(false)) setEnabled(false);
    const std::string uid = player::uidOf(station());
    // Setting a new fetch ends the previous one, so only the newest answer sets the look.
    latestRefresh_.set(VTOStationStore::sharedStore()->fetchBookmarkedStationsAndPodcasts().subscribe(
        [this, uid](const std::optional<VTOStationList>& favourites) {
            spinner_->stopAnimating();
            bool found = false;
            // The station counts as found if any entry's uid matches under isSameStationUid; an
            // entry with no uid is compared as an empty one. An empty station uid or no list at
            // all gives not found.
            if (favourites && !uid.empty())
                for (const auto& entry : *favourites)
                    found = found || VTOPlayButton::isSameStationUid(ns::Value(entry.uid().value_or("")), ns::Value(uid));
            showFavouriteLook(found);
        },
        // A failed fetch says nothing of the favourites: the store's kept
        // word shows, if it has one.
        [this](const rx::Error&) {
            spinner_->stopAnimating();
            auto store = VTOStationStore::sharedStore();
            // With no kept word for the station the look stays as it was.
            if (store->hasFavoritesFor(station())) showFavouriteLook(store->isFavoriteStation(station()));
        }));
}

void VTOUtilityButton::showFavouriteLook(bool favourite) {
    setIcon(favourite ? kRemoveIcon : kSaveIcon);
    titleLabel_->setText(ns::localized(favourite ? kRemoveCaption : kSaveCaption));
    // This only ever enables the button, never disables it. The selected state decides whether the
    // next tap adds or removes.
    if (favourite) setEnabled(true);
    setSelected(favourite);
}

void VTOUtilityButton::changeFavourite(bool add) {
    // Only an add is tracked as a click.
    if (add) VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(kUtilityClickElement, "to_favorite");
    spinner_->startAnimating();
    // Disabling blocks a second tap, and changing_ mutes the store signals until the request ends.
    setEnabled(false);
    changing_ = true;
    // A favourites answer asked for before the tap is older than this
    // change: landing now, it would show the station as it was and enable
    // a second tap while the first still runs.
    latestRefresh_.set(rx::Disposable());
    // The station is copied so that the notices and tracking name the station that was tapped,
    // even if the button gets a new one meanwhile.
    const ns::Value station = this->station();
    auto store = VTOStationStore::sharedStore();
    const auto uid = player::uidOf(station);
    // The request lives in subscriptions_ and so ends with the button.
    subscriptions_.add((add ? store->addStationBookmark(uid) : store->removeStationBookmark(uid))
                           .subscribe([](const bool&) {},
                                      [this, add](const rx::Error&) {
                                          // The error notice depends on the action: a failed add
                                          // shows the storing error, a failed remove the generic
                                          // retry message.
                                          changing_ = false;
                                          player::postOverlayMessage(
                                              false, ns::localized(add ? "vto_msg_error_favouritesStoringBroken"
                                                                       : "vto_msg_error_genericRetry"));
                                          // The store's own answer decides the look after a failure.
                                          refreshFavouriteState();
                                      },
                                      [this, add, station] {
                                          // On success an add is also sent to push tracking, a
                                          // success notice is posted, and a refresh reads the new
                                          // state back from the store.
                                          changing_ = false;
                                          if (add)
                                              VTOPushMessagingTracking::trackPushMessagingCustomEventAddStationToFavorites(
                                                  station);
                                          player::postOverlayMessage(
                                              true, player::favouriteChangedMessage(station, add));
                                          refreshFavouriteState();
                                      }));
}

}  // namespace vantuo
