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
#include "tracking/VTOAdvertising.h"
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
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"
#include "ui/kit/UIView+Gradient.h"
#include "ui/player/VTOStickyPlayerViewController.h"

namespace vantuo {

namespace {

using cd::key;

constexpr const char* kErrorCellIdentifier = "errorCell";
constexpr double kStickyPlayerHeightPhone = 50;
constexpr double kStickyPlayerHeightPad = 66;
constexpr double kBannerHeight = 50;

ui::UIImagePtr imageFromData(const ns::Value& bytes) {
    const auto* data = bytes.getData();
    if (!data || data->empty()) return nullptr;
    return ui::UIImage::imageWithData(*data);
}

bool isPlaceholderIn(const cd::ManagedObject& station, long section) {
    return StoredStation(station).isSectionPlaceholder() && StoredStation(station).sectionPosition().asInt() == section;
}

// "%@ %@" without the format machinery: the parts are outside text.
std::string joined(const std::string& a, const std::string& b) { return a + " " + b; }

// The table cell a carousel lives in: the carousel's superview's superview.
std::string rowTypeOf(const IndexedCollectionView& cv) {
    for (const ui::UIView* v = cv.superview(); v; v = v->superview())
        if (const auto* row = dynamic_cast<const ui::UITableViewCell*>(v)) return row->reuseIdentifier();
    return cv.rowType();
}

template <class T>
T* ancestorOf(ui::UIView* view) {
    for (ui::UIView* v = view; v; v = v->superview())
        if (auto* t = dynamic_cast<T*>(v)) return t;
    return nullptr;
}

}  // namespace

HighlightsVC::HighlightsVC()
    : localsPredicate_(key("local") != ns::Value() && key("local") > 0 && key("sectionPlaceHolder") == false),
      localsSortDescriptors_{cd::SortDescriptor("local", true)},
      recentsPredicate_(key("lastPlayed") != ns::Value() && key("sectionPlaceHolder") == false),
      recentDescriptor_("lastPlayedPosition", true),
      recentsDescriptors_{recentDescriptor_} {}

HighlightsVC::~HighlightsVC() {
    if (sponsoredTimer_) sponsoredTimer_->invalidate();
}

std::shared_ptr<HighlightsVC> HighlightsVC::self() {
    return std::static_pointer_cast<HighlightsVC>(shared_from_this());
}

// ---------------------------------------------------------------- the store

std::shared_ptr<cd::FetchedResultsController> HighlightsVC::buildController(cd::FetchRequest request,
                                                                            std::string sectionKey) {
    auto em = EntityManager::sharedInstance();
    auto context = em ? em->mainContext() : nullptr;
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    auto controller =
        std::make_shared<cd::FetchedResultsController>(std::move(request), context, std::move(sectionKey));
    controller->setDelegate(self());
    // A failed fetch leaves the controller empty: the home then shows fewer rows.
    controller->performFetch();
    return controller;
}

std::shared_ptr<cd::FetchedResultsController> HighlightsVC::fetchedResultsController() {
    if (fetchedResultsController_) return fetchedResultsController_;
    cd::FetchRequest request(model::kStationEntity);
    auto inHome = key("homeSponsoredPosition") > 0 || key("recommended") == true || key("highlighted") == true;
    if (ns::UserDefaults::standard().boolForKey(kForceAllHighlightsKey))
        request.predicate = inHome || key("lastPlayed") != ns::Value();
    else
        request.predicate =
            key("sectionPosition") > model::kSectionNone && (inHome || key("lastPlayed") != ns::Value());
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
    request.sortDescriptors = {cd::SortDescriptor("lastPlayed", false)};
    recentlyPlayedFRC_ = buildController(std::move(request), "lastPlayed");
    return recentlyPlayedFRC_;
}

std::shared_ptr<cd::FetchedResultsController> HighlightsVC::localStationsFRC() {
    if (localStationsFRC_) return localStationsFRC_;
    cd::FetchRequest request(model::kStationEntity);
    request.predicate = localsPredicate_;
    request.sortDescriptors = localsSortDescriptors_;
    localStationsFRC_ = buildController(std::move(request), "local");
    return localStationsFRC_;
}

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

std::string HighlightsVC::sectionName(int section) {
    auto frc = fetchedResultsController();
    if (!frc || section < 0 || static_cast<std::size_t>(section) >= frc->sections().size()) return {};
    return frc->sections()[section].name;
}

bool HighlightsVC::firstSectionIsSponsored() {
    auto frc = fetchedResultsController();
    if (!frc || frc->sections().empty()) return false;
    return frc->sections().front().indexTitle.find('-') != std::string::npos;
}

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
        if (!GeoLocationManager::sharedInstance()->askedForLocationAuthorisation() &&
            (item == locationButtonPosition_ || static_cast<std::size_t>(item) == count)) {
            if (isLocationItem) *isLocationItem = true;
            return nullptr;
        }
        if (static_cast<std::size_t>(item) >= count) return nullptr;
        return locals->fetchedObjects()[item];
    }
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

    stickyPlayerContainerView_ = ui::UIView::make<ui::UIView>();
    stickyPlayerContainerView_->setClipsToBounds(true);
    root.addSubview(stickyPlayerContainerView_);

    highlightsTable_ = ui::UIView::make<ui::UITableView>(root.bounds(), ui::UITableViewStyle::Plain);
    highlightsTable_->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    highlightsTable_->registerClass<CategoryRow>(CategoryRow::kReuseIdentifier);
    highlightsTable_->registerClass<CategoryRow>(CategoryRow::kSponsoredReuseIdentifier);
    highlightsTable_->registerClass<HighlightHeaderCell>(HighlightHeaderCell::kReuseIdentifier);
    highlightsTable_->setDataSource(self());
    highlightsTable_->setDelegate(self());
    root.addSubview(highlightsTable_);

    adBannerView_ = ui::UIView::make<ui::UIView>();
    adBannerView_->setBackgroundColor(ui::UIColor::whiteColor());
    adBannerView_->setHidden(true);
    root.addSubview(adBannerView_);
    bannerVerticalPosition_ = -kBannerHeight;

    auto logo = ui::UIView::make<ui::UIImageView>(localizedLogo());
    logo->setContentMode(ui::UIViewContentMode::Center);
    navigationItem().setTitleView(logo);
    setupChromeCast(*this);

    contentOffsetDictionary_.clear();
    std::weak_ptr<HighlightsVC> weak = self();
    auto& center = ns::NotificationCenter::defaultCenter();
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
    registerNotifications();
    enteringForeground();
    sdk::EventAnalytics::ContentView event;
    event.name = title();
    event.contentType = "station list";
    event.contentId = "highlights";
    sdk::EventAnalytics::shared()->logContentView(event);
}

