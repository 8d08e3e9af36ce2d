/*
 * Runs the home screen: a table of carousel rows built from stations in the local store, with a
 * sticky player bar above it, an ad banner view below it and show-all lists pushed from section
 * headers. Three lazily built, cached fetched results controllers feed it. The main one groups
 * home stations into sections by sectionPosition, while the recent and local ones supply the cards
 * of their placeholder sections through stationAt. Store saves, controller changes and play status
 * notifications reach updateGUI, which queues showSections to diff new section names against the
 * snapshot numberOfSectionsInTableView took.
 */
#include "ui/browse/HighlightsVC.h"

#include <algorithm>
#include <limits>
#include <set>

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
#include "ui/kit/RadioStoryboard.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"
#include "ui/kit/UIView+Gradient.h"
#include "ui/player/VTOStickyPlayerViewController.h"

namespace vantuo {

namespace {

using cd::key;

// Heights of the sticky player bar on phone and on pad; addStickyPlayer picks one by interface
// idiom.
constexpr double kStickyPlayerHeightPhone = 50;
constexpr double kStickyPlayerHeightPad = 66;
// Used both as the banner's frame height and, negated, as the position that parks the banner just
// below the bottom edge.
constexpr double kBannerHeight = 50;

// A placeholder station marks the section that stands for a generated list. It counts only when
// its own sectionPosition equals the section constant asked for, such as kSectionLastPlayed.
bool isPlaceholderIn(const cd::ManagedObject& station, long section) {
    return StoredStation(station).isSectionPlaceholder() && StoredStation(station).sectionPosition().asInt() == section;
}

}  // namespace

// The local and recent predicates and sorts are kept as members because both the carousels'
// controllers and the show-all lists use them; both predicates exclude placeholder stations.
// recentsDescriptors_ is built from recentDescriptor_, so recentDescriptor_ must be declared first
// for it to be initialised when it is copied.
HighlightsVC::HighlightsVC()
    : localsPredicate_(key("local") != ns::Value() && key("local") > 0 && key("sectionPlaceHolder") == false),
      localsSortDescriptors_{cd::SortDescriptor("local", true)},
      recentsPredicate_(key("lastPlayed") != ns::Value() && key("sectionPlaceHolder") == false),
      recentDescriptor_("lastPlayedPosition", true),
      recentsDescriptors_{recentDescriptor_} {}

// Invalidates the sponsored timer and disposes pendingPodcast_ as the controller goes.
HighlightsVC::~HighlightsVC() {
    if (sponsoredTimer_) sponsoredTimer_->invalidate();
    pendingPodcast_.dispose();
}

// Returns null for a value with no data or empty data. loadLocalPartnerImageAnimated then returns
// without changing the footer height.
ui::UIImagePtr HighlightsVC::partnerImageFromData(const ns::Value& bytes) const {
    const auto* data = bytes.getData();
    if (!data || data->empty()) return nullptr;
    // Decoded now: the footer's height follows from its size. Before the
    // table is laid out, at the largest any screen shows (one picture).
    const double width = highlightsTable_ ? highlightsTable_->bounds().width() : 0;
    return ui::UIImage::imageWithData(*data, 1.0, ui::UIImage::shownPixelsFor(width));
}

// Every weak capture and delegate assignment here goes through this, so the controller must
// already be owned by a std::shared_ptr when viewDidLoad and the other callbacks run.
std::shared_ptr<HighlightsVC> HighlightsVC::self() {
    return std::static_pointer_cast<HighlightsVC>(shared_from_this());
}

// ---------------------------------------------------------------- the store

std::shared_ptr<cd::FetchedResultsController> HighlightsVC::buildController(cd::FetchRequest request,
                                                                            std::string sectionKey) {
    // With no entity manager, context or store coordinator the result is null. The lazy accessors
    // then cache null and try again on their next call, and callers treat null as an empty home.
    auto em = EntityManager::sharedInstance();
    auto context = em ? em->mainContext() : nullptr;
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    auto controller =
        std::make_shared<cd::FetchedResultsController>(std::move(request), context, std::move(sectionKey));
    // Every controller built here reports back through controllerDidChangeContent, so a change in
    // the main, recent or local results refreshes the table's sections.
    controller->setDelegate(self());
    // A failed fetch leaves the controller empty: the home then shows fewer rows.
    controller->performFetch();
    return controller;
}

std::shared_ptr<cd::FetchedResultsController> HighlightsVC::fetchedResultsController() {
    // Built once and cached. Sections come from sectionPosition, so the table's section order
    // follows the stations' sectionPosition order.
    if (fetchedResultsController_) return fetchedResultsController_;
    cd::FetchRequest request(model::kStationEntity);
    // A station is on the home when it has a sponsored position above 0, is recommended or is
    // highlighted; the lastPlayed test below adds recently played stations.
    auto inHome = key("homeSponsoredPosition") > 0 || key("recommended") == true || key("highlighted") == true;
    // With the force-all flag set, the sectionPosition test is dropped, so home stations whose
    // sectionPosition is not above kSectionNone are fetched too.
    if (ns::UserDefaults::standard().boolForKey(kForceAllHighlightsKey))
        request.predicate = inHome || key("lastPlayed") != ns::Value();
    else
        request.predicate =
            key("sectionPosition") > model::kSectionNone && (inHome || key("lastPlayed") != ns::Value());
    // sectionPosition sorts first, so each section of the sectionPosition key stays contiguous.
    // The other keys order the cards inside a section, with name last to break ties.
    request.sortDescriptors = {cd::SortDescriptor("sectionPosition"), cd::SortDescriptor("highlightPosition"),
                               cd::SortDescriptor("homeSponsoredPosition"), cd::SortDescriptor("lastPlayedPosition"),
                               cd::SortDescriptor("name")};
    fetchedResultsController_ = buildController(std::move(request), "sectionPosition");
    return fetchedResultsController_;
}

std::shared_ptr<cd::FetchedResultsController> HighlightsVC::recentlyPlayedFRC() {
    if (recentlyPlayedFRC_) return recentlyPlayedFRC_;
    cd::FetchRequest request(model::kStationEntity);
    request.predicate = recentsPredicate_;
    // Newest play first, which is the order stationAt hands out by item index. stationAt reads the
    // flat fetchedObjects list, not this controller's sections.
    request.sortDescriptors = {cd::SortDescriptor("lastPlayed", false)};
    recentlyPlayedFRC_ = buildController(std::move(request), "lastPlayed");
    return recentlyPlayedFRC_;
}

std::shared_ptr<cd::FetchedResultsController> HighlightsVC::localStationsFRC() {
    if (localStationsFRC_) return localStationsFRC_;
    cd::FetchRequest request(model::kStationEntity);
    // Same predicate and sort as the local show-all list, so the carousel and the list agree on
    // order.
    request.predicate = localsPredicate_;
    request.sortDescriptors = localsSortDescriptors_;
    localStationsFRC_ = buildController(std::move(request), "local");
    return localStationsFRC_;
}

// A section's kind is decided from its first station alone, and the checks run in order. A
// sponsored position of 1 or more wins over a placeholder, and a recently played placeholder wins
// over a local one. For example, a first station with homeSponsoredPosition 2 that is also
// recommended gives Sponsored. Out-of-range or empty sections give no kind.
std::optional<HighlightsVC::SectionKind> HighlightsVC::kindOfSection(int section) {
    auto frc = fetchedResultsController();
    if (!frc || section < 0 || static_cast<std::size_t>(section) >= frc->sections().size()) return std::nullopt;
    const auto& objects = frc->sections()[section].objects;
    if (objects.empty()) return std::nullopt;
    const auto& first = *objects.front();
    if (StoredStation(first).homeSponsoredPosition() >= 1) return SectionKind::Sponsored;
    if (isPlaceholderIn(first, model::kSectionLastPlayed)) return SectionKind::RecentlyPlayed;
    if (isPlaceholderIn(first, model::kSectionLocal)) return SectionKind::Local;
    if (StoredStation(first).isRecommended()) return SectionKind::Recommended;
    return SectionKind::Highlight;
}

// Returns the section's key value as text, the name used by showSections and by the offset memory.
// An index out of range gives an empty string.
std::string HighlightsVC::sectionName(int section) {
    auto frc = fetchedResultsController();
    if (!frc || section < 0 || static_cast<std::size_t>(section) >= frc->sections().size()) return {};
    return frc->sections()[section].name;
}

// Looks only at the first section's index title and treats one containing a hyphen as sponsored.
// No controller or no sections gives false.
bool HighlightsVC::firstSectionIsSponsored() {
    auto frc = fetchedResultsController();
    if (!frc || frc->sections().empty()) return false;
    return frc->sections().front().indexTitle.find('-') != std::string::npos;
}

// Maps a carousel item to its station. Recent and local sections index their own controllers, and
// every other kind indexes the main section's objects. An index below zero or past the end yields
// null.
cd::ManagedObjectPtr HighlightsVC::stationAt(int section, int item, bool* isLocationItem) {
    if (isLocationItem) *isLocationItem = false;
    if (item < 0) return nullptr;
    const auto kind = kindOfSection(section);
    if (!kind) return nullptr;
    if (*kind == SectionKind::RecentlyPlayed) {
        auto recents = recentlyPlayedFRC();
        if (!recents || static_cast<std::size_t>(item) >= recents->fetchedObjects().size()) return nullptr;
        return recents->fetchedObjects()[item];
    }
    if (*kind == SectionKind::Local) {
        auto locals = localStationsFRC();
        const std::size_t count = locals ? locals->fetchedObjects().size() : 0;
        // Until location permission has been asked, the local carousel has a location button slot,
        // either at locationButtonPosition_ or one past the last station. With 3 local stations,
        // item 3 is that slot and returns null with isLocationItem set, while item 4 returns plain
        // null.
        if (!GeoLocationManager::sharedInstance()->askedForLocationAuthorisation() &&
            (item == locationButtonPosition_ || static_cast<std::size_t>(item) == count)) {
            if (isLocationItem) *isLocationItem = true;
            return nullptr;
        }
        if (static_cast<std::size_t>(item) >= count) return nullptr;
        return locals->fetchedObjects()[item];
    }
    // A kind was found, so section is within range of the main controller here.
    const auto& objects = fetchedResultsController()->sections()[section].objects;
    if (static_cast<std::size_t>(item) >= objects.size()) return nullptr;
    return objects[item];
}

void HighlightsVC::controllerDidChangeContent(cd::FetchedResultsController&) { updateGUI(); }

// ---------------------------------------------------------------- lifecycle

void HighlightsVC::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    auto& root = *view();
    root.setBackgroundColor(vto_viewBackgroundColor());

