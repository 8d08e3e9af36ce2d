/*
 * Builds the My stuff page: three full lists (stations, songs, podcasts), each in its own
 * container, all stacked in the same place under a segmented control and an Edit button. Only one
 * container is unhidden and brought to front at a time. segmentChanged hides them all, shows the
 * chosen one, updates the observable type and reports analytics. Weakly captured store and
 * data-array subscriptions, disposed with the page, refetch lists and keep Edit visible only while
 * the shown reorderable list has rows. Edit toggles reorder mode on the current kind's list and
 * turns off the player's pan gesture meanwhile.
 */
#include "ui/mystuff/VTOFavoritesViewController.h"

#include "foundation/Bundle.h"
#include "service/VTOSongStore.h"
#include "service/VTOStationFilter.h"
#include "service/VTOStationStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/player/VTOFSPTransitionAnimation.h"
#include "ui/songs/VTOSongListViewController.h"

namespace vantuo {

namespace {

// The analytics sub-content name for a kind; any value outside the three cases falls through to
// "Stations".
const char* subContentOf(VTOFavoritesType type) {
    switch (type) {
    case VTOFavoritesTypeSongs: return "Songs";
    case VTOFavoritesTypePodcasts: return "Podcasts";
    case VTOFavoritesTypeStations: break;
    }
    return "Stations";
}

// When there is no transition instance, nothing is changed.
void enablePlayerPan(bool enabled) {
    if (auto transition = VTOFSPTransitionAnimation::instance()) transition->enableGestureHandler(enabled);
}

// A full, unsectioned station list for the filter, with a localized title and empty-state text and
// an empty screen name.
std::shared_ptr<VTOStationListViewController> stationList(VTOStationFilterType filterType, const char* titleKey,
                                                          const char* scheme, const char* emptyKey) {
    auto list = VTOStationListViewController::initWithType(VTOContentTypeFull, VTOStationFilter::filterWithType(filterType),
                                                           ns::localized(titleKey), "", scheme);
    list->setPlaceholderText(ns::localized(emptyKey));
    return list;
}

}  // namespace

// Only builds the controller with its initial kind; the views come later from loadView.
std::shared_ptr<VTOFavoritesViewController> VTOFavoritesViewController::initFavorites(VTOFavoritesType type) {
    return ui::UIViewController::make<VTOFavoritesViewController>(type);
}

VTOFavoritesViewController::VTOFavoritesViewController(VTOFavoritesType type) : type_(type) {
    tabBarItem().setTitle(ns::localized("vto_menu_myStuff"));
    tabBarItem().setImage(ui::UIImage::imageNamed("nav_my_stuff"));
    tabBarItem().setSelectedImage(ui::UIImage::imageNamed("nav_my_stuff_pressed"));
}

// Ends the store and list subscriptions so their callbacks stop together with the page.
VTOFavoritesViewController::~VTOFavoritesViewController() { bookmarkObservations_.dispose(); }

// Phones allow portrait only; other devices allow any orientation.
ui::UIInterfaceOrientationMask VTOFavoritesViewController::supportedInterfaceOrientations() const {
    return ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone ? ui::UIInterfaceOrientationMaskPortrait
                                                                           : ui::UIInterfaceOrientationMaskAll;
}

void VTOFavoritesViewController::loadView() {
    auto root = ui::UIView::make<ui::UIViewControllerView>(this);
    root->setBackgroundColor(vto_viewBackgroundColor());

    // Each container fills the root below kListsTop at high priority, so all three overlap
    // exactly; visibility and z-order decide which one shows.
    auto container = [&] {
        auto view = ui::UIView::make<ui::UIView>();
        view->setOpaque(true);
        view->setBackgroundColor(vto_viewBackgroundColor());
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(view);
        ui::makeConstraints(*view, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(*root).offset(kListsTop).priorityHigh();
            make.leading().trailing().bottom().equalTo(*root).priorityHigh();
        });
        return view;
    };
    auto favorites = container();
    auto podcasts = container();
    auto songs = container();
    // Containers are held weakly; the root view owns them.
    favorites_ = favorites;
    podcasts_ = podcasts;
    songs_ = songs;

    // Whole lists without sort segments; having no screen names, they
    // report no screen views of their own (the page reports its own).
    favoritesList_ = stationList(VTOStationFilterTypeMyStations, "vto_label_myStations", "my stations",
                                 "vto_label_myStationsEmpty");
    songList_ = VTOSongListViewController::initWithType(VTOContentTypeFull, VTOSongListFilterBookmarks,
                                                        ns::localized("vto_label_mySongs"), "", "my songs", ns::Value());
    songList_->setPlaceholderText(ns::localized("vto_label_mySongsEmpty"));
    podcastList_ = stationList(VTOStationFilterTypeMyPodcasts, "vto_label_myPodcasts", "my podcasts",
                               "vto_label_myPodcastsEmpty");
    // Pairs each list with its container. This order differs from the segment order, which
    // containerOf resolves instead.
    const std::vector<std::pair<std::shared_ptr<VTOListViewController>, ui::UIView*>> children{
        {favoritesList_, favorites.get()}, {songList_, songs.get()}, {podcastList_, podcasts.get()}};
    for (const auto& child : children) {
        const auto& list = child.first;
        ui::UIView& into = *child.second;
        // An empty sort-order list leaves these lists without sort segments.
        list->setSortOrderNames({});
        // A list that could not be had is not an empty one.
        list->setFailureText(ns::localized("vto_msg_error_listNotLoaded"));
        addViewForController(list, into);
        // The child's view is pinned to fill the container it was just added to.
        ui::makeConstraints(*list->view(), [&](ui::ConstraintMaker& make) { make.edges().equalTo(into); });
    }

