/*
 * Checks the collection view and its flow layout from outside, in a hosted window driven by
 * simulated time and touches. A Source object serves as both data source and flow delegate: it
 * hands out CardCells dequeued under "card" and HeaderViews under "head" for both header and
 * footer kinds, supplies optional item and section sizes, and logs highlight and selection
 * callbacks. The fixture's make() registers those classes, attaches the source, adds the view and
 * renders once, so layout attributes and cells exist before a test looks. Tests then compare
 * frames with hand-worked numbers, count cell creation and reuse, and drive taps, drags and
 * reloads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "ui/core/UILabel.h"
#include "ui/lists/UICollectionView.h"
#include "ui/lists/UICollectionViewFlowLayout.h"
#include "platform/ui/testing/UIHostFixture.h"

namespace ui {

// Readable frames in failures.
void PrintTo(const CGRect& r, std::ostream* os) {
    *os << "{" << r.minX() << ", " << r.minY() << ", " << r.width() << " x " << r.height() << "}";
}
// Defined in ui itself, next to the types, so gtest's argument-dependent lookup finds both
// overloads. Index paths print through their own description().
void PrintTo(const NSIndexPath& ip, std::ostream* os) { *os << ip.description(); }

namespace {

// A card with one label; counts how often it was recycled.
class CardCell : public UICollectionViewCell {
public:
    CardCell() {
        label = UIView::make<UILabel>();
        label->setTextAlignment(NSTextAlignment::Center);
        label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        contentView().addSubview(label);
        // The card colour is about (33, 120, 209) on a 0 to 255 scale, which the snapshot test
        // checks as blue above 180 and red below 60.
        setBackgroundColor(UIColor::colorWithRGBA(0.13, 0.47, 0.82, 1));
        layer().setCornerRadius(10);
        setClipsToBounds(true);
        auto selected = UIView::make();
        // The selected background's red of about 230 is what the snapshot test looks for on the
        // centred, selected card.
        selected->setBackgroundColor(UIColor::colorWithRGBA(0.9, 0.3, 0.1, 1));
        setSelectedBackgroundView(selected);
    }
    void setText(const std::string& text) {
        label->setText(text);
        setAccessibilityLabel(text);
    }
    // Counting here lets the reuse test add up recycles across every card. Clearing the text makes
    // a reused cell that was not given its new name show empty rather than an old name.
    void prepareForReuse() override {
        UICollectionViewCell::prepareForReuse();
        ++reuses;
        setText("");
    }
    void layoutSubviews() override {
        UICollectionViewCell::layoutSubviews();
        // Keeps the label over the whole content view, whatever size the layout gives the cell.
        label->setFrame(contentView().bounds());
    }
    std::shared_ptr<UILabel> label;
    int reuses = 0;
};

class HeaderView : public UICollectionReusableView {
public:
    HeaderView() {
        label = UIView::make<UILabel>();
        label->setFont(UIFont::boldSystemFontOfSize(15));
        addSubview(label);
        setBackgroundColor(UIColor::colorWithWhite(0.93, 1));
    }
    // Places the label in the view's bounds less the given edge insets on every layout pass.
    void layoutSubviews() override { label->setFrame(bounds().insetBy({0, 12, 0, 12})); }
    std::shared_ptr<UILabel> label;
};

// Items named "s.i"; item sizes optional, per section counts.
class Source : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    // One section of ten items unless a test changes it.
    std::vector<int> counts{10};
    std::vector<CGSize> sizes;  // by item, all sections; empty = the layout's
    std::vector<UIEdgeInsets> insets;  // by section; empty = the layout's
    std::vector<CGSize> headers;       // by section; empty = the layout's
    // Overrides the "section.row" name for chosen items, as ReloadsRemakeOnlyWhatChanged does.
    std::map<NSIndexPath, std::string> names;
    std::vector<std::string> log;
    bool highlightable = true;

    // Falls back to "section.row", so item 3 of section 0 is "0.3". The same string is the cell's
    // text and accessibility label.
    std::string nameOf(NSIndexPath ip) const {
        auto it = names.find(ip);
        return it != names.end() ? it->second : std::to_string(ip.section) + "." + std::to_string(ip.row);
    }
    int numberOfSectionsInCollectionView(UICollectionView&) override { return static_cast<int>(counts.size()); }
    int numberOfItemsInSection(UICollectionView&, int s) override { return counts[s]; }
    std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView& cv, NSIndexPath ip) override {
        // Null when "card" was never registered, in which case no text is set.
        auto cell = cv.dequeueReusableCell<CardCell>("card", ip);
        if (cell) cell->setText(nameOf(ip));
        return cell;
    }
    std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(UICollectionView& cv,
                                                                                const std::string& kind,
                                                                                NSIndexPath ip) override {
        // Headers and footers share the "head" identifier. The kind picks "Section N" or "End of
        // N" as text and "header N" or "footer N" as the accessibility label.
        auto view = std::dynamic_pointer_cast<HeaderView>(cv.dequeueReusableSupplementaryViewOfKind(kind, "head", ip));
        if (view) {
            const bool header = kind == UICollectionElementKindSectionHeader;
            view->label->setText((header ? "Section " : "End of ") + std::to_string(ip.section));
            view->setAccessibilityLabel((header ? "header " : "footer ") + std::to_string(ip.section));
        }
        return view;
    }
    CGSize sizeForItemAtIndexPath(UICollectionView& cv, UICollectionViewFlowLayout& layout, NSIndexPath ip) override {
        if (sizes.empty()) return UICollectionViewDelegateFlowLayout::sizeForItemAtIndexPath(cv, layout, ip);
        // Sizes cycle by row, so with three sizes items 0 and 3 get the same size.
        return sizes[ip.row % sizes.size()];
    }
    UIEdgeInsets insetForSectionAtIndex(UICollectionView& cv, UICollectionViewFlowLayout& layout, int s) override {
        // Deferring to the base delegate yields the layout's own value.
        return insets.empty() ? UICollectionViewDelegateFlowLayout::insetForSectionAtIndex(cv, layout, s) : insets[s];
    }
    CGSize referenceSizeForHeaderInSection(UICollectionView& cv, UICollectionViewFlowLayout& layout, int s) override {
        return headers.empty() ? UICollectionViewDelegateFlowLayout::referenceSizeForHeaderInSection(cv, layout, s)
                               : headers[s];
    }
    // When false, a tap neither highlights nor selects, as TapsHighlightAndSelectDragsDoNot
    // checks.
    bool shouldHighlightItemAtIndexPath(UICollectionView&, NSIndexPath) override { return highlightable; }
    void didHighlightItemAtIndexPath(UICollectionView&, NSIndexPath ip) override { log.push_back("highlight " + nameOf(ip)); }
    void didUnhighlightItemAtIndexPath(UICollectionView&, NSIndexPath ip) override {
        log.push_back("unhighlight " + nameOf(ip));
    }
    void didSelectItemAtIndexPath(UICollectionView&, NSIndexPath ip) override { log.push_back("select " + nameOf(ip)); }
    void didDeselectItemAtIndexPath(UICollectionView&, NSIndexPath ip) override {
        log.push_back("deselect " + nameOf(ip));
    }
};

class UICollectionViewTest : public UIHostFixture {
protected:
    // A collection in the window with the source as data source and delegate.
    std::shared_ptr<UICollectionView> make(std::shared_ptr<UICollectionViewLayout> layout, const CGRect& frame) {
        auto cv = UIView::make<UICollectionView>(CGRectZero, std::move(layout));
        cv->setBackgroundColor(UIColor::whiteColor());
        // Counts every CardCell the collection builds, which the reuse test keeps within a bound.
        cv->registerCell("card", [this] {
            ++cellsMade;
            return UIView::make<CardCell>();
        });
        cv->registerClassForSupplementaryView<HeaderView>(UICollectionElementKindSectionHeader, "head");
        cv->registerClassForSupplementaryView<HeaderView>(UICollectionElementKindSectionFooter, "head");
        cv->setDataSource(source);
        cv->setDelegate(source);
        // Adds the view to the window with the given frame, then renders so the first layout pass
        // and cell dealing happen before make() returns.
        add(cv, frame);
        host->renderFrame();
        return cv;
    }
    // Horizontal cards 150 wide with 12 between them, so item i starts at x 16 + 162 * i. Several
    // tests rely on that step.
    static std::shared_ptr<UICollectionViewFlowLayout> carouselLayout() {
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
        layout->setItemSize({150, 180});
        layout->setMinimumLineSpacing(12);
        layout->setMinimumInteritemSpacing(12);
        layout->setSectionInset({10, 16, 10, 16});
        return layout;
    }
    std::vector<std::string> visibleNames(const UICollectionView& cv) const {
        std::vector<std::string> out;
        // Every visible cell is a CardCell, since "card" is the only cell identifier registered.
        for (auto& cell : cv.visibleCells()) out.push_back(driver->textOf(*std::static_pointer_cast<CardCell>(cell)->label));
        return out;
    }

    std::shared_ptr<Source> source = std::make_shared<Source>();
    int cellsMade = 0;
};

// --- flow layout -----------------------------------------------------------

struct FlowCase {
    const char* name;
    UICollectionViewScrollDirection direction;
    CGSize viewSize;
    CGSize itemSize;
    std::vector<CGSize> sizes;  // from the delegate when not empty
    double lineSpacing, interitemSpacing;
    UIEdgeInsets inset;
    CGSize header, footer;
    std::vector<int> counts;
    // Expected frames, in content coordinates, for chosen index paths only.
    std::vector<std::pair<NSIndexPath, CGRect>> items;
    std::vector<std::pair<NSIndexPath, CGRect>> headers;  // row 0
    std::vector<std::pair<NSIndexPath, CGRect>> footers;
    CGSize contentSize;
    std::vector<UIEdgeInsets> sectionInsets{};  // from the delegate when not empty
    std::vector<CGSize> sectionHeaders{};       // from the delegate when not empty
};

const auto V = UICollectionViewScrollDirection::Vertical;
const auto H = UICollectionViewScrollDirection::Horizontal;
// Takes the section first, then passes the arguments to forItem in the order it wants.
NSIndexPath at(int section, int item) { return NSIndexPath::forItem(item, section); }

// Traces: in the first case, 320 minus insets of 10 leaves 300. Three 90-wide items take 270, and
// the 30 left makes two gaps of 15, so x is 10, 115 and 220. Rows sit at y 30 + 5 = 35 and 35 + 50
// + 20 = 105, and the height is 30 + 5 + 50 + 20 + 50 + 15 = 170. In the second case the row is 60
// high, so the 40-high item sits at (60 - 40) / 2 = 10 and the next row starts at 60 + 10 = 70.
const FlowCase kFlowCases[] = {
    // Three a row, the room left shared between them; the last row keeps
    // that gap and starts at the left inset.
    {"VerticalGridJustifiedRows", V, {320, 480}, {90, 50}, {}, 20, 10, {5, 10, 15, 10}, {0, 30}, {}, {5},
     {{at(0, 0), {{10, 35}, {90, 50}}}, {at(0, 2), {{220, 35}, {90, 50}}},
      {at(0, 3), {{10, 105}, {90, 50}}}, {at(0, 4), {{115, 105}, {90, 50}}}},
     {{at(0, 0), {{0, 0}, {320, 30}}}}, {}, {320, 170}},
    // Items of different heights are centred on their row.
    {"VerticalSizesFromDelegateCentredInRow", V, {320, 300}, {}, {{100, 40}, {100, 60}, {100, 20}}, 10, 10, {}, {}, {},
     {4},
     {{at(0, 0), {{0, 10}, {100, 40}}}, {at(0, 1), {{110, 0}, {100, 60}}}, {at(0, 2), {{220, 20}, {100, 20}}},
      {at(0, 3), {{0, 70}, {100, 40}}}},
     {}, {}, {320, 110}},
    // A carousel: one item a column, columns line-spacing apart.
    {"HorizontalCarousel", H, {375, 200}, {150, 180}, {}, 12, 12, {10, 16, 10, 16}, {}, {}, {4},
     {{at(0, 0), {{16, 10}, {150, 180}}}, {at(0, 1), {{178, 10}, {150, 180}}},
      {at(0, 3), {{502, 10}, {150, 180}}}},
     {}, {}, {668, 200}},
    // Sections side by side, each with its header and footer column.
    {"HorizontalSectionsWithHeadersAndFooters", H, {300, 100}, {60, 40}, {}, 10, 10, {}, {40, 0}, {20, 0}, {3, 1},
     {{at(0, 0), {{40, 0}, {60, 40}}}, {at(0, 1), {{40, 60}, {60, 40}}}, {at(0, 2), {{110, 0}, {60, 40}}},
      {at(1, 0), {{230, 0}, {60, 40}}}},
     {{at(0, 0), {{0, 0}, {40, 100}}}, {at(1, 0), {{190, 0}, {40, 100}}}},
     {{at(0, 0), {{170, 0}, {20, 100}}}, {at(1, 0), {{290, 0}, {20, 100}}}}, {310, 100}},
    // Insets and headers per section from the delegate; a section of one
    // line keeps the minimum gap.
    {"VerticalSectionsWithTheirOwnInsetsAndHeaders", V, {300, 400}, {100, 50}, {}, 10, 10, {}, {}, {}, {3, 2},
     {{at(0, 0), {{0, 20}, {100, 50}}}, {at(0, 1), {{200, 20}, {100, 50}}}, {at(0, 2), {{0, 80}, {100, 50}}},
      {at(1, 0), {{20, 140}, {100, 50}}}, {at(1, 1), {{130, 140}, {100, 50}}}},
     {{at(0, 0), {{0, 0}, {300, 20}}}}, {}, {300, 200},
     {{0, 0, 0, 0}, {10, 20, 10, 20}}, {{0, 20}, {0, 0}}},
};

// Traces of the last two cases: in columns 100 high, two 40-high items fit at y 0 and 60, so item
// 2 starts the next column at 40 + 60 + 10 = 110, the footer follows at 170, and section 1 starts
// at 190. In the vertical case only two 100-wide items fit in 300 with a gap of at least 10, so
// they sit at 0 and 200. Section 1, inset 10 and 20, starts at y 130 + 10 = 140 with items at 20
// and 130.
class UICollectionViewFlowFrames : public UICollectionViewTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(UICollectionViewFlowFrames, PlacesItemsHeadersAndFooters) {
    const FlowCase& c = GetParam();
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(c.direction);
    layout->setItemSize(c.itemSize);
    layout->setMinimumLineSpacing(c.lineSpacing);
    layout->setMinimumInteritemSpacing(c.interitemSpacing);
    layout->setSectionInset(c.inset);
    layout->setHeaderReferenceSize(c.header);
    layout->setFooterReferenceSize(c.footer);
    source->counts = c.counts;
    source->sizes = c.sizes;
    source->insets = c.sectionInsets;
    source->headers = c.sectionHeaders;
    // The collection sits at y 20 in the window, but every expected frame is in its content
    // coordinates.
    auto cv = make(layout, {{0, 20}, c.viewSize});

    // For the carousel case the width is 16 + 4 * 150 + 3 * 12 + 16 = 668, and item 3 starts at 16
    // + 3 * 162 = 502.
    EXPECT_EQ(cv->contentSize(), c.contentSize);
    for (auto& [ip, frame] : c.items) {
        SCOPED_TRACE(ip.description());
        auto a = cv->layoutAttributesForItemAtIndexPath(ip);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->frame, frame);
        // What is on screen is what the layout says.
        if (!frame.intersects(cv->bounds())) continue;
        auto cell = cv->cellForItemAtIndexPath(ip);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->frame(), frame);
        EXPECT_EQ(driver->textOf(*std::static_pointer_cast<CardCell>(cell)->label), source->nameOf(ip));
    }
    auto checkSupplementary = [&](const char* kind, const auto& expected) {
        for (auto& [ip, frame] : expected) {
            auto view = cv->supplementaryViewForElementKind(kind, ip);
            ASSERT_TRUE(view) << kind << " " << ip.description();
            EXPECT_EQ(view->frame(), frame) << kind << " " << ip.description();
        }
    };
    checkSupplementary(UICollectionElementKindSectionHeader, c.headers);
    checkSupplementary(UICollectionElementKindSectionFooter, c.footers);
    // Sections beyond the expected headers must have none. In the last case the delegate gives
    // section 1 a header height of 0; cases without a header size get no headers at all.
    for (int section = static_cast<int>(c.headers.size()); section < static_cast<int>(c.counts.size()); ++section)
        EXPECT_FALSE(cv->supplementaryViewForElementKind(UICollectionElementKindSectionHeader, at(section, 0)));
}

INSTANTIATE_TEST_SUITE_P(Cases, UICollectionViewFlowFrames, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UICollectionViewTest, IndexPathForItemAtPointFindsItemsNotGapsOrHeaders) {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize({100, 100});
    layout->setHeaderReferenceSize({0, 40});
    source->counts = {6};
    auto cv = make(layout, {0, 20, 320, 400});  // rows of 3, 10 apart: x 0, 110, 220

    // With the 40-high header, row 0 spans y 40 to 140 and row 1 spans y 150 to 250, so y 145
    // falls between rows. x 105 falls in the gap from 100 to 110, and (319, 240) lies inside item
    // 5, at x 220 to 320 of row 1.
    struct {
        CGPoint point;
        std::optional<NSIndexPath> expected;
    } cases[] = {
        {{50, 90}, at(0, 0)}, {{319, 240}, at(0, 5)}, {{105, 90}, std::nullopt} /* gap */,
        {{50, 20}, std::nullopt} /* header */, {{50, 145}, std::nullopt} /* between rows */,
    };
    for (auto& c : cases) EXPECT_EQ(cv->indexPathForItemAtPoint(c.point), c.expected) << c.point.x << "," << c.point.y;
}