    // Starts with no frame. addStickyPlayer gives it the bar's height, and viewDidLayoutSubviews
    // places the table below it.
    stickyPlayerContainerView_ = ui::UIView::make<ui::UIView>();
    stickyPlayerContainerView_->setClipsToBounds(true);
    root.addSubview(stickyPlayerContainerView_);

    highlightsTable_ = ui::UIView::make<ui::UITableView>(root.bounds(), ui::UITableViewStyle::Plain);
    highlightsTable_->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    highlightsTable_->registerClass<CategoryRow>(CategoryRow::kReuseIdentifier);
    highlightsTable_->registerClass<CategoryRow>(CategoryRow::kSponsoredReuseIdentifier);
    highlightsTable_->registerClass<HighlightHeaderCell>(HighlightHeaderCell::kReuseIdentifier);
    // The controller serves as both data source and delegate, answering
    // numberOfSectionsInTableView and the other table callbacks.
    highlightsTable_->setDataSource(self());
    highlightsTable_->setDelegate(self());
    root.addSubview(highlightsTable_);

    adBannerView_ = ui::UIView::make<ui::UIView>();
    adBannerView_->setBackgroundColor(ui::UIColor::whiteColor());
    adBannerView_->setHidden(true);
    root.addSubview(adBannerView_);
    // Starts parked just below the screen, matching the hidden banner.
    bannerVerticalPosition_ = -kBannerHeight;

