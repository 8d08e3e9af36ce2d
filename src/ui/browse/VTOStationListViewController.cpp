/*
 * Drives the generic station list. The filter type decides the data source and the sort segments.
 * Stations come from the shared station store by page, by count or as a whole list, and each reply
 * becomes rows after the left-out station is removed and, for recents, the unwanted station type.
 * Each reply also starts a now-playing request, whose answer is written onto the rows, saved to
 * the entity store and passed to the visible banners. A stored-titles notification pulls titles
 * from the store back into visible rows. Tapping a section's header opens a full-screen copy
 * through longStationListControllerFrom, and changes to the filter or the recents option refetch.
 */
#include "ui/browse/VTOStationListViewController.h"

#include <algorithm>
#include <map>

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/TerminalText.h"
#include "mapping/JSONAdapter.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"
#include "model/StoredStation.h"
#include "sdk/EventAnalytics.h"
#include "service/VTOUserStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/ads/VTOAdsArrayDataSource.h"
#include "ui/browse/VTOStationCell.h"
#include "ui/browse/VTOStationListStationBannerView.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/core/VisualFormat.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/player/VTOStickyPlayerViewController.h"

namespace vantuo {

namespace {

// Log category of the messages about list fetches.
constexpr std::string_view kStationListLog = "lists";

// A function-local static, shared by every list and empty until setFavoritesScreenFactory is
// called.
VTOStationListViewController::FavoritesScreenFactory& favoritesScreenFactorySlot() {
    static VTOStationListViewController::FavoritesScreenFactory factory;
    return factory;
}

// Compares raw numeric filter types; type 15, for example, matches {15, 16}.
bool filterTypeIsOneOf(VTOStationFilterType type, std::initializer_list<unsigned long> types) {
    return std::find(types.begin(), types.end(), static_cast<unsigned long>(type)) != types.end();
}

// Localization keys of the sort segments in segment order; filter types without an entry get no
// segments.
std::vector<std::string> sortOrderKeysForFilterType(VTOStationFilterType type) {
    if (filterTypeIsOneOf(type, {15, 16})) return {"vto_label_chronological", "vto_label_aZ"};
    if (type == VTOStationFilterTypeRecents) return {"vto_label_all", "vto_label_stations", "vto_label_podcasts"};
    if (filterTypeIsOneOf(type, {0, 1, 2, 3, 4, 12})) return {"vto_label_mostHeard", "vto_label_aZ"};
    return {};
}

// The click schemes and screen names of the sort segments, by index.
struct SortAnalytics {
    std::vector<std::string> schemes;
    std::vector<std::string> screens;
};

// Both vectors are indexed by segment; pushSortOrderToAnalyticsWithIndex checks the index against
// `schemes` only, so `screens` must be at least as long.
std::optional<SortAnalytics> sortAnalyticsForFilterType(VTOStationFilterType type) {
    switch (type) {
        case VTOStationFilterTypeCountry:
            return SortAnalytics{{"station", "a-z"},
                                 {"Discover Content of a single Country list Most heard",
                                  "Discover Content of a single Country list A-Z"}};
        case VTOStationFilterTypeCity:
            return SortAnalytics{{"station", "a-z"},
                                 {"Discover Content of City list Most heard", "Discover Content of City list A-Z"}};
        case VTOStationFilterTypeGenre:
            return SortAnalytics{{"station", "a-z"},
                                 {"Discover Content of a single Genre list Most heard",
                                  "Discover Content of a single Genre list A-Z"}};
        case VTOStationFilterTypeTopic:
            return SortAnalytics{{"station", "a-z"},
                                 {"Discover Content of Single Topic List Most heard",
                                  "Disover Content of Single Topic List A-Z"}};
        case VTOStationFilterTypeLanguage:
            return SortAnalytics{{"station", "a-z"},
                                 {"Discover Content of Single Language list Most heard",
                                  "Discover Content of Single Language A-Z"}};
        case VTOStationFilterTypeLocal:
            return SortAnalytics{{"station", "a-z"},
                                 {"Discover Station near you list Most heard", "Discover Stations near you list A-Z"}};
        case VTOStationFilterTypePodcasts:
            return SortAnalytics{{"station", "a-z"}, {"Discover Podcasts List Most heard", "Discover Podcasts List A-Z"}};
        case VTOStationFilterTypeRecents:
            return SortAnalytics{{"all", "stations", "podcasts"},
                                 {"virevar Recently listened All", "virevar Recently listened Stations",
                                  "virevar Recently listened Podcasts"}};
        case VTOStationFilterTypeMyStations:
            return SortAnalytics{{"chronological", "a-z"}, {" virevar My Stations Chrono", "virevar My Stations A-Z"}};
        case VTOStationFilterTypeMyPodcasts:
            return SortAnalytics{{"chronological", "a-z"}, {"virevar My Podcasts A-Z", "virevar My Podcasts A-Z"}};
        default: return std::nullopt;
    }
}

// Each station is copied into its own shared object, so a later setNowPlaying on a row changes
// that row, not the caller's list.
ns::Array itemsOfStations(const VTOStationList& stations) {
    ns::Array items;
    items.reserve(stations.size());
    for (const VTOStation& station : stations) items.emplace_back(std::make_shared<VTOStation>(station));
    return items;
}

}  // namespace

void VTOStationListViewController::setFavoritesScreenFactory(FavoritesScreenFactory factory) {
    favoritesScreenFactorySlot() = std::move(factory);
}

const VTOStationListViewController::FavoritesScreenFactory& VTOStationListViewController::favoritesScreenFactory() {
    return favoritesScreenFactorySlot();
}

// Filter types in this set ask the store for the whole list, all others for one page's worth; this
// is the size requested, not the number of rows shown.
unsigned long VTOStationListViewController::storeCountForFilterType(VTOStationFilterType type) {
    return filterTypeIsOneOf(type, {8, 9, 11, 14, 15, 16, 17}) ? VTOStationStore::kWholeListSize
                                                                : VTOStationStore::kPageSize;
}

std::shared_ptr<VTOStationListViewController> VTOStationListViewController::initWithType(
    VTOContentType type, const std::shared_ptr<VTOStationFilter>& filter, const std::string& title,
    const std::string& analyticsScreen, const std::string& analyticsHeaderClickScheme) {
    return ui::UIViewController::make<VTOStationListViewController>(type, filter, title, analyticsScreen,
                                                                    analyticsHeaderClickScheme);
}

// The filter is copied, so sort changes made through this list never reach the caller's filter
// object; a null filter stays null.
VTOStationListViewController::VTOStationListViewController(VTOContentType type,
                                                           const std::shared_ptr<VTOStationFilter>& filter,
                                                           const std::string& title, const std::string& analyticsScreen,
                                                           const std::string& analyticsHeaderClickScheme)
    : VTOListViewController(type, kPageSize),
      filter_(filter ? std::make_shared<VTOStationFilter>(*filter) : nullptr) {
    setTitle(title);
    setAnalyticsScreenName(analyticsScreen);
    setAnalyticsHeaderClickSchemeName(analyticsHeaderClickScheme);
    // Without a filter the type falls back to Country; every method here that reads the type uses
    // the same fallback.
    const auto filterType = filter ? filter->type() : VTOStationFilterTypeCountry;
    // Sections and lists without a filter get no sort segments.
    if (type != VTOContentTypeSection && filter) {
        std::vector<std::string> names;
        for (const auto& key : sortOrderKeysForFilterType(filterType)) names.push_back(ns::localized(key));
        setSortOrderNames(std::move(names));
    }
    // The top-stations list numbers its rows in the order they arrived.
    VTOArrayDataSource::ConfigureBlock configure;
    if (filter && filterType == VTOStationFilterTypeTopStations) {
        // Captures the shared fetchedStations_ container, not `this`, so the block sees later
        // appends without holding the controller. The rank is the 1-based position of the first
        // equal station (the third fetched shows 3); a station that was not fetched gets -1, which
        // hides its badge.
        configure = [fetched = fetchedStations_](ui::UIView& cell, const ns::Value& item, long) {
            auto* row = dynamic_cast<VTOStationCell*>(&cell);
            auto station = item.getObjectAs<VTOStation>();
            if (!row || !station) return;
            const auto at = std::find(fetched->begin(), fetched->end(), *station);
            row->setRank(at == fetched->end() ? -1 : static_cast<long>(at - fetched->begin()) + 1);
        };
    }
    // Sections, lists without a filter and these filter types use the plain data source; every
    // other list gets the ad-inserting one.
    const bool plain = type == VTOContentTypeSection || !filter || filterTypeIsOneOf(filterType, {5, 14, 15, 16, 17});
    auto source = plain ? VTOArrayDataSource::dataSourceWithCellClass<VTOStationCell>(std::move(configure))
                        : VTOAdsArrayDataSource::dataSourceWithCellClass<VTOStationCell>(std::move(configure));
    source->setStationListName(title);
    setDataSource(std::move(source));
}

VTOStationListViewController::~VTOStationListViewController() {
    // Disposed explicitly so that no store or now-playing callback arrives during teardown.
    storeObservations_.dispose();
    nowPlayingRequests_.dispose();
}

std::shared_ptr<VTOStationListViewController> VTOStationListViewController::makeListOfOwnClass(
    VTOContentType type, const std::shared_ptr<VTOStationFilter>& filter, const std::string& title,
    const std::string& analyticsScreen, const std::string& analyticsHeaderClickScheme) const {
    return initWithType(type, filter, title, analyticsScreen, analyticsHeaderClickScheme);
}

std::shared_ptr<VTOStationListViewController> VTOStationListViewController::longStationListControllerFrom(
    const std::shared_ptr<VTOStationListViewController>& section) {
    if (!section) return nullptr;
    const auto filterType = section->filter() ? section->filter()->type() : VTOStationFilterTypeCountry;
    // Lists start paged. The whole-list filter types, the same set as in storeCountForFilterType,
    // load fully, and the local filter uses VTOContentTypeFirstTwenty.
    VTOContentType type = VTOContentTypePaged;
    if (filterTypeIsOneOf(filterType, {8, 9, 11, 14, 15, 16, 17}))
        type = VTOContentTypeFull;
    else if (filterType == VTOStationFilterTypeLocal)
        type = VTOContentTypeFirstTwenty;
    // Goes through the section's virtual factory, so a local section opens a local list. The
    // constructor copies the filter, so section and list stop sharing sort state.
    auto list = section->makeListOfOwnClass(type, section->filter(), section->title(), section->analyticsScreenName(),
                                            section->analyticsHeaderClickSchemeName());
    // Texts and the left-out uid carry over, so the full list hides the same station the section
    // hides.
    list->setPlaceholderText(section->placeholderText());
    list->setFailureText(section->failureText());
    list->setLeftOutStationUid(section->leftOutStationUid());
    // The station page names the lists about a station itself.
    if (filterTypeIsOneOf(filterType, {6, 8, 9}) && list->dataSource() && section->dataSource())
        list->dataSource()->setStationListName(section->dataSource()->stationListName());
    std::weak_ptr<VTOStationListViewController> weak = list;
    // A generic lambda, so one refetch fits the value types of both store signals; it holds the
    // list weakly.
    auto refetch = [weak](const auto&) {
        if (auto l = weak.lock()) l->fetch();
    };
    // Only bookmark and recents lists follow store changes; the subscriptions live in
    // storeObservations_ and end with the list.
    if (filterType == VTOStationFilterTypeMyStations)
        list->storeObservations_.add(VTOStationStore::sharedStore()->bookmarksUpdatedSignal().subscribe(refetch));
    else if (filterType == VTOStationFilterTypeRecents)
        list->storeObservations_.add(VTOUserStore::sharedStore()->userChangedStationSignal().subscribe(refetch));
    list->setNeedsInnerStickyPlayer(section->needsInnerStickyPlayer());
    // Together with needsInnerStickyPlayer, this lets viewDidLoad add the inner sticky player.
    list->setIsFullScreenList(true);
    return list;
}

// ----------------------------------------------------------------- signals

void VTOStationListViewController::setupSignals() {
    VTOListViewController::setupSignals();
    auto weak = weakSelf<VTOStationListViewController>();
    // Later changes only: a new filter or recents option fetches again.
    filterObservation_ = filter_.observe(
        [weak](const std::shared_ptr<VTOStationFilter>&) {
            if (auto self = weak.lock()) self->fetch();
        },
        false);
    optionObservation_ = recentOption_.observe(
        [weak](const VTORecentStationsFilteringOption&) {
            if (auto self = weak.lock()) self->fetch();
        },
        false);
}

void VTOStationListViewController::viewDidLoad() {
    VTOListViewController::viewDidLoad();
    auto weak = weakSelf<VTOStationListViewController>();
    // Every saved-now-playing notification, whatever its sender, makes the visible rows reread
    // their titles, on the main queue.
    storedTitlesObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        kNowPlayingSavedNotification, nullptr, ns::DispatchQueue::main(), [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->followStoredTitles();
        });
    // The ad banner slot of such lists is never filled.
    if (needsInnerStickyPlayer_ && isFullScreenList_) addInnerStickyPlayer();
}

