#include "ui/kit/VTOArrayDataSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "foundation/Bundle.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOStation.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "service/VTOStationFilter.h"
#include "ui/kit/VTOCollectionViewCell.h"
#include "ui/kit/VTOTableViewCell.h"
#include "ui/lists/UICollectionViewFlowLayout.h"

using namespace vantuo;

namespace {

using vantuo::VTOArrayDataSource;
using vantuo::VTOTableViewCell;

std::shared_ptr<VTOStation> station(int id, const std::string& name) {
    ns::Value record = ns::Value::dict({{"id", id}, {"name", name}});
    auto s = mapping::JSONAdapter::modelOfClass<VTOStation>(record);
    EXPECT_TRUE(s) << name;
    return s;
}

ns::Array stations(const std::vector<std::string>& names) {
    ns::Array out;
    int id = 1;
    for (const auto& name : names) out.emplace_back(station(id++, name));
    return out;
}

// Remembers what the table tells its delegate.
struct SelectionSpy : ui::UITableViewDelegate {
    std::vector<ui::NSIndexPath> selected;
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath p) override { selected.push_back(p); }
};

// A full-window table fed by a data source of base cells, in a chosen locale.
class ArrayDataSourceTest : public ui::UIHostFixture {
protected:
    void TearDown() override {
        if (savedLocale_) setenv("VANTUO_LOCALE", savedLocale_->c_str(), 1);
        ns::Locale::resetForTesting();
        ui::UIHostFixture::TearDown();
    }
    void useLocale(const char* id) {
        if (!savedLocale_) savedLocale_ = std::getenv("VANTUO_LOCALE") ? std::getenv("VANTUO_LOCALE") : "en_US";
        setenv("VANTUO_LOCALE", id, 1);
        ns::Locale::resetForTesting();
    }
    std::shared_ptr<ui::UITableView> makeTable(bool withIndex) {
        // The base cell shows filter values and strings; station screens
        // add the station's name, as this block does.
        source = VTOArrayDataSource::dataSourceWithIndex(
            withIndex, vantuo::VTOListCellClass::of<VTOTableViewCell>(),
            [](ui::UIView& cell, const ns::Value& item, long) {
                if (auto s = item.getObjectAs<VTOStation>())
                    static_cast<VTOTableViewCell&>(cell).nameLabel()->setText(s->name().value_or(""));
            });
        table = add(ui::UIView::make<ui::UITableView>(), host->window().bounds());
        source->cellClass().registerWith(*table);
        table->setRowHeight(VTOTableViewCell::cellHeight());
        table->setDataSource(source);
        table->setDelegate(spy);
        return table;
    }
    void show(ns::Array items) {
        source->setDataArray(std::move(items));
        table->reloadData();
        host->renderFrame();
    }
    std::string nameAt(int row, int section) {
        auto cell = std::dynamic_pointer_cast<VTOTableViewCell>(table->cellForRowAtIndexPath({row, section}));
        return cell ? cell->nameLabel()->text() : "<no cell>";
    }

    std::shared_ptr<VTOArrayDataSource> source;
    std::shared_ptr<ui::UITableView> table;
    std::shared_ptr<SelectionSpy> spy = std::make_shared<SelectionSpy>();

private:
    std::optional<std::string> savedLocale_;
};

// German names with umlauts, mixed case and a digit: each lands under its
// base letter, sorted as German sorts, the digit under "#"; empty sections
// keep their place but show no header, and the index lists every title.
TEST_F(ArrayDataSourceTest, IndexedStationsFillTheCollationSectionsOfTheLocale) {
    useLocale("de_DE");
    makeTable(true);
    show(stations({"Zeta FM", "Ärzte Radio", "bayern 3", "1Live", "alpha", "Öko Welle", "Antenne"}));

    const auto titles = ui::UILocalizedIndexedCollation::currentCollation()->sectionTitles();
    ASSERT_EQ(titles.size(), 27u);
    ASSERT_EQ(table->numberOfSections(), 27);
    auto sectionOf = [&](const std::string& t) { return static_cast<int>(std::find(titles.begin(), titles.end(), t) - titles.begin()); };

    const int a = sectionOf("A");
    ASSERT_EQ(table->numberOfRowsInSection(a), 3);
    EXPECT_EQ(nameAt(0, a), "alpha");
    EXPECT_EQ(nameAt(1, a), "Antenne");
    EXPECT_EQ(nameAt(2, a), "Ärzte Radio");
    EXPECT_EQ(source->dataForTableIndexPath({0, sectionOf("O")}).getObjectAs<VTOStation>()->name(), "Öko Welle");
    EXPECT_EQ(source->dataForTableIndexPath({0, sectionOf("#")}).getObjectAs<VTOStation>()->name(), "1Live");
    EXPECT_EQ(table->numberOfRowsInSection(sectionOf("Z")), 1);

    EXPECT_EQ(source->titleForHeaderInSection(*table, a), "A");
    EXPECT_EQ(source->titleForHeaderInSection(*table, sectionOf("C")), "");
    EXPECT_DOUBLE_EQ(table->rectForHeaderInSection(sectionOf("C")).height(), 0);
    EXPECT_GT(table->rectForHeaderInSection(a).height(), 0);
    EXPECT_EQ(source->sectionIndexTitlesForTableView(*table), titles);
    EXPECT_NE(table->sectionIndexView(), nullptr);
    EXPECT_EQ(source->sectionForSectionIndexTitle(*table, "#", 26), 26);
    // Out-of-range rows and sections give no item.
    EXPECT_TRUE(source->dataForTableIndexPath({3, a}).isNull());
    EXPECT_TRUE(source->dataForTableIndexPath({0, 40}).isNull());
}