    auto logo = ui::UIView::make<ui::UIImageView>(localizedLogo());
    logo->setContentMode(ui::UIViewContentMode::Center);
    navigationItem().setTitleView(logo);
    setupChromeCast(*this);

    // Carousel offsets from any earlier view are forgotten, so each carousel starts at its first
    // card.
    contentOffsetDictionary_.clear();
    std::weak_ptr<HighlightsVC> weak = self();
    auto& center = ns::NotificationCenter::defaultCenter();
    // The flags keep each app-state observer to a single registration, even if the view loads
    // again.
    if (!foregroundObserved_) {
        foregroundObserved_ = true;
        foregroundObserver_ = center.addObserver(ui::UIApplicationDidBecomeActiveNotification, nullptr,
                                                 ns::DispatchQueue::main(), [weak](const ns::Notification&) {
                                                     if (auto s = weak.lock()) {
                                                         s->enteringForeground();
                                                         s->loadLocalPartnerImageAnimated(false);
                                                     }
                                                 });
    }
    if (!backgroundObserved_) {
        backgroundObserved_ = true;
        backgroundObserver_ = center.addObserver(ui::UIApplicationDidEnterBackgroundNotification, nullptr,
                                                 ns::DispatchQueue::main(), [weak](const ns::Notification&) {
                                                     if (auto s = weak.lock()) {
                                                         // Clearing the footer height lets the next image
                                                         // load set it from scratch, since otherwise it only
                                                         // grows. Forgetting the sponsored carousel makes the
                                                         // next one shown restart the timer.
                                                         s->partnerFooterHeight_ = 0;
                                                         s->sponsoredCollection_.reset();
                                                         s->enteringBackground();
                                                     }
                                                 });
    }