void VTOStationListViewController::viewWillAppear(bool animated) {
    VTOListViewController::viewWillAppear(animated);
    sdk::EventAnalytics::shared()->logContentView({title(), "station list", analyticsScreenName(), {}});
}

void VTOStationListViewController::willDisplayCell(ui::UITableView& table, ui::UITableViewCell& cell,
                                                   ui::NSIndexPath indexPath) {
    VTOListViewController::willDisplayCell(table, cell, indexPath);
    // Runs after the base call, so white wins over any background the base set.
    cell.contentView().setBackgroundColor(ui::UIColor::whiteColor());
}

// ------------------------------------------------------------------ fetches

VTOContentViewController::ItemsSignal VTOStationListViewController::fetchPage(unsigned long page) {
    // The row cap is reset to 0 before a page fetch; count fetches set it to their count.
    if (dataSource()) dataSource()->setLimitItems(0);
    // A page adds to the fetched-station record instead of replacing it, so top-station ranks
    // continue across pages.
    return fetchWithSignal(VTOStationStore::sharedStore()->fetchStationsWithFilter(filter(), page), false, page);
}

VTOContentViewController::ItemsSignal VTOStationListViewController::fetchNumberOfItems(unsigned long count) {
    if (dataSource()) dataSource()->setLimitItems(count);
    const auto type = filter() ? filter()->type() : VTOStationFilterTypeCountry;
    // A count fetch replaces the record, so ranking starts over.
    return fetchWithSignal(
        VTOStationStore::sharedStore()->fetchStationsWithFilterCount(filter(), storeCountForFilterType(type)), true);
}

