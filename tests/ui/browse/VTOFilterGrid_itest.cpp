// The filter grids, the filter A-Z list and the cities list against the
// fake web service: tile sizes by device, what a tile and a header open,
// the alphabetical sections with their index, and browsing cities by
// country.

#include <gtest/gtest.h>

#include "service/VTOStationFilter.h"
#include "ui/browse/DiscoverFixture.h"
#include "ui/browse/VTOCitiesListViewController.h"
#include "ui/browse/VTOFilterGridViewController.h"
#include "ui/browse/VTOFilterListViewController.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/kit/VTOCollectionViewCell.h"
#include "ui/kit/VTOTableViewCell.h"
#include "ui/lists/UICollectionViewFlowLayout.h"

namespace {

using namespace vantuo;
using vantuo::test::DiscoverTest;
using vantuo::test::FakeResponse;

std::shared_ptr<VTOFilterGridViewController> grid(VTOStationFilterType type, const std::string& scheme) {
    auto g = VTOFilterGridViewController::initWithFilterType(type, "Grid", scheme);
    g->setPlaceholderText("Nothing in the grid");
    return g;
}

ui::CGSize tileSize(VTOGridViewController& g) {
    auto layout = std::dynamic_pointer_cast<ui::UICollectionViewFlowLayout>(g.collectionView()->collectionViewLayout());
    return layout ? layout->itemSize() : ui::CGSize{};
}

// The tile under the finger: the cell showing `name`.
VTOCollectionViewCell* tileNamed(VTOGridViewController& g, const std::string& name) {
    for (const auto& cell : g.collectionView()->visibleCells()) {
        auto* tile = dynamic_cast<VTOCollectionViewCell*>(cell.get());
        if (tile && tile->nameLabel() && tile->nameLabel()->text() == name) return tile;
    }
    return nullptr;
}

class FilterGridTest : public DiscoverTest {};

// Widths by device and orientation; a pad turned changes its width, a
// phone keeps it. The tile height is the cell's (50) everywhere.
TEST_F(FilterGridTest, TilesAreAsWideAsTheDeviceAllowsAndFollowATurnOnThePad) {
    struct Case {
        const char* profile;
        double width;
        const char* turnedTo;
        double turnedWidth;
        unsigned long asked;
    };
    const Case cases[] = {
        {"pad", 140, "pad-landscape", 123, 10},
        {"pad-landscape", 123, "pad", 140, 10},
        {"phone-5.5", 123, "phone-5.5-landscape", 123, 9},
        {"phone-4.7", 111, "phone-4.7-landscape", 111, 9},
        {"phone-4", 90, "phone-4-landscape", 90, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        useDeviceOf(c.profile);
        auto g = grid(VTOStationFilterTypeGenre, "genres");
        EXPECT_EQ(g->length(), c.asked);
        showSection(g, c.profile);
        EXPECT_EQ(tileSize(*g), (ui::CGSize{c.width, 50}));
        host_->setScreen(*ui::Screen::named(c.turnedTo));
        EXPECT_EQ(tileSize(*g), (ui::CGSize{c.turnedWidth, 50}));
        host_->renderFrame();
        if (auto* tile = g->collectionView()->visibleCells().empty() ? nullptr : g->collectionView()->visibleCells()[0].get())
            EXPECT_EQ(tile->bounds().width(), c.turnedWidth);
        ASSERT_TRUE(waitFor([&] { return !service_->requestsFor("search/getshortlist").empty(); }));
        const auto shortLists = service_->requestsFor("search/getshortlist");
        EXPECT_EQ(shortLists.back().param("sizeperpage"), std::to_string(c.asked));
        service_->clearRequests();
    }
}

// The grid shows its values as tiles and takes their height in the page;
// a failed request shows the placeholder.
TEST_F(FilterGridTest, TilesShowTheTopValuesAndAFailureThePlaceholder) {
    auto g = grid(VTOStationFilterTypeGenre, "genres");
    showSection(g);
    ASSERT_TRUE(waitFor([&] { return holds(*g, 6); }));
    EXPECT_TRUE(tileNamed(*g, "Jazz"));
    EXPECT_TRUE(g->placeholderLabel()->isHidden());
    // Six tiles of 111 in a 375-point row of three: two rows.
    EXPECT_GE(g->collectionView()->bounds().height(), 2 * 50.0);

    service_->script("search/getshortlist", FakeResponse::error(500, 500, "busy"));
    g->fetch();
    ASSERT_TRUE(waitFor([&] { return !g->placeholderLabel()->isHidden(); }));
    EXPECT_FALSE(g->dataSource()->dataArray().has_value());
    EXPECT_EQ(g->placeholderLabel()->text(), "Nothing in the grid");
}

// What a tap opens: a genre tile the paged list of its stations (its
// screen view names the genre's id, its empty text the genre); the city
// grid's header the cities list, without a click record; another header
// the A-Z list of its type, with its click and screen view.
TEST_F(FilterGridTest, TilesOpenStationListsAndHeadersTheFullLists) {
    auto genres = grid(VTOStationFilterTypeGenre, "genres");
    showSection(genres);
    ASSERT_TRUE(waitFor([&] { return holds(*genres, 6); }));
    auto* jazz = tileNamed(*genres, "Jazz");
    ASSERT_TRUE(jazz);
    driver_->tap(*jazz);
    advance(0.5);
    auto* list = dynamic_cast<VTOStationListViewController*>(topController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->type(), VTOContentTypePaged);
    EXPECT_EQ(list->title(), "Jazz");
    EXPECT_EQ(list->analyticsScreenName(), "Discover Content of a single Genre list A-Z#Jazz");
    EXPECT_EQ(list->placeholderText(), "No stations found for \u2068Jazz\u2069.");
    settle();
    auto screens = records("screenView");
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens.back().at("screenName").asString(), "Discover Content of a single Genre list A-Z");
    EXPECT_EQ(screens.back().at("subContent").asString(), "Jazz");

    struct Case {
        VTOStationFilterType type;
        const char* scheme;
        bool cities;
        const char* screen;
    };
    const Case cases[] = {
        {VTOStationFilterTypeCity, "", true, ""},
        {VTOStationFilterTypeCountry, "cuntries", false, "cuntries"},
        {VTOStationFilterTypeLanguage, "languges", false, "languges"},
        {VTOStationFilterTypeTopic, "topics", false, "topics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        auto g = grid(c.type, c.scheme);
        showSection(g);
        ASSERT_TRUE(waitFor([&] { return g->dataSource()->dataArray() && !g->dataSource()->dataArray()->empty(); }));
        tags_->clear();
        driver_->tap(*g->headerView());
        advance(0.5);
        auto* full = dynamic_cast<VTOFilterListViewController*>(topController());
        ASSERT_TRUE(full);
        EXPECT_EQ(dynamic_cast<VTOCitiesListViewController*>(full) != nullptr, c.cities);
        EXPECT_EQ(full->filterType(), c.type);
        EXPECT_EQ(full->title(), "Grid");
        EXPECT_EQ(full->placeholderText(), "Nothing in the grid");
        EXPECT_EQ(full->analyticsScreenName(), c.screen);
        settle();
        if (*c.scheme)
            EXPECT_EQ(clickSchemes(), std::vector<std::string>{c.scheme});
        else
            EXPECT_TRUE(clickSchemes().empty());
        EXPECT_EQ(records("screenView").empty(), !*c.screen);
    }
}

class FilterListTest : public DiscoverTest {};

// All genres in sections by initial letter (empty letters have no header),
// the index at the right edge; touching a letter of the index brings its
// section to the top; a row opens the value's station list.
TEST_F(FilterListTest, ValuesStandInLetteredSectionsWithAnIndexThatJumps) {
    // Enough genres for the list to scroll.
    ns::Array genres;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string(1, letter) + "genre " + std::to_string(i);
            genres.push_back(ns::Value::dict({{"systemEnglish", name}, {"localized", name}}));
        }
    service_->script("search/getgenres", FakeResponse::json(ns::Value(genres)));
    auto list = VTOFilterListViewController::initWithFilterType(VTOStationFilterTypeGenre, "Genres", "genres");
    showInNavigation(list);
    ASSERT_TRUE(waitFor([&] { return holds(*list, 78); }));
    auto& table = *list->tableView();
    EXPECT_FALSE(table.isHidden());
    EXPECT_EQ(list->dataSource()->titleForHeaderInSection(table, 0), "A");
    EXPECT_EQ(list->dataSource()->titleForHeaderInSection(table, 26), "") << "no values under #";
    auto* index = table.sectionIndexView();
    ASSERT_TRUE(index);
    EXPECT_TRUE(driver_->isVisible(*index));

    ASSERT_TRUE(driver_->tapSectionIndexTitle(table, "M"));
    host_->renderFrame();
    // "M" stands at the top, under the table's top inset.
    EXPECT_NEAR(table.contentOffset().y + table.contentInset().top, table.rectForSection(12).minY(), 1);

    auto cell = std::dynamic_pointer_cast<VTOTableViewCell>(table.cellForRowAtIndexPath(ui::NSIndexPath(1, 12)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameLabel()->text(), "Mgenre 1");
    driver_->tap(*cell);
    advance(0.5);
    auto* stations = dynamic_cast<VTOStationListViewController*>(topController());
    ASSERT_TRUE(stations);
    EXPECT_EQ(stations->title(), "Mgenre 1");
    EXPECT_EQ(stations->analyticsScreenName(), "Discover Content of a single Genre list A-Z#Mgenre 1");
    EXPECT_EQ(stations->placeholderText(), "No stations found for \u2068Mgenre 1\u2069.");
}

TEST_F(FilterListTest, AFailedRequestShowsThePlaceholder) {
    service_->script("search/getlanguages", FakeResponse::error(500, 500, "busy"));
    auto list = VTOFilterListViewController::initWithFilterType(VTOStationFilterTypeLanguage, "Languages", "languges");
    list->setPlaceholderText("No languages");
    showInNavigation(list);
    ASSERT_TRUE(waitFor([&] { return !list->placeholderLabel()->isHidden(); }));
    EXPECT_TRUE(list->tableView()->isHidden());
    EXPECT_EQ(list->placeholderLabel()->text(), "No languages");
}

class CitiesListTest : public DiscoverTest {};

// A-Z lists the cities, a city opens its stations; "By country" lists the
// countries (the table hides until they come), a country opens a list of
// its cities without segments and without a screen view; back on A-Z, a
// row is a city again.
TEST_F(CitiesListTest, ByCountryACountryOpensItsCities) {
    auto cities = VTOCitiesListViewController::initWithFilterType(VTOStationFilterTypeCity, "Cities", "");
    cities->setPlaceholderText("No cities");
    showInNavigation(cities);
    ASSERT_TRUE(waitFor([&] { return holds(*cities, 4); }));
    auto* sort = cities->sortView();
    ASSERT_TRUE(sort && !sort->isHidden());
    EXPECT_EQ(sort->control()->titleForSegmentAtIndex(1), std::optional<std::string>("By country"));

    tapSortSegment(*sort, 1);
    EXPECT_EQ(cities->filterType(), VTOStationFilterTypeCountry);
    ASSERT_TRUE(waitFor([&] { return holds(*cities, 3); }));
    EXPECT_FALSE(cities->tableView()->isHidden());

    auto& table = *cities->tableView();
    // Germany: the first row of the "G" section.
    const int g = 6;
    auto row = std::dynamic_pointer_cast<VTOTableViewCell>(table.cellForRowAtIndexPath(ui::NSIndexPath(0, g)));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->nameLabel()->text(), "Germany");
    tags_->clear();
    driver_->tap(*row);
    advance(0.5);
    auto* germany = dynamic_cast<VTOCitiesListViewController*>(topController());
    ASSERT_TRUE(germany);
    EXPECT_EQ(germany->title(), "Germany");
    ASSERT_TRUE(germany->countryFilter());
    ASSERT_TRUE(waitFor([&] { return holds(*germany, 2); }));
    EXPECT_TRUE(germany->sortView()->isHidden());
    const auto asked = service_->requestsFor("search/getcities");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().param("country"), "Germany");
    EXPECT_TRUE(records("screenView").empty());