    // Changes made anywhere (player, station page, swipes, reorders) show
    // here, for as long as the page lives.
    std::weak_ptr<VTOFavoritesViewController> weak =
        std::static_pointer_cast<VTOFavoritesViewController>(shared_from_this());
    // Station-store bookmark changes refetch both the stations and the podcasts, since both lists
    // are station filters. The weak capture keeps these page-owned subscriptions from keeping the
    // page alive.
    bookmarkObservations_.add(VTOStationStore::sharedStore()->bookmarksUpdatedSignal().subscribe(
        [weak](const std::optional<bool>&) {
            auto self = weak.lock();
            if (!self) return;
            self->favoritesList_->fetch();
            self->podcastList_->fetch();
        }));
    // Song-store changes refetch only the songs.
    bookmarkObservations_.add(VTOSongStore::sharedStore()->bookmarksUpdatedSignal().subscribe([weak](const bool&) {
        if (auto self = weak.lock()) self->songList_->fetch();
    }));
    // Edit comes and goes with the rows of the list shown.
    for (const auto& list : {favoritesList_, podcastList_})
        bookmarkObservations_.add(list->dataSource()->dataArraySignal().subscribe([weak](const std::optional<ns::Array>&) {
            // Whenever a stations or podcasts list receives a new data array, Edit is re-evaluated
            // for the current kind, even when that list is not the one on screen.
            if (auto self = weak.lock()) self->updateEditButton();
        }));

    // Edit and Done are the same button; its selected state is the reorder flag that isReordering
    // reads.
    auto edit = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    edit->setTitle(ns::localized("vto_label_edit"), ui::UIControlStateNormal);
    edit->setTitle(ns::localized("vto_label_done"), ui::UIControlStateSelected);
    edit->titleLabel().setFont(vto_bodyTextFont());
    edit->setTitleColor(vto_editButtonTextColor(), ui::UIControlStateNormal);
    edit->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(edit);
    editButton_ = edit;

    // Segment indices 0, 1 and 2 equal the VTOFavoritesType values, so segmentChanged casts the
    // selected index straight to a kind.
    auto segments = VTOSegmentedControl::create();
    auto* control = segments->control();
    control->insertSegmentWithTitle(ns::localized("vto_label_stations"), 0);
    control->insertSegmentWithTitle(ns::localized("vto_label_songs"), 1);
    control->insertSegmentWithTitle(ns::localized("vto_label_podcasts"), 2);
    control->addTarget(
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            auto self = weak.lock();
            auto* switched = dynamic_cast<ui::UISegmentedControl*>(&sender);
            if (self && switched) self->segmentChanged(*switched);
        },
        ui::UIControlEventValueChanged);
    segments_ = segments;

    // Everything starts hidden; showType then reveals only the initial kind's container and
    // decides Edit from that list's current rows.
    edit->setHidden(true);
    for (const auto& view : {favorites, songs, podcasts}) view->setHidden(true);
    showType(type());
    // Selects the initial kind's segment so the control matches the container just shown.
    control->setSelectedSegmentIndex(static_cast<long>(type()));

    root->addSubview(segments);
    ui::makeConstraints(*segments, [&](ui::ConstraintMaker& make) { make.top().leading().trailing().equalTo(*root); });
    ui::makeConstraints(*edit, [&](ui::ConstraintMaker& make) {
        // Edit's bottom sits kListsTop below the root's top, just above where the lists begin, and
        // its right edge sits kEditButtonTrailingInset in from the root.
        make.bottom().equalTo(root->topAnchor()).offset(kListsTop);
        make.trailing().equalTo(*root).offset(-kEditButtonTrailingInset);
    });
    edit->addTarget(
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            auto self = weak.lock();
            auto* button = dynamic_cast<ui::UIButton*>(&sender);
            if (self && button) self->actionForButton(*button);
        },
        ui::UIControlEventTouchUpInside);
    setView(root);
}

// Unknown kinds map to the stations container. The result is null when the weakly held container
// no longer exists.
ui::UIView* VTOFavoritesViewController::containerOf(VTOFavoritesType type) const {
    switch (type) {
    case VTOFavoritesTypeSongs: return songs();
    case VTOFavoritesTypePodcasts: return podcasts();
    case VTOFavoritesTypeStations: break;
    }
    return favorites();
}