VTOContentViewController::ItemsSignal VTOStationListViewController::fetchAll() {
    if (dataSource()) dataSource()->setLimitItems(0);
    return fetchWithSignal(VTOStationStore::sharedStore()->fetchStationsWithFilter(filter()), true);
}

VTOContentViewController::ItemsSignal VTOStationListViewController::fetchWithSignal(
    rx::Signal<std::optional<VTOStationList>> stations, bool replacesFetchedStations, unsigned long page) {
    auto weak = weakSelf<VTOStationListViewController>();
    // Each store reply becomes rows; a failed reply or a controller that is gone yields no rows
    // rather than an error.
    return stations.map([weak, replacesFetchedStations, page](const std::optional<VTOStationList>& list) {
        auto self = weak.lock();
        if (!list || !self) return std::optional<ns::Array>();
        // Only full lists log. Page 2 with 40 stations logs "… page 2 with 40 stations"; page 1
        // and unpaged fetches leave the page out.
        if (!self->isSection())
            ns::Log::info(kStationListLog, "list \"" + ns::quotedInLog(self->title()) + "\"" +
                                               (page > 1 ? " page " + std::to_string(page) : std::string()) + " with " +
                                               std::to_string(list->size()) + " stations");
        const auto type = self->filter() ? self->filter()->type() : VTOStationFilterTypeCountry;
        if (type == VTOStationFilterTypeTopStations) {
            // Ranks use the reply before the left-out and recents filters run, so positions follow
            // the store's order.
            if (replacesFetchedStations) self->fetchedStations_->clear();
            self->fetchedStations_->insert(self->fetchedStations_->end(), list->begin(), list->end());
        }
        VTOStationList shown = *list;
        // The left-out station is dropped after ranking: if the second of three is left out, the
        // rows keep ranks 1 and 3.
        if (const auto& leftOut = self->leftOutStationUid())
            std::erase_if(shown, [&](const VTOStation& s) { return s.uid() == leftOut; });
        const auto option = self->recentStationsFilteringOption();
        // The recents option "all" keeps every type; the other two keep only radio stations or
        // only podcasts.
        if (type == VTOStationFilterTypeRecents && option != VTORecentStationsFilteringOptionAll) {
            const VTOStationType keep =
                option == VTORecentStationsFilteringOptionStations ? VTOStationTypeRadioStation : VTOStationTypePodcast;
            std::erase_if(shown, [keep](const VTOStation& s) { return s.type() != keep; });
        }
        // The rows are new objects, so the now-playing answer below writes onto exactly these
        // rows.
        ns::Array items = itemsOfStations(shown);
        // The titles now playing follow, onto these rows' stations; a failed
        // request leaves the rows without them.
        self->nowPlayingRequests_.add(VTOSongStore::sharedStore()->fetchNowPlayingForStations(*list).subscribe(
            [weak, items](const VTONowPlayingMap& songs) {
                if (auto s = weak.lock()) s->applyNowPlaying(items, songs);
            }));
        return std::optional<ns::Array>(std::move(items));
    });
}