void HighlightsVC::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    RadioRestAPI::sharedInstance()->searchRecommendedStations();
}

void HighlightsVC::viewDidDisappear(bool animated) {
    ui::UIViewController::viewDidDisappear(animated);
    unregisterNotifications();
    enteringBackground();
}

void HighlightsVC::viewDidLayoutSubviews() {
    ui::UIViewController::viewDidLayoutSubviews();
    addStickyPlayer();
    const auto b = view()->bounds();

    stickyPlayerContainerView_->setFrame(ui::CGRect(0, 0, b.width(), stickyPlayerContainerHeight_));
    highlightsTable_->setFrame(ui::CGRect(0, stickyPlayerContainerHeight_, b.width(),
                                          std::max(0.0, b.height() - stickyPlayerContainerHeight_)));
    // The vertical position is the banner's distance above the bottom edge;
    // minus its height puts it just below the screen.
    adBannerView_->setFrame(
        ui::CGRect(0, b.height() - kBannerHeight - bannerVerticalPosition_, b.width(), kBannerHeight));
    // Row heights and the sponsored cards' width follow the width: rows made
    // before the view had its final size are made again.
    if (b.width() != laidOutWidth_) {
        laidOutWidth_ = b.width();
        highlightsTable_->reloadData();
        highlightsTable_->layoutIfNeeded();
    }
}