// --- reuse -------------------------------------------------------------------

TEST_F(UICollectionViewTest, LongCarouselReusesCellsWhileSwiping) {
    source->counts = {300};
    auto cv = make(carouselLayout(), {0, 100, 375, 200});
    // Items 150 wide, 12 apart: what meets the bounds plus the margin.
    const int fits = static_cast<int>(std::ceil((375 + 2 * UICollectionView::kOffscreenMargin) / 162.0)) + 1;

    // fits allows one cell more than the 162-wide slots needed to cover the bounds plus the
    // offscreen margin on both sides.
    double lastOffset = 0;
    for (int i = 0; i < 12; ++i) {
        // Each swipe is followed by 30 steps of 0.1 s, and the number of cells built is checked
        // after every step, not only at rest.
        driver->swipe(CGPoint{300, 200}, SwipeDirection::Left, 200);
        for (int t = 0; t < 30; ++t) {
            driver->advance(0.1);
            ASSERT_LE(cellsMade, fits);
        }
        EXPECT_GT(cv->contentOffset().x, lastOffset) << "swipe " << i;
        lastOffset = cv->contentOffset().x;
        // Every item in sight has its cell ...
        std::vector<NSIndexPath> inSight;
        for (int item = 0; item < 300; ++item) {
            const CGRect f = cv->layoutAttributesForItemAtIndexPath(at(0, item))->frame;
            // Visible means the frame overlaps the bounds, so cells held in the offscreen margin
            // do not count.
            if (!f.intersection(cv->bounds()).isEmpty()) inSight.push_back(at(0, item));
        }
        EXPECT_EQ(cv->indexPathsForVisibleItems(), inSight);
        // ... and every cell shows its own item, recycled or not.
        for (auto& cell : cv->visibleCells()) {
            auto ip = cv->indexPathForCell(*cell);
            ASSERT_TRUE(ip);
            // A recycled cell passes only if cellForItemAtIndexPath rewrote the text that
            // prepareForReuse cleared.
            EXPECT_EQ(driver->textOf(*std::static_pointer_cast<CardCell>(cell)->label), source->nameOf(*ip));
        }
    }
    EXPECT_GT(cv->indexPathsForVisibleItems().front().row, 20) << "the swipes went a long way";
    int reuses = 0;
    // Adds up reuse counts over every CardCell still in the view tree.
    for (auto* v : driver->findAll([](const UIView& v) { return dynamic_cast<const CardCell*>(&v) != nullptr; }))
        reuses += static_cast<CardCell*>(v)->reuses;
    EXPECT_GT(reuses, 20);
    // The number of CardCells in the tree stays within the same bound as the number built.
    EXPECT_LE(static_cast<int>(driver->findAll([](const UIView& v) { return dynamic_cast<const CardCell*>(&v); }).size()),
              fits);
}

