/*
 * Shows the editor's picks from the local store in a table. Stations are read through a fetched
 * results controller that is built lazily, sorted by editorRank and limited to fetchLimit_.
 * Whenever the list is on screen or the app is in the foreground, LiveRefresh reloads on store
 * saves and runs the 10-s now-playing poll, and the REST client is asked for the picks.
 * Disappearing or going to the background stops both. Reloads asked for from any thread are merged
 * through a flag under a mutex into one delayed reload on the main queue. Each cell gets its
 * details, song line, logo, sponsored tint, equaliser and a play button. The button leads back to
 * its row through the table and on to playButtonRequest.
 */
#include "ui/browse/StationsTableViewController.h"

#include <algorithm>

#include "data/ManagedObjectContext.h"
#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/RunLoop.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "service/RadioRestAPI.h"
#include "service/VTOStationFilter.h"
#include "ui/browse/StationListHeaderCell.h"
#include "ui/browse/StationTap.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIView+Gradient.h"

namespace vantuo {

namespace {

// Handed to the full list that the header opens.
constexpr const char* kEditorPicksScreenName = "Discover Editors picks List";
constexpr const char* kEditorPicksClickScheme = "editor picks";

// The highest bit rate of the station's streams as text; empty without one.
std::string highestBitRate(const cd::ManagedObject& station) {
    std::optional<double> best;
    // A stream's bitRate may be a number or numeric text, and the highest one wins. For streams
    // with "128", 96 and "abc", "abc" is skipped and the result is 128.
    for (const auto& stream : station.objects("streamURLs")) {
        const ns::Value rate = stream->value("bitRate");
        std::optional<double> value;
        if (rate.isNumber()) {
            value = rate.asDouble();
        } else if (const auto* text = rate.getString()) {
            try {
                // stod reads a leading number and ignores what follows, so "128k" counts as 128;
                // text with no leading number throws and is skipped.
                value = std::stod(*text);
            } catch (...) {
            }
        }
        if (value && (!best || *value > *best)) best = value;
    }
    return best ? ns::formatv("%@", *best) : std::string();
}

std::string sortedGenreNames(const cd::ManagedObject& station) { return StoredStation(station).sortedGenreText(); }

}  // namespace

// Pending reload blocks hold only a weak_ptr to alive_. That pointer expires once this object's
// members are destroyed, and the blocks then return without touching `self`.
StationsTableViewController::~StationsTableViewController() {
    *alive_ = false;
    live_.stop();
}

// ------------------------------------------------------------------- store

std::shared_ptr<cd::FetchedResultsController> StationsTableViewController::fetchedResultsController() {
    // controllerBuilt_ is set only once a store exists, so a call made without a store is retried
    // on the next call. Once built, the same controller is returned even if fetchLimit_ or the
    // predicate change later.
    if (controllerBuilt_) return controller_;
    if (fetchLimit_ == 0) fetchLimit_ = kDefaultFetchLimit;
    auto em = EntityManager::sharedInstance();
    auto context = em ? em->mainContext() : nullptr;
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    controllerBuilt_ = true;
    cd::FetchRequest request(model::kStationEntity);
    request.sortDescriptors = {cd::SortDescriptor("editorRank", true)};
    request.fetchLimit = fetchLimit_;
    request.predicate = stationPredicate_;
    controller_ = std::make_shared<cd::FetchedResultsController>(std::move(request), context);
    // As delegate, this controller reloads the table at once on every content change
    // (controllerDidChangeContent).
    controller_->setDelegate(std::dynamic_pointer_cast<StationsTableViewController>(shared_from_this()));
    // A failed fetch shows no rows.
    controller_->performFetch();
    return controller_;
}

cd::ManagedObjectPtr StationsTableViewController::stationAt(ui::NSIndexPath indexPath) {
    auto frc = fetchedResultsController();
    if (!frc || indexPath.section < 0 || static_cast<std::size_t>(indexPath.section) >= frc->sections().size())
        return nullptr;
    // A negative row is clamped to 0; only the section is checked against the bounds.
    return frc->objectAtIndexPath(cd::IndexPath{static_cast<std::size_t>(indexPath.section),
                                                static_cast<std::size_t>(std::max(0, indexPath.row))});
}

// This reload is immediate and does not go through updateGUI's 0.2-s window.
void StationsTableViewController::controllerDidChangeContent(cd::FetchedResultsController&) { reloadNow(); }

// ------------------------------------------------------------------- views

void StationsTableViewController::loadView() {
    table_ = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Plain);
    table_->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    // Plain and sponsored rows use the same cell class under two identifiers, so each kind is
    // reused only for its own kind.
    table_->registerClass<StationListCell>(kCellIdentifier);
    table_->registerClass<StationListCell>(kSponsoredCellIdentifier);
    table_->registerClass<StationListHeaderCell>(StationListHeaderCell::kReuseIdentifier);
    table_->setAccessibilityLabel(listName_);
    setView(table_);
}