void HighlightsVC::enteringForeground() {
    restartSponsoredTimer();
    RadioRestAPI::sharedInstance()->fetchLocalStations();
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Highlights Overview");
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

void HighlightsVC::updateGUI() {
    std::weak_ptr<HighlightsVC> weak = self();
    ns::DispatchQueue::main()->async([weak] {
        if (auto s = weak.lock(); s && s->highlightsTable_) s->highlightsTable_->reloadData();
    });
}

void HighlightsVC::viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& coordinator) {
    ui::UIViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<HighlightsVC> weak = self();
    coordinator.animateAlongsideTransition({}, [weak](const ui::UIViewControllerTransitionCoordinator&) {
        auto s = weak.lock();
        if (!s) return;
        if (auto cv = s->sponsoredCollection_.lock()) {
            if (auto layout = std::dynamic_pointer_cast<ui::UICollectionViewFlowLayout>(cv->collectionViewLayout())) {
                auto item = layout->itemSize();
                layout->setItemSize(
                    {s->highlightsTable_->bounds().width() - 2 * layout->minimumInteritemSpacing(), item.height});
            }
            if (cv->numberOfItemsInSection(0) > 0)
                cv->scrollToItemAtIndexPath(ui::NSIndexPath::forItem(0, 0),
                                            ui::UICollectionViewScrollPositionCenteredHorizontally, false);
        }
        s->restartSponsoredTimer();
    });
}

// ------------------------------------------------------------ sticky player

void HighlightsVC::addStickyPlayer() {
    const auto orientation = device::Device::orientation();
    if (orientation == device::DeviceOrientation::LandscapeLeft ||
        orientation == device::DeviceOrientation::LandscapeRight) {
        removeStickyPlayer();
        return;
    }
    if (stickyPlayerVC_) return;
    const double height = device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad
                              ? kStickyPlayerHeightPad
                              : kStickyPlayerHeightPhone;
    stickyPlayerVC_ = ui::UIViewController::make<VTOStickyPlayerViewController>();
    const double width = highlightsTable_ ? highlightsTable_->bounds().width() : view()->bounds().width();
    stickyPlayerContainerHeight_ = height;
    stickyPlayerContainerView_->setFrame(ui::CGRect(0, 0, width, height));
    addChildViewController(stickyPlayerVC_);
    auto& player = *stickyPlayerVC_->view();
    player.setFrame(stickyPlayerContainerView_->bounds());
    stickyPlayerContainerView_->addSubview(stickyPlayerVC_->view());
    // The bar takes the slot's size, whatever height it would choose itself.
    ui::makeConstraints(player, [&](ui::ConstraintMaker& make) { make.edges().equalTo(*stickyPlayerContainerView_); });
    stickyPlayerVC_->didMoveToParentViewController(this);
    stickyPlayerContainerView_->setAccessibilityLabel(ns::localized("sticky player"));
    stickyPlayerContainerView_->setAccessibilityTraits(ui::UIAccessibilityTraitButton);
    view()->setNeedsLayout();
}