TEST_F(UICollectionViewTest, ReloadsRemakeOnlyWhatChanged) {
    source->counts = {6};
    auto cv = make(carouselLayout(), {0, 100, 375, 200});
    auto first = cv->cellForItemAtIndexPath(at(0, 0));
    ASSERT_TRUE(first);

    source->names[at(0, 1)] = "Renamed";
    // Only item 1 is reloaded, so item 0 keeps the very same cell pointer.
    cv->reloadItemsAtIndexPaths({at(0, 1)});
    EXPECT_EQ(cv->cellForItemAtIndexPath(at(0, 0)), first) << "an item not reloaded keeps its cell";
    EXPECT_EQ(driver->textOf(*std::static_pointer_cast<CardCell>(cv->cellForItemAtIndexPath(at(0, 1)))->label),
              "Renamed");

    // Fewer items while scrolled to the end: the view comes back to them.
    cv->scrollToItemAtIndexPath(at(0, 5), UICollectionViewScrollPositionRight, false);
    ASSERT_GT(cv->contentOffset().x, 0);
    source->counts = {1};
    // One item leaves the content 16 + 150 + 16 = 182 wide, narrower than the view, so the offset
    // has to come back for 0.0 to show.
    cv->reloadData();
    host->renderFrame();
    EXPECT_EQ(visibleNames(*cv), std::vector<std::string>{"0.0"});
    EXPECT_EQ(cv->contentSize().width, 16 + 150 + 16);
    EXPECT_FALSE(cv->cellForItemAtIndexPath(at(0, 1)));
}