void StationsTableViewController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    // The closures hold only a weak reference, so the observers and the song lines do not keep the
    // controller alive.
    std::weak_ptr<StationsTableViewController> weak =
        std::dynamic_pointer_cast<StationsTableViewController>(shared_from_this());
    live_.observeApplication(
        [weak] {
            if (auto self = weak.lock()) self->enteringForeground();
        },
        [weak] {
            if (auto self = weak.lock()) self->enteringBackground();
        });
    // The pick on air shows its stream's title at once, as the lists do.
    songLines_.follow(weak, &StationsTableViewController::tableView, &StationsTableViewController::stationAt,
                      &StationsTableViewController::configureCell);
    table_->setBackgroundColor(vto_viewBackgroundColor());
    table_->setDataSource(std::dynamic_pointer_cast<StationsTableViewController>(shared_from_this()));
    table_->setDelegate(std::dynamic_pointer_cast<StationsTableViewController>(shared_from_this()));
}

void StationsTableViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // Appearing is treated like entering the foreground: a reload, the timers and a picks fetch.
    enteringForeground();
}

void StationsTableViewController::viewDidDisappear(bool animated) {
    ui::UIViewController::viewDidDisappear(animated);
    enteringBackground();
}

void StationsTableViewController::enteringForeground() {
    updateGUI();
    // The now-playing timer, and reloads for the saves of any context.
    restartNowPlayingTimer();
    // The client skips it when the picks came less than 300 s ago.
    if (auto api = RadioRestAPI::sharedInstance()) api->fetchEditorTips();
}

void StationsTableViewController::enteringBackground() { live_.stop(); }

void StationsTableViewController::restartNowPlayingTimer() {
    std::weak_ptr<StationsTableViewController> weak =
        std::dynamic_pointer_cast<StationsTableViewController>(shared_from_this());
    live_.start(
        [weak] {
            if (auto self = weak.lock()) self->updateGUI();
        },
        [weak] {
            if (auto self = weak.lock()) self->nowPlayingTimerAction();
        });
}

void StationsTableViewController::nowPlayingTimerAction() {
    if (auto api = RadioRestAPI::sharedInstance()) api->fetchNowPlayingForEditorTips();
}

void StationsTableViewController::updateGUI() {
    {
        // The flag is guarded by a mutex because updateGUI is called from save observations on any
        // thread.
        std::lock_guard lock(reloadMutex_);
        if (reloadPending_) return;
        reloadPending_ = true;
    }
    // The first request of a burst opens a 0.2-s window; the reload at its
    // end reads the store as the last save left it.
    std::weak_ptr<bool> alive = alive_;
    auto* self = this;
    // The block goes to the main run loop, then waits kReloadInterval. The flag is cleared before
    // the reload, so a request made during the reload opens a new window. Requests at 0 s, 0.1 s
    // and 0.3 s give reloads at about 0.2 s and 0.5 s.
    ns::RunLoop::main().post([alive, self] {
        if (alive.expired()) return;
        ns::DispatchQueue::main()->after(kReloadInterval, [alive, self] {
            if (alive.expired()) return;
            {
                std::lock_guard lock(self->reloadMutex_);
                self->reloadPending_ = false;
            }
            self->reloadNow();
        });
    });
}

void StationsTableViewController::reloadNow() {
    // Before loadView there is no table, and nothing is reloaded or counted.
    if (!table_) return;
    ++reloadCount_;
    table_->reloadData();
    // The handler receives the height measured right after reloadData.
    if (contentHeightHandler_) contentHeightHandler_(table_->contentSize().height);
}

// ------------------------------------------------------------------- table

