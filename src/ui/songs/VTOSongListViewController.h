#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "ui/browse/VTOListViewController.h"

namespace vantuo {

// What a song list shows.
enum VTOSongListFilter : unsigned long {
    // The titles a station played last.
    VTOSongListFilterPlaylist = 0,
    // The listener's liked songs.
    VTOSongListFilterBookmarks = 1,
};

// Asks the tab shell to search for a song (user info {"SongItem": text}).
inline constexpr const char* kSongListSearchForSongNotification = "SearchForSong";
inline constexpr const char* kSongListSearchForSongItemKey = "SongItem";

// A station's playlist or the liked songs in song rows. A tapped song starts
// a song search in the search tab; a row's menu copies the song's stream
// title; a row's buy button opens the song in the music store; the liked
// songs sort chronologically or A-Z and can be reordered; the rows swipe for
// like and unlike.
class VTOSongListViewController : public VTOListViewController {
public:
    static constexpr unsigned long kPlaylistTitles = 100;

    static std::shared_ptr<VTOSongListViewController> initWithType(VTOContentType type, VTOSongListFilter filter,
                                                                   std::string title, std::string analyticsScreen,
                                                                   std::string analyticsHeaderClickScheme,
                                                                   ns::Value station);
    // The stand-alone list a section's header opens.
    static std::shared_ptr<VTOSongListViewController> longSongListControllerFrom(
        const std::shared_ptr<VTOSongListViewController>& section);

    VTOSongListViewController(VTOContentType type, VTOSongListFilter filter, ns::Value station);
    ~VTOSongListViewController() override;

    VTOSongListFilter filter() const { return filter_; }
    bool alphabetical() const { return alphabetical_; }
    const ns::Value& station() const { return station_; }
    // The song properties a playlist asks the store for.
    static const std::set<std::string>& playlistProperties();

    ItemsSignal fetchAll() override;
    ItemsSignal fetchNumberOfItems(unsigned long count) override;
    void didTapHeader() override;
    void didTapSortOrder(long index) override;

    // Reorder mode, for the liked songs only.
    void startReorder();
    void endReorder();

    void didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) override;
    bool shouldShowMenuForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return true; }
    bool canPerformAction(ui::UITableView&, const std::string& action, ui::NSIndexPath) override;
    void performAction(ui::UITableView& table, const std::string& action, ui::NSIndexPath indexPath) override;
    void willDisplayCell(ui::UITableView& table, ui::UITableViewCell& cell, ui::NSIndexPath indexPath) override;
    bool shouldIndentWhileEditingRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return false; }

private:
    VTOSongListFilter filter_;
    bool alphabetical_ = false;
    ns::Value station_;
    rx::CompositeDisposable subscriptions_;
};

}  // namespace vantuo