void HighlightsVC::removeStickyPlayer() {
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

void HighlightsVC::loadLocalPartnerImageAnimated(bool animated) {
    partnerImage_ =
        imageFromData(ns::UserDefaults::standard().objectForKey(kPartnerHomeImageKey).value_or(ns::Value()));
    if (!partnerImage_ || partnerImage_->size().width <= 0 || !highlightsTable_) return;
    const auto size = partnerImage_->size();
    const double height = highlightsTable_->bounds().width() / size.width * size.height + 6;
    if (height <= partnerFooterHeight_) return;
    if (animated) highlightsTable_->beginUpdates();
    partnerFooterHeight_ = height;
    if (animated) highlightsTable_->endUpdates();
}

void HighlightsVC::startUserActivity() {
    auto activity = share::UserActivity::create(kUserActivityType);
    activity->setTitle(ns::localized("vto_btn_home"));
    activity->setUserInfo(ns::Dictionary{{kUserActivityType, ns::Value("highlights")}});
    setUserActivity(activity);
    activity->becomeCurrent();
}

void HighlightsVC::updateUserActivityState(share::UserActivity& activity) {
    activity.addUserInfoEntries(ns::Dictionary{{kUserActivityType, ns::Value("highlights")}});
    ui::UIViewController::updateUserActivityState(activity);
}

// ---------------------------------------------------------- show-all lists

void HighlightsVC::pushStationList(const std::string& listNameKey, const cd::Predicate& predicate,
                                   const std::vector<cd::SortDescriptor>& sort, const std::string& bannerKeyPath,
                                   const std::string& screenName) {
    auto storyboard = ui::UIStoryboard::storyboardWithName("Radio");
    auto list = std::dynamic_pointer_cast<StationListContainer>(
        storyboard ? storyboard->instantiateViewControllerWithIdentifier("StationListContainer") : nullptr);
    if (!list) return;
    list->setListName(ns::localized(listNameKey));
    list->setFetchPredicate(predicate);
    list->setSortDescriptors(sort);
    list->setSectionNameKeyPath(std::nullopt);
    const auto info = ns::Value(ns::Bundle::main().infoDictionary());
    const auto tag = info.valueForKeyPath(bannerKeyPath);
    list->setStickyBannerAdTag(tag && tag->isString() ? std::optional<std::string>(tag->asString()) : std::nullopt);
    list->setAnalyticsScreenName(screenName);
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void HighlightsVC::showLocalList() {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(1, "local stations");
    pushStationList("vto_label_localStations", localsPredicate_, localsSortDescriptors_,
                    "StickyBanner.recentlyPlayedList", "Discover Stations near you list A-Z");
}

void HighlightsVC::showLastPlayedList() {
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

// ------------------------------------------------------------------- table

int HighlightsVC::numberOfSectionsInTableView(ui::UITableView&) {
    auto frc = fetchedResultsController();
    return frc ? static_cast<int>(frc->sections().size()) : 0;
}

int HighlightsVC::numberOfRowsInSection(ui::UITableView&, int) { return 1; }

ui::CGFloat HighlightsVC::rowHeightForSection(int section) {
    const auto name = sectionName(section);
    if (name == std::to_string(model::kSectionSponsored)) return 140;
    return view()->bounds().width() >= 375 ? 160 : 140;
}

ui::CGFloat HighlightsVC::heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    return rowHeightForSection(ip.section);
}

ui::CGFloat HighlightsVC::estimatedHeightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    return rowHeightForSection(ip.section);
}

ui::CGFloat HighlightsVC::heightForHeaderInSection(ui::UITableView&, int section) {
    if (section == 0 && firstSectionIsSponsored()) return std::numeric_limits<double>::min();
    return kHeaderHeight;
}

std::string HighlightsVC::titleForHeaderInSection(ui::UITableView&, int section) {
    if (section == 0 && firstSectionIsSponsored()) return {};
    auto frc = fetchedResultsController();
    if (!frc || section < 0 || static_cast<std::size_t>(section) >= frc->sections().size()) return {};
    const auto& objects = frc->sections()[section].objects;
    return objects.empty() ? std::string() : StoredStation(*objects.front()).highlightedSection();
}

void HighlightsVC::attachHeaderTap(ui::UIView& header, void (HighlightsVC::*action)()) {
    std::weak_ptr<HighlightsVC> weak = self();
    header.addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([weak, action](ui::UIGestureRecognizer& g) {
            if (g.state() != ui::UIGestureRecognizerState::Ended) return;
            if (auto s = weak.lock()) ((*s).*action)();
        }));
}

ui::UIViewPtr HighlightsVC::viewForHeaderInSection(ui::UITableView& table, int section) {
    const auto title = titleForHeaderInSection(table, section);
    if (title.empty()) return nullptr;
    auto header = std::dynamic_pointer_cast<HighlightHeaderCell>(
        table.dequeueReusableCellWithIdentifier(HighlightHeaderCell::kReuseIdentifier, ui::NSIndexPath(0, section)));
    if (!header) return nullptr;
    // A reused header must not keep the previous section's tap.
    while (!header->gestureRecognizers().empty())
        header->removeGestureRecognizer(header->gestureRecognizers().front().get());

    auto* label = header->highlightSectionLabel();
    label->setText(title);
    label->setTextColor(vto_bodyTextColor());
    auto colour = section % 2 ? ui::UIColor::whiteColor() : vto_viewBackgroundColor();
    header->setBackgroundColor(colour);
    header->contentView().setBackgroundColor(colour);
    label->setBackgroundColor(colour);

    bool disclosure = true;
    if (title == ns::localized("vto_label_recentlyListened")) {
        attachHeaderTap(*header, &HighlightsVC::showLastPlayedList);
    } else if (title == ns::localized("vto_label_recommended")) {
        attachHeaderTap(*header, &HighlightsVC::showRecommendedList);
    } else if (title == ns::localized("vto_label_localStations")) {
        const auto city = ns::UserDefaults::standard().stringForKey(kLocalCityKey);
        if (city && !city->empty()) label->setText(joined(title, *city));
        attachHeaderTap(*header, &HighlightsVC::showLocalList);
    } else {
        disclosure = false;
    }
    header->disclosureIcon()->setHidden(!disclosure);
    header->setAccessibilityLabel(label->text());
    header->setAccessibilityTraits(ui::UIAccessibilityTraitStaticText | ui::UIAccessibilityTraitHeader);
    return header;
}

