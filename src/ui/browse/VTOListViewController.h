#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "model/VTOSongInfo.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "ui/browse/VTOContentViewController.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

class VTOStationCell;

// The table form of the content screens: the items in a table over the
// data source, the next page asked for while the listener scrolls, the
// swipe actions of station rows (favourite, more) and song rows (like),
// and the station's more menu (sleep timer, alarm, share, details).
//
// A subclass gives the data source (with the row cell class) before the
// view loads, overrides the fetch operations of its content type, and may
// override didTapCellWithData(). Overrides of makeViewConstraints,
// setupSignals, fetch and willDisplayCell call this class's first.
class VTOListViewController : public VTOContentViewController, public ui::UITableViewDelegate {
public:
    // What the more menu's share entry calls: the station, the list and
    // the row's frame. The application installs it at launch; without one
    // the entry does nothing.
    using ShareHandler = std::function<void(const ns::Value& station, ui::UIViewController& over, ui::CGRect sourceRect)>;
    static void setShareHandler(ShareHandler handler);

    explicit VTOListViewController(VTOContentType type = VTOContentTypeFull, unsigned long listPageSize = 0);
    ~VTOListViewController() override;

    ui::UITableView* tableView() const { return tableView_.lock().get(); }
    unsigned long listPageSize() const { return listPageSize_; }

    // The 1-based page that holds the row after `row`; 1 without a page size.
    unsigned long rowToPage(unsigned long row) const;

    // Presents the more menu of the row's station.
    void showMoreMenuForStation(VTOStationCell& cell);

    // The favourite and like operations: each pushes its click at once and
    // returns the store's signal with the overlay notices on its end (and,
    // for stations, the favourites fetched again before it completes). The
    // caller subscribes.
    rx::Signal<bool> addStationBookmark(const ns::Value& station);
    rx::Signal<bool> removeStationBookmark(const ns::Value& station);
    rx::Signal<bool> addSongBookmark(const VTOSongInfo& song);
    rx::Signal<bool> removeSongBookmark(const VTOSongInfo& song);

    // Starts over: a paged list goes back to page 1 and to its top.
    void fetch() override;

    // UITableViewDelegate
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    ui::UIViewPtr viewForHeaderInSection(ui::UITableView&, int section) override;
    ui::CGFloat heightForHeaderInSection(ui::UITableView&, int section) override;
    void willDisplayCell(ui::UITableView&, ui::UITableViewCell& cell, ui::NSIndexPath indexPath) override;
    std::vector<ui::UITableViewRowActionPtr> editActionsForRowAtIndexPath(ui::UITableView&,
                                                                          ui::NSIndexPath indexPath) override;
    ui::UITableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override;

protected:
    void loadView() override;
    void makeViewConstraints() override;
    void setupSignals() override;

    // Reloads the table for the data source's items (and hides it while
    // there are none); items that only add rows after those shown (the
    // next page) are inserted instead.
    void reloadForItems(const std::optional<ns::Array>& items);

private:
    std::vector<ui::UITableViewRowActionPtr> stationActions(VTOStationCell& cell);
    std::vector<ui::UITableViewRowActionPtr> songActions(const VTOSongInfo& song);
    // Ends the table's editing, which closes an open row.
    void closeSwipedRow();
    // How many rows `items` adds after the rows the table shows, when they
    // are the shown items and more (0 otherwise: the table reloads).
    int rowsAppendedAfterShown(ui::UITableView& table, const std::optional<ns::Array>& items) const;

    std::weak_ptr<ui::UITableView> tableView_;
    // The items the table's rows were last made from.
    std::optional<ns::Array> shownItems_;
    unsigned long listPageSize_ = 0;
    rx::CompositeDisposable listBindings_;
    rx::CompositeDisposable rowActions_;
};

// The name of a row action's image on this device: "<name>_ipad" on any
// idiom but the phone.
std::string vto_listActionImageName(const std::string& name);

}  // namespace vantuo