int StationsTableViewController::numberOfSectionsInTableView(ui::UITableView&) {
    auto frc = fetchedResultsController();
    return frc ? static_cast<int>(frc->sections().size()) : 0;
}

int StationsTableViewController::numberOfRowsInSection(ui::UITableView&, int section) {
    auto frc = fetchedResultsController();
    if (!frc || section < 0 || static_cast<std::size_t>(section) >= frc->sections().size()) return 0;
    // The row count is the smaller of the current fetchLimit_ and the section's object count.
    return static_cast<int>(std::min(fetchLimit_, frc->sections()[section].numberOfObjects()));
}

std::string StationsTableViewController::titleForHeaderInSection(ui::UITableView&, int) {
    return ns::localized("vto_label_editorialPicks");
}

ui::CGFloat StationsTableViewController::heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) {
    auto station = stationAt(indexPath);
    // Sponsored rows are 94 high and all other rows 74, including a row whose station cannot be
    // read.
    return station && StoredStation(*station).isSponsored() ? stationrows::kSponsoredRowHeight : stationrows::kRowHeight;
}

ui::UITableViewCellPtr StationsTableViewController::cellForRowAtIndexPath(ui::UITableView& table,
                                                                          ui::NSIndexPath indexPath) {
    auto station = stationAt(indexPath);
    const bool sponsored = station && StoredStation(*station).isSponsored();
    auto cell = table.dequeueReusableCellWithIdentifier(sponsored ? kSponsoredCellIdentifier : kCellIdentifier,
                                                        indexPath);
    auto* row = dynamic_cast<StationListCell*>(cell.get());
    // A cell without a station, or one that is not a StationListCell, is returned without being
    // configured.
    if (row && station) configureCell(*row, station);
    return cell;
}

void StationsTableViewController::configureCell(StationListCell& cell, const cd::ManagedObjectPtr& station) {
    const bool sponsored = StoredStation(*station).isSponsored();
    const std::string name = StoredStation(*station).name();
    cell.titleLabel()->setText(name);
    cell.detailsLabel()->setText(ns::formatv("%@ kbps, %@, %@", highestBitRate(*station),
                                             StoredStation(*station).country(), sortedGenreNames(*station)));
    cell.songLabel()->setText(songLines_.lineFor(*station));
    // The logo is set before the sponsored branch reads the logo image back for its tint.
    stationrows::showLogo(cell, *station, station);
    cell.sponsoredTextView()->setHidden(!sponsored);
    cell.setBackgroundColor(ui::UIColor::whiteColor());

    ui::UIColorPtr tint;
    if (sponsored) {
        auto* text = cell.sponsoredTextView();
        text->setText(StoredStation(*station).sponsoredText());
        text->layer().setBorderWidth(1);
        text->setTextContainerInset({1, 1, 1, 1});
        auto logo = cell.stationLogo()->image();
        // The tint is the logo's average colour, or white when the cell has no logo image.
        tint = logo ? vto_averageColorFromImage(*logo) : ui::UIColor::whiteColor();
        // Colored sponsored rows get the gradient on groupView; plain rows remove any gradient
        // from the cell itself, since cells are reused between kinds.
        if (StoredStation(*station).isSponsoredColored())
            setHorizontalGradientWithLeftColor(*cell.groupView(), ui::UIColor::whiteColor(), tint);
        else
            removeGradient(*cell.groupView());
        text->layer().setBorderColor(tint);
    } else {
        removeGradient(cell);
    }

    auto* eq = cell.volumeImage();
    // A reused cell may still be animating, so the equaliser is reset to its still image before
    // showPlayState decides.
    eq->setImage(ui::UIImage::imageNamed("list_station"));
    eq->stopAnimating();
    eq->setTintColor(tint);
    // The shared frames are copied, so tinting a sponsored row's frames leaves the frames used by
    // every other row unchanged.
    std::vector<ui::UIImagePtr> frames = stationrows::equaliserFrames();
    if (sponsored && tint) {
        for (auto& frame : frames)
            if (frame) frame = frame->imageTintedWithColor(*tint, ui::CGBlendMode::DestinationIn);
    }
    stationrows::showPlayState(cell, StoredStation(*station).playStatus(), tint, sponsored, frames);
    cell.playButton()->setAccessibilityLabel(name);

    // The row's button is wired to the list once per row.
    auto* button = cell.playButton();
    // configureCell runs on every reload of a reused cell, and removing the earlier target keeps a
    // single tap from calling playButtonTouched more than once.
    button->removeTarget(this);
    std::weak_ptr<StationsTableViewController> weak =
        std::dynamic_pointer_cast<StationsTableViewController>(shared_from_this());
    button->addTarget(
        this,
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            if (auto self = weak.lock()) self->playButtonTouched(sender);
        },
        ui::UIControlEventTouchUpInside);
}

