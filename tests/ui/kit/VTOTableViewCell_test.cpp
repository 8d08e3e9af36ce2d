/*
 * Tests the list row cell and the section header view: row height per screen profile, where the
 * card, separator and label sit, how configuring picks the text, and when swiping is allowed. A
 * parameterized suite checks the header's band per device and with or without an index column. A
 * delegate then combines both views in an indexed table, to check that headers land above their
 * rows.
 */
#include "ui/kit/VTOTableViewCell.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/testing/UIHostFixture.h"
#include "service/VTOStationFilter.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/kit/VTOTableSectionHeaderView.h"

using namespace vantuo;

namespace {

using vantuo::VTOTableSectionHeaderView;
using vantuo::VTOTableViewCell;

// Uses the name as both arguments, so the text the row shows equals the argument.
ns::Value filter(const std::string& name) {
    return VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, name, name);
}

// Does nothing unless the environment variable names a folder.
void snapshot(ui::TestDriver& driver, const std::string& name) {
    if (const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS"))
        driver.snapshot(std::filesystem::path(folder) / (name + ".png"));
}

class TableViewCellTest : public ui::UIHostFixture {};

TEST_F(TableViewCellTest, HeightFollowsTheScreenClass) {
    // The main screen is global state, so it is saved and restored; a failing EXPECT does not stop
    // the loop, so the restore still runs.
    const ui::Screen saved = ui::Screen::main();
    for (auto [profile, height] : {std::pair{"phone-4", 40.0}, {"phone-4.7", 50.0}, {"phone-5.5", 50.0}, {"pad", 50.0}}) {
        ui::Screen::setMain(*ui::Screen::named(profile));
        EXPECT_DOUBLE_EQ(VTOTableViewCell::cellHeight(), height) << profile;
    }
    ui::Screen::setMain(saved);
}

// A card inset 10 at the sides, 3 above and 2 below, a hairline from 15
// points in along the bottom, the name centred on the card.
TEST_F(TableViewCellTest, CardSeparatorAndLabelSitInTheRow) {
    auto cell = add(ui::UIView::make<VTOTableViewCell>(), {0, 0, 375, 50});
    cell->configureWithData("Rock", 0);
    host->renderFrame();
    // 375 − 2 × 10 = 355 wide; the 50-point row minus 3 above and 2 below leaves 45 high.
    EXPECT_EQ(driver->frameInWindow(*cell->cardView()), (ui::CGRect{10, 3, 355, 45}));
    // A 0.5-point line at 50 − 0.5 = 49.5, running from x 15 to the right edge: 375 − 15 = 360
    // wide.
    EXPECT_EQ(driver->frameInWindow(*cell->separatorView()), (ui::CGRect{15, 49.5, 360, 0.5}));
    const ui::CGRect label = driver->frameInWindow(*cell->nameLabel());
    EXPECT_DOUBLE_EQ(label.minX(), 15);
    EXPECT_NEAR(label.midY(), 3 + 45 / 2.0, 0.5);
    // The card is the item colour where the row itself is clear.
    const auto card = driver->pixelAt({100, 10});
    // Only red (item >> 16) and blue (item & 0xff) are compared, so hexValue is read as 0xRRGGBB.
    const std::uint32_t item = vantuo::hexValue(*vantuo::vto_itemBackgroundColor());
    EXPECT_EQ(card.r, static_cast<int>(item >> 16));
    EXPECT_EQ(card.b, static_cast<int>(item & 0xff));
}

// A filter shows its localized name, a string itself; anything else keeps
// what a reused cell showed before.
TEST_F(TableViewCellTest, ConfigureShowsNamesAndKeepsTextForOtherItems) {
    auto cell = ui::UIView::make<VTOTableViewCell>();
    struct Case { ns::Value item; std::string shown; };
    // The cases depend on their order: 42 and the empty value expect "Blues" because the case
    // before them left it on the same cell.
    for (const Case& c : {Case{filter("Jazz"), "Jazz"}, Case{"Blues", "Blues"}, Case{42, "Blues"}, Case{ns::Value(), "Blues"}}) {
        cell->configureWithData(c.item, 3);
        EXPECT_EQ(cell->nameLabel()->text(), c.shown);
    }
}

// Only state 1 may be swiped to; once swiping is disabled, none of states 0, 1 or 2 can be.
TEST_F(TableViewCellTest, OnlyTheLeftButtonsMaySwipeAndOnlyWhenAllowed) {
    auto cell = ui::UIView::make<VTOTableViewCell>();
    EXPECT_FALSE(cell->swipeDisabled());
    EXPECT_TRUE(cell->canSwipeToState(1));
    EXPECT_FALSE(cell->canSwipeToState(0));
    EXPECT_FALSE(cell->canSwipeToState(2));
    cell->setSwipeDisabled(true);
    for (long state : {0, 1, 2}) EXPECT_FALSE(cell->canSwipeToState(state)) << state;
}

// One header setup: the screen profile, whether the list shows an index, the expected gap between
// the band's right edge and the window's right edge, and the expected header height.
struct HeaderCase {
    const char* profile;
    bool withIndex;
    double bandRightInset;
    double height;
};

class SectionHeaderTest : public ui::UIHostFixture, public ::testing::WithParamInterface<HeaderCase> {
protected:
    // The fixture builds its host on this screen, so the window width and cellHeight follow the
    // profile of the case.
    ui::Screen screen() const override { return *ui::Screen::named(GetParam().profile); }
};

// The band leaves 10 points at the left and stops before the index column
// when the list shows one; a phone's header is lower than a pad's.
TEST_P(SectionHeaderTest, BandAndHeightPerDeviceAndIndex) {
    const HeaderCase& c = GetParam();
    const double width = host->window().bounds().width();
    EXPECT_DOUBLE_EQ(VTOTableSectionHeaderView::cellHeight(), c.height);
    auto header = add(VTOTableSectionHeaderView::initWithTitle("B", c.withIndex), {0, 0, width, c.height});
    host->renderFrame();
    const ui::CGRect band = driver->frameInWindow(*header->bandView());
    EXPECT_DOUBLE_EQ(band.minX(), 10);
    // The gap is 10 without an index; with one it is 25 on the phone and 39.5 on the pad, which
    // keeps the band clear of the index column.
    EXPECT_DOUBLE_EQ(band.maxX(), width - c.bandRightInset);
    EXPECT_DOUBLE_EQ(band.minY(), 3);
    EXPECT_DOUBLE_EQ(band.maxY(), c.height - 2);
    EXPECT_EQ(driver->textOf(*header->titleLabel()), "B");
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*header->titleLabel()).minX(), 15);
}

