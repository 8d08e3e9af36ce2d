/*
 * Shows the content screen's items in a table and grows paged lists as the listener nears the end.
 * The table is built in loadView and stays hidden until the data source's array arrives through
 * setupSignals. reloadForItems then either inserts only the rows a new page added or reloads
 * everything. For a paged list, willDisplayCell raises the requested page count once a row in the
 * last quarter of the loaded pages appears. Station and song rows get swipe actions whose store
 * signals, wrapped with overlay notices, are kept in rowActions_ until they end. A station's more
 * menu reaches the shared share handler through one static slot.
 */
#include "ui/browse/VTOListViewController.h"

#include <cmath>

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "model/PlayRequest.h"
#include "service/VTOSongStore.h"
#include "service/VTOStationStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/ads/VTOAdTableViewCell.h"
#include "ui/browse/VTOStationCell.h"
#include "ui/controllers/UIAlertController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/VTOIntrinsicTableView.h"
#include "ui/kit/VTOSongRowCell.h"
#include "ui/kit/VTOTableSectionHeaderView.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

// A function-local static holds the one handler for every list. A handler installed later still
// reaches lists already on screen, since the share entry reads the slot when tapped.
VTOListViewController::ShareHandler& listShareHandlerSlot() {
    static VTOListViewController::ShareHandler handler;
    return handler;
}

// Any idiom other than the phone counts as a pad here.
bool listIsPad() { return device::Device::userInterfaceIdiom() != device::UserInterfaceIdiom::Phone; }

ui::UIColorPtr listActionColor(const std::string& imageName) {
    auto image = ui::UIImage::imageNamed(vto_listActionImageName(imageName));
    // When the image cannot be loaded, the action falls back to the disabled button colour.
    return image ? ui::UIColor::colorWithPatternImage(image) : vto_buttonDisabledBackgroundColor();
}

// The label a favourite notice names: my podcasts for a podcast, else my
// stations.
void postGenericRetry() { player::postOverlayMessage(false, ns::localized("vto_msg_error_genericRetry")); }

// The store's favourite or like signal with the list's notices: the
// overlay with `success` on completion (after `onSuccess`), the generic
// retry on error; then, when `refetch` is given, the signal completes only
// after it ended (whatever its outcome).
rx::Signal<bool> withListNotices(rx::Signal<bool> change, std::function<void()> onSuccess, std::string success,
                                 std::function<rx::Signal<rx::Unit>()> refetch) {
    // The change and, once it is added, the refetch are both held in the disposable this
    // subscription returns.
    return rx::Signal<bool>::create([change, onSuccess, success, refetch](rx::Subscriber<bool> down) -> rx::Disposable {
        rx::CompositeDisposable work;
        // Values of the change pass through unchanged.
        work.add(change.subscribe(
            [down](const bool& value) { down.sendNext(value); },
            [down](const ns::Error& error) {
                // On error the retry notice is posted before the error is forwarded, and there is
                // no refetch.
                postGenericRetry();
                down.sendError(error);
            },
            [down, work, onSuccess, success, refetch] {
                // On completion the order is fixed: the success callback first, then the success
                // overlay, then either the refetch or an immediate completion.
                if (onSuccess) onSuccess();
                player::postOverlayMessage(true, success);
                if (!refetch) {
                    down.sendCompleted();
                    return;
                }
                // Values of the refetch are ignored, and an error there ends in completion. A
                // caller therefore sees only the change's own outcome.
                work.add(refetch().subscribe({}, [down](const ns::Error&) { down.sendCompleted(); },
                                             [down] { down.sendCompleted(); }));
            }));
        return work;
    });
}

}  // namespace

std::string vto_listActionImageName(const std::string& name) { return listIsPad() ? name + "_ipad" : name; }

void VTOListViewController::setShareHandler(ShareHandler handler) { listShareHandlerSlot() = std::move(handler); }

// A page size of 0 leaves the list unpaged: rowToPage answers 1, and willDisplayCell never asks
// for more.
VTOListViewController::VTOListViewController(VTOContentType type, unsigned long listPageSize)
    : VTOContentViewController(type), listPageSize_(listPageSize) {}

// Ends the data subscription and any row action still running.
VTOListViewController::~VTOListViewController() {
    listBindings_.dispose();
    rowActions_.dispose();
}

// ------------------------------------------------------------------- views

