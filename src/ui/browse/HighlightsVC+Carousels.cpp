// The carousels' cells, playing from them, and the sponsored carousel's
// advance.
#include "ui/browse/HighlightsVC.h"

#include <algorithm>
#include <limits>

#include "data/ManagedObjectContext.h"
#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/UIViewController+ChromeCast.h"
#include "sdk/EventAnalytics.h"
#include "service/RadioRestAPI.h"
#include "share/UserActivity.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/UIApplication.h"
#include "service/VTOAdvertising.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/browse/CategoryRow.h"
#include "ui/browse/GeoLocationManager.h"
#include "ui/browse/HighlightHeaderCell.h"
#include "ui/browse/HighlightLayout.h"
#include "ui/browse/HighlightStationCVC.h"
#include "ui/browse/IndexedCollectionView.h"
#include "ui/browse/LocationCVC.h"
#include "ui/browse/SponsoredCell.h"
#include "ui/browse/StationListContainer.h"
#include "ui/browse/StationTap.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"
#include "ui/kit/UIView+Gradient.h"
#include "ui/player/VTOStickyPlayerViewController.h"

namespace vantuo {

namespace {

// The table cell a carousel lives in: the carousel's superview's superview.
std::string rowTypeOf(const IndexedCollectionView& cv) {
    // Walks up every ancestor and takes the first table cell's reuse identifier, so the depth of
    // nesting does not matter; a carousel not yet inside a cell falls back to its own stored row
    // type.
    for (const ui::UIView* v = cv.superview(); v; v = v->superview())
        if (const auto* row = dynamic_cast<const ui::UITableViewCell*>(v)) return row->reuseIdentifier();
    return cv.rowType();
}

// Returns the view itself or its nearest ancestor of type T, or null when none is found up to the
// root; used to reach the card and its carousel from a tapped button.
template <class T>
T* ancestorOf(ui::UIView* view) {
    for (ui::UIView* v = view; v; v = v->superview())
        if (auto* t = dynamic_cast<T*>(v)) return t;
    return nullptr;
}

}  // namespace

// The carousel is held weakly, so this returns null once it has been released; callers compare or
// check it rather than keep it alive.
IndexedCollectionView* HighlightsVC::sponsoredCollection() const { return sponsoredCollection_.lock().get(); }

// Each carousel is a collection view with one section, and the table section kept on the
// IndexedCollectionView picks its data; collection views of any other class, or a section of
// unknown kind, get no items.
int HighlightsVC::numberOfItemsInSection(ui::UICollectionView& collectionView, int) {
    auto* cv = dynamic_cast<IndexedCollectionView*>(&collectionView);
    if (!cv) return 0;
    const int section = static_cast<int>(cv->section());
    const auto kind = kindOfSection(section);
    if (!kind) return 0;
    switch (*kind) {
        case SectionKind::RecentlyPlayed: {
            // Recents come from their own fetched results controller, capped at the short-list
            // length; a missing controller counts as empty.
            auto recents = recentlyPlayedFRC();
            const int count = recents ? static_cast<int>(recents->fetchedObjects().size()) : 0;
            return std::min(count, maxLengthShortList_);
        }
        case SectionKind::Local: {
            auto locals = localStationsFRC();
            const int count = locals ? static_cast<int>(locals->fetchedObjects().size()) : 0;
            // One extra item, the location invitation, trails the stations until the listener has
            // been asked: with 12 local stations, a short-list length of 10 and no question asked
            // yet, the carousel shows 11 items.
            return std::min(count, maxLengthShortList_) +
                   (GeoLocationManager::sharedInstance()->askedForLocationAuthorisation() ? 0 : 1);
        }
        case SectionKind::Recommended:
            // Recommended stations come from the shared controller's section with the same index
            // as the table section, capped like the others.
            return std::min(static_cast<int>(fetchedResultsController()->sections()[section].numberOfObjects()),
                            maxLengthShortList_);
        default:
            // Every other kind shows all of its section's stations, with no cap.
            return static_cast<int>(fetchedResultsController()->sections()[section].numberOfObjects());
    }
}

// The fallback card for rows whose data is missing or does not match: it shows the station's
// logo100 as its background when there is a station and an empty image view otherwise; a failed
// dequeue returns null.
std::shared_ptr<ui::UICollectionViewCell> HighlightsVC::errorCellForCollectionView(ui::UICollectionView& cv,
                                                                                   const cd::ManagedObjectPtr& station,
                                                                                   ui::NSIndexPath ip) {
    auto cell = cv.dequeueReusableCellWithReuseIdentifier(kErrorCellIdentifier, ip);
    if (cell) {
        auto background = ui::UIView::make<VTORemoteImageView>();
        if (station) setVTOImageWithStoredLogo(*background, StoredStation(*station).logo100(), nullptr);
        cell->setBackgroundView(background);
    }
    return cell;
}

void HighlightsVC::configureSponsoredCell(SponsoredCell& cell, const cd::ManagedObjectPtr& station) {
    const auto name = StoredStation(*station).name();
    cell.titleLabel()->setText(name);
    // The sponsor's own description wins over the general one whenever it is not empty.
    const auto sponsoredDescription = StoredStation(*station).sponsoredDescriptionText();
    cell.descriptionLabel()->setText(sponsoredDescription.empty() ? StoredStation(*station).descriptionText()
                                                                  : sponsoredDescription);
    auto* text = cell.sponsoredTextView();
    // The text box gets a one-point border whose colour showSponsoredLook sets from the logo's
    // average colour.
    text->layer().setBorderWidth(1);
    text->setTextContainerInset({1, 1, 1, 1});
    text->setText(StoredStation(*station).sponsoredText());
    // The card takes its colours from the logo, once it is decoded for the
    // card's box; without logo bytes a reused card would show the previous
    // sponsor's logo, so it shows none.
    showSponsoredLook(cell, *station, nullptr);
    // The logo callback holds the controller, the card and the station weakly, so a late logo
    // keeps none of them alive and is dropped once any of them has gone.
    std::weak_ptr<HighlightsVC> weakSelf = self();
    std::weak_ptr<ui::UIView> weakCell = cell.shared_from_this();
    std::weak_ptr<cd::ManagedObject> weakStation = station;
    setVTOImageWithStoredLogo(*cell.stationLogo(), StoredStation(*station).logo100(), nullptr, {},
                        [weakSelf, weakCell, weakStation](const ui::UIImagePtr& logo) {
                            auto self = weakSelf.lock();
                            auto cell = std::static_pointer_cast<SponsoredCell>(weakCell.lock());
                            auto station = weakStation.lock();
                            if (self && cell && station) self->showSponsoredLook(*cell, *station, logo);
                        });
    // willDisplayCell reads this position; a card without one is passed over there.
    cell.setSponsoredPosition(StoredStation(*station).homeSponsoredPosition());
    cell.setAccessibilityLabel(joined(ns::localized("play station"), name));
}

// Chooses one of three looks from the station's flags, checked in this order: the blurred logo as
// background, a white-to-average-colour horizontal gradient, or no gradient at all; without a logo
// the average colour is white.
void HighlightsVC::showSponsoredLook(SponsoredCell& cell, const cd::ManagedObject& station, const ui::UIImagePtr& logo) {
    const auto name = StoredStation(station).name();
    auto average = logo ? vto_averageColorFromImage(*logo) : ui::UIColor::whiteColor();
    if (StoredStation(station).hasSponsoredLogoBackground()) {
        ui::UIImagePtr blurred;
        // Blurred logos are cached by station name so a card shown again reuses its blur; an empty
        // name or a failed blur is not cached, and with no cached entry and no logo yet the
        // background image is cleared.
        if (auto it = blurredImages_.find(name); it != blurredImages_.end()) {
            blurred = it->second;
        } else if (logo) {
            blurred = blurredImage(*logo);
            if (!name.empty() && blurred) blurredImages_[name] = blurred;
        }
        cell.backgroundImage()->setImage(blurred);
    } else if (StoredStation(station).isSponsoredColored()) {
        setHorizontalGradientWithLeftColor(cell, ui::UIColor::whiteColor(), average);
    } else {
        removeGradient(cell);
    }
    // The border takes the average colour whichever look was chosen.
    cell.sponsoredTextView()->layer().setBorderColor(average);
}

// Fills a regular card from the stored station and rewires its play button on every call, since
// cards are reused across stations.
void HighlightsVC::configureStationCell(HighlightStationCVC& cell, const cd::ManagedObjectPtr& station, long section) {
    std::string prefix = ns::localized("play station");
    // The dark foot is set up on every configuration; layoutSubviews resizes the gradient layer
    // once the card has its size.
    setVerticalGradientWithTopColor(*cell.gradientView(), ui::UIColor::clearColor(), ui::UIColor::blackColor(), 0.7);

    cell.genres()->setText(StoredStation(*station).sortedGenreText());

    // Odd table sections are white and even ones take the view background colour, so neighbouring
    // rows differ: section 3 is white, section 4 is not.
    auto colour = section % 2 ? ui::UIColor::whiteColor() : vto_viewBackgroundColor();
    cell.genres()->setBackgroundColor(colour);
    cell.station()->setBackgroundColor(colour);
    cell.setBackgroundColor(colour);
    const auto name = StoredStation(*station).name();
    cell.station()->setText(name);

    std::weak_ptr<cd::ManagedObject> weakStation = station;
    // A missing stored logo falls back to the default image and asks the entity manager to look
    // for the station's missing logos; the station is held weakly so that request is skipped if it
    // has gone.
    setVTOImageWithStoredLogo(*cell.stationImage(), StoredStation(*station).logo175(),
                        ui::UIImage::imageNamed("default_station_logo_175"), [weakStation] {
                            auto em = EntityManager::sharedInstance();
                            if (auto station = weakStation.lock(); em && station) em->checkMissingLogosForStation(station);
                        });

    auto* button = cell.playButton();
    button->setAccessibilityTraits(ui::UIAccessibilityTraitButton);
    // Sets the normal image and, when named, the highlighted one; a null name clears the
    // highlighted image so a reused card keeps no pressed look from its previous state.
    auto images = [&](const char* normal, const char* highlighted) {
        button->setImage(ui::UIImage::imageNamed(normal), ui::UIControlStateNormal);
        button->setImage(highlighted ? ui::UIImage::imageNamed(highlighted) : nullptr, ui::UIControlStateHighlighted);
    };
    // A reused card may still spin for the station it showed before: only
    // the loading state keeps it turning.
    const auto status = StoredStation(*station).playStatus();
    if (status != PlayStatus::Connecting) cell.activityIndicator()->stopAnimating();
    // Each play status picks the button images and the spoken value, and only Playing turns the
    // label's prefix from play to pause; other statuses change neither images nor value.
    switch (status) {
        case PlayStatus::Stopped:
            images("details_play", "details_play_pressed");
            button->setAccessibilityValue(ns::localized("station is ready to play"));
            break;
        case PlayStatus::Connecting:
            images("details_loading", nullptr);
            cell.activityIndicator()->startAnimating();
            button->setAccessibilityValue(ns::localized("station is loading"));
            break;
        case PlayStatus::Playing:
            images("details_pause", "details_pause_pressed");
            button->setAccessibilityValue(ns::localized("playing"));
            prefix = ns::localized("pause");
            break;
        case PlayStatus::Error:
            images("sticky_error", nullptr);
            button->setAccessibilityValue(ns::localized("play error"));
            break;
        case PlayStatus::NotAllowed:
            images("x_button", nullptr);
            button->setAccessibilityValue(ns::localized("station is blacklisted"));
            break;
        default:
            break;
    }
    button->setAccessibilityLabel(joined(prefix, name));
    cell.stationImage()->setAccessibilityLabel(joined(ns::localized("vto_label_stationDetails"), name));
    cell.stationImage()->setAccessibilityTraits(ui::UIAccessibilityTraitButton);

    // The prototype's button is wired to the home once per card.
    button->removeTarget(this);
    // The action holds the controller weakly, so a card waiting in the reuse pool does not keep
    // the home alive; removing this controller's targets first leaves one action per button
    // however often the card is reused.
    std::weak_ptr<HighlightsVC> weak = self();
    button->addTarget(
        this,
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            if (auto s = weak.lock()) s->playButtonTouched(sender);
        },
        ui::UIControlEventTouchUpInside);
}