    highlightsTable_->setBackgroundColor(vto_viewBackgroundColor());
    tabBarItem().setTitle(ns::localized("vto_btn_home"));
    navigationItem().setTitle(" ");
    startUserActivity();
    highlightsTable_->setAccessibilityLabel(ns::localized("Home Screen Stations"));
}

void HighlightsVC::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    loadLocalPartnerImageAnimated(false);
    // Observers are added on each appearance and dropped again in viewDidDisappear.
    registerNotifications();
    // Runs the foreground work on every appearance, not only when the app becomes active.
    // Returning from a pushed list therefore also fetches local stations and restarts the timer.
    enteringForeground();
    sdk::EventAnalytics::ContentView event;
    event.name = title();
    event.contentType = "station list";
    event.contentId = "highlights";
    sdk::EventAnalytics::shared()->logContentView(event);
}

void HighlightsVC::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    // Asks the API for fresh recommendations each time the home appears.
    RadioRestAPI::sharedInstance()->searchRecommendedStations();
}

void HighlightsVC::viewDidDisappear(bool animated) {
    ui::UIViewController::viewDidDisappear(animated);
    unregisterNotifications();
    enteringBackground();
}

void HighlightsVC::viewDidLayoutSubviews() {
    ui::UIViewController::viewDidLayoutSubviews();
    // Must run before the frames are set: it sets stickyPlayerContainerHeight_ to the bar's
    // height, or to zero in landscape, and the next lines read that value.
    addStickyPlayer();
    const auto b = view()->bounds();

    // On an 800-high view, the hidden banner's position of -50 gives it y 800, just off screen,
    // and the shown position of 4 gives y 746.
    stickyPlayerContainerView_->setFrame(ui::CGRect(0, 0, b.width(), stickyPlayerContainerHeight_));
    // With bounds of 400 by 800 and a bar of 50, the table spans y 50 to 800 and is 750 high; a
    // bar taller than the view leaves the table zero high.
    highlightsTable_->setFrame(ui::CGRect(0, stickyPlayerContainerHeight_, b.width(),
                                          std::max(0.0, b.height() - stickyPlayerContainerHeight_)));
    // The vertical position is the banner's distance above the bottom edge;
    // minus its height puts it just below the screen.
    adBannerView_->setFrame(
        ui::CGRect(0, b.height() - kBannerHeight - bannerVerticalPosition_, b.width(), kBannerHeight));
    // Row heights and the sponsored cards' width follow the width: rows made
    // before the view had its final size are made again.
    if (b.width() != laidOutWidth_) {
        // Recording the width first means the reload runs once per width, not on every layout
        // pass.
        laidOutWidth_ = b.width();
        highlightsTable_->reloadData();
        highlightsTable_->layoutIfNeeded();
    }
}

void HighlightsVC::enteringForeground() {
    restartSponsoredTimer();
    RadioRestAPI::sharedInstance()->fetchLocalStations();
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Highlights Overview");
    // Refreshes the last played positions that the recent show-all list sorts by.
    if (auto em = EntityManager::sharedInstance()) em->updateLastPlayedPositions();
    GeoLocationManager::sharedInstance()->startLocationUpdates();
}

void HighlightsVC::enteringBackground() {
    if (sponsoredTimer_) sponsoredTimer_->invalidate();
}