// The answer goes to the stations it was asked for, which may not be shown
// yet: on a busy machine it can come before the list's rows do, and the
// rows then show the titles from the start.
void VTOStationListViewController::applyNowPlaying(const ns::Array& items, const VTONowPlayingMap& songs) {
    // Matching is by uid; stations without a uid or without an answer keep their current song.
    for (const ns::Value& item : items) {
        auto station = item.getObjectAs<VTOStation>();
        if (!station || !station->uid()) continue;
        const auto song = songs.find(*station->uid());
        if (song != songs.end()) station->setNowPlaying(std::make_shared<VTOSongInfo>(song->second));
    }
    // The store takes the newer titles of the stations it holds, so that the
    // lists over it (the editor's picks above the top list) name the same.
    ns::Dictionary titles;
    // Only non-empty stream titles are saved, each as an array holding one dictionary with
    // `streamTitle`; an answer with none saves nothing.
    for (const auto& [uid, song] : songs)
        if (song.streamTitle() && !song.streamTitle()->empty())
            titles[uid] = ns::Value(ns::Array{ns::Value::dict({{"streamTitle", *song.streamTitle()}})});
    if (auto em = EntityManager::sharedInstance(); em && !titles.empty()) em->saveNowPlaying(ns::Value(std::move(titles)));
    auto* table = tableView();
    if (!table) return;
    // Only visible rows are told; rows that scroll in later read the song already set on their
    // station object.
    for (const auto& cell : table->visibleCells()) {
        auto* row = dynamic_cast<VTOStationCell*>(cell.get());
        if (row && row->banner()) row->banner()->nowPlayingDidChange(row->station());
    }
}