void HighlightsVC::willDisplayHeaderView(ui::UITableView&, ui::UIView& view, int) {
    if (auto* cell = dynamic_cast<HighlightHeaderCell*>(&view)) cell->textLabel().setFont(vto_headerTextFont());
}

ui::UITableViewCellPtr HighlightsVC::cellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    const int section = indexPath.section;
    const auto kind = kindOfSection(section);
    const bool sponsored = kind == SectionKind::Sponsored;
    const char* identifier = sponsored ? CategoryRow::kSponsoredReuseIdentifier : CategoryRow::kReuseIdentifier;
    auto row = std::dynamic_pointer_cast<CategoryRow>(table.dequeueReusableCellWithIdentifier(identifier, indexPath));
    if (!row) return nullptr;
    auto& cv = *row->collectionView();
    cv.registerClassForCell<ui::UICollectionViewCell>(kErrorCellIdentifier);
    cv.setBackgroundColor(section % 2 ? ui::UIColor::whiteColor() : vto_viewBackgroundColor());
    row->setBackgroundColor(cv.backgroundColor());
    cv.setRowType(identifier);
    cv.setIsSponsoredSection(sponsored);
    cv.setIsRecentSection(kind == SectionKind::RecentlyPlayed);
    cv.setIsLocalSection(kind == SectionKind::Local);
    cv.setSection(section);
    cv.setSectionKey(sectionName(section));

    row->setCollectionViewDataSourceDelegate(self(), indexPath);
    const auto remembered = contentOffsetDictionary_.find(cv.sectionKey());
    cv.setContentOffset({remembered == contentOffsetDictionary_.end() ? 0.0 : remembered->second, 0});

    auto layout = row->layout();
    if (sponsored) {
        layout->setSectionInset({});
        layout->setMinimumInteritemSpacing(0);
        layout->setMinimumLineSpacing(0);
        cv.setContentInset({});
    } else {
        layout->setSectionInset({CategoryRow::kInset, CategoryRow::kInset, CategoryRow::kInset, CategoryRow::kInset});
        layout->setMinimumInteritemSpacing(CategoryRow::kSpacing);
        layout->setMinimumLineSpacing(CategoryRow::kSpacing);
    }
    const auto inset = layout->sectionInset();
    const auto content = cv.contentInset();
    const double h = rowHeightForSection(section) - inset.top - inset.bottom - content.top - content.bottom;
    if (sponsored) {
        sponsoredCollection_ = row->collectionView();
        layout->setItemSize({table.bounds().width() - 2 * layout->minimumInteritemSpacing(), h});
    } else {
        layout->setItemSize({h - 40, h});
    }
    cv.setCollectionViewLayout(layout);
    // Assigning the layout again clamps the offset; put the remembered one back.
    if (remembered != contentOffsetDictionary_.end()) cv.setContentOffset({remembered->second, 0});

    row->setAccessibilityTraits(ui::UIAccessibilityTraitStaticText);
    row->setAccessibilityLabel(ns::localized("Station Carousel"));
    return row;
}

void HighlightsVC::didEndDisplayingCell(ui::UITableView&, ui::UITableViewCell& cell, ui::NSIndexPath) {
    auto* row = dynamic_cast<CategoryRow*>(&cell);
    if (!row) return;
    contentOffsetDictionary_[row->collectionView()->sectionKey()] = row->collectionView()->contentOffset().x;
}

// --------------------------------------------------------------- carousels

IndexedCollectionView* HighlightsVC::sponsoredCollection() const { return sponsoredCollection_.lock().get(); }