void VTOFavoritesViewController::showType(VTOFavoritesType type) {
    auto* view = containerOf(type);
    // Before loadView has run, or once the container is gone, nothing is shown.
    if (!view) return;
    view->setHidden(false);
    // The container must be raised above its siblings because all three share the same frame.
    if (auto* parent = view->superview()) parent->bringSubviewToFront(view);
    updateEditButton(type);
}

// The podcasts kind reads podcastList_; every other kind reads favoritesList_. Songs always
// answers false, and an unset or empty data array also counts as no rows, so Edit hides.
bool VTOFavoritesViewController::hasRows(VTOFavoritesType type) const {
    const auto& list = type == VTOFavoritesTypePodcasts ? podcastList_ : favoritesList_;
    if (type == VTOFavoritesTypeSongs || !list || !list->dataSource()) return false;
    const auto& rows = list->dataSource()->dataArray();
    return rows && !rows->empty();
}

void VTOFavoritesViewController::updateEditButton() { updateEditButton(type()); }

void VTOFavoritesViewController::updateEditButton(VTOFavoritesType type) {
    auto* edit = editButton();
    if (!edit) return;
    // Nothing to reorder: no Edit (the songs have none at all). A list
    // emptied while reordering leaves reorder mode with its last row.
    const bool rows = hasRows(type);
    // If the list lost its last row while Done was showing, the button is deselected and reorder
    // ends, which turns the player pan back on.
    if (!rows && edit->isSelected()) {
        edit->setSelected(false);
        endReorder();
    }
    edit->setHidden(!rows);
}

void VTOFavoritesViewController::segmentChanged(ui::UISegmentedControl& control) {
    auto* edit = editButton();
    // Reorder ends while type() is still the kind being left, because endReorder acts on type();
    // swapping these steps would end reorder on the wrong list.
    if (edit && edit->isSelected()) {
        edit->setSelected(false);
        endReorder();
    }
    if (edit) edit->setHidden(true);
    for (auto* view : {favorites(), songs(), podcasts()})
        if (view) view->setHidden(true);

    static const char* const kSchemes[] = {"Favorite Stations", "Favorite Songs", "Favorite Podcasts"};
    const long index = control.selectedSegmentIndex();
    // An index outside 0-2, such as -1 for no selection, leaves everything hidden and type_
    // unchanged.
    if (index < 0 || index > 2) return;
    const auto type = static_cast<VTOFavoritesType>(index);
    // showType gets the kind directly, so Edit is decided for the new kind even before type_
    // changes.
    showType(type);
    type_.set(type);
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton, kSchemes[index]);
    // pushScreenEvent reads the updated type(), so after choosing index 2 it reports "Podcasts".
    pushScreenEvent();
}

void VTOFavoritesViewController::actionForButton(ui::UIButton& button) {
    const bool wasSelected = button.isSelected();
    // The selection flips first. If the button was selected, Done was tapped and reorder ends;
    // otherwise reorder starts.
    button.setSelected(!wasSelected);
    if (wasSelected)
        endReorder();
    else
        startReorder();
}

bool VTOFavoritesViewController::isReordering() const {
    auto* edit = editButton();
    return edit && edit->isSelected();
}

// Toggles reorder on the given kind's own list. Callers use favoritesList_ as the sign that
// loadView has created the lists.
void VTOFavoritesViewController::setListReordering(VTOFavoritesType type, bool on) {
    switch (type) {
    case VTOFavoritesTypeStations: on ? favoritesList_->startReorder() : favoritesList_->endReorder(); break;
    case VTOFavoritesTypeSongs: on ? songList_->startReorder() : songList_->endReorder(); break;
    case VTOFavoritesTypePodcasts: on ? podcastList_->startReorder() : podcastList_->endReorder(); break;
    }
}

void VTOFavoritesViewController::startReorder() {
    // Dragging rows must not pull up the full-screen player.
    enablePlayerPan(false);
    // favoritesList_ is set only in loadView, so before that only the pan changes.
    if (favoritesList_) setListReordering(type(), true);
}

void VTOFavoritesViewController::endReorder() {
    // The pan is turned back on even if reorder never started.
    enablePlayerPan(true);
    if (favoritesList_) setListReordering(type(), false);
}

void VTOFavoritesViewController::pushScreenEvent() {
    // The sub-content follows the current kind; for example, VTOFavoritesTypeSongs reports
    // "Songs".
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(kScreenName, std::string(subContentOf(type())));
}

void VTOFavoritesViewController::viewDidAppear(bool animated) {
    VTOBrowserViewController::viewDidAppear(animated);
    // The screen event is reported on every appearance, in addition to every segment change.
    pushScreenEvent();
}

void VTOFavoritesViewController::viewWillDisappear(bool animated) {
    VTOBrowserViewController::viewWillDisappear(animated);
    // Left in reorder mode, the player's pan would stay off on every other
    // screen.
    if (auto* edit = editButton(); edit && edit->isSelected()) {
        // The button is deselected before reorder ends, so isReordering already reads false.
        edit->setSelected(false);
        endReorder();
    }
}

}  // namespace vantuo