// Picks one of four cells: the location invitation, the error card when no station exists or the
// table row does not match the carousel's kind, a sponsored card, or a station card.
std::shared_ptr<ui::UICollectionViewCell> HighlightsVC::cellForItemAtIndexPath(ui::UICollectionView& collectionView,
                                                                               ui::NSIndexPath ip) {
    auto& cv = static_cast<IndexedCollectionView&>(collectionView);
    const auto rowType = rowTypeOf(cv);
    bool isLocation = false;
    // stationAt reports through isLocation whether the index is the trailing invitation item
    // rather than a station.
    auto station = stationAt(static_cast<int>(cv.section()), ip.item(), &isLocation);
    if (isLocation) {
        auto cell = cv.dequeueReusableCell<LocationCVC>(LocationCVC::kReuseIdentifier, ip);
        if (cell) cell->locationLabel()->setText(ns::localized("location access"));
        return cell;
    }
    if (!station) return errorCellForCollectionView(cv, nullptr, ip);

    const bool sponsored = cv.isSponsoredSection();
    const char* expectedRow = sponsored ? CategoryRow::kSponsoredReuseIdentifier : CategoryRow::kReuseIdentifier;
    // The comparison is by content, since rowType is a std::string; a mismatch is logged with the
    // expected card identifier as key and the row's identifier as value, then shown as the error
    // card.
    if (rowType != expectedRow) {
        sdk::EventAnalytics::shared()->logCustomEvent(
            "WrongCellIdentifier",
            ns::Dictionary{{sponsored ? SponsoredCell::kReuseIdentifier : HighlightStationCVC::kReuseIdentifier,
                            ns::Value(rowType)}});
        return errorCellForCollectionView(cv, station, ip);
    }
    if (sponsored) {
        auto cell = cv.dequeueReusableCell<SponsoredCell>(SponsoredCell::kReuseIdentifier, ip);
        if (cell) configureSponsoredCell(*cell, station);
        return cell;
    }
    auto cell = cv.dequeueReusableCell<HighlightStationCVC>(HighlightStationCVC::kReuseIdentifier, ip);
    if (cell) configureStationCell(*cell, station, cv.section());
    return cell;
}

