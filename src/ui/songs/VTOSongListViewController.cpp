/*
 * A list controller of song rows that shows either a station's recent playlist or the liked songs,
 * chosen by filter_. fetchAll and fetchNumberOfItems turn song store signals into arrays of
 * VTOSongInfo items, and the data source's cell setup ties each row's buy taps to the music store
 * link for that row's song. A header tap on a section pushes the favorites screen or a full copy
 * of the list; a row tap posts a coalesced search notification, and the row menu copies the stream
 * title. For liked songs the sort order toggles alphabetical_ and refetches, and a full list
 * refetches whenever bookmarks change.
 */
#include "ui/songs/VTOSongListViewController.h"

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "model/VTOStation.h"
#include "service/VTOSongStore.h"
#include "share/Pasteboard.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/core/UIColor.h"
#include "ui/songs/VTOITunesLink.h"
#include "ui/songs/VTOSongTableViewCell.h"

namespace vantuo {

namespace {

// Selector name of the copy menu action, the only action this list allows.
constexpr const char* kCopyAction = "copy:";

// Maps each emitted song list to an array of VTOSongInfo values, copying each song into its own
// shared object; an absent list stays absent and an empty list gives an empty array.
VTOContentViewController::ItemsSignal itemsOf(rx::Signal<std::optional<VTOSongList>> songs) {
    return songs.map([](const std::optional<VTOSongList>& list) -> std::optional<ns::Array> {
        if (!list) return std::nullopt;
        ns::Array items;
        for (const auto& song : *list) items.push_back(ns::Value(std::make_shared<VTOSongInfo>(song)));
        return items;
    });
}

// A VTOStation's uid, else the dictionary's "uid" as text; a numeric uid becomes its decimal
// string (42 gives "42") and any other value gives nullopt, so the store gets no station id.
std::optional<std::string> stationIdOf(const ns::Value& station) {
    if (auto object = station.getObjectAs<VTOStation>()) return object->uid();
    const ns::Value uid = station.get("uid");
    if (const auto* text = uid.getString()) return *text;
    if (uid.isNumber()) return std::to_string(uid.asInt());
    return std::nullopt;
}

}  // namespace

const std::set<std::string>& VTOSongListViewController::playlistProperties() {
    // Built once on first use; every playlist fetch asks for song name, artist name and stream
    // title.
    static const std::set<std::string> properties{VTOSongInfoKeySongName, VTOSongInfoKeyArtistName,
                                                  VTOSongInfoKeyStreamTitle};
    return properties;
}

std::shared_ptr<VTOSongListViewController> VTOSongListViewController::initWithType(
    VTOContentType type, VTOSongListFilter filter, std::string title, std::string analyticsScreen,
    std::string analyticsHeaderClickScheme, ns::Value station) {
    // The controller is created first, then its title and analytics names are set on it.
    auto list = ui::UIViewController::make<VTOSongListViewController>(type, filter, std::move(station));
    list->setTitle(std::move(title));
    list->setAnalyticsScreenName(std::move(analyticsScreen));
    list->setAnalyticsHeaderClickSchemeName(std::move(analyticsHeaderClickScheme));
    return list;
}

VTOSongListViewController::VTOSongListViewController(VTOContentType type, VTOSongListFilter filter, ns::Value station)
    : VTOListViewController(type), filter_(filter), station_(std::move(station)) {
    // Only a full liked-songs list gets sort names, index 0 chronological and 1 A-Z, matching
    // didTapSortOrder.
    if (type != VTOContentTypeSection && filter == VTOSongListFilterBookmarks)
        setSortOrderNames({ns::localized("vto_label_chronological"), ns::localized("vto_label_aZ")});
    setDataSource(VTOArrayDataSource::dataSourceWithCellClass<VTOSongTableViewCell>(
        [](ui::UIView& cell, const ns::Value& item, long) {
            // Cells of another class and items that hold no song get no buy-tap subscription.
            auto* row = dynamic_cast<VTOSongTableViewCell*>(&cell);
            if (!row) return;
            const auto song = vto_songInfoFromItem(item);
            if (!song) return;
            // Until the row shows another song: its buy taps open this one.
            row->setReuseSubscription(row->shoppingSignal().subscribe(
                [song](const bool&) { VTOITunesLink::link()->openITunesForSongInfo(*song); }));
        }));
}

// Ends the bookmark-update subscription of a full liked-songs list.
VTOSongListViewController::~VTOSongListViewController() { subscriptions_.dispose(); }

std::shared_ptr<VTOSongListViewController> VTOSongListViewController::longSongListControllerFrom(
    const std::shared_ptr<VTOSongListViewController>& section) {
    // Copies filter, title, analytics names and station from the section, but with the full
    // content type.
    auto list = initWithType(VTOContentTypeFull, section->filter_, section->title(), section->analyticsScreenName(),
                             section->analyticsHeaderClickSchemeName(), section->station_);
    list->setPlaceholderText(section->placeholderText());
    // Only a full liked-songs list refetches on bookmark updates; the weak pointer keeps the
    // subscription from holding the list alive.
    if (list->filter_ == VTOSongListFilterBookmarks) {
        std::weak_ptr<VTOSongListViewController> weak = list;
        list->subscriptions_.add(VTOSongStore::sharedStore()->bookmarksUpdatedSignal().subscribe([weak](const bool&) {
            if (auto self = weak.lock()) self->fetch();
        }));
    }
    return list;
}

VTOContentViewController::ItemsSignal VTOSongListViewController::fetchAll() {
    auto store = VTOSongStore::sharedStore();
    // Liked songs come in the chosen order; a playlist is capped at kPlaylistTitles, 100 titles.
    if (filter_ == VTOSongListFilterBookmarks) return itemsOf(store->fetchBookmarkedSongsAlphabetical(alphabetical_));
    return itemsOf(store->fetchPlaylistWithProperties(playlistProperties(), stationIdOf(station_), kPlaylistTitles));
}

VTOContentViewController::ItemsSignal VTOSongListViewController::fetchNumberOfItems(unsigned long count) {
    auto store = VTOSongStore::sharedStore();
    if (filter_ == VTOSongListFilterBookmarks) {
        // The newest liked songs.
        if (dataSource()) dataSource()->setLimitItems(count);
        return itemsOf(store->fetchBookmarkedSongsAlphabetical(false));
    }
    // Here the store limits the playlist to count titles.
    return itemsOf(store->fetchPlaylistWithProperties(playlistProperties(), stationIdOf(station_), count));
}

void VTOSongListViewController::didTapSortOrder(long index) {
    // Index 1 means A-Z and any other index chronological; tapping the order already in use does
    // not refetch.
    const bool wanted = index == 1;
    if (wanted == alphabetical_) return;
    alphabetical_ = wanted;
    fetch();
}

void VTOSongListViewController::didTapHeader() {
    VTOListViewController::didTapHeader();
    // Full lists do only the base handling on a header tap.
    if (!isSection()) return;
    ui::UIViewControllerPtr next;
    if (filter_ == VTOSongListFilterBookmarks) {
        // My stuff on its songs.
        if (const auto& factory = VTOStationListViewController::favoritesScreenFactory()) next = factory(1);
    } else {
        // The cast holds because shared_from_this returns this controller.
        next = longSongListControllerFrom(std::static_pointer_cast<VTOSongListViewController>(shared_from_this()));
    }
    auto* parent = parentViewController();
    // The parent's navigation controller is used when it has one, else this controller's own; with
    // neither, or no screen to show, nothing is pushed.
    auto* nav = parent && parent->navigationController() ? parent->navigationController() : navigationController();
    if (next && nav) nav->pushViewController(next, true);
}

void VTOSongListViewController::startReorder() {
    if (filter_ != VTOSongListFilterBookmarks) return;
    // Editing mode is switched on and off with animation for liked songs only; playlists ignore
    // both calls.
    if (auto* table = tableView()) table->setEditing(true, true);
}

void VTOSongListViewController::endReorder() {
    if (filter_ != VTOSongListFilterBookmarks) return;
    if (auto* table = tableView()) table->setEditing(false, true);
}

void VTOSongListViewController::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    // A cell of another class or a row without a song starts no search.
    auto* row = dynamic_cast<VTOSongTableViewCell*>(table.cellForRowAtIndexPath(indexPath).get());
    if (!row || !row->songInfo()) return;
    // The song name, or the stream title without one; a song with neither starts no search.
    const auto text = row->songInfo()->songNameOrStreamTitle();
    if (!text) return;
    // Taps before it is posted give one search.
    ns::NotificationQueue::defaultQueue().enqueue(
        ns::Notification{kSongListSearchForSongNotification, this, {},
                         ns::Value::dict({{kSongListSearchForSongItemKey, *text}})},
        ns::NotificationQueue::PostingStyle::ASAP, ns::NotificationQueue::CoalesceOnName);
}

bool VTOSongListViewController::canPerformAction(ui::UITableView&, const std::string& action, ui::NSIndexPath) {
    return action == kCopyAction;
}

void VTOSongListViewController::performAction(ui::UITableView& table, const std::string& action,
                                              ui::NSIndexPath indexPath) {
    if (action != kCopyAction) return;
    auto* row = dynamic_cast<VTOSongTableViewCell*>(table.cellForRowAtIndexPath(indexPath).get());
    // Rows without a stream title copy nothing.
    if (!row || !row->songInfo() || !row->songInfo()->streamTitle()) return;
    // The title exactly as the station sent it, not the row's two lines.
    share::Pasteboard::general()->setString(*row->songInfo()->streamTitle());
}

void VTOSongListViewController::willDisplayCell(ui::UITableView& table, ui::UITableViewCell& cell,
                                                ui::NSIndexPath indexPath) {
    VTOListViewController::willDisplayCell(table, cell, indexPath);
    // The white background is set after the base class's handling, so it is the one the row keeps.
    cell.contentView().setBackgroundColor(ui::UIColor::whiteColor());
}

}  // namespace vantuo