ui::UIViewPtr StationsTableViewController::viewForHeaderInSection(ui::UITableView& table, int section) {
    auto header = std::dynamic_pointer_cast<StationListHeaderCell>(
        table.dequeueReusableCellWithIdentifier(StationListHeaderCell::kReuseIdentifier, ui::NSIndexPath(0, section)));
    if (!header) return nullptr;
    auto* label = header->stationsSectionLabel();
    label->setText(titleForHeaderInSection(table, section));
    label->setTextColor(vto_bodyTextColor());
    // On iPad the section label keeps its font face at size 23.
    if (device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad && label->font())
        label->setFont(label->font()->fontWithSize(23));
    auto background = ui::UIView::make<ui::UIView>();
    background->setBackgroundColor(vto_viewBackgroundColor());
    header->setBackgroundView(background);
    header->setAccessibilityLabel(label->text());
    std::weak_ptr<StationsTableViewController> weak =
        std::dynamic_pointer_cast<StationsTableViewController>(shared_from_this());
    auto tap = std::make_shared<ui::UITapGestureRecognizer>([weak](ui::UIGestureRecognizer& g) {
        // Only a finished tap opens the list.
        if (g.state() != ui::UIGestureRecognizerState::Ended) return;
        if (auto self = weak.lock()) self->headerAction();
    });
    header->addGestureRecognizer(tap);
    return header;
}

ui::UIViewPtr StationsTableViewController::viewForFooterInSection(ui::UITableView&, int) {
    auto footer = ui::UIView::make<ui::UIView>();
    footer->setBackgroundColor(vto_viewBackgroundColor());
    return footer;
}

void StationsTableViewController::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    auto station = stationAt(indexPath);
    if (!station) return;
    // The whole station's page, by its subdomain.
    openStoredStationPage(table.cellForRowAtIndexPath(indexPath).get(), station);
}

// ------------------------------------------------------------------ actions

void StationsTableViewController::headerAction() {
    auto list = VTOStationListViewController::initWithType(
        VTOContentTypeFull, VTOStationFilter::filterWithType(VTOStationFilterTypeEditorTips),
        ns::localized("vto_label_editorialPicks"), kEditorPicksScreenName, kEditorPicksClickScheme);
    list->setPlaceholderText(ns::localized("vto_label_editorialPicksEmpty"));
    // The list fetches once it shows (the first appearance of a full list).
    auto* parent = parentViewController();
    // When embedded in a parent, that parent's navigation controller pushes the list; otherwise
    // this controller's own is used.
    auto* nav = parent ? parent->navigationController() : navigationController();
    if (nav) nav->pushViewController(list, true);
}

void StationsTableViewController::playButtonTouched(ui::UIView& sender) {
    // The index path comes from the cell the button is in, so a reused cell always reaches the
    // station it shows now.
    auto* cell = stationrows::cellContaining(&sender);
    if (!cell || !table_) return;
    auto indexPath = table_->indexPathForCell(*cell);
    if (!indexPath) return;
    if (auto station = stationAt(*indexPath)) postPlayRequest(station);
}

void StationsTableViewController::postPlayRequest(const cd::ManagedObjectPtr& station) {
    // Pause or play is chosen from the stored status before the request is built.
    const bool pause = StoredStation(*station).isPlaying();
    // A station that cannot be played from the store asks for nothing, and
    // the listener hears why.
    if (const auto request = playButtonRequest(
            *station, [&] { return playInfoWithStationListName(*station, listName_, stationPredicate_); }))
        request->post(pause ? kPauseNotification : kPlayNotification, this);
    // Sponsored rows would report their click to the editor-tip native ad,
    // which is never loaded in this edition.
}

}  // namespace vantuo
