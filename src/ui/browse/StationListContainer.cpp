/*
 * Runs the full station list: a fetched-results controller over stored stations, built lazily on
 * the first data-source call, feeds a plain table of StationListCell rows. viewDidLoad wires the
 * app, play-status and on-air observers and sets the table's data source and delegate.
 * viewWillAppear and viewDidDisappear start and stop the now-playing poll and the store-save
 * reloads held by live_. Every layout pass calls addStickyPlayer, which adds a child mini player
 * under the table in portrait and removes it in landscape.
 */
#include "ui/browse/StationListContainer.h"

#include <limits>

#include "data/ManagedObjectContext.h"
#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "sdk/EventAnalytics.h"
#include "service/RadioRestAPI.h"
#include "share/UserActivity.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/StoredRows.h"
#include "ui/browse/StationTap.h"
#include "playback/UIViewController+ChromeCast.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/VisualFormat.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIView+Gradient.h"
#include "ui/player/VTOStickyPlayerViewController.h"

namespace vantuo {

namespace {

// Stored under kUserActivityType in the activity's user info both when the activity starts and
// each time its state is refreshed, so the two always agree.
constexpr const char* kStationListActivityValue = "recent";

// Only the two landscape values count; any other orientation value leaves the sticky player in
// place.
bool deviceInLandscape() {
    const auto orientation = device::Device::orientation();
    return orientation == device::DeviceOrientation::LandscapeLeft ||
           orientation == device::DeviceOrientation::LandscapeRight;
}

}  // namespace

// The reload queued by updateGUI holds only a weak pointer to alive_, which expires when this
// object's members are destroyed, so a reload still waiting on the main loop is skipped; stopping
// live_ drops the timer and the save observer.
StationListContainer::~StationListContainer() {
    *alive_ = false;
    live_.stop();
}

// Every callback below captures this weak pointer and locks it before use, so a callback arriving
// after the controller is released does nothing.
std::weak_ptr<StationListContainer> StationListContainer::weakSelf() {
    return std::dynamic_pointer_cast<StationListContainer>(shared_from_this());
}

// ------------------------------------------------------------------- store

std::shared_ptr<cd::FetchedResultsController> StationListContainer::fetchedResultsController() {
    // Memoised only on success: with no entity manager or context, or when makeController yields
    // null, the flag stays false and the next call tries again.
    if (controllerBuilt_) return controller_;
    auto em = EntityManager::sharedInstance();
    auto context = em ? em->mainContext() : nullptr;
    cd::FetchRequest request(model::kStationEntity);
    // The predicate, sort descriptors and section key path are read only here, so changing them
    // after the first build has no effect on the rows; an unset key path is passed as an empty
    // string.
    request.predicate = fetchPredicate_;
    request.sortDescriptors = sortDescriptors_;
    controller_ = storedrows::makeController(std::move(request), context, weakSelf(), sectionNameKeyPath_.value_or(std::string()));
    controllerBuilt_ = controller_ != nullptr;
    return controller_;
}

cd::ManagedObjectPtr StationListContainer::stationAt(ui::NSIndexPath indexPath) {
    return storedrows::objectAt(fetchedResultsController().get(), indexPath);
}

void StationListContainer::controllerDidChangeContent(cd::FetchedResultsController&) {
    if (stationTable_) stationTable_->reloadData();
}

// ------------------------------------------------------------------- views

void StationListContainer::loadView() {
    auto root = ui::UIView::make<ui::UIViewControllerView>(this);
    root->setBackgroundColor(vto_viewBackgroundColor());
    setView(root);
    stationTable_ = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Plain);
    stationTable_->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    stationTable_->registerClass<StationListCell>(kCellIdentifier);
    root->addSubview(stationTable_);
    stickyContainer_ = ui::UIView::make<ui::UIView>();
    stickyContainer_->setClipsToBounds(true);
    root->addSubview(stickyContainer_);
    // The table's bottom is pinned to the sticky container's top, so while the container's height
    // constant is 0 the table reaches the bottom of the view.
    ui::makeConstraints(*stationTable_, [&](ui::ConstraintMaker& make) {
        make.top().leading().trailing().equalTo(*root);
        make.bottom().equalTo(stickyContainer_->topAnchor());
    });
    ui::makeConstraints(*stickyContainer_, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().bottom().equalTo(*root);
    });
    // The single height constraint is kept so addStickyPlayer and removeStickyPlayer can open and
    // close the container by changing its constant; it starts closed.
    stickyHeight_ = ui::makeConstraints(*stickyContainer_, [&](ui::ConstraintMaker& make) {
                        make.height().equalTo(0);
                    }).front();
}