void VTOListViewController::loadView() {
    // The base class runs first, so the root view and the sort view exist before the table is
    // added.
    VTOContentViewController::loadView();
    std::shared_ptr<ui::UITableView> table;
    // A section list uses a table that sizes itself to its rows, so it can stack inside a page.
    // Other lists use a plain table that fills the screen below the sort view.
    if (isSection())
        table = ui::UIView::make<VTOIntrinsicTableView>();
    else
        table = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Plain);
    table->setBackgroundColor(vto_viewBackgroundColor());
    table->setSectionIndexColor(vto_highlightTextColor());
    table->setSectionIndexBackgroundColor(ui::UIColor::clearColor());
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    table->setAllowsMultipleSelection(false);
    // The table stays hidden until reloadForItems receives a non-empty array.
    table->setHidden(true);
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(table);
    // Only lists without sort orders get the small top and bottom inset.
    if (sortOrderNames().empty()) table->setContentInset({3, 0, 5, 0});
    if (const auto& source = dataSource()) {
        // A section list never shows the section index.
        if (isSection()) source->setWithIndex(false);
        source->cellClass().registerWith(*table);
        // The row height is set only when the cell class provides one.
        if (source->cellClass().cellHeight) table->setRowHeight(source->cellClass().cellHeight());
        table->setDataSource(source);
    }
    // The ad cell is registered on every table, whatever the data source's own cell class.
    VTOListCellClass::of<VTOAdTableViewCell>().registerWith(*table);
    // shared_from_this needs this controller to be owned by a shared_ptr.
    table->setDelegate(std::dynamic_pointer_cast<VTOListViewController>(shared_from_this()));
    tableView_ = table;
    // Constraints follow addSubview, and signals follow the table pointer, so the first delivered
    // array finds the table.
    makeViewConstraints();
    setupSignals();
}

void VTOListViewController::makeViewConstraints() {
    VTOContentViewController::makeViewConstraints();
    auto table = tableView_.lock();
    auto* sort = sortView();
    // Without a sort view, the table gets no constraints from this class.
    if (!table || !sort) return;
    auto& root = *view();
    const bool section = isSection();
    ui::makeConstraints(*table, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(root);
        // At priority 900 these constraints give way to any required constraint they clash with. A
        // section's bottom only stays within the root, so its own row height decides its size.
        make.top().equalTo(sort->bottomAnchor()).priority(900);
        if (section)
            make.bottom().lessThanOrEqualTo(root);
        else
            make.bottom().equalTo(root).priority(900);
    });
}

void VTOListViewController::setupSignals() {
    VTOContentViewController::setupSignals();
    if (!dataSource()) return;
    auto weak = weakSelf<VTOListViewController>();
    listBindings_.add(
        dataSource()->dataArraySignal().deliverOnMain().subscribe([weak](const std::optional<ns::Array>& items) {
            if (auto self = weak.lock()) self->reloadForItems(items);
        }));
}

void VTOListViewController::reloadForItems(const std::optional<ns::Array>& items) {
    auto table = tableView_.lock();
    if (!table) return;
    // A page that arrived adds rows after those shown: only they are
    // inserted, and the rows on screen keep their cells as they are drawn
    // (a reload would configure and draw every one of them again).
    if (const int appended = rowsAppendedAfterShown(*table, items); appended > 0) {
        // The current row count is where new rows start. With 20 rows shown and 40 items, rows 20
        // to 39 are inserted.
        const int shown = table->numberOfRowsInSection(0);
        std::vector<ui::NSIndexPath> rows;
        rows.reserve(static_cast<std::size_t>(appended));
        for (int r = shown; r < shown + appended; ++r) rows.emplace_back(r, 0);
        table->insertRowsAtIndexPaths(rows, ui::UITableViewRowAnimation::None);
    } else {
        table->reloadData();
    }
    // Recorded only after the table changed, so the next array is compared with what the rows now
    // show.
    shownItems_ = items;
    // A missing or empty array hides the table.
    table->setHidden(!items || items->empty());
}

int VTOListViewController::rowsAppendedAfterShown(ui::UITableView& table, const std::optional<ns::Array>& items) const {
    const auto& source = dataSource();
    // No insertion happens when the array is missing, nothing has been shown yet, or the array did
    // not grow.
    if (!source || !items || !shownItems_ || shownItems_->empty() || items->size() <= shownItems_->size()) return 0;
    // One plain section whose rows are the items, as the table has them.
    if (table.numberOfSections() != 1 || source->numberOfSectionsInTableView(table) != 1) return 0;
    const int shown = table.numberOfRowsInSection(0);
    const int now = source->numberOfRowsInSection(table, 0);
    // Both counts must be one row per item, the table's for the shown items and the source's for
    // the new ones. Otherwise the source groups or filters its rows, and the table reloads.
    if (shown != static_cast<int>(shownItems_->size()) || now != static_cast<int>(items->size())) return 0;
    // The shown items must be an unchanged prefix of the new array.
    if (!std::equal(shownItems_->begin(), shownItems_->end(), items->begin())) return 0;
    return now - shown;
}