int HighlightsVC::numberOfItemsInSection(ui::UICollectionView& collectionView, int) {
    auto* cv = dynamic_cast<IndexedCollectionView*>(&collectionView);
    if (!cv) return 0;
    const int section = static_cast<int>(cv->section());
    const auto kind = kindOfSection(section);
    if (!kind) return 0;
    switch (*kind) {
        case SectionKind::RecentlyPlayed: {
            auto recents = recentlyPlayedFRC();
            const int count = recents ? static_cast<int>(recents->fetchedObjects().size()) : 0;
            return std::min(count, maxLengthShortList_);
        }
        case SectionKind::Local: {
            auto locals = localStationsFRC();
            const int count = locals ? static_cast<int>(locals->fetchedObjects().size()) : 0;
            return std::min(count, maxLengthShortList_) +
                   (GeoLocationManager::sharedInstance()->askedForLocationAuthorisation() ? 0 : 1);
        }
        case SectionKind::Recommended:
            return std::min(static_cast<int>(fetchedResultsController()->sections()[section].numberOfObjects()),
                            maxLengthShortList_);
        default:
            return static_cast<int>(fetchedResultsController()->sections()[section].numberOfObjects());
    }
}

std::shared_ptr<ui::UICollectionViewCell> HighlightsVC::errorCellForCollectionView(ui::UICollectionView& cv,
                                                                                   const cd::ManagedObjectPtr& station,
                                                                                   ui::NSIndexPath ip) {
    auto cell = cv.dequeueReusableCellWithReuseIdentifier(kErrorCellIdentifier, ip);
    if (cell)
        cell->setBackgroundView(
            ui::UIView::make<ui::UIImageView>(station ? imageFromData(StoredStation(*station).logo100Data()) : nullptr));
    return cell;
}

void HighlightsVC::configureSponsoredCell(SponsoredCell& cell, const cd::ManagedObjectPtr& station) {
    auto logo = imageFromData(StoredStation(*station).logo100Data());
    // Without logo bytes a reused card would show the previous sponsor's logo.
    cell.stationLogo()->setImage(logo);
    const auto name = StoredStation(*station).name();
    cell.titleLabel()->setText(name);
    const auto sponsoredDescription = StoredStation(*station).sponsoredDescriptionText();
    cell.descriptionLabel()->setText(sponsoredDescription.empty() ? StoredStation(*station).descriptionText()
                                                                  : sponsoredDescription);
    auto* text = cell.sponsoredTextView();
    text->layer().setBorderWidth(1);
    text->setTextContainerInset({1, 1, 1, 1});
    text->setText(StoredStation(*station).sponsoredText());
    auto average = logo ? vto_averageColorFromImage(*logo) : ui::UIColor::whiteColor();
    if (StoredStation(*station).hasSponsoredLogoBackground()) {
        ui::UIImagePtr blurred;
        if (auto it = blurredImages_.find(name); it != blurredImages_.end()) {
            blurred = it->second;
        } else if (logo) {
            blurred = blurredImage(*logo);
            if (!name.empty() && blurred) blurredImages_[name] = blurred;
        }
        cell.backgroundImage()->setImage(blurred);
    } else if (StoredStation(*station).isSponsoredColored()) {
        setHorizontalGradientWithLeftColor(cell, ui::UIColor::whiteColor(), average);
    } else {
        removeGradient(cell);
    }
    text->layer().setBorderColor(average);
    cell.setSponsoredPosition(StoredStation(*station).homeSponsoredPosition());
    cell.setAccessibilityLabel(joined(ns::localized("play station"), name));
}

void HighlightsVC::configureStationCell(HighlightStationCVC& cell, const cd::ManagedObjectPtr& station, long section) {
    std::string prefix = ns::localized("play station");
    setVerticalGradientWithTopColor(*cell.gradientView(), ui::UIColor::clearColor(), ui::UIColor::blackColor(), 0.7);

    cell.genres()->setText(StoredStation(*station).sortedGenreText());

    auto colour = section % 2 ? ui::UIColor::whiteColor() : vto_viewBackgroundColor();
    cell.genres()->setBackgroundColor(colour);
    cell.station()->setBackgroundColor(colour);
    cell.setBackgroundColor(colour);
    const auto name = StoredStation(*station).name();
    cell.station()->setText(name);

    if (auto logo = imageFromData(StoredStation(*station).logo175Data())) {
        cell.stationImage()->setImage(logo);
    } else {
        cell.stationImage()->setImage(ui::UIImage::imageNamed("default_station_logo_175"));
        if (auto em = EntityManager::sharedInstance()) em->checkMissingLogosForStation(station);
    }

    auto* button = cell.playButton();
    button->setAccessibilityTraits(ui::UIAccessibilityTraitButton);
    auto images = [&](const char* normal, const char* highlighted) {
        button->setImage(ui::UIImage::imageNamed(normal), ui::UIControlStateNormal);
        button->setImage(highlighted ? ui::UIImage::imageNamed(highlighted) : nullptr, ui::UIControlStateHighlighted);
    };
    // A reused card may still spin for the station it showed before: only
    // the loading state keeps it turning.
    const auto status = StoredStation(*station).playStatus();
    if (status != PlayStatus::Connecting) cell.activityIndicator()->stopAnimating();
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
    std::weak_ptr<HighlightsVC> weak = self();
    button->addTarget(
        this,
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            if (auto s = weak.lock()) s->playButtonTouched(sender);
        },
        ui::UIControlEventTouchUpInside);
}