void VTOStationListViewController::followStoredTitles() {
    auto* table = tableView();
    auto em = EntityManager::sharedInstance();
    auto context = em ? em->mainContext() : nullptr;
    if (!table || !context) return;
    for (const auto& cell : table->visibleCells()) {
        auto* row = dynamic_cast<VTOStationCell*>(cell.get());
        auto station = row ? row->station().getObjectAs<VTOStation>() : nullptr;
        if (!station || !station->uid() || !row->banner()) continue;
        const auto stored = em->stationWithId(imports::stationId(ns::Value(*station->uid())), context, false);
        const std::string title = stored ? StoredStation(*stored).nowPlaying() : std::string();
        const auto& song = station->nowPlaying();
        // A row changes only when the store holds a non-empty title that differs from the text of
        // its current song; a stored "A - B" against artist A and title B is skipped.
        if (title.empty() || (song && VTOStationListStationBannerView::textForSong(*song) == title)) continue;
        // The stored title replaces the song as a song that carries only that stream title.
        station->setNowPlaying(
            mapping::JSONAdapter::modelOfClass<VTOSongInfo>(ns::Value::dict({{"streamTitle", title}})));
        row->banner()->nowPlayingDidChange(row->station());
    }
}

// ------------------------------------------------------------- header, sort

