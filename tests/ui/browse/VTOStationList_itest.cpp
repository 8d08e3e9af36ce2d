// The content and station list screens against the fake web service, on the
// manual clock: paging while the listener scrolls, the content types, the
// show-all builder, ranks, sort segments and the screen-view names.

#include <gtest/gtest.h>

#include <map>

#include "playback/PlaybackFixture.h"
#include "support/RealTime.h"
#include "service/VTOStationFilter.h"
#include "ui/browse/ListFixture.h"
#include "ui/browse/VTOStationCell.h"
#include "ui/browse/VTOStationListStationBannerView.h"
#include "ui/browse/VTOStationListViewController.h"

namespace {

using namespace vantuo;
using vantuo::test::ListTest;

constexpr const char* kGenreRoute = "search/stationsbygenre";

std::shared_ptr<VTOStationListViewController> genreList(VTOContentType type, const std::string& screen = "Genre list") {
    return VTOStationListViewController::initWithType(
        type, VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, std::string("Filler"), std::string("Filler")),
        "Filler", screen, "genre");
}

class StationListTest : public ListTest {
protected:
    // Waits until the list holds `count` items and the table shows them.
    bool waitForItems(VTOStationListViewController& list, std::size_t count) {
        const bool ok = ns::RunLoop::main().runUntil(
            [&] {
                const auto& items = list.dataSource()->dataArray();
                return items && items->size() == count;
            },
            vantuo::test::kRealTimeBound);
        runUntilIdle();
        host_->renderFrame();
        runUntilIdle();
        return ok;
    }
    // Scrolls so that the lowest row with a cell (the view plus the table's
    // reuse margin) is `row`.
    void scrollSoLastMadeRowIs(ui::UITableView& table, int row) {
        const double bottom = table.rectForRowAtIndexPath(ui::NSIndexPath(row, 0)).minY() + 1;
        table.setContentOffset({0, bottom - table.bounds().height() - ui::UITableView::kReuseMargin});
        host_->renderFrame();
        runUntilIdle();
    }
};

// S = 100: rows 0-73 ask nothing, row 74 asks for page 2 once, row 80
// after it nothing more, row 174 page 3; a failed page 3 keeps pages 1 and
// 2 and is asked again by the next scroll; a refetch starts over at page 1
// at the top.
TEST_F(StationListTest, APagedListAsksForThePageAfterTheLastQuarterOfTheLoadedOnes) {
    serveGenerated(kGenreRoute, 260, 3);
    auto list = genreList(VTOContentTypePaged);
    showInNavigation(list);
    ASSERT_TRUE(waitForItems(*list, 100));
    auto& table = *list->tableView();
    EXPECT_FALSE(table.isHidden());
    EXPECT_EQ(pagesAsked(kGenreRoute), std::vector<long>{1});

    scrollSoLastMadeRowIs(table, 73);
    ASSERT_TRUE(table.cellForRowAtIndexPath(ui::NSIndexPath(73, 0)));
    EXPECT_FALSE(table.cellForRowAtIndexPath(ui::NSIndexPath(74, 0)));
    EXPECT_EQ(list->requestedPageCount(), 1u);
    scrollSoLastMadeRowIs(table, 74);
    EXPECT_EQ(list->requestedPageCount(), 2u);
    ASSERT_TRUE(waitForItems(*list, 200));
    scrollSoLastMadeRowIs(table, 80);
    runUntilIdle();
    EXPECT_EQ(pagesAsked(kGenreRoute), (std::vector<long>{1, 2}));
    // The second page's rows show its stations after the first page's.
    auto row = std::dynamic_pointer_cast<VTOStationCell>(table.cellForRowAtIndexPath(ui::NSIndexPath(80, 0)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->banner()->stationLabel()->text(), "Filler 80");

    // Page 3 fails: pages 1 and 2 stay, and scrolling there again asks anew.
    scrollSoLastMadeRowIs(table, 174);
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] { return list->requestedPageCount() == 2 && pagesAsked(kGenreRoute).size() == 3; },
        vantuo::test::kRealTimeBound));
    // The failure is not asked again by itself (no reload shows row 174
    // again).
    driver_->advance(2);
    settle();
    EXPECT_EQ(pagesAsked(kGenreRoute), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(list->dataSource()->dataArray()->size(), 200u);
    EXPECT_FALSE(table.isHidden());
    failing_->store(false);
    scrollSoLastMadeRowIs(table, 150);
    scrollSoLastMadeRowIs(table, 175);
    ASSERT_TRUE(waitForItems(*list, 260));
    EXPECT_EQ(pagesAsked(kGenreRoute), (std::vector<long>{1, 2, 3, 3}));

    // A new sort order fetches again: page 1 only, from the top.
    tapSortSegment(*list->sortView(), 1);
    ASSERT_TRUE(waitForItems(*list, 100));
    EXPECT_EQ(list->requestedPageCount(), 1u);
    EXPECT_EQ(table.contentOffset().y, -table.contentInset().top);
    EXPECT_EQ(pagesAsked(kGenreRoute), (std::vector<long>{1, 2, 3, 3, 1}));
    EXPECT_EQ(service_->lastRequest(kGenreRoute)->param("sorttype"), "STATION_NAME");
}