TEST_F(UICollectionViewTest, UnregisteredIdentifierIsAClearErrorNotACrash) {
    std::vector<std::string> errors;
    // Keeps Error-level lines only. The sink is restored before any ASSERT because the lambda
    // refers to the local errors vector.
    auto previous = ns::Log::setSink([&](ns::Log::Level level, std::string_view, std::string_view m) {
        if (level == ns::Log::Level::Error) errors.emplace_back(m);
    });
    source->counts = {2};
    // Built by hand rather than with make(), which would register "card".
    auto cv = UIView::make<UICollectionView>(CGRectZero, carouselLayout());
    cv->setDataSource(source);  // "card" never registered
    add(cv, {0, 100, 375, 200});
    host->renderFrame();
    ns::Log::setSink(previous);
    // The missing identifier yields no cells instead of a crash, and the logged error quotes the
    // identifier.
    EXPECT_TRUE(cv->visibleCells().empty());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("\"card\""), std::string::npos) << errors.front();
}

// --- scrolling to items --------------------------------------------------------

TEST_F(UICollectionViewTest, ScrollToItemPositions) {
    source->counts = {20};
    auto cv = make(carouselLayout(), {0, 100, 375, 200});
    // Twenty items make the content 16 + 20 * 150 + 19 * 12 + 16 = 3260 wide, so the largest
    // offset is 3260 - 375 = 2885.
    const double maxX = cv->contentSize().width - 375;
    struct {
        const char* name;
        int item;
        UICollectionViewScrollPosition position;
        double offset;
    } cases[] = {
        {"centred", 10, UICollectionViewScrollPositionCenteredHorizontally, 16 + 10 * 162 + 75 - 187.5},
        {"left", 5, UICollectionViewScrollPositionLeft, 16 + 5 * 162},
        {"right", 5, UICollectionViewScrollPositionRight, 16 + 5 * 162 + 150 - 375},
        {"first centred stays at the start", 0, UICollectionViewScrollPositionCenteredHorizontally, 0},
        {"last at the left stops at the end", 19, UICollectionViewScrollPositionLeft, maxX},
    };
    // Worked offsets: centring item 10 gives 16 + 1620 + 75 - 187.5 = 1523.5. Item 5 at the left
    // gives 826, and at the right 826 + 150 - 375 = 601. Item 0 centred would need -96.5 and item
    // 19 at the left 3094; both are clamped into the range 0 to 2885.
    for (bool animated : {false, true}) {
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (animated ? " animated" : ""));
            // Every case starts from offset 0, so the direct and animated runs begin alike.
            cv->setContentOffset({0, 0});
            cv->scrollToItemAtIndexPath(at(0, c.item), c.position, animated);
            // Waits just past the scroll animation's duration so the offset has landed.
            if (animated) driver->advance(UIScrollView::kAnimationDuration + 0.05);
            EXPECT_DOUBLE_EQ(cv->contentOffset().x, c.offset);
            auto cell = cv->cellForItemAtIndexPath(at(0, c.item));
            ASSERT_TRUE(cell) << "the item has a view where it was scrolled to";
            EXPECT_TRUE(driver->isVisible(*cell));
        }
    }
    cv->scrollToItemAtIndexPath(at(0, 10), UICollectionViewScrollPositionCenteredHorizontally, false);
    const CGRect f = driver->frameInWindow(*cv->cellForItemAtIndexPath(at(0, 10)));
    // The collection sits at x 0 in the window, so the centre of its bounds is also x 187.5 in the
    // window.
    EXPECT_DOUBLE_EQ(f.midX(), 187.5) << "centred in the window";
}