void StationListContainer::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    auto weak = weakSelf();
    auto& center = ns::NotificationCenter::defaultCenter();
    // observeApplication registers only once, and its handlers run on the main queue: entering the
    // foreground restarts polling even when this screen is not on top, and entering the background
    // stops it.
    live_.observeApplication(
        [weak] {
            if (auto self = weak.lock()) self->enteringForeground();
        },
        [weak] {
            if (auto self = weak.lock()) self->enteringBackground();
        });
    stationTable_->setBackgroundColor(vto_viewBackgroundColor());
    stationTable_->setAccessibilityLabel(listName_);
    playStatusObserver_ = center.addObserver(kPlayStatusChangedNotification, nullptr, ns::DispatchQueue::main(),
                                             [weak](const ns::Notification&) {
                                                 auto self = weak.lock();
                                                 if (self && self->stationTable_) self->stationTable_->reloadData();
                                             });
    // SongLines gets the means to reach the table, a row's station and the row configurer, so an
    // on-air title change can reconfigure only the visible rows it affects.
    songLines_.follow(weak, &StationListContainer::stationTable, &StationListContainer::stationAt,
                      &StationListContainer::configureCell);
    setTitle(listName_);
    setupChromeCast(*this);
    auto self = weak.lock();
    stationTable_->setDataSource(self);
    stationTable_->setDelegate(self);
    startUserActivity();
}

void StationListContainer::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    enteringForeground();
    sdk::EventAnalytics::shared()->logContentView({title(), "station list", listName_, {}});
}

void StationListContainer::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    loadBannerAd();
}

void StationListContainer::viewDidDisappear(bool animated) {
    ui::UIViewController::viewDidDisappear(animated);
    enteringBackground();
}

void StationListContainer::viewDidLayoutSubviews() {
    ui::UIViewController::viewDidLayoutSubviews();
    // Runs on every layout pass; addStickyPlayer returns at once when the player already exists,
    // and removes it when the device is in landscape.
    addStickyPlayer();
}

// ----------------------------------------------------------- sticky player

void StationListContainer::addStickyPlayer() {
    if (deviceInLandscape()) {
        removeStickyPlayer();
        return;
    }
    if (stickyPlayerVC_ || !stickyContainer_ || !stationTable_) return;
    // For example, on an iPad the container opens to 66 points, on any other idiom to 50.
    const double height = device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad
                              ? kStickyPlayerPadHeight
                              : kStickyPlayerPhoneHeight;
    auto sticky = ui::UIViewController::make<VTOStickyPlayerViewController>();
    stickyPlayerVC_ = sticky;
    const auto& stickyView = sticky->view();
    stickyView->setFrame({0, 0, stationTable_->bounds().width(), height});
    stickyHeight_->setConstant(height);
    // Child containment order: add the child, insert its view, then tell it it has moved;
    // removeStickyPlayer mirrors this in reverse.
    addChildViewController(sticky);
    stickyView->setFrame(stickyContainer_->bounds());
    stickyView->setTranslatesAutoresizingMaskIntoConstraints(false);
    stickyContainer_->addSubview(stickyView);
    sticky->didMoveToParentViewController(this);
    const std::map<std::string, ui::NSLayoutItem> views{{"sticky", ui::NSLayoutItem(stickyView.get())},
                                                        {"container", ui::NSLayoutItem(stickyContainer_.get())}};
    stickyConstraints_.clear();
    // The formats give the player the container's size; it sits at the
    // container's origin.
    for (const char* format : {"[sticky(==container)]", "V:[sticky(==container)]", "H:|[sticky]", "V:|[sticky]"}) {
        auto made = ui::parseVisualFormat(format, 0, {}, views);
        stickyConstraints_.insert(stickyConstraints_.end(), made.constraints.begin(), made.constraints.end());
    }
    ui::NSLayoutConstraint::activateConstraints(stickyConstraints_);
}