// The next page's rows are added after those shown: the rows on screen keep
// their cells, and a frame drawn as the page arrives draws only what
// changed, not the whole table again. A reload made every row on screen anew and drew the whole
// window (13-21 ms of a scroll's frame on the pad).
TEST_F(StationListTest, ThePageThatArrivesAddsItsRowsAndLeavesTheRowsOnScreenAlone) {
    serveGenerated(kGenreRoute, 160, 3);
    auto list = genreList(VTOContentTypePaged);
    showInNavigation(list);
    ASSERT_TRUE(waitForItems(*list, 100));
    auto& table = *list->tableView();
    scrollSoLastMadeRowIs(table, 74);
    ASSERT_EQ(list->requestedPageCount(), 2u);
    std::map<int, const ui::UITableViewCell*> before;
    for (const auto& p : table.indexPathsForVisibleRows()) before[p.row] = table.cellForRowAtIndexPath(p).get();
    ASSERT_FALSE(before.empty());
    const auto framesBefore = host_->renderer().framesDrawn();
    ASSERT_TRUE(waitForItems(*list, 160));
    // Rows added below the screen may need no frame at all; a frame drawn
    // for them draws only what changed.
    const bool drew = host_->renderer().framesDrawn() > framesBefore;
    EXPECT_FALSE(drew && host_->renderer().lastFrameWasFull()) << "the page's frame drew the whole window again";
    EXPECT_EQ(table.numberOfRowsInSection(0), 160);
    for (const auto& [row, cell] : before)
        EXPECT_EQ(table.cellForRowAtIndexPath(ui::NSIndexPath(row, 0)).get(), cell) << "row " << row;
    // The new rows show their stations when scrolled to.
    scrollSoLastMadeRowIs(table, 120);
    auto row = std::dynamic_pointer_cast<VTOStationCell>(table.cellForRowAtIndexPath(ui::NSIndexPath(120, 0)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->banner()->stationLabel()->text(), "Filler 120");
}

// A section asks the store for a whole page and shows `length` rows under
// its header; without items it shows its placeholder and its header does
// nothing when tapped. A first-twenty list cuts longer results to twenty.
TEST_F(StationListTest, ContentTypesShowTheirShareOfTheResult) {
    serveGenerated(kGenreRoute, 35);
    {
        auto first = genreList(VTOContentTypeFirstTwenty);
        showInNavigation(first);
        ASSERT_TRUE(waitForItems(*first, 20));
        EXPECT_EQ(service_->lastRequest(kGenreRoute)->param("sizeperpage"), "100");
        EXPECT_EQ(first->tableView()->numberOfRowsInSection(0), 20);
    }

    // A section of a page: three rows, header with the link.
    auto page = ui::UIViewController::make<vantuo::VTOBrowserViewController>();
    auto section = genreList(VTOContentTypeSection);
    section->setPlaceholderText("Nothing here");
    showInNavigation(page);
    auto* root = page->view().get();
    page->addViewForController(section, *root);
    section->view()->setFrame({0, 64, 375, 400});
    section->view()->setTranslatesAutoresizingMaskIntoConstraints(true);
    section->fetch();
    ASSERT_TRUE(waitForItems(*section, 35));
    EXPECT_EQ(section->tableView()->numberOfRowsInSection(0), 3);
    EXPECT_FALSE(section->headerView()->isHidden());
    EXPECT_FALSE(section->headerView()->showAllHidden());
    EXPECT_TRUE(section->sortView()->isHidden());
    EXPECT_EQ(section->sortViewHeightConstraint()->constant(), 0);
    EXPECT_TRUE(section->placeholderLabel()->isHidden());
    snapshotIfAsked("list-section");
    // The section sizes itself to its three rows (and the list's insets).
    EXPECT_NEAR(section->tableView()->frame().height(), 3 * VTOStationCell::cellHeight() + 3 + 5, 1);

    // The same section with nothing to show.
    service_->setResponder(nullptr);
    service_->script(kGenreRoute, vantuo::test::FakeResponse::json(ns::Value::dict({{"categories", ns::Array{}}})));
    section->fetch();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return !section->placeholderLabel()->isHidden(); },
                                             vantuo::test::kRealTimeBound));
    runUntilIdle();
    host_->renderFrame();
    EXPECT_TRUE(section->tableView()->isHidden());
    EXPECT_TRUE(section->headerView()->showAllHidden());
    EXPECT_FALSE(section->spinner()->isAnimating());
    EXPECT_EQ(driver_->textOf(*section->placeholderLabel()), "Nothing here");
    const auto before = listNav_->viewControllers().size();
    driver_->tap(*section->headerView());
    driver_->advance(1);
    EXPECT_EQ(listNav_->viewControllers().size(), before);
    EXPECT_TRUE(clickSchemes().empty());
}