// --- a custom layout deciding where a drag stops --------------------------------

// Stops a drag with an item's leading edge one inter-item spacing from the
// left edge, unless the end of the content is in reach.
class SnappingLayout : public UICollectionViewFlowLayout {
public:
    // Asked once per drag, as the test counts, with the proposed resting offset and the release
    // velocity. Its answer is where the scroll stops.
    CGPoint targetContentOffsetForProposedContentOffset(CGPoint proposed, CGPoint velocity) const override {
        ++asked;
        lastVelocity = velocity;
        const double s = minimumInteritemSpacing();
        const CGRect frame = collectionView()->frame();
        // If the content left to the right of proposed.x + s fits in the view, the proposal
        // stands, so a drag can still reach the end of the content.
        if (collectionViewContentSize().width - proposed.x - s <= frame.width()) return proposed;
        const CGRect b = collectionView()->bounds();
        // Starts far larger than any distance here, so the first element found replaces it.
        double correction = 3.4e38;
        // Asks the base flow layout for elements in a rect one view wide at the proposed offset.
        for (auto& a : UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
                 {{proposed.x, 0}, {b.width(), b.height()}})) {
            // Worked example: proposed x 300 with s 12 aims at 312. Items begin at 178, 340, 502
            // and 664, so the nearest is 340, the correction is 28, and the result is 328.
            const double d = a.frame.minX() - (proposed.x + s);
            if (std::abs(d) < std::abs(correction)) correction = d;
        }
        return {proposed.x + correction, proposed.y};
    }
    // Mutable because the override is const. The test reads them to count calls and inspect the
    // velocity.
    mutable int asked = 0;
    mutable CGPoint lastVelocity;
};