void StationListContainer::removeStickyPlayer() {
    if (stickyHeight_) stickyHeight_->setConstant(0);
    // The member is emptied before the teardown starts, so a later addStickyPlayer can build a new
    // player; the height was already zeroed even when no player existed.
    auto sticky = std::move(stickyPlayerVC_);
    stickyPlayerVC_.reset();
    if (!sticky) return;
    sticky->willMoveToParentViewController(nullptr);
    ui::NSLayoutConstraint::deactivateConstraints(stickyConstraints_);
    stickyConstraints_.clear();
    if (const auto& v = sticky->viewIfLoaded()) v->removeFromSuperview();
    sticky->removeFromParentViewController();
}

// ------------------------------------------------------------- live state

void StationListContainer::enteringForeground() {
    updateGUI();
    // The now-playing timer, and reloads for the saves of any context.
    restartNowPlayingTimer();
    fetchNowPlaying();
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(analyticsScreenName_);
}

void StationListContainer::enteringBackground() { live_.stop(); }

void StationListContainer::restartNowPlayingTimer() {
    auto weak = weakSelf();
    // The first callback answers store saves and the second the timer ticks; start replaces any
    // running timer, so repeated calls keep a single one.
    live_.start(
        [weak] {
            if (auto self = weak.lock()) self->updateGUI();
        },
        [weak] {
            if (auto self = weak.lock()) self->fetchNowPlaying();
        });
}

void StationListContainer::fetchNowPlaying() {
    auto em = EntityManager::sharedInstance();
    auto api = RadioRestAPI::sharedInstance();
    // Without a predicate, store or API nothing is requested; otherwise the request covers the ids
    // of the stations the list's predicate matches.
    if (!em || !api || !fetchPredicate_) return;
    api->fetchNowPlayingForStations(em->stationdIdsForPredicate(*fetchPredicate_));
}

void StationListContainer::updateGUI() {
    // Saves may be announced on any thread; the table reloads on the main one.
    std::weak_ptr<bool> alive = alive_;
    // The raw pointer is only dereferenced while the weak alive flag has not expired, that is
    // while this controller still exists.
    auto* self = this;
    ns::RunLoop::main().post([alive, self] {
        if (!alive.expired() && self->stationTable_) self->stationTable_->reloadData();
    });
}

void StationListContainer::startUserActivity() {
    auto activity = share::UserActivity::create(kUserActivityType);
    activity->setTitle(ns::localized(title()));
    activity->setUserInfo(ns::Dictionary{{kUserActivityType, ns::Value(kStationListActivityValue)}});
    setUserActivity(activity);
    activity->becomeCurrent();
}

void StationListContainer::updateUserActivityState(share::UserActivity& activity) {
    activity.addUserInfoEntries(ns::Dictionary{{kUserActivityType, ns::Value(kStationListActivityValue)}});
    ui::UIViewController::updateUserActivityState(activity);
}

// ------------------------------------------------------------------- table

int StationListContainer::numberOfSectionsInTableView(ui::UITableView&) {
    return storedrows::sectionCount(fetchedResultsController().get());
}

int StationListContainer::numberOfRowsInSection(ui::UITableView&, int section) {
    return storedrows::rowCount(fetchedResultsController().get(), section);
}

// The smallest positive double rather than 0, so headers and footers take no visible height while
// still reporting a non-zero one.
ui::CGFloat StationListContainer::heightForHeaderInSection(ui::UITableView&, int) {
    return std::numeric_limits<double>::min();
}

ui::CGFloat StationListContainer::heightForFooterInSection(ui::UITableView&, int) {
    return std::numeric_limits<double>::min();
}

ui::UITableViewCellPtr StationListContainer::cellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    auto* row = dynamic_cast<StationListCell*>(cell.get());
    auto station = stationAt(indexPath);
    if (row && station) configureCell(*row, station);
    return cell;
}