    // Back to all cities, A-Z: a row opens the city's stations.
    listNav_->popViewControllerAnimated(false);
    settle();
    tapSortSegment(*sort, 0);
    ASSERT_TRUE(waitFor([&] { return holds(*cities, 4); }));
    row = std::dynamic_pointer_cast<VTOTableViewCell>(table.cellForRowAtIndexPath(ui::NSIndexPath(0, 1)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->nameLabel()->text(), "Berlin");
    driver_->tap(*row);
    advance(0.5);
    auto* stations = dynamic_cast<VTOStationListViewController*>(topController());
    ASSERT_TRUE(stations);
    EXPECT_EQ(stations->analyticsScreenName(), "Discover Content of City list A-Z#Berlin");
}

TEST_F(CitiesListTest, ACountryWithoutCitiesShowsTheEmptyText) {
    auto country = VTOStationFilter::filterWithType(VTOStationFilterTypeCountry, std::string("Atlantis"),
                                                    std::string("Atlantis"));
    auto list = VTOCitiesListViewController::initWithFilter(*country);
    showInNavigation(list);
    ASSERT_TRUE(waitFor([&] { return holds(*list, 0); }));
    EXPECT_FALSE(list->placeholderLabel()->isHidden());
    EXPECT_EQ(list->placeholderLabel()->text(), "No cities to show at the moment.");
}

}  // namespace