TEST_F(UICollectionViewTest, LayoutDecidesWhereADragSettles) {
    source->counts = {40};
    auto snapping = std::make_shared<SnappingLayout>();
    snapping->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
    snapping->setItemSize({150, 180});
    snapping->setMinimumLineSpacing(12);
    snapping->setMinimumInteritemSpacing(12);
    snapping->setSectionInset({10, 16, 10, 16});
    auto cv = make(snapping, {0, 100, 375, 200});

    // True when the offset plus 12 equals 16 + 162k for a whole k, that is, when an item's leading
    // edge sits one spacing in from the left.
    auto restsOnAnItem = [&] {
        const double edge = cv->contentOffset().x + 12;  // leading edge one spacing in
        const double k = (edge - 16) / 162;
        return std::abs(k - std::round(k)) < 1e-6;
    };
    for (double distance : {90.0, 170.0, 260.0}) {
        SCOPED_TRACE(distance);
        const int before = snapping->asked;
        // Each drag moves the finger left by distance; the three seconds that follow let any
        // deceleration finish.
        driver->pan({300, 200}, {300 - distance, 200}, 0.15, 6);
        driver->advance(3);
        EXPECT_EQ(snapping->asked, before + 1);
        EXPECT_GT(snapping->lastVelocity.x, 0) << "points per millisecond, content moving right";
        EXPECT_FALSE(cv->isDecelerating());
        EXPECT_TRUE(restsOnAnItem()) << cv->contentOffset().x;
    }

    // The plain flow layout lets the same drag stop anywhere.
    cv->setContentOffset({0, 0});
    cv->setCollectionViewLayout(carouselLayout());
    // A 170-point drag under the plain layout stops wherever deceleration leaves it, not on an
    // item.
    driver->pan({300, 200}, {130, 200}, 0.15, 6);
    driver->advance(3);
    EXPECT_FALSE(restsOnAnItem()) << cv->contentOffset().x;

    // Near the end the proposed stop stands.
    cv->setCollectionViewLayout(snapping);
    // From 200 short of the end, a 200-point drag proposes an offset whose remaining content fits,
    // so the proposal stands and the scroll reaches the end.
    cv->setContentOffset({cv->maximumContentOffset().x - 200, 0});
    driver->pan({300, 200}, {100, 200}, 0.15, 6);
    driver->advance(3);
    EXPECT_DOUBLE_EQ(cv->contentOffset().x, cv->maximumContentOffset().x);
}

// A layout of its own: items in one column, each 40 high, indented by item.
class StairsLayout : public UICollectionViewLayout {
public:
    // Rebuilt on every prepareLayout from section 0's item count: item i goes at x (i % 4) * 20, y
    // 40 * i, with size 200 x 40.
    void prepareLayout() override {
        frames.clear();
        for (int i = 0; i < collectionView()->numberOfItemsInSection(0); ++i)
            frames.push_back({{static_cast<double>(i % 4) * 20, i * 40.0}, {200, 40}});
    }
    // Height is 40 per item, so thirty items give 1200.
    CGSize collectionViewContentSize() const override {
        return {collectionView()->bounds().width(), frames.size() * 40.0};
    }
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const CGRect& rect) const override {
        std::vector<UICollectionViewLayoutAttributes> out;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Frames that miss rect are skipped.
            if (!frames[i].intersects(rect)) continue;
            auto a = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
                at(0, static_cast<int>(i)));
            a.frame = frames[i];
            out.push_back(a);
        }
        return out;
    }
    std::vector<CGRect> frames;
};