// The index only appears once a list can be collated: filter values sort by
// their localized names, plain strings cannot be collated at all (and leave
// sections built before in place).
TEST_F(ArrayDataSourceTest, IndexNeedsCollatableItemsAndKeepsEarlierSections) {
    makeTable(true);
    show({"Zeta", "alpha"});
    EXPECT_EQ(table->numberOfSections(), 0);

    show({VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, "g1", "Rock"),
          VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, "g2", "Blues")});
    ASSERT_EQ(table->numberOfSections(), 27);
    EXPECT_EQ(nameAt(0, 1), "Blues");
    EXPECT_EQ(nameAt(0, 17), "Rock");

    show({"Zeta", "alpha"});
    EXPECT_EQ(table->numberOfSections(), 27);
    EXPECT_EQ(nameAt(0, 17), "Rock");
}

// Tapping a row reaches the screen's handler, which finds the tapped item
// through the data source.
TEST_F(ArrayDataSourceTest, ATappedRowReachesTheHandlerWithItsItem) {
    makeTable(false);
    show(stations({"Alpha", "Beta", "Gamma"}));
    auto* row = driver->findByText("Beta");
    ASSERT_NE(row, nullptr);
    driver->tap(*row);
    ASSERT_EQ(spy->selected.size(), 1u);
    EXPECT_EQ(source->dataForTableIndexPath(spy->selected[0]).getObjectAs<VTOStation>()->name(), "Beta");
}

// Rows are cut to the limit in a table; a collection shows every item.
TEST_F(ArrayDataSourceTest, LimitCutsTableRowsButNotCollectionItems) {
    makeTable(false);
    source->setLimitItems(5);
    ns::Array items;
    for (int i = 0; i < 12; ++i) items.emplace_back("item " + std::to_string(i));
    show(items);
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(nameAt(4, 0), "item 4");

    auto layout = std::make_shared<ui::UICollectionViewFlowLayout>();
    layout->setItemSize({100, 50});
    auto grid = add(ui::UIView::make<ui::UICollectionView>(ui::CGRect{}, layout), {0, 0, 375, 667});
    auto cells = vantuo::VTOArrayDataSource::dataSourceWithCellClass<vantuo::VTOCollectionViewCell>();
    cells->cellClass().registerWith(*grid);
    cells->setLimitItems(5);
    cells->setDataArray(items);
    grid->setDataSource(cells);
    table->removeFromSuperview();
    host->renderFrame();
    EXPECT_EQ(cells->numberOfItemsInSection(*grid, 0), 12);
    EXPECT_EQ(grid->visibleCells().size(), 12u);
    EXPECT_NE(driver->findByText("item 11"), nullptr);
}

// Stations learn the source and the list name current at each assignment;
// the first item that is not a station ends the stamping.
TEST_F(ArrayDataSourceTest, StampsTheLeadingStationsWithSourceAndListName) {
    makeTable(false);
    auto first = station(1, "One"), second = station(2, "Two"), fourth = station(4, "Four");
    source->setDataArray(ns::Array{first, second, VTOStationFilter::filterWithType(VTOStationFilterTypeGenre), fourth});
    EXPECT_EQ(first->dataSource().get(), static_cast<ns::Object*>(source.get()));
    EXPECT_EQ(second->dataSource().get(), static_cast<ns::Object*>(source.get()));
    EXPECT_EQ(first->stationListName(), std::nullopt);
    EXPECT_EQ(fourth->dataSource(), nullptr);

    source->setStationListName("Top 100");
    EXPECT_EQ(first->stationListName(), std::nullopt);
    source->setDataArray(ns::Array{first});
    EXPECT_EQ(first->stationListName(), "Top 100");
    // The stations hold the source weakly.
    source.reset();
    table->setDataSource(nullptr);
    EXPECT_EQ(first->dataSource(), nullptr);
}

// The configure block runs after the cell configured itself; a cell
// reused for an item it cannot show keeps its earlier name.
TEST_F(ArrayDataSourceTest, ConfigureBlockFollowsTheCellsOwnConfiguration) {
    std::vector<std::pair<std::string, long>> seen;
    source = VTOArrayDataSource::dataSourceWithCellClass<VTOTableViewCell>([&](ui::UIView& cell, const ns::Value&, long row) {
        seen.emplace_back(static_cast<VTOTableViewCell&>(cell).nameLabel()->text(), row);
    });
    table = add(ui::UIView::make<ui::UITableView>(), host->window().bounds());
    source->cellClass().registerWith(*table);
    table->setDataSource(source);
    source->setDataArray(ns::Array{"first", "second"});
    table->reloadData();
    host->renderFrame();
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, long>>{{"first", 0}, {"second", 1}}));
}

// Moves change the order locally; onto itself or in index mode nothing moves.
TEST_F(ArrayDataSourceTest, MovesReorderTheItemsOutsideIndexMode) {
    makeTable(false);
    show({"a", "b", "c", "d"});
    source->moveRowAtIndexPath(*table, {3, 0}, {0, 0});
    EXPECT_EQ(*source->dataArray(), (ns::Array{"d", "a", "b", "c"}));
    source->moveRowAtIndexPath(*table, {1, 0}, {1, 0});
    source->moveRowAtIndexPath(*table, {0, 0}, {9, 0});
    EXPECT_EQ(*source->dataArray(), (ns::Array{"d", "a", "b", "c"}));

    source->setWithIndex(true);
    source->moveRowAtIndexPath(*table, {0, 0}, {2, 0});
    EXPECT_EQ(*source->dataArray(), (ns::Array{"d", "a", "b", "c"}));
}

}  // namespace
