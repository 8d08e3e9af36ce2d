#pragma once

#include <memory>
#include <string>

#include "foundation/Observable.h"
#include "rx/Disposable.h"
#include "ui/browse/VTOBrowserViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/kit/VTOSegmentedControl.h"
#include "ui/mystuff/VTOFavoritesType.h"

namespace vantuo {

class VTOStationListViewController;
class VTOSongListViewController;

// My stuff: the listener's favourite stations, liked songs and favourite
// podcasts, one kind at a time under a three-segment switch. Each kind is a
// full list, fetched again whenever its store reports a favourites change
// (made here or anywhere else). The stations and podcasts carry an edit
// button that puts the list into reorder mode; while it is on, the pan that
// pulls up the full-screen player is off, so dragging rows does not open
// the player. Leaving the kind or the screen ends reorder mode.
class VTOFavoritesViewController : public VTOBrowserViewController {
public:
    // Where the lists and the edit button start below the top.
    static constexpr double kListsTop = 72;
    static constexpr double kEditButtonTrailingInset = 10;
    static constexpr const char* kScreenName = "MyFavorites";

    static std::shared_ptr<VTOFavoritesViewController> initFavorites(VTOFavoritesType type);

    explicit VTOFavoritesViewController(VTOFavoritesType type = VTOFavoritesTypeStations);
    ~VTOFavoritesViewController() override;

    // The kind shown; follows the segments. Observers get every change.
    VTOFavoritesType type() const { return type_.get(); }
    ns::Observable<VTOFavoritesType>& typeObservable() { return type_; }

    const std::shared_ptr<VTOStationListViewController>& favoritesList() const { return favoritesList_; }
    const std::shared_ptr<VTOSongListViewController>& songList() const { return songList_; }
    const std::shared_ptr<VTOStationListViewController>& podcastList() const { return podcastList_; }
    ui::UIView* favorites() const { return favorites_.lock().get(); }
    ui::UIView* songs() const { return songs_.lock().get(); }
    ui::UIView* podcasts() const { return podcasts_.lock().get(); }
    VTOSegmentedControl* segments() const { return segments_.lock().get(); }
    ui::UIButton* editButton() const { return editButton_.lock().get(); }
    // Whether the list of the current kind is in reorder mode.
    bool isReordering() const;

    // The value-changed target of the segments and the edit button's
    // touch-up-inside target.
    void segmentChanged(ui::UISegmentedControl& control);
    void actionForButton(ui::UIButton& button);
    void startReorder();
    void endReorder();
    void pushScreenEvent();

    ui::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    ui::UIView* containerOf(VTOFavoritesType type) const;
    // The reorderable list of a kind (stations or podcasts); the songs'
    // list for the songs.
    void setListReordering(VTOFavoritesType type, bool on);
    // Shows the kind's container (and the edit button where it has one).
    void showType(VTOFavoritesType type);
    // Whether the reorderable list of a kind shows rows (never the songs).
    bool hasRows(VTOFavoritesType type) const;
    // Edit shows for a kind with rows to reorder, and only then.
    void updateEditButton();
    void updateEditButton(VTOFavoritesType type);

    ns::Observable<VTOFavoritesType> type_;
    std::shared_ptr<VTOStationListViewController> favoritesList_;
    std::shared_ptr<VTOSongListViewController> songList_;
    std::shared_ptr<VTOStationListViewController> podcastList_;
    std::weak_ptr<ui::UIView> favorites_;
    std::weak_ptr<ui::UIView> songs_;
    std::weak_ptr<ui::UIView> podcasts_;
    std::weak_ptr<VTOSegmentedControl> segments_;
    std::weak_ptr<ui::UIButton> editButton_;
    rx::CompositeDisposable bookmarkObservations_;
};

}  // namespace vantuo