TEST_F(UICollectionViewTest, ReassigningTheLayoutMovesEveryCell) {
    source->counts = {30};
    auto grid = std::make_shared<UICollectionViewFlowLayout>();
    grid->setItemSize({100, 100});
    // Three 100-wide items fit in each 320-wide row here.
    auto cv = make(grid, {0, 20, 320, 400});
    cv->setContentOffset({0, 800});
    host->renderFrame();

    auto stairs = std::make_shared<StairsLayout>();
    // Animated switch. The old layout is detached and the new one attached at once, before the
    // animation ends.
    cv->setCollectionViewLayout(stairs, true);
    EXPECT_EQ(grid->collectionView(), nullptr);
    EXPECT_EQ(stairs->collectionView(), cv.get());
    driver->advance(UICollectionView::kLayoutAnimationDuration + 0.05);

    EXPECT_EQ(cv->contentSize(), (CGSize{320, 1200}));
    // Content 1200 tall in a view 400 tall allows offsets up to 800, so this one needs no
    // clamping.
    EXPECT_DOUBLE_EQ(cv->contentOffset().y, 800) << "still inside the new content";
    const auto items = cv->indexPathsForVisibleItems();
    ASSERT_FALSE(items.empty());
    // y 800 is where item 20 begins, at 20 * 40.
    EXPECT_EQ(items.front(), at(0, 20));
    for (auto ip : items) {
        auto cell = cv->cellForItemAtIndexPath(ip);
        EXPECT_EQ(cell->frame(), stairs->frames[ip.row]) << ip.description();
    }
    // A point of the content maps through the new layout.
    EXPECT_EQ(cv->indexPathForItemAtPoint({70, 845}), at(0, 21));
    // y 845 lies in item 21, which spans 840 to 880 and is indented 20 since 21 % 4 is 1. So x 70
    // hits it and x 10 misses.
    EXPECT_EQ(cv->indexPathForItemAtPoint({10, 845}), std::nullopt) << "indented past x 20";

    // One layout serves one collection.
    auto other = UIView::make<UICollectionView>(CGRectZero, std::make_shared<UICollectionViewFlowLayout>());
    // other never takes stairs, which still points at cv.
    other->setCollectionViewLayout(stairs);
    EXPECT_EQ(stairs->collectionView(), cv.get());
}

// --- touches ---------------------------------------------------------------------

TEST_F(UICollectionViewTest, TapsHighlightAndSelectDragsDoNot) {
    source->counts = {6};
    auto cv = make(carouselLayout(), {0, 100, 375, 200});
    auto second = cv->cellForItemAtIndexPath(at(0, 1));
    auto first = cv->cellForItemAtIndexPath(at(0, 0));

    // Cards are found as a person sees them, by what they say.
    ASSERT_EQ(driver->findByLabel("0.0"), first.get());
    // Two taps under single selection. The log shows 0.0 being deselected only after 0.1's
    // highlight ends, just before 0.1 is selected.
    driver->tap(*driver->findByLabel("0.0"));
    driver->tap(*driver->findByLabel("0.1"));
    EXPECT_EQ(source->log, (std::vector<std::string>{"highlight 0.0", "unhighlight 0.0", "select 0.0",
                                                     "highlight 0.1", "unhighlight 0.1", "deselect 0.0",
                                                     "select 0.1"}));
    EXPECT_FALSE(first->isSelected());
    EXPECT_TRUE(second->isSelected());
    EXPECT_EQ(cv->indexPathsForSelectedItems(), std::vector<NSIndexPath>{at(0, 1)});

    source->log.clear();
    driver->pan(driver->centerOf(*first), {40, 200}, 0.3, 10, 0.2);
    driver->advance(1);
    EXPECT_EQ(source->log, (std::vector<std::string>{"highlight 0.0", "unhighlight 0.0"})) << "a drag selects nothing";

    source->log.clear();
    source->highlightable = false;
    driver->tap(*cv->visibleCells().front());
    EXPECT_TRUE(source->log.empty()) << "no highlight, no selection";

    // Several at once: a second tap on a selected item deselects it.
    source->highlightable = true;
    // The drag moved the content; back at offset 0, cards 0.0 and 0.1 are on screen for the taps
    // below.
    cv->setContentOffset({0, 0});
    cv->setAllowsMultipleSelection(true);
    // Done before the log is cleared, so any callback it causes is not part of the checked log.
    cv->deselectItemAtIndexPath(at(0, 1), false);
    source->log.clear();
    driver->tap(*driver->findByLabel("0.0"));
    driver->tap(*driver->findByLabel("0.1"));
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{at(0, 0), at(0, 1)}));
    // Under multiple selection, a tap on a selected item deselects it and reports that to the
    // delegate.
    driver->tap(*driver->findByLabel("0.1"));
    EXPECT_EQ(cv->indexPathsForSelectedItems(), std::vector<NSIndexPath>{at(0, 0)});
    EXPECT_EQ(source->log.back(), "deselect 0.1");
}