void VTOStationListViewController::didTapHeader() {
    VTOListViewController::didTapHeader();
    // Only sections react; a full list's header does nothing beyond the base.
    if (!isSection()) return;
    auto* parent = parentViewController();
    // When the list is embedded, the parent's navigation controller is used.
    auto* nav = parent ? parent->navigationController() : navigationController();
    if (!nav) return;
    const auto type = filter() ? filter()->type() : VTOStationFilterTypeCountry;
    ui::UIViewControllerPtr next;
    if (type == VTOStationFilterTypeMyStations || type == VTOStationFilterTypeMyPodcasts) {
        // Bookmarks open the favorites screen with 0 and podcasts with 2; without a factory
        // nothing is pushed.
        if (const auto& factory = favoritesScreenFactorySlot()) next = factory(type == VTOStationFilterTypeMyStations ? 0 : 2);
    } else {
        // Any other filter type pushes a full-screen copy of this section.
        next = longStationListControllerFrom(std::static_pointer_cast<VTOStationListViewController>(shared_from_this()));
    }
    if (next) nav->pushViewController(next, true);
}

void VTOStationListViewController::didTapSortOrder(long index) {
    const auto type = filter() ? filter()->type() : VTOStationFilterTypeCountry;
    // The segment index itself becomes the option, so the segment order must match the option's
    // values; setting the option refetches through its observation.
    if (type == VTOStationFilterTypeRecents && index >= 0)
        setRecentStationsFilteringOption(static_cast<VTORecentStationsFilteringOption>(index));
    // Shown again by the next result with items.
    if (auto* table = tableView()) table->setHidden(true);
    // Index 2 exists only for recents: it sets the empty text and logs, and the refetch comes from
    // the option change above.
    if (index == 2) {
        setPlaceholderText(ns::localized("vto_label_recentPodcastsEmpty"));
        pushSortOrderToAnalyticsWithIndex(2);
        return;
    }
    // Segment 0 always asks by rank and segment 1 by name, whatever their
    // titles say.
    if (index == 1) {
        pushSortOrderToAnalyticsWithIndex(1);
        if (filter()) filter()->setSortOrder(VTOStationSortOrderStationName);
    } else if (index == 0) {
        pushSortOrderToAnalyticsWithIndex(0);
        if (filter()) filter()->setSortOrder(VTOStationSortOrderRank);
    } else {
        return;
    }
    // The sort order was changed inside the filter object; setting the filter again hands it to
    // the filter observation, which refetches.
    setFilter(filter());
    if (type == VTOStationFilterTypeRecents) setPlaceholderText(ns::localized("vto_label_recentActivityEmptyText"));
}