// A section fetches again 0.5 s after every appearance of its page; a
// stand-alone list keeps what it fetched when it shows again.
TEST_F(StationListTest, SectionsFetchAgainOnEveryAppearanceStandAloneListsDoNot) {
    serveGenerated(kGenreRoute, 5);
    auto page = ui::UIViewController::make<vantuo::VTOBrowserViewController>();
    auto section = genreList(VTOContentTypeSection);
    showInNavigation(page);
    page->addViewForController(section, *page->view());
    driver_->advance(0.4);
    EXPECT_EQ(service_->requestCount(kGenreRoute), 0u) << "before the delay";
    driver_->advance(0.2);
    ASSERT_TRUE(waitForItems(*section, 5));
    EXPECT_EQ(service_->requestCount(kGenreRoute), 1u);

    auto standAlone = genreList(VTOContentTypeFull);
    listNav_->pushViewController(standAlone, false);
    ASSERT_TRUE(waitForItems(*standAlone, 5));
    EXPECT_EQ(service_->requestCount(kGenreRoute), 2u);
    listNav_->pushViewController(ui::UIViewController::make<ui::UIViewController>(), false);
    driver_->advance(1);
    listNav_->popViewControllerAnimated(false);
    driver_->advance(1);
    settle();
    EXPECT_EQ(service_->requestCount(kGenreRoute), 2u) << "the stand-alone list fetched again";

    listNav_->popToRootViewControllerAnimated(false);
    driver_->advance(0.6);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return service_->requestCount(kGenreRoute) == 3u; },
                                             vantuo::test::kRealTimeBound));
    // A section that is gone by the time its delay ends fetches nothing.
    listNav_->pushViewController(ui::UIViewController::make<ui::UIViewController>(), false);
    listNav_->popViewControllerAnimated(false);
    section->willMoveToParentViewController(nullptr);
    section->view()->removeFromSuperview();
    section->removeFromParentViewController();
    section.reset();
    driver_->advance(1);
    settle();
    EXPECT_EQ(service_->requestCount(kGenreRoute), 3u);
}

// The base's fetches end without a value: the spinner stops and the
// placeholder shows instead of a spinner that runs for ever.
TEST_F(StationListTest, AFetchThatEndsWithoutItemsStopsTheSpinner) {
    struct Bare : VTOListViewController {
        Bare() : VTOListViewController(VTOContentTypeFull) {
            setDataSource(VTOArrayDataSource::dataSourceWithCellClass<VTOStationCell>());
            setPlaceholderText("Empty");
        }
    };
    auto bare = ui::UIViewController::make<Bare>();
    showInNavigation(bare);
    runUntilIdle();
    EXPECT_FALSE(bare->spinner()->isAnimating());
    EXPECT_FALSE(bare->placeholderLabel()->isHidden());
    EXPECT_TRUE(bare->tableView()->isHidden());
    EXPECT_TRUE(bare->hasFetchSubscription());
}