// Answers and logos land whenever they come, also while a finger is down: a
// reload between the press and the lift must not swallow the tap.
TEST_F(UICollectionViewTest, AReloadDuringATapStillSelectsWhatTheFingerLiftsOn) {
    source->counts = {6};
    auto cv = make(carouselLayout(), {0, 100, 375, 200});
    const CGPoint card = driver->centerOf(*driver->findByLabel("0.1"));
    // Each press takes the next touch id, starting at 901, so no two presses share one.
    unsigned long touch = 900;
    const auto pressReloadLift = [&](CGPoint down, CGPoint up, int itemsAfter = 6) {
        source->log.clear();
        driver->window().touchDown(++touch, down);
        // A short wait lets the highlight arrive before the reload.
        driver->advance(0.05);
        source->counts = {itemsAfter};
        cv->reloadData();
        // Applies the reload while the finger is still down.
        cv->layoutIfNeeded();
        driver->window().touchUp(touch, up);
        driver->runUntilIdle();
    };
    pressReloadLift(card, card);
    EXPECT_EQ(source->log, (std::vector<std::string>{"highlight 0.1", "select 0.1"}));
    EXPECT_EQ(cv->indexPathsForSelectedItems(), std::vector<NSIndexPath>{at(0, 1)});

    // Lifted off every item, the reloaded press selects nothing.
    pressReloadLift(card, {card.x, 296});
    EXPECT_EQ(source->log, (std::vector<std::string>{"highlight 0.1"}));
    EXPECT_TRUE(cv->indexPathsForSelectedItems().empty()) << "the reload itself clears the selection";

    // A reload that leaves fewer items deals fewer cells; the item under the
    // finger keeps its cell, so the lift still reaches the collection.
    const CGPoint first = driver->centerOf(*driver->findByLabel("0.0"));
    pressReloadLift(first, first, 1);
    EXPECT_EQ(source->log, (std::vector<std::string>{"highlight 0.0", "select 0.0"}));
}

// --- looks -----------------------------------------------------------------------

TEST_F(UICollectionViewTest, CarouselAndGridWithHeadersLookRight) {
    // A carousel of cards above a grid with section headers; kept as a PNG
    // in VANTUO_UI_SNAPSHOTS when set.
    source->counts = {12};
    // Carousel at window y 20 with item 3 centred and selected, so window x 187 lies on that card.
    auto carousel = make(carouselLayout(), {0, 20, 375, 200});
    carousel->scrollToItemAtIndexPath(at(0, 3), UICollectionViewScrollPositionCenteredHorizontally, false);
    carousel->selectItemAtIndexPath(at(0, 3), false, UICollectionViewScrollPositionNone);

    auto gridSource = std::make_shared<Source>();
    gridSource->counts = {5, 4};
    // make() reads the source member, so swapping gives the grid its own Source. Swapping back
    // restores the carousel's source, while gridSource keeps the grid's alive for the rest of the
    // test.
    std::swap(source, gridSource);
    auto grid = std::make_shared<UICollectionViewFlowLayout>();
    grid->setItemSize({105, 60});
    grid->setSectionInset({8, 12, 12, 12});
    grid->setHeaderReferenceSize({0, 32});
    // 375 minus insets of 12 leaves 351, so three 105-wide items fit in a row and section 0's five
    // items make two rows.
    auto gridView = make(grid, {0, 230, 375, 437});
    std::swap(source, gridSource);
    host->renderFrame();

    const char* dir = std::getenv("VANTUO_UI_SNAPSHOTS");
    // Written to the directory named by the environment variable when it is set, otherwise to
    // home().
    const auto file = (dir ? std::filesystem::path(dir) : home()) / "collections.png";
    ASSERT_TRUE(driver->snapshot(file));
    // The centred, selected card shows the selected background, its
    // neighbours the card colour; the gap between cards is white.
    const auto selected = driver->pixelAt({187, 40});
    EXPECT_GT(selected.r, 200);
    // 162 to the left is item 2, an unselected card.
    const auto card = driver->pixelAt({187 - 162, 40});
    EXPECT_GT(card.b, 180);
    EXPECT_LT(card.r, 60);
    // Item 3 spans x 112.5 to 262.5 and item 4 starts at 274.5, so x 268 falls in the white gap
    // between them.
    EXPECT_EQ(driver->pixelAt({187 + 81, 120}), (Renderer::Pixel{255, 255, 255, 255}));
    ASSERT_TRUE(driver->findByLabel("header 1"));
    // 230 for the grid's top, plus 32 for header 0, 8 for the top inset, two rows of 60 with 10
    // between them, and 12 for the bottom inset, gives 412.
    EXPECT_EQ(driver->frameInWindow(*driver->findByLabel("header 1")).minY(), 230 + 32 + 8 + 60 + 10 + 60 + 12);
    EXPECT_TRUE(driver->findByText("Section 0"));
}

}  // namespace
}  // namespace ui