void VTOStationListViewController::pushSortOrderToAnalyticsWithIndex(long index) {
    const auto type = filter() ? filter()->type() : VTOStationFilterTypeCountry;
    const auto analytics = sortAnalyticsForFilterType(type);
    // Unknown filter types and out-of-range indexes log nothing; index 2 on a country list, for
    // example, is ignored.
    if (!analytics || index < 0 || static_cast<std::size_t>(index) >= analytics->schemes.size()) return;
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    helper.pushClickEventWithElement(VTOAnalyticsClickElementButton, analytics->schemes[index]);
    helper.pushViewScreenEventWithScreenName(analytics->screens[index]);
}

// ------------------------------------------------------- sticky, reorder

void VTOStationListViewController::addInnerStickyPlayer() {
    const auto orientation = device::Device::orientation();
    // No player is added in landscape; a later call in portrait can still add it.
    if (orientation == device::DeviceOrientation::LandscapeLeft ||
        orientation == device::DeviceOrientation::LandscapeRight)
        return;
    auto* table = tableView();
    // The table is needed for the layout, and at most one player is added.
    if (!table || innerStickyPlayer_) return;
    const double height = device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad
                              ? kInnerStickyPlayerPadHeight
                              : kInnerStickyPlayerPhoneHeight;
    auto sticky = ui::UIViewController::make<VTOStickyPlayerViewController>();
    innerStickyPlayer_ = sticky;
    const auto& stickyView = sticky->view();
    // The bounds are preset before any constraints exist; once activated, the constraints decide
    // size and position.
    stickyView->setBounds({0, 0, table->bounds().width(), height});
    addChildViewController(sticky);
    stickyView->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(stickyView);
    sticky->didMoveToParentViewController(this);
    needsInnerStickyPlayer_ = true;
    const std::map<std::string, ui::NSLayoutItem> views{{"sticky", ui::NSLayoutItem(stickyView.get())},
                                                        {"table", ui::NSLayoutItem(table)}};
    const std::map<std::string, double> metrics{{"heightForInnerSticky", height}};
    // Cleared so that constraints from an earlier player are not activated again.
    innerStickyConstraints_.clear();
    // The formats leave the player's x open; it stands at the left edge.
    for (const char* format : {"V:|[sticky]", "V:[sticky][table]", "[sticky(==table)]",
                               "V:[sticky(==heightForInnerSticky)]", "H:|[sticky]"}) {
        // Each format is parsed alone and the results joined: the player at the top, the table
        // directly under it, as wide as the table and of fixed height.
        auto made = ui::parseVisualFormat(format, 0, metrics, views);
        innerStickyConstraints_.insert(innerStickyConstraints_.end(), made.constraints.begin(), made.constraints.end());
    }
    ui::NSLayoutConstraint::activateConstraints(innerStickyConstraints_);
}

void VTOStationListViewController::removeInnerStickyPlayer() {
    if (auto sticky = innerStickyPlayer_) {
        // The player is told first, and its constraints go before its view, so no active
        // constraint refers to a view outside the hierarchy.
        sticky->willMoveToParentViewController(nullptr);
        ui::NSLayoutConstraint::deactivateConstraints(innerStickyConstraints_);
        innerStickyConstraints_.clear();
        if (const auto& v = sticky->viewIfLoaded()) v->removeFromSuperview();
        sticky->removeFromParentViewController();
        innerStickyPlayer_.reset();
    }
    // Cleared even when no player was added.
    needsInnerStickyPlayer_ = false;
}

void VTOStationListViewController::startReorder() {
    const auto type = filter() ? filter()->type() : VTOStationFilterTypeCountry;
    // Only bookmark and my-podcasts lists can be reordered; any other type ignores the call.
    if (type != VTOStationFilterTypeMyStations && type != VTOStationFilterTypeMyPodcasts) return;
    if (auto* table = tableView()) table->setEditing(true, true);
}

void VTOStationListViewController::endReorder() {
    const auto type = filter() ? filter()->type() : VTOStationFilterTypeCountry;
    if (type != VTOStationFilterTypeMyStations && type != VTOStationFilterTypeMyPodcasts) return;
    if (auto* table = tableView()) table->setEditing(false, true);
}

}  // namespace vantuo