// Sort segments show once the first result arrived; a list without names
// keeps its sort view hidden and without height. Segment 0 always asks by
// rank and segment 1 by name, also on the chronological / A-Z lists.
TEST_F(StationListTest, SortSegmentsByFilterTypeSendTheirSortOrders) {
    struct Case {
        VTOStationFilterType type;
        VTOContentType content;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {VTOStationFilterTypeGenre, VTOContentTypePaged, {"vto_label_mostHeard", "vto_label_aZ"}},
        {VTOStationFilterTypeMyStations, VTOContentTypeFull, {"vto_label_chronological", "vto_label_aZ"}},
        {VTOStationFilterTypeRecents, VTOContentTypeFull, {"vto_label_all", "vto_label_stations", "vto_label_podcasts"}},
        {VTOStationFilterTypeEditorTips, VTOContentTypeFull, {}},
        {VTOStationFilterTypeGenre, VTOContentTypeSection, {}},
    };
    for (const Case& c : cases) {
        auto list = VTOStationListViewController::initWithType(
            c.content, VTOStationFilter::filterWithType(c.type, std::string("Rock")), "List", "", "");
        std::vector<std::string> names;
        for (const auto& key : c.keys) names.push_back(ns::localized(key));
        EXPECT_EQ(list->sortOrderNames(), names) << c.type;
    }

    auto mine = VTOStationListViewController::initWithType(
        VTOContentTypeFull, VTOStationFilter::filterWithType(VTOStationFilterTypeMyStations), "Mine", "", "");
    showInNavigation(mine);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return mine->dataSource()->dataArray().has_value(); },
                                             vantuo::test::kRealTimeBound));
    runUntilIdle();
    host_->renderFrame();
    EXPECT_FALSE(mine->sortView()->isHidden());
    EXPECT_EQ(mine->sortViewHeightConstraint()->constant(), 50);
    const auto asked = service_->requestCount("user/bookmarks");
    tapSortSegment(*mine->sortView(), 1);
    runUntilIdle();
    EXPECT_EQ(mine->filter()->sortOrder(), VTOStationSortOrderStationName);
    tapSortSegment(*mine->sortView(), 0);
    runUntilIdle();
    EXPECT_EQ(mine->filter()->sortOrder(), VTOStationSortOrderRank);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return service_->requestCount("user/bookmarks") >= asked + 2; },
                                             vantuo::test::kRealTimeBound));
    EXPECT_EQ(clickSchemes(), (std::vector<std::string>{"a-z", "chronological"}));
    std::vector<std::string> screens;
    for (const auto& r : records("screenView")) screens.push_back(r.at("screenName").asString());
    EXPECT_EQ(std::count(screens.begin(), screens.end(), "virevar My Stations A-Z"), 1);
    EXPECT_EQ(std::count(screens.begin(), screens.end(), " virevar My Stations Chrono"), 1);
}

// The show-all list a section opens: its content type and store size by
// filter type, of the section's class, with the section's texts.
TEST_F(StationListTest, ShowAllListsTakeTheirContentTypeFromTheFilter) {
    struct Case {
        VTOStationFilterType type;
        VTOContentType expected;
        unsigned long storeCount;
    };
    const Case cases[] = {
        {VTOStationFilterTypeSimilarStations, VTOContentTypeFull, 1000},
        {VTOStationFilterTypeEditorTips, VTOContentTypeFull, 1000},
        {VTOStationFilterTypeRecents, VTOContentTypeFull, 1000},
        {VTOStationFilterTypeRecommended, VTOContentTypeFull, 1000},
        {VTOStationFilterTypeLocal, VTOContentTypeFirstTwenty, 100},
        {VTOStationFilterTypeGenre, VTOContentTypePaged, 100},
        {VTOStationFilterTypeTopStations, VTOContentTypePaged, 100},
        {VTOStationFilterTypeFamily, VTOContentTypePaged, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto section = VTOStationListViewController::initWithType(
            VTOContentTypeSection, VTOStationFilter::filterWithType(c.type, std::string("x")), "Section",
            "Screen#Sub", "scheme");
        section->setPlaceholderText("none");
        section->setNeedsInnerStickyPlayer(true);
        auto list = VTOStationListViewController::longStationListControllerFrom(section);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->type(), c.expected);
        EXPECT_EQ(VTOStationListViewController::storeCountForFilterType(c.type), c.storeCount);
        EXPECT_EQ(list->title(), "Section");
        EXPECT_EQ(list->placeholderText(), "none");
        EXPECT_EQ(list->analyticsScreenName(), "Screen#Sub");
        EXPECT_TRUE(list->isFullScreenList());
        EXPECT_TRUE(list->needsInnerStickyPlayer());
        EXPECT_NE(list->filter(), section->filter()) << "the list shares the section's filter object";
    }
}

