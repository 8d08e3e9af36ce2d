/*
 * Checks that the ads data source serves exactly the plain array data source's rows and never
 * leads to a recorded ad request. adsShow builds a full-window table, registers both the source's
 * cell class and the ad cell, loads the items and renders once. adsRows then reads every row back
 * as a class name plus label text, and these strings are compared between sources. Each length and
 * limit case runs through four sources built in different ways.
 */
#include "ui/ads/VTOAdsArrayDataSource.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/testing/UIHostFixture.h"
#include "sdk/Ads.h"
#include "ui/ads/VTOAdTableViewCell.h"
#include "ui/kit/VTOTableViewCell.h"

using namespace vantuo;

namespace {

using vantuo::VTOAdsArrayDataSource;
using vantuo::VTOArrayDataSource;
using vantuo::VTOListCellClass;
using vantuo::VTOTableViewCell;

// Names start at 1, so row 0 reads "Station 1", which the first-row check relies on.
ns::Array adsNames(int count) {
    ns::Array out;
    for (int i = 0; i < count; ++i) out.emplace_back("Station " + std::to_string(i + 1));
    return out;
}

// A full-window table over a data source of base cells.
class AdsDataSourceTest : public ui::UIHostFixture {
protected:
    std::shared_ptr<ui::UITableView> adsShow(const std::shared_ptr<VTOArrayDataSource>& source, ns::Array items) {
        auto table = add(ui::UIView::make<ui::UITableView>(), host->window().bounds());
        source->cellClass().registerWith(*table);
        // With the ad cell registered, any ad row the source served would show up in adsRows under
        // its own class name.
        VTOListCellClass::of<vantuo::VTOAdTableViewCell>().registerWith(*table);
        table->setRowHeight(VTOTableViewCell::cellHeight());
        table->setDataSource(source);
        source->setDataArray(std::move(items));
        table->reloadData();
        host->renderFrame();
        return table;
    }
    // Every row's class and text, as the table hands them out.
    static std::vector<std::string> adsRows(ui::UITableView& table) {
        std::vector<std::string> rows;
        for (int s = 0; s < table.numberOfSections(); ++s)
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
                auto cell = table.cellForRowAtIndexPath({r, s});
                auto base = std::dynamic_pointer_cast<VTOTableViewCell>(cell);
                rows.push_back(cell ? cell->className() + ":" + (base ? base->nameLabel()->text() : "") : "<none>");
            }
        return rows;
    }
};

// The lists that ask for ads get the plain source and exactly its rows;
// an ads source holding banner views for some rows still serves none of
// them; and nothing ever asks the ad service for a banner.
TEST_F(AdsDataSourceTest, ServesThePlainRowsAndRequestsNoAd) {
    struct Case {
        int length;
        unsigned long limit;
        std::vector<long> adRows;
    };
    const Case cases[] = {
        {0, 0, {}}, {1, 0, {0}}, {5, 0, {0, 3}}, {5, 3, {2, 4}}, {40, 0, {0, 10, 20, 39}}, {40, 25, {24, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", limit " + std::to_string(c.limit));
        auto plain = VTOArrayDataSource::dataSourceWithCellClass<VTOTableViewCell>();
        auto viaAds = VTOAdsArrayDataSource::dataSourceWithCellClass<VTOTableViewCell>();
        auto indexed = VTOAdsArrayDataSource::dataSourceWithIndex(false, VTOListCellClass::of<VTOTableViewCell>());
        auto holder = std::make_shared<VTOAdsArrayDataSource>(false, VTOListCellClass::of<VTOTableViewCell>(),
                                                              VTOArrayDataSource::ConfigureBlock{});
        // Banner rows are placed inside and beyond the shown range, e.g. rows 24 and 25 at the
        // edge of a limit of 25. The holder's rows must still equal the plain ones.
        for (long row : c.adRows) holder->bannerViewDict()[row] = ui::UIView::make<ui::UIView>();
        for (const auto& s : {plain, viaAds, indexed, std::shared_ptr<VTOArrayDataSource>(holder)})
            s->setLimitItems(c.limit);

        // Both factory methods on the ads class return a plain VTOArrayDataSource, which is why
        // identical rows are expected.
        EXPECT_EQ(viaAds->className(), "VTOArrayDataSource");
        EXPECT_EQ(indexed->className(), "VTOArrayDataSource");
        const auto expected = adsRows(*adsShow(plain, adsNames(c.length)));
        // A limit of 0 means no limit; otherwise the smaller value wins, e.g. length 5 with limit
        // 3 gives 3, and length 40 with limit 25 gives 25.
        const long shown = c.limit ? std::min<long>(c.length, c.limit) : c.length;
        ASSERT_EQ(static_cast<long>(expected.size()), shown);
        if (shown) EXPECT_EQ(expected.front(), "VTOTableViewCell:Station 1");
        EXPECT_EQ(adsRows(*adsShow(viaAds, adsNames(c.length))), expected);
        EXPECT_EQ(adsRows(*adsShow(indexed, adsNames(c.length))), expected);
        EXPECT_EQ(adsRows(*adsShow(holder, adsNames(c.length))), expected);
        EXPECT_EQ(holder->adCellClass().reuseIdentifier, "VTOAdTableViewCell");
    }
    // Advancing five seconds after all tables were shown gives delayed work time to run before the
    // test checks that no ad request was recorded.
    driver->advance(5);
    EXPECT_TRUE(sdk::AdRequests::recorded().empty());
}

// The configure block reaches the cells of the plain source made for ads.
TEST_F(AdsDataSourceTest, PassesTheConfigureBlockOn) {
    auto source = VTOAdsArrayDataSource::dataSourceWithCellClass<VTOTableViewCell>(
        [](ui::UIView& cell, const ns::Value&, long row) {
            static_cast<VTOTableViewCell&>(cell).nameLabel()->setText("row " + std::to_string(row));
        });
    auto table = adsShow(source, adsNames(3));
    EXPECT_EQ(adsRows(*table), (std::vector<std::string>{"VTOTableViewCell:row 0", "VTOTableViewCell:row 1",
                                                          "VTOTableViewCell:row 2"}));
    EXPECT_NE(driver->findByText("row 1"), nullptr);
    // A snapshot is written only when the environment variable names a directory.
    if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR"))
        driver->snapshot(std::filesystem::path(dir) / "ads-list.png");
}

}  // namespace