void HighlightsVC::willDisplayCell(ui::UICollectionView&, ui::UICollectionViewCell& cell, ui::NSIndexPath) {
    auto* sponsored = dynamic_cast<SponsoredCell*>(&cell);
    if (!sponsored || !sponsored->sponsoredPosition()) return;
    // The native ads of the home are never loaded: the impression has no ad to go to.
}

// Tapping the invitation asks for location access and refreshes the home at once: once asked,
// numberOfItemsInSection drops the invitation item.
void HighlightsVC::didSelectItemAtIndexPath(ui::UICollectionView& collectionView, ui::NSIndexPath ip) {
    auto& cv = static_cast<IndexedCollectionView&>(collectionView);
    bool isLocation = false;
    auto station = stationAt(static_cast<int>(cv.section()), ip.item(), &isLocation);
    if (isLocation) {
        GeoLocationManager::sharedInstance()->requestLocationAccess();
        updateGUI();
        return;
    }
    if (!station) return;
    auto* cell = cv.cellForItemAtIndexPath(ip).get();
    if (!cv.isSponsoredSection()) {
        // The station's page opens from the tap, for the whole station
        // (the stored card lacks its genres); nothing plays.
        openStoredStationPage(cell, station);
        return;
    }
    // Sponsored taps toggle: a playing station is paused, any other one is played and its page
    // opened as well.
    const char* name = kPauseNotification;
    if (!StoredStation(*station).isPlaying()) {
        name = kPlayNotification;
        openStoredStationPage(cell, station);
    }
    auto info = playInfoWithStationListName(
        *station, std::nullopt, cd::key("subdomain") == StoredStation(*station).subdomain(), std::nullopt, true);
    // Nothing is posted when either the play info or the request cannot be made.
    if (const auto request = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt) request->post(name, this);
}