void HighlightsVC::registerNotifications() {
    // Appearing twice without disappearing must not double the reloads.
    unregisterNotifications();
    std::weak_ptr<HighlightsVC> weak = self();
    auto& center = ns::NotificationCenter::defaultCenter();
    auto main = ns::DispatchQueue::main();
    playStatusChangedObserver_ =
        center.addObserver(kPlayStatusChangedNotification, nullptr, main, [weak](const ns::Notification&) {
            if (auto s = weak.lock()) s->updateGUI();
        });
    prohibitHomeAdBannerObserver_ = center.addObserver(VTOAdvertising::kProhibitHomeAdBannerNotification, nullptr, main,
                                                       [weak](const ns::Notification&) {
                                                           if (auto s = weak.lock()) s->hideStickyAdBanner();
                                                       });
    allowHomeAdBannerObserver_ = center.addObserver(VTOAdvertising::kAllowHomeAdBannerNotification, nullptr, main,
                                                    [weak](const ns::Notification&) {
                                                        if (auto s = weak.lock()) s->loadBannerAd();
                                                    });
    partnerHomeImageObserver_ = center.addObserver(VTOAdvertising::kPartnerHomeImageUpdatedNotification, nullptr, main,
                                                   [weak](const ns::Notification&) {
                                                       if (auto s = weak.lock()) s->loadLocalPartnerImageAnimated(true);
                                                   });
    contextDidSaveObserver_ = center.addObserver(cd::kManagedObjectContextDidSaveNotification, nullptr, main,
                                                 [weak](const ns::Notification&) {
                                                     if (auto s = weak.lock()) s->updateGUI();
                                                 });
}

void HighlightsVC::unregisterNotifications() {
    playStatusChangedObserver_ = {};
    prohibitHomeAdBannerObserver_ = {};
    allowHomeAdBannerObserver_ = {};
    partnerHomeImageObserver_ = {};
    contextDidSaveObserver_ = {};
}

// Defers the diff to a later turn of the main queue. The weak capture and the table check skip the
// work when the controller is gone or its view is not loaded yet.
void HighlightsVC::updateGUI() {
    std::weak_ptr<HighlightsVC> weak = self();
    ns::DispatchQueue::main()->async([weak] {
        if (auto s = weak.lock(); s && s->highlightsTable_) s->showSections();
    });
}

// A section that comes or goes (the first play of a new home adds "Recently
// listened" at the top) is inserted or deleted, so the table keeps the rows
// under the listener's finger where they are; the sections that stay are
// loaded again, as their cards may have changed. The same sections are
// loaded again in place too: a reload of all the data would put a list that
// the insertion left past its end (a home too short to scroll by a section)
// back to rest, moving the rows after all.
void HighlightsVC::showSections() {
    auto& table = *highlightsTable_;
    // The snapshot numberOfSectionsInTableView last took, that is, the sections the table
    // currently shows.
    const std::vector<std::string> before = shownSections_;
    std::vector<std::string> after;
    if (auto frc = fetchedResultsController())
        for (const auto& section : frc->sections()) after.push_back(section.name);
    // Sections are matched by name. For example, going from A B C to R A B C gives added {0}, kept
    // {0, 1, 2} as indices into before, nothing gone, and the same staying order A B C, so R is
    // inserted and the rest are reloaded in place.
    std::set<int> gone, added, kept;
    std::vector<std::string> stayingBefore, stayingAfter;
    for (int s = 0; s < static_cast<int>(before.size()); ++s) {
        if (std::find(after.begin(), after.end(), before[s]) == after.end()) {
            gone.insert(s);
        } else {
            kept.insert(s);
            stayingBefore.push_back(before[s]);
        }
    }
    for (int s = 0; s < static_cast<int>(after.size()); ++s) {
        if (std::find(before.begin(), before.end(), after[s]) == before.end())
            added.insert(s);
        else
            stayingAfter.push_back(after[s]);
    }
    // Sections that changed their order are not followed one by one.
    if (before.empty() || table.numberOfSections() != static_cast<int>(before.size()) ||
        stayingBefore != stayingAfter) {
        table.reloadData();
        return;
    }
    table.beginUpdates();
    table.deleteSections(gone, ui::UITableViewRowAnimation::None);
    table.insertSections(added, ui::UITableViewRowAnimation::None);
    table.reloadSections(kept, ui::UITableViewRowAnimation::None);
    table.endUpdates();
}