// ------------------------------------------------------------------ paging

void VTOListViewController::fetch() {
    // Only paged lists reset: back to one requested page, scrolled to the top without animation.
    if (type() == VTOContentTypePaged) {
        setRequestedPageCount(1);
        // An offset of minus the top inset puts the first row just below the inset.
        if (auto table = tableView_.lock()) table->setContentOffset({0, -table->contentInset().top}, false);
    }
    VTOContentViewController::fetch();
}

unsigned long VTOListViewController::rowToPage(unsigned long row) const {
    if (listPageSize_ == 0) return 1;
    // With a page size of 20, row 18 gives 19 / 20 + 1 = 1, while row 19 gives 20 / 20 + 1 = 2.
    return (row + 1) / listPageSize_ + 1;
}

void VTOListViewController::willDisplayCell(ui::UITableView&, ui::UITableViewCell&, ui::NSIndexPath indexPath) {
    // Applies only to a paged list with a page size and a valid row.
    if (type() != VTOContentTypePaged || listPageSize_ == 0 || indexPath.row < 0) return;
    const unsigned long pages = requestedPageCount();
    // With no page requested yet, there is no end to approach.
    if (pages == 0) return;
    // With a page size of 20 and 1 page, last is 19 and the threshold is 19 − 5 = 14, so rows 14
    // and later ask for more. With 2 pages, last is 39 and the threshold is 34.
    const unsigned long last = pages * listPageSize_ - 1;
    // In single precision and truncated, as the paging rule was first
    // written: the last quarter of the loaded pages.
    const float threshold = static_cast<float>(last) + static_cast<float>(listPageSize_) * -0.25f;
    const unsigned long first = threshold <= 0 ? 0 : static_cast<unsigned long>(std::trunc(threshold));
    // Since last + 1 equals pages × size, rowToPage(last) is pages + 1. For example, 1 page of 20
    // gives 2. Several rows shown in the band set the same count again.
    if (static_cast<unsigned long>(indexPath.row) >= first) setRequestedPageCount(rowToPage(last));
}

// --------------------------------------------------------------- selection

void VTOListViewController::didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) {
    // Without a data source, both the override and the block get an empty value.
    const ns::Value item = dataSource() ? dataSource()->dataForTableIndexPath(indexPath) : ns::Value();
    didTapCellWithData(item);
    if (const auto& block = didTapCellBlock()) block(item);
}

ui::UIViewPtr VTOListViewController::viewForHeaderInSection(ui::UITableView& table, int section) {
    if (!dataSource()) return nullptr;
    // An empty title means no header view and, in heightForHeaderInSection, a height of 0. Both
    // ask for the same title, so the two stay in step.
    const std::string title = dataSource()->titleForHeaderInSection(table, section);
    if (title.empty()) return nullptr;
    return VTOTableSectionHeaderView::initWithTitle(title, dataSource()->withIndex());
}

ui::CGFloat VTOListViewController::heightForHeaderInSection(ui::UITableView& table, int section) {
    if (!dataSource() || dataSource()->titleForHeaderInSection(table, section).empty()) return 0;
    return VTOTableSectionHeaderView::cellHeight();
}

// ----------------------------------------------------------- swipe actions

ui::UITableViewCellEditingStyle VTOListViewController::editingStyleForRowAtIndexPath(ui::UITableView& table,
                                                                                     ui::NSIndexPath indexPath) {
    // While the whole table is editing, rows get no swipe style.
    if (table.isEditing()) return ui::UITableViewCellEditingStyle::None;
    // Rows without actions of their own are not swiped: the table's stock
    // "Delete" would delete nothing here.
    auto cell = table.cellForRowAtIndexPath(indexPath);
    // A row with no visible cell still gets Delete. editActionsForRowAtIndexPath then finds no
    // cell and returns no actions.
    if (cell && !dynamic_cast<VTOStationCell*>(cell.get()) && !dynamic_cast<VTOSongRowCell*>(cell.get()))
        return ui::UITableViewCellEditingStyle::None;
    return ui::UITableViewCellEditingStyle::Delete;
}