// Each device is tested both with and without an index; the expected heights are 32 on the phone
// and 44 on the pad.
INSTANTIATE_TEST_SUITE_P(Devices, SectionHeaderTest,
                         ::testing::Values(HeaderCase{"phone-4.7", true, 25, 32}, HeaderCase{"phone-4.7", false, 10, 32},
                                           HeaderCase{"pad", true, 39.5, 44}, HeaderCase{"pad", false, 10, 44}));

// The list screens' look: indexed base rows under their section headers.
struct HeaderedList : ui::UITableViewDelegate {
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return VTOTableViewCell::cellHeight(); }
    // A section with an empty title gets zero height here and no view below, so a header is never
    // drawn for it.
    ui::CGFloat heightForHeaderInSection(ui::UITableView& t, int section) override {
        return t.dataSource()->titleForHeaderInSection(t, section).empty() ? 0 : VTOTableSectionHeaderView::cellHeight();
    }
    ui::UIViewPtr viewForHeaderInSection(ui::UITableView& t, int section) override {
        const std::string title = t.dataSource()->titleForHeaderInSection(t, section);
        return title.empty() ? nullptr : VTOTableSectionHeaderView::initWithTitle(title, true);
    }
};

TEST_F(TableViewCellTest, IndexedListOfBaseRowsWithSectionHeaders) {
    // The index flag groups the rows into lettered sections; the test expects them titled by first
    // letter, such as "B" and "C".
    auto source = vantuo::VTOArrayDataSource::dataSourceWithIndex(true, vantuo::VTOListCellClass::of<VTOTableViewCell>());
    auto delegate = std::make_shared<HeaderedList>();
    auto table = add(ui::UIView::make<ui::UITableView>(), host->window().bounds());
    table->setBackgroundColor(vantuo::vto_tableviewBackgroundColor());
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    source->cellClass().registerWith(*table);
    table->setDataSource(source);
    table->setDelegate(delegate);
    source->setDataArray(ns::Array{filter("Rock"), filter("Blues"), filter("Alternative"), filter("Ambient"),
                                   filter("Reggae"), filter("Country"), filter("Classical"), filter("Chanson")});
    table->reloadData();
    host->renderFrame();

    auto* blues = driver->findByText("Blues");
    auto* header = driver->findByText("B");
    ASSERT_NE(blues, nullptr);
    ASSERT_NE(header, nullptr);
    // The header's bottom must lie above the row's top, so the header sits over its section rather
    // than on top of a row.
    EXPECT_LT(driver->frameInWindow(*header).maxY(), driver->frameInWindow(*blues).minY());
    const auto texts = driver->visibleTexts();
    // Country, Classical and Chanson share one section, so "C" must appear exactly once among the
    // visible texts.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "C"), 1);
    snapshot(*driver, "list-with-section-headers");
}

}  // namespace