// Finds the card, then the carousel above it, then the card's index; if any link is missing, such
// as a card no longer shown, the tap ends without effect.
void HighlightsVC::playButtonTouched(ui::UIView& sender) {
    // Walk up to the card, however deep the button sits in it.
    auto* cell = ancestorOf<ui::UICollectionViewCell>(&sender);
    auto* cv = cell ? ancestorOf<IndexedCollectionView>(cell->superview()) : nullptr;
    if (!cell || !cv) return;
    auto ip = cv->indexPathForCell(*cell);
    if (!ip) return;
    auto station = stationAt(static_cast<int>(cv->section()), ip->item());
    if (!station) return;
    playStation(station, cell, cv->section());
}

// A tap pauses a playing station and plays any other. The play context defaults to the station's
// section position and the shared controller's sort; the recents and locals rows, recognised by
// their localized header titles, use their own predicate and sort instead.
void HighlightsVC::playStation(const cd::ManagedObjectPtr& station, ui::UIView* cell, long tableSection) {
    const bool pause = StoredStation(*station).isPlaying();
    const auto title =
        highlightsTable_ ? titleForHeaderInSection(*highlightsTable_, static_cast<int>(tableSection)) : std::string();
    cd::Predicate predicate = cd::key("sectionPosition") == StoredStation(*station).sectionPosition();
    std::vector<cd::SortDescriptor> sort;
    if (auto frc = fetchedResultsController()) sort = frc->fetchRequest().sortDescriptors;
    if (title == ns::localized("vto_label_recentlyListened")) {
        sort = recentsDescriptors_;
        predicate = recentsPredicate_;
    } else if (title == ns::localized("vto_label_localStations")) {
        sort = localsSortDescriptors_;
        predicate = localsPredicate_;
        sdk::EventAnalytics::shared()->logCustomEvent("PlayLocalStation",
                                                      ns::Dictionary{{"screen", ns::Value("home")}});
    }
    // Whatever the listener asked for before, this tap asks for something
    // else: a podcast's record still on its way is no longer played.
    pendingPodcast_.set(rx::Disposable());
    // The episode on air need not be stored (nor its address): the pause
    // names what plays.
    if (pause && StoredStation(*station).isPodcast() && pausePodcastOnAir(*station, this)) return;
    // A podcast being started shows the loading look at once and plays through playWholePodcast;
    // the subscription is kept in pendingPodcast_ so that the next tap can drop it.
    if (!pause && StoredStation(*station).isPodcast()) {
        if (auto* card = dynamic_cast<HighlightStationCVC*>(cell)) {
            card->playButton()->setImage(ui::UIImage::imageNamed("details_loading"), ui::UIControlStateNormal);
            card->activityIndicator()->startAnimating();
        }
        pendingPodcast_.set(playWholePodcast(*station, this));
        return;
    }
    // A card that cannot ask for its station says why and shows the error;
    // the loading look waits for a request that was made.
    const auto request =
        playButtonRequest(*station, [&] { return playInfoWithStationListName(*station, title, predicate, sort, false); });
    // playButtonRequest builds the play info only when asked; with no request nothing else changes
    // here.
    if (!request) return;
    if (!pause) {
        if (auto* card = dynamic_cast<HighlightStationCVC*>(cell)) {
            card->playButton()->setImage(ui::UIImage::imageNamed("details_loading"), ui::UIControlStateNormal);
            card->activityIndicator()->startAnimating();
        }
    }
    request->post(pause ? kPauseNotification : kPlayNotification, this);
    // The sticky player's banner shows the song now playing on the requested station, or empty
    // text when none is known.
    if (stickyPlayerVC_) {
        const auto song = request->station().valueForKeyPath("nowPlaying.songTitle");
        stickyPlayerVC_->banner().titleLabel()->setText(song ? song->asString() : std::string());
    }
}