std::vector<ui::UITableViewRowActionPtr> VTOListViewController::editActionsForRowAtIndexPath(ui::UITableView& table,
                                                                                           ui::NSIndexPath indexPath) {
    auto cell = table.cellForRowAtIndexPath(indexPath);
    if (auto* station = dynamic_cast<VTOStationCell*>(cell.get())) return stationActions(*station);
    if (auto* song = dynamic_cast<VTOSongRowCell*>(cell.get())) {
        // A song row without song info gets no actions.
        if (auto info = song->rowSongInfo()) return songActions(*info);
    }
    return {};
}

std::vector<ui::UITableViewRowActionPtr> VTOListViewController::stationActions(VTOStationCell& cell) {
    // The title is blanks only, so its width is set by the number of spaces, 12 on a pad and 9 on
    // a phone. The background image shows the action.
    const std::string blanks(listIsPad() ? 12 : 9, ' ');
    const ns::Value station = cell.station();
    // The favourite state is read when the row is swiped. The action removes or adds according to
    // that state, even if it changes before the tap.
    const bool favourite = VTOStationStore::sharedStore()->isFavoriteStation(station);
    auto weak = weakSelf<VTOListViewController>();
    auto favouriteAction = ui::UITableViewRowAction::rowActionWithStyle(
        ui::UITableViewRowActionStyle::Normal, blanks, [weak, station, favourite](ui::UITableViewRowAction&, ui::NSIndexPath) {
            auto self = weak.lock();
            if (!self) return;
            // The subscription is kept in rowActions_ until it ends or the controller goes away.
            auto change = favourite ? self->removeStationBookmark(station) : self->addStationBookmark(station);
            // A failure leaves the row open (its notice says so).
            self->rowActions_.add(change.subscribe({}, {}, [weak] {
                if (auto s = weak.lock()) s->closeSwipedRow();
            }));
        });
    favouriteAction->setBackgroundColor(listActionColor(favourite ? "remove_station_menu" : "save_station_menu"));
    auto moreAction = ui::UITableViewRowAction::rowActionWithStyle(
        ui::UITableViewRowActionStyle::Normal, blanks, [weak](ui::UITableViewRowAction&, ui::NSIndexPath at) {
            auto self = weak.lock();
            auto table = self ? self->tableView_.lock() : nullptr;
            if (!table) return;
            // The cell is looked up again by index path at tap time. If it is gone, no menu
            // appears, but the row still closes.
            auto row = std::dynamic_pointer_cast<VTOStationCell>(table->cellForRowAtIndexPath(at));
            if (row) self->showMoreMenuForStation(*row);
            self->closeSwipedRow();
        });
    moreAction->setBackgroundColor(listActionColor("options_menu"));
    return {favouriteAction, moreAction};
}

std::vector<ui::UITableViewRowActionPtr> VTOListViewController::songActions(const VTOSongInfo& song) {
    // Song rows use 6 blanks on a pad and 4 on a phone.
    const std::string blanks(listIsPad() ? 6 : 4, ' ');
    // The liked state is read at swipe time, as for stations.
    const bool liked = VTOSongStore::sharedStore()->isSongBookmarked(song);
    auto weak = weakSelf<VTOListViewController>();
    auto like = ui::UITableViewRowAction::rowActionWithStyle(
        ui::UITableViewRowActionStyle::Normal, blanks, [weak, song, liked](ui::UITableViewRowAction&, ui::NSIndexPath) {
            auto self = weak.lock();
            if (!self) return;
            auto change = liked ? self->removeSongBookmark(song) : self->addSongBookmark(song);
            self->rowActions_.add(change.subscribe({}, {}, [weak] {
                auto s = weak.lock();
                if (!s) return;
                // The liked songs are read again before the row closes, so
                // its next swipe offers the other action.
                s->rowActions_.add(VTOSongStore::sharedStore()->fetchBookmarkedSongs().subscribe(
                    {}, [weak](const ns::Error&) {
                        if (auto t = weak.lock()) t->closeSwipedRow();
                    },
                    [weak] {
                        if (auto t = weak.lock()) t->closeSwipedRow();
                    }));
            }));
        });
    like->setBackgroundColor(listActionColor(liked ? "liked_song_menu" : "like_song_menu"));
    return {like};
}