// The sponsored cards are resized to the table's new width inside the rotation animation. The
// carousel then jumps to its first card and the timer restarts.
void HighlightsVC::viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& coordinator) {
    ui::UIViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<HighlightsVC> weak = self();
    coordinator.animateAlongsideTransition({}, [weak](const ui::UIViewControllerTransitionCoordinator&) {
        auto s = weak.lock();
        if (!s) return;
        if (auto cv = s->sponsoredCollection_.lock()) {
            if (auto layout = std::dynamic_pointer_cast<ui::UICollectionViewFlowLayout>(cv->collectionViewLayout())) {
                auto item = layout->itemSize();
                // Spacing is zero for sponsored rows, so the card becomes exactly as wide as the
                // table, as in cellForRowAtIndexPath.
                layout->setItemSize(
                    {s->highlightsTable_->bounds().width() - 2 * layout->minimumInteritemSpacing(), item.height});
            }
            // Skipped for an empty carousel, which has no first item to scroll to.
            if (cv->numberOfItemsInSection(0) > 0)
                cv->scrollToItemAtIndexPath(ui::NSIndexPath::forItem(0, 0),
                                            ui::UICollectionViewScrollPositionCenteredHorizontally, false);
        }
        s->restartSponsoredTimer();
    });
}

// ------------------------------------------------------------ sticky player

void HighlightsVC::addStickyPlayer() {
    // Either landscape orientation removes the bar and zeroes its slot; a later layout in any
    // other orientation builds it again.
    const auto orientation = device::Device::orientation();
    if (orientation == device::DeviceOrientation::LandscapeLeft ||
        orientation == device::DeviceOrientation::LandscapeRight) {
        removeStickyPlayer();
        return;
    }
    // The bar is already present, so repeated layout passes keep a single bar.
    if (stickyPlayerVC_) return;
    const double height = device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad
                              ? kStickyPlayerHeightPad
                              : kStickyPlayerHeightPhone;
    stickyPlayerVC_ = ui::UIViewController::make<VTOStickyPlayerViewController>();
    const double width = highlightsTable_ ? highlightsTable_->bounds().width() : view()->bounds().width();
    stickyPlayerContainerHeight_ = height;
    stickyPlayerContainerView_->setFrame(ui::CGRect(0, 0, width, height));
    // Child containment runs in order: add the child, add its view, then call
    // didMoveToParentViewController. removeStickyPlayer undoes these steps in reverse.
    addChildViewController(stickyPlayerVC_);
    auto& player = *stickyPlayerVC_->view();
    player.setFrame(stickyPlayerContainerView_->bounds());
    stickyPlayerContainerView_->addSubview(stickyPlayerVC_->view());
    // The bar takes the slot's size, whatever height it would choose itself.
    ui::makeConstraints(player, [&](ui::ConstraintMaker& make) { make.edges().equalTo(*stickyPlayerContainerView_); });
    stickyPlayerVC_->didMoveToParentViewController(this);
    stickyPlayerContainerView_->setAccessibilityLabel(ns::localized("sticky player"));
    stickyPlayerContainerView_->setAccessibilityTraits(ui::UIAccessibilityTraitButton);
    // The container's new height reaches the table's frame only on the next layout pass.
    view()->setNeedsLayout();
}

void HighlightsVC::removeStickyPlayer() {
    // Zeroed even when there is no bar, so the table takes the full height on the next layout.
    stickyPlayerContainerHeight_ = 0;
    if (!stickyPlayerVC_) return;
    stickyPlayerVC_->willMoveToParentViewController(nullptr);
    stickyPlayerVC_->view()->removeFromSuperview();
    stickyPlayerVC_->removeFromParentViewController();
    stickyPlayerVC_.reset();
    view()->setNeedsLayout();
}

// ----------------------------------------------------- banner, partner, activity

void HighlightsVC::loadBannerAd() { hideStickyAdBanner(); }

void HighlightsVC::hideStickyAdBanner() {
    // State is set before the view check, so the next layout places the banner off screen even
    // when there is no banner view yet.
    bannerShown_ = false;
    bannerVerticalPosition_ = -kBannerHeight;
    if (!adBannerView_) return;
    auto banner = adBannerView_;
    std::weak_ptr<ui::UIView> root = view();
    ui::animateWithDuration(
        1.5, 0, ui::UIViewAnimationOptionAllowUserInteraction | ui::UIViewAnimationOptionCurveEaseOut, [root] {
            if (auto r = root.lock()) r->layoutIfNeeded();
        });
    banner->setHidden(true);
}