// Only the top-stations list numbers its rows, in the order the stations
// arrived; the screen name's sub-content after the first "#" is pushed
// apart.
TEST_F(StationListTest, RanksOnlyForTheTopListAndScreenNamesSplitAtTheFirstHash) {
    serveGenerated("search/", 12);
    struct Case {
        VTOStationFilterType type;
        std::string screen;
        bool ranked;
        std::string screenName;
        std::optional<std::string> sub;
    };
    const Case cases[] = {
        {VTOStationFilterTypeTopStations, "Top#Germany", true, "Top", "Germany"},
        {VTOStationFilterTypeGenre, "Genre#Rock#Pop", false, "Genre", "Rock#Pop"},
        {VTOStationFilterTypeCountry, "Country", false, "Country", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        tags_->clear();
        auto list = VTOStationListViewController::initWithType(
            VTOContentTypePaged, VTOStationFilter::filterWithType(c.type, std::string("x")), "L", c.screen, "");
        showInNavigation(list);
        ASSERT_TRUE(waitForItems(*list, 12));
        for (int row : {0, 1, 5}) {
            auto cell = std::dynamic_pointer_cast<VTOStationCell>(list->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(row, 0)));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->rank(), c.ranked ? row + 1 : -1);
            EXPECT_EQ(cell->banner()->rankLabel()->isHidden(), !c.ranked);
        }
        const auto views = records("screenView");
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].at("screenName").asString(), c.screenName);
        if (c.sub)
            EXPECT_EQ(views[0].at("subContent").asString(), *c.sub);
        else
            EXPECT_EQ(views[0].count("subContent"), 0u);
    }
    EXPECT_EQ(recorder_->contentViews().size(), 3u);
    EXPECT_EQ(recorder_->contentViews().back().contentType, "station list");
}

// The rows show their stations' logos from the service and the titles now
// playing, asked for once for the listed stations.
TEST_F(StationListTest, RowsShowLogosAndTheTitlesNowPlaying) {
    auto list = VTOStationListViewController::initWithType(
        VTOContentTypePaged, VTOStationFilter::filterWithType(VTOStationFilterTypeTopStations), "Top", "", "");
    showInNavigation(list);
    auto row = [&](int r) {
        return std::dynamic_pointer_cast<VTOStationCell>(list->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(r, 0)));
    };
    const auto placeholder = ui::UIImage::imageNamed("default_station_logo_100");
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            host_->renderFrame();
            return row(0) && row(0)->banner()->stationLogo().image() != placeholder;
        },
        vantuo::test::kRealTimeBound))
        << "no logo";
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            host_->renderFrame();
            return row(0) && !row(0)->banner()->titleLabel()->text().empty();
        },
        vantuo::test::kRealTimeBound))
        << "no title now playing";
    EXPECT_EQ(row(0)->banner()->stationLabel()->text(), "Vantuo Rock");
    EXPECT_EQ(service_->requestCount("search/nowplayingbystations"), 1u);
    const auto request = service_->lastRequest("search/nowplayingbystations");
    EXPECT_NE(request->param("stations").find("1001"), std::string::npos);
    EXPECT_EQ(service_->requestCount("/logos/vantuorock-100.png"), 1u);
}

// A station's row and the store agree on its title now playing, whichever
// heard it last: the store takes the list's newer title, and the row
// follows the titles the store is given (the editor's picks above the top
// list ask for theirs every few seconds); a station the store does not hold
// keeps the list's own.
TEST_F(StationListTest, RowsFollowTheTitlesTheStoreIsGiven) {
    auto context = em_->createPrivateContext();
    context->performAndWait([&] {
        auto row = context->insertNewObject(model::kStationEntity);
        row->setValue("id", 1001LL);
        row->setValue("subdomain", "vantuorock");
        row->setValue("name", "Vantuo Rock");
        row->setValue("editorTip", true);
        ASSERT_TRUE(context->save());
    });
    ns::DispatchQueue::drainAll();
    runUntilIdle();
    auto list = VTOStationListViewController::initWithType(
        VTOContentTypePaged, VTOStationFilter::filterWithType(VTOStationFilterTypeTopStations), "Top", "", "");
    showInNavigation(list);
    auto rowOf = [&](const std::string& name) -> std::shared_ptr<VTOStationCell> {
        for (const auto& cell : list->tableView()->visibleCells()) {
            auto row = std::dynamic_pointer_cast<VTOStationCell>(cell);
            if (row && row->banner() && row->banner()->stationLabel()->text() == name) return row;
        }
        return nullptr;
    };
    auto titleOf = [&](const std::string& name) {
        auto row = rowOf(name);
        return row ? row->banner()->titleLabel()->text() : std::string("<no row>");
    };
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            host_->renderFrame();
            return !titleOf("Vantuo Rock").empty() && titleOf("Vantuo Rock") != "<no row>";
        },
        vantuo::test::kRealTimeBound))
        << "no titles now playing";
    // The store took the list's newer title, so the lists over it agree.
    const auto storedTitle = [&] {
        cd::FetchRequest request(model::kStationEntity);
        request.predicate = cd::key("id") == ns::Value(1001LL);
        const auto rows = em_->mainContext()->executeFetchRequest(request);
        return rows && rows->size() == 1u ? rows->front()->value("nowPlaying").asString() : std::string("<no row>");
    };
    EXPECT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            ns::DispatchQueue::drainAll();
            runUntilIdle();
            return storedTitle() == titleOf("Vantuo Rock");
        },
        vantuo::test::kRealTimeBound))
        << storedTitle() << " stored, " << titleOf("Vantuo Rock") << " shown";
    const std::string jazz = titleOf("Vantuo Jazz");
    em_->saveNowPlaying(*ns::Value::fromJSON(R"({"1001": [{"streamTitle": "Fresh Artist - Fresh Song"}]})"));
    EXPECT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            ns::DispatchQueue::drainAll();
            runUntilIdle();
            host_->renderFrame();
            return titleOf("Vantuo Rock") == "Fresh Artist - Fresh Song";
        },
        vantuo::test::kRealTimeBound))
        << titleOf("Vantuo Rock");
    EXPECT_EQ(titleOf("Vantuo Jazz"), jazz);
}