void VTOListViewController::closeSwipedRow() {
    if (auto table = tableView_.lock()) table->setEditing(false, true);
}

// ------------------------------------------------------ favourites, likes

rx::Signal<bool> VTOListViewController::addStationBookmark(const ns::Value& station) {
    // Both add and remove push the same click, at call time rather than on subscription.
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "to_favorite");
    auto store = VTOStationStore::sharedStore();
    // Adding also tracks the push-messaging event, and only after the store's change completes.
    return withListNotices(
        store->addStationBookmark(player::uidOf(station)),
        [station] { VTOPushMessagingTracking::trackPushMessagingCustomEventAddStationToFavorites(station); },
        player::favouriteChangedMessage(station, true),
        [] { return VTOStationStore::sharedStore()->fetchBookmarkedStationsAndPodcasts().map([](const auto&) { return rx::Unit{}; }); });
}

rx::Signal<bool> VTOListViewController::removeStationBookmark(const ns::Value& station) {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "to_favorite");
    auto store = VTOStationStore::sharedStore();
    return withListNotices(
        store->removeStationBookmark(player::uidOf(station)), {},
        player::favouriteChangedMessage(station, false),
        [] { return VTOStationStore::sharedStore()->fetchBookmarkedStationsAndPodcasts().map([](const auto&) { return rx::Unit{}; }); });
}

rx::Signal<bool> VTOListViewController::addSongBookmark(const VTOSongInfo& song) {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "likeSong");
    // Song operations have no refetch, so the signal completes right after the notice. songActions
    // fetches the liked songs itself.
    return withListNotices(VTOSongStore::sharedStore()->addSongBookmark(song.streamTitle()), {},
                           player::localizedWithOwnWords("vto_msg_success_songLiked", ns::localized("vto_label_mySongs")),
                           {});
}

rx::Signal<bool> VTOListViewController::removeSongBookmark(const VTOSongInfo& song) {
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, "unlikeSong");
    return withListNotices(VTOSongStore::sharedStore()->removeSongBookmark(song.streamTitle()), {},
                           player::localizedWithOwnWords("vto_msg_success_songRemoved", ns::localized("vto_label_mySongs")),
                           {});
}

// --------------------------------------------------------------- more menu

void VTOListViewController::showMoreMenuForStation(VTOStationCell& cell) {
    // The action sheet has neither a title nor a message.
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                                 ui::UIAlertControllerStyle::ActionSheet);
    // The cell must be owned by a shared_ptr. Its timer, alarm and share actions hold it weakly
    // and do nothing once it is gone.
    std::weak_ptr<VTOStationCell> weakCell = std::static_pointer_cast<VTOStationCell>(cell.shared_from_this());
    auto weak = weakSelf<VTOListViewController>();
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_setSleepTimer"),
                                                       ui::UIAlertActionStyle::Default, [weakCell](const auto&) {
                                                           if (auto c = weakCell.lock())
                                                               c->postNotification(kShowTimerNotification);
                                                       }));
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_setAlarm"), ui::UIAlertActionStyle::Default,
                                                       [weakCell](const auto&) {
                                                           if (auto c = weakCell.lock())
                                                               c->postNotification(kShowAlarmNotification);
                                                       }));
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_shareStation"), ui::UIAlertActionStyle::Default, [weak, weakCell](const auto&) {
            auto self = weak.lock();
            auto c = weakCell.lock();
            const auto& share = listShareHandlerSlot();
            // The sheet points at the row, in the list screen's own space.
            if (self && c && share) share(c->station(), *self, c->convertRectToView(c->bounds(), self->view().get()));
        }));
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_label_stationDetails"), ui::UIAlertActionStyle::Default, [weak, weakCell](const auto&) {
            auto self = weak.lock();
            if (!self) return;
            auto c = weakCell.lock();
            // Details are posted even when the cell is gone, with an empty station value.
            PlayRequest(c ? c->station() : ns::Value()).post(kStationTapNotification, self.get());
        }));
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_cancel"), ui::UIAlertActionStyle::Cancel));
    // The popover anchors are set only when the alert has a popover controller.
    if (auto* popover = alert.popoverPresentationController()) {
        popover->sourceView = cell.shared_from_this();
        // In the cell's own space: its bounds are the rectangle it covers.
        popover->sourceRect = cell.bounds();
        popover->permittedArrowDirections = ui::UIPopoverArrowDirectionAny;
    }
    presentViewController(alert, true);
}

}  // namespace vantuo