void StationListContainer::configureCell(StationListCell& cell, const cd::ManagedObjectPtr& station) {
    ++rowConfigurations_;
    const std::string name = StoredStation(*station).name();
    cell.titleLabel()->setText(name);
    // The details line as the catalogue's lists show it; the title now
    // playing has its own line with the equaliser.
    cell.detailsLabel()->setText(stationrows::descriptionLine(*station));
    cell.songLabel()->setText(songLines_.lineFor(*station));
    stationrows::showLogo(cell, *station, station);
    // Rows are reused, so every piece a previous configuration, such as a sponsored one, may have
    // set is reset here.
    cell.sponsoredTextView()->setHidden(true);
    cell.setBackgroundColor(ui::UIColor::whiteColor());
    removeGradient(cell);
    auto* eq = cell.volumeImage();
    // The static icon, stopped and untinted, is the default; showPlayState below animates it only
    // for a playing station.
    eq->setImage(ui::UIImage::imageNamed("list_station"));
    eq->stopAnimating();
    eq->setTintColor(nullptr);
    // As in the catalogue's lists: no station icon before an empty line,
    // unless the equaliser moves there.
    eq->setHidden(cell.songLabel()->text().empty() && !StoredStation(*station).isPlaying());
    stationrows::showPlayState(cell, StoredStation(*station).playStatus(), nullptr, false,
                               stationrows::equaliserFrames());
    cell.playButton()->setAccessibilityLabel(name);
    cell.setAccessibilityLabel(name);

    auto* button = cell.playButton();
    // Dropping this controller's earlier target first keeps a reused row's button from collecting
    // handlers and playing or pausing more than once per tap.
    button->removeTarget(this);
    auto weak = weakSelf();
    button->addTarget(
        this,
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            if (auto self = weak.lock()) self->playButtonTouched(sender);
        },
        ui::UIControlEventTouchUpInside);
}

void StationListContainer::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    auto station = stationAt(indexPath);
    if (!station) return;
    // The whole station's page, by its subdomain.
    openStoredStationPage(table.cellForRowAtIndexPath(indexPath).get(), station);
}

// ------------------------------------------------------------------ playing

void StationListContainer::playButtonTouched(ui::UIView& sender) {
    // The button's row, however deep the button sits in it.
    auto* cell = stationrows::cellContaining(&sender);
    if (!cell || !stationTable_) return;
    auto indexPath = stationTable_->indexPathForCell(*cell);
    if (!indexPath) return;
    if (auto station = stationAt(*indexPath)) playStation(station, cell);
}

void StationListContainer::playStation(const cd::ManagedObjectPtr& station, StationListCell* cell) {
    if (!station) return;
    // Play or pause is decided from the stored state before the request is made.
    const bool pause = StoredStation(*station).isPlaying();
    // A station that cannot be played from the store asks for nothing, and
    // the listener hears why.
    const auto request = playButtonRequest(*station, [&] {
        return playInfoWithStationListName(*station, listName_, fetchPredicate_, sortDescriptors_, false);
    });
    if (!request) return;
    if (!pause) {
        // The row shows loading at once, before any play-status change reloads the table and
        // showPlayState redraws it.
        if (cell) {
            stationrows::configurePlayButton(*cell->playButton(), "list_loading", std::nullopt);
            cell->activityIndicator()->startAnimating();
        }
        if (listName_ == ns::localized("vto_label_localStations"))
            sdk::EventAnalytics::shared()->logCustomEvent("PlayLocalStation", ns::Dictionary{{"screen", ns::Value("home")}});
    }
    request->post(pause ? kPauseNotification : kPlayNotification, this);
    // The sticky player's title takes the station's now-playing song, or is cleared when that
    // value is missing or not a string.
    if (stickyPlayerVC_) {
        const auto song = request->station().valueForKeyPath("nowPlaying.songTitle");
        if (auto* label = stickyPlayerVC_->banner().titleLabel().get())
            label->setText(song && song->isString() ? song->asString() : std::string());
    }
}

}  // namespace vantuo