std::shared_ptr<ui::UICollectionViewCell> HighlightsVC::cellForItemAtIndexPath(ui::UICollectionView& collectionView,
                                                                               ui::NSIndexPath ip) {
    auto& cv = static_cast<IndexedCollectionView&>(collectionView);
    const auto rowType = rowTypeOf(cv);
    bool isLocation = false;
    auto station = stationAt(static_cast<int>(cv.section()), ip.item(), &isLocation);
    if (isLocation) {
        auto cell = cv.dequeueReusableCell<LocationCVC>(LocationCVC::kReuseIdentifier, ip);
        if (cell) cell->locationLabel()->setText(ns::localized("location access"));
        return cell;
    }
    if (!station) return errorCellForCollectionView(cv, nullptr, ip);

    const bool sponsored = cv.isSponsoredSection();
    const char* expectedRow = sponsored ? CategoryRow::kSponsoredReuseIdentifier : CategoryRow::kReuseIdentifier;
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
        // The station's page opens from the tap; nothing plays.
        postStationTapNotification(cell, station);
        return;
    }
    const char* name = kPauseNotification;
    if (!StoredStation(*station).isPlaying()) {
        name = kPlayNotification;
        postStationTapNotification(cell, station);
    }
    auto info = playInfoWithStationListName(
        *station, std::nullopt, key("subdomain") == StoredStation(*station).subdomain(), std::nullopt, true);
    if (const auto request = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt) request->post(name, this);
}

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

void HighlightsVC::playStation(const cd::ManagedObjectPtr& station, ui::UIView* cell, long tableSection) {
    const char* name = kPauseNotification;
    if (!StoredStation(*station).isPlaying()) {
        name = kPlayNotification;
        if (auto* card = dynamic_cast<HighlightStationCVC*>(cell)) {
            card->playButton()->setImage(ui::UIImage::imageNamed("details_loading"), ui::UIControlStateNormal);
            card->activityIndicator()->startAnimating();
        }
    }
    const auto title =
        highlightsTable_ ? titleForHeaderInSection(*highlightsTable_, static_cast<int>(tableSection)) : std::string();
    cd::Predicate predicate = key("sectionPosition") == StoredStation(*station).sectionPosition();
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
    auto info = playInfoWithStationListName(*station, title, predicate, sort, false);
    const auto request = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt;
    if (!request) return;
    request->post(name, this);
    if (stickyPlayerVC_) {
        const auto song = request->station().valueForKeyPath("nowPlaying.songTitle");
        stickyPlayerVC_->banner().titleLabel()->setText(song ? song->asString() : std::string());
    }
}

// ------------------------------------------------------ sponsored advance

void HighlightsVC::restartSponsoredTimer() {
    if (sponsoredTimer_) sponsoredTimer_->invalidate();
    std::weak_ptr<HighlightsVC> weak = self();
    sponsoredTimer_ = ns::Timer::scheduled(
        kSponsoredAdvanceInterval, true,
        [weak](ns::Timer&) {
            if (auto s = weak.lock()) s->sponsoredTimerAction();
        },
        2);
}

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

void HighlightsVC::scrollViewWillBeginDragging(ui::UIScrollView& scrollView) {
    if (&scrollView == sponsoredCollection()) restartSponsoredTimer();
}

void HighlightsVC::scrollViewDidEndDragging(ui::UIScrollView& scrollView, bool) {
    if (&scrollView == sponsoredCollection()) restartSponsoredTimer();
}

}  // namespace vantuo