// ------------------------------------------------------ sponsored advance

void HighlightsVC::restartSponsoredTimer() {
    // The current timer is invalidated before anything else, so at most one repeating timer runs.
    if (sponsoredTimer_) sponsoredTimer_->invalidate();
    sponsoredTimer_.reset();
    // Without the carousel a step does nothing: no timer then, so that a
    // home without sponsored stations does not wake every seven seconds.
    // The row starts it when it first shows the carousel.
    if (sponsoredCollection_.expired()) return;
    std::weak_ptr<HighlightsVC> weak = self();
    sponsoredTimer_ = ns::Timer::scheduled(
        kSponsoredAdvanceInterval, true,
        [weak](ns::Timer&) {
            if (auto s = weak.lock()) s->sponsoredTimerAction();
        },
        2);
}

// Advances the sponsored carousel by one card, centred, wrapping at the end: with 3 cards and card
// 2 first in view, it scrolls to card 0. It does nothing when the carousel is gone, the first
// table section is not sponsored, fewer than two cards exist or none is visible.
void HighlightsVC::sponsoredTimerAction() {
    auto cv = sponsoredCollection_.lock();
    if (!cv) return;
    if (!firstSectionIsSponsored()) return;
    const int n = cv->numberOfItemsInSection(0);
    if (n < 2) return;
    if (!cv->isSponsoredSection()) return;
    const auto visible = cv->indexPathsForVisibleItems();
    if (visible.empty()) return;
    const int next = (visible.front().item() + 1) % n;
    cv->scrollToItemAtIndexPath(ui::NSIndexPath::forItem(next, 0),
                                ui::UICollectionViewScrollPositionCenteredHorizontally, true);
}

// Both the start and the end of a drag restart the countdown, so the automatic step comes a full
// interval after the listener lets go rather than during the drag.
void HighlightsVC::scrollViewWillBeginDragging(ui::UIScrollView& scrollView) {
    if (&scrollView == sponsoredCollection()) restartSponsoredTimer();
}

void HighlightsVC::scrollViewDidEndDragging(ui::UIScrollView& scrollView, bool) {
    if (&scrollView == sponsoredCollection()) restartSponsoredTimer();
}

}  // namespace vantuo