// A list whose items can be had before its rows show them.
class ListAskedDirectly : public VTOStationListViewController {
public:
    using VTOStationListViewController::VTOStationListViewController;
    using VTOStationListViewController::fetchWithSignal;
};

// The titles now playing are asked for as the list's stations come, and the
// answer may come before the rows do (a busy machine that holds back the
// thread handing the rows on): it is kept on the stations the rows show, not
// lost on the rows shown before them.
TEST_F(StationListTest, TitlesThatComeBeforeTheirRowsAreShownWithThem) {
    auto list = ui::UIViewController::make<ListAskedDirectly>(
        VTOContentTypePaged, VTOStationFilter::filterWithType(VTOStationFilterTypeTopStations), "Top", "", "");
    auto stations = VTOStationStore::sharedStore()->fetchStationsWithFilter(list->filter());
    std::optional<ns::Array> items;
    auto held = list->fetchWithSignal(stations, true).subscribe([&](const std::optional<ns::Array>& v) { items = v; });
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return items.has_value(); }, vantuo::test::kRealTimeBound));
    ASSERT_TRUE(items && !items->empty());
    const auto first = items->front().getObjectAs<VTOStation>();
    ASSERT_TRUE(first);
    // No rows show them yet: the answer is kept on the stations all the same.
    EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return first->nowPlaying() != nullptr; },
                                             vantuo::test::kRealTimeBound))
        << "the answer went to no row";
    EXPECT_EQ(service_->requestCount("search/nowplayingbystations"), 1u);
    held.dispose();
}

// The row of the station on air shows the title its stream carries, song
// after song, as the sticky bar does; the other rows keep the titles the
// list fetched.
TEST_F(StationListTest, TheRowOnAirShowsTheStreamsLatestTitle) {
    test::ScriptedPlayback playback;
    auto list = VTOStationListViewController::initWithType(
        VTOContentTypePaged, VTOStationFilter::filterWithType(VTOStationFilterTypeTopStations), "Top", "", "");
    showInNavigation(list);
    auto row = [&](int r) {
        return std::dynamic_pointer_cast<VTOStationCell>(list->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(r, 0)));
    };
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            host_->renderFrame();  // the rows come with a layout
            return row(1) && !row(1)->banner()->titleLabel()->text().empty();
        },
        vantuo::test::kRealTimeBound));
    const std::string fetched = row(1)->banner()->titleLabel()->text();
    auto engine = playback.play(row(0)->station());
    ASSERT_TRUE(engine);
    settle();
    engine->report(kRadioStatePlaying);
    playSongs(*engine, [&](const std::string& song) {
        const auto shown = driver_->visibleTexts();
        EXPECT_NE(std::find(shown.begin(), shown.end(), song), shown.end()) << "the row shows another title";
        EXPECT_EQ(driver_->textOf(*row(0)->banner()->titleLabel()), song);
        EXPECT_EQ(driver_->textOf(*row(1)->banner()->titleLabel()), fetched);
    });
}

}  // namespace