void HighlightsVC::showStickyAdBanner() {
    bannerShown_ = true;
    // A position of 4 puts the banner's bottom edge 4 points above the bottom of the view.
    bannerVerticalPosition_ = 4;
    if (!adBannerView_) return;
    adBannerView_->setHidden(false);
    std::weak_ptr<ui::UIView> root = view();
    view()->setNeedsLayout();
    ui::animateWithDuration(
        1.5, 0, ui::UIViewAnimationOptionAllowUserInteraction | ui::UIViewAnimationOptionCurveEaseOut, [root] {
            if (auto r = root.lock()) r->layoutIfNeeded();
        });
}

// The footer height is the image scaled to the table's width plus 6, and it only grows. A 750 by
// 200 image on a 375-wide table gives 106; a later smaller result is ignored until entering the
// background resets the height to 0.
void HighlightsVC::loadLocalPartnerImageAnimated(bool animated) {
    partnerImage_ =
        partnerImageFromData(ns::UserDefaults::standard().objectForKey(kPartnerHomeImageKey).value_or(ns::Value()));
    if (!partnerImage_ || partnerImage_->size().width <= 0 || !highlightsTable_) return;
    const auto size = partnerImage_->size();
    const double height = highlightsTable_->bounds().width() / size.width * size.height + 6;
    if (height <= partnerFooterHeight_) return;
    if (animated) highlightsTable_->beginUpdates();
    partnerFooterHeight_ = height;
    if (animated) highlightsTable_->endUpdates();
}

void HighlightsVC::startUserActivity() {
    // Makes the home the current user activity, with user info marking it as the highlights
    // screen.
    auto activity = share::UserActivity::create(kUserActivityType);
    activity->setTitle(ns::localized("vto_btn_home"));
    activity->setUserInfo(ns::Dictionary{{kUserActivityType, ns::Value("highlights")}});
    setUserActivity(activity);
    activity->becomeCurrent();
}

void HighlightsVC::updateUserActivityState(share::UserActivity& activity) {
    // Puts the highlights marker back each time the activity state is refreshed.
    activity.addUserInfoEntries(ns::Dictionary{{kUserActivityType, ns::Value("highlights")}});
    ui::UIViewController::updateUserActivityState(activity);
}

// ---------------------------------------------------------- show-all lists

void HighlightsVC::pushStationList(const std::string& listNameKey, const cd::Predicate& predicate,
                                   const std::vector<cd::SortDescriptor>& sort, const std::string& bannerKeyPath,
                                   const std::string& screenName) {
    // Every show-all list is the same storyboard controller, set up with a predicate and a sort. A
    // missing storyboard or controller pushes nothing.
    auto storyboard = ui::UIStoryboard::storyboardWithName(kRadioStoryboard);
    auto list = std::dynamic_pointer_cast<StationListContainer>(
        storyboard ? storyboard->instantiateViewControllerWithIdentifier("StationListContainer") : nullptr);
    if (!list) return;
    list->setListName(ns::localized(listNameKey));
    list->setFetchPredicate(predicate);
    list->setSortDescriptors(sort);
    // No section key path, so the list is flat.
    list->setSectionNameKeyPath(std::nullopt);
    const auto info = ns::Value(ns::Bundle::main().infoDictionary());
    // The sticky banner tag is read from the main bundle's info dictionary by key path and is used
    // only when it is a string.
    const auto tag = info.valueForKeyPath(bannerKeyPath);
    list->setStickyBannerAdTag(tag && tag->isString() ? std::optional<std::string>(tag->asString()) : std::nullopt);
    list->setAnalyticsScreenName(screenName);
    // Pushes only when the home sits in a navigation controller.
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void HighlightsVC::showLocalList() {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(1, "local stations");
    pushStationList("vto_label_localStations", localsPredicate_, localsSortDescriptors_,
                    "StickyBanner.recentlyPlayedList", "Discover Stations near you list A-Z");
}

void HighlightsVC::showLastPlayedList() {
    // Positions are refreshed first because the pushed list sorts by lastPlayedPosition.
    if (auto em = EntityManager::sharedInstance()) em->updateLastPlayedPositions();
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(1, "recent activity");
    pushStationList("vto_label_recentlyListened", recentsPredicate_, recentsDescriptors_,
                    "StickyBanner.recentlyPlayedList", "virevar Recently listened All");
}

void HighlightsVC::showRecommendedList() {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(1, "recommended activity");
    pushStationList(
        "vto_label_recommended", key("recommended") == true && key("sectionPosition") == model::kSectionRecommended,
        {cd::SortDescriptor("highlightPosition", true)}, "StickyBanner.recommendedList", "virevar Recommended All");
}

}  // namespace vantuo
