/*
 * Keeps a scrolling list of sections and rows in which only the rows near the visible area have
 * cell views. buildGeometry asks the data source and delegate for counts, titles and heights and
 * stores each section's header, footer, row heights and cumulative row offsets. tile then recycles
 * cells whose rows left the area into per-identifier pools, asks the data source for cells
 * entering it, and measures rows marked automatic, shifting later sections and sometimes the
 * scroll offset. Headers, footers, the section index, selection, highlighting and tap handling all
 * read that geometry. The setters that change geometry only clear loaded_, so the next layout's
 * tile calls reloadData, and tiling_ stops tile from re-entering itself through scrolling.
 */
#include "ui/lists/UITableView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "foundation/Log.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controls/UIButton.h"
#include "ui/core/AutoLayout.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UITouch.h"
#include "ui/core/UIWindow.h"

namespace ui {

namespace {

// Pool key shared by the header and footer views the table builds from section titles, so those
// views are reused only among themselves.
const std::string kTitleHeaderIdentifier = "\x01title";

// Background for the grouped style; setup gives plain tables white.
UIColorPtr groupedBackground() { return UIColor::colorWithRGBA(0.937, 0.937, 0.957, 1); }
UIColorPtr defaultSeparator() { return UIColor::colorWithRGBA(0.78, 0.78, 0.8, 1); }

// The titles at the right edge; touching or dragging along it jumps to the
// title's section. It keeps its touches from the table's recognizers.
class SectionIndexView : public UIView, public UIGestureParticipant {
public:
    // Holds a raw pointer back to the table that created it and reports itself to accessibility as
    // one adjustable element.
    explicit SectionIndexView(UITableView* table) : table_(table) {
        setAccessibilityLabel("Section index");
        setIsAccessibilityElement(true);
        setAccessibilityTraits(UIAccessibilityTraitAdjustable);
    }
    std::string className() const override { return "UITableViewIndex"; }
    bool drawsContent() const override { return true; }
    void setTitles(std::vector<std::string> titles, UIColorPtr color) {
        titles_ = std::move(titles);
        color_ = std::move(color);
        setNeedsDisplay();
    }
    const std::vector<std::string>& titles() const { return titles_; }
    // Height of each title band; the bands form one block that top() centres vertically.
    static constexpr CGFloat kLine = 14;
    // Offset of the first band, e.g. a 300-high view with 10 titles gives (300 - 140) / 2 = 80;
    // when the titles are taller than the view the block starts at 0.
    CGFloat top() const { return std::max<CGFloat>(0, (bounds().height() - kLine * titles_.size()) / 2); }
    // The title row at a y in this view's space (clamped to the titles).
    int titleAt(CGFloat y) const {
        if (titles_.empty()) return -1;
        // With top() 80, y = 100 gives floor(20 / 14) = 1; a y above or below the block clamps to
        // the first or last title.
        const int i = static_cast<int>(std::floor((y - top()) / kLine));
        return std::clamp(i, 0, static_cast<int>(titles_.size()) - 1);
    }
    void drawRect(cairo_t* cr, const CGRect&) override {
        const CGRect b = bounds();
        auto font = UIFont::boldSystemFontOfSize(11);
        // Each title is laid out across the full width and centred vertically inside its own band.
        for (std::size_t i = 0; i < titles_.size(); ++i) {
            TextLayoutParams params;
            params.font = font;
            params.textColor = color_;
            params.alignment = NSTextAlignment::Center;
            params.width = b.width();
            auto layout = TextLayout::make(titles_[i], params);
            layout->draw(cr, {0, top() + i * kLine + (kLine - layout->size().height) / 2});
        }
    }
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return false; }
    void touchesBegan(const UITouchSet& touches, UIEvent*) override { touched(touches); }
    void touchesMoved(const UITouchSet& touches, UIEvent*) override { touched(touches); }
    // Clearing last_ lets the next touch jump again even if it lands on the same title.
    void touchesEnded(const UITouchSet&, UIEvent*) override { last_ = -1; }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { last_ = -1; }

private:
    // Only the first touch is read, and a title equal to last_ is ignored, so dragging inside one
    // band calls sectionIndexTouched only once.
    void touched(const UITouchSet& touches) {
        if (touches.empty()) return;
        const int i = titleAt(touches.front()->locationInView(this).y);
        if (i < 0 || i == last_) return;
        last_ = i;
        table_->sectionIndexTouched(i);
    }
    UITableView* table_;
    std::vector<std::string> titles_;
    UIColorPtr color_;
    int last_ = -1;
};

// A sideways drag on a row: the row follows the finger to show its swipe
// buttons. Up-and-down strokes are left to the scrolling.
class RowSwipeRecognizer : public UIPanGestureRecognizer {
public:
    using UIPanGestureRecognizer::UIPanGestureRecognizer;
    std::string className() const override { return "UITableViewRowSwipeRecognizer"; }

protected:
    // Begins only when the horizontal movement is strictly larger: (10, 4) begins, (4, 10) and (5,
    // 5) do not.
    bool shouldBeginWithMovement(CGPoint delta) const override { return std::abs(delta.x) > std::abs(delta.y); }
};

// Lets the long press begin only over a row that has an edit menu, so a
// long touch on any other row still selects it when lifted.
class RowMenuPressGate : public UIGestureRecognizerDelegate {
public:
    explicit RowMenuPressGate(UITableView* table) : table_(table) {}
    // Refuses while editing or while a row's swipe buttons are open; otherwise the point must be
    // on a row and a delegate must ask for the menu, so with no delegate the press never begins.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& g) override {
        if (table_->isEditing() || table_->swipedRow()) return false;
        auto p = table_->indexPathForRowAtPoint(g.locationInView(table_));
        auto d = table_->delegate();
        return p && d && d->shouldShowMenuForRowAtIndexPath(*table_, *p);
    }

private:
    UITableView* table_;
};

}  // namespace

// --- delegate defaults ---

CGFloat UITableViewDelegate::heightForRowAtIndexPath(UITableView& t, NSIndexPath) { return t.rowHeight(); }
// These defaults return the table's own settings, so a delegate that overrides none of them lays
// out the same as no delegate; a negative result means an automatic height in buildGeometry.
CGFloat UITableViewDelegate::estimatedHeightForRowAtIndexPath(UITableView& t, NSIndexPath) {
    return t.estimatedRowHeight();
}
CGFloat UITableViewDelegate::heightForHeaderInSection(UITableView& t, int) { return t.sectionHeaderHeight(); }
CGFloat UITableViewDelegate::heightForFooterInSection(UITableView& t, int) { return t.sectionFooterHeight(); }

// --- set-up ---

UITableView::UITableView(UITableViewStyle style) : style_(style) { setup(); }

UITableView::UITableView(const CGRect& frame, UITableViewStyle style) : style_(style) {
    // The frame is set before setup so the recognizers and background are installed on a view that
    // already has its size.
    setFrame(frame);
    setup();
}

UITableView::~UITableView() = default;

// Installs three recognizers whose callbacks capture this: a tap that selects rows, a sideways pan
// for swipe buttons, and a long press for the edit menu, which is gated by RowMenuPressGate.
void UITableView::setup() {
    setBackgroundColor(style_ == UITableViewStyle::Grouped ? groupedBackground() : UIColor::whiteColor());
    setAlwaysBounceVertical(true);
    separatorColor_ = defaultSeparator();
    auto tap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer& g) {
        // Selection happens only once the tap has ended, never when it begins.
        if (g.state() == UIGestureRecognizerState::Ended) handleTap(g.locationInView(this));
    });
    // The tap does not cancel touches, so controls inside cells and the highlight in
    // touchesBegan/touchesEnded still get theirs.
    tap->setCancelsTouchesInView(false);
    tap_ = tap;
    addGestureRecognizer(tap_);
    rowPan_ = std::make_shared<RowSwipeRecognizer>([this](UIGestureRecognizer& g) {
        handleRowPan(static_cast<UIPanGestureRecognizer&>(g));
    });
    addGestureRecognizer(rowPan_);
    auto press = std::make_shared<UILongPressGestureRecognizer>([this](UIGestureRecognizer& g) { handleLongPress(g); });
    menuPressGate_ = std::make_shared<RowMenuPressGate>(this);
    press->setDelegate(menuPressGate_);
    menuPress_ = press;
    addGestureRecognizer(menuPress_);
}

void UITableView::setDataSource(const std::shared_ptr<UITableViewDataSource>& d) {
    // Clearing loaded_ defers the work: the next layout's tile sees it unset and calls reloadData,
    // which rebuilds the geometry and drops every cell.
    dataSource_ = d;
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setDelegate(const std::shared_ptr<UITableViewDelegate>& d) {
    tableDelegate_ = d;
    // The delegate is also handed to the scroll view, so one object gets both the table and the
    // scroll callbacks.
    UIScrollView::setDelegate(d);
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setRowHeight(CGFloat h) {
    // Like the other geometry setters below, this only marks the table unloaded; the rebuild at
    // the next layout also clears the selection and swipe state.
    rowHeight_ = h;
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setEstimatedRowHeight(CGFloat h) {
    estimatedRowHeight_ = h;
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setSectionHeaderHeight(CGFloat h) {
    sectionHeaderHeight_ = h;
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setSectionFooterHeight(CGFloat h) {
    sectionFooterHeight_ = h;
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    // Separator changes are pushed straight to the cells on screen; pooled cells get them from
    // configureCellForDisplay when they are dealt again.
    for (auto& [p, c] : visible_) configureCellForDisplay(*c, p);
}

void UITableView::setSeparatorColor(UIColorPtr c) {
    // Passing null restores the default separator color.
    separatorColor_ = c ? std::move(c) : defaultSeparator();
    for (auto& [p, cell] : visible_) configureCellForDisplay(*cell, p);
}

void UITableView::setSeparatorInset(const UIEdgeInsets& i) {
    separatorInset_ = i;
    for (auto& [p, c] : visible_) configureCellForDisplay(*c, p);
}

void UITableView::setTableHeaderView(UIViewPtr v) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(v);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // Section offsets are redone at once because sections start below the header view's height
    // (sectionsTop), and this also updates the content size.
    layoutSectionOffsets();
    setNeedsLayout();
}

void UITableView::setTableFooterView(UIViewPtr v) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(v);
    if (tableFooterView_) addSubview(tableFooterView_);
    // The footer does not move any section; tile places it after the last one.
    setNeedsLayout();
}

void UITableView::setBackgroundView(UIViewPtr v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    if (backgroundView_) {
        // It takes no touches and sits at index 0; makeCell inserts cells at index 1 when it
        // exists, so every cell stays above it.
        backgroundView_->setUserInteractionEnabled(false);
        insertSubviewAtIndex(backgroundView_, 0);
    }
    setNeedsLayout();
}

void UITableView::setSectionIndexColor(UIColorPtr c) {
    sectionIndexColor_ = std::move(c);
    setNeedsLayout();
}

void UITableView::setSectionIndexBackgroundColor(UIColorPtr c) {
    sectionIndexBackgroundColor_ = std::move(c);
    // placeSectionIndex applies this background on each tile.
    setNeedsLayout();
}

void UITableView::setSectionIndexMinimumDisplayRowCount(int n) {
    sectionIndexMinimumRows_ = n;
    // Index titles are kept or cleared by buildGeometry against this row count, hence the rebuild.
    loaded_ = false;
    setNeedsLayout();
}

UIView* UITableView::sectionIndexView() const {
    // Returns the index only while it is attached to this table and not hidden, null otherwise.
    return indexView_ && indexView_->superview() == this && !indexView_->isHidden() ? indexView_.get() : nullptr;
}

// --- registration and reuse ---

void UITableView::registerClass(const std::string& identifier, CellFactory factory) {
    // A later registration for the same identifier replaces the earlier factory.
    factories_[identifier] = std::move(factory);
}

void UITableView::registerPrototype(const std::string& identifier, UITableViewCellStyle style,
                                    std::function<void(UITableViewCell&)> build) {
    // The factory makes a cell of the given style and identifier, then runs build on it when one
    // was given.
    factories_[identifier] = [style, build = std::move(build)](const std::string& id) {
        auto cell = UIView::make<UITableViewCell>(style, id);
        if (build) build(*cell);
        return cell;
    };
}

// A reload deals every row again, and a finger may be on one of them: a row
// gets back the cell that showed it, so the view under the finger (a
// carousel inside the cell) stays where the finger is and gets the lift.
UITableViewCellPtr UITableView::takePooledCell(const std::string& identifier, std::optional<NSIndexPath> row) {
    // An empty or unknown pool gives null. With a row, the cell that last showed that row is
    // preferred; otherwise the most recently pooled cell is taken.
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto& pool = it->second;
    auto own = row ? std::find_if(pool.begin(), pool.end(), [&](const PooledCell& c) { return c.row == *row; })
                   : pool.end();
    if (own == pool.end()) own = std::prev(pool.end());
    auto cell = std::move(own->cell);
    pool.erase(own);
    cell->prepareForReuse();
    return cell;
}

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // dealing_ is the row makeCell is asking for at this moment, so this form also gets that row's
    // own cell back; unlike the two-argument form it never uses a factory and can return null.
    return takePooledCell(identifier, dealing_);
}

// Tries the pool, then the registered factory; if neither gives a cell it logs and returns a plain
// default cell, so callers never get null.
UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier, NSIndexPath p) {
    if (auto cell = takePooledCell(identifier, p)) return cell;
    auto f = factories_.find(identifier);
    if (f != factories_.end()) {
        if (auto cell = f->second(identifier)) return cell;
    }
    ns::Log::error(kLogCategory, "unable to dequeue a cell with identifier \"" + identifier + "\" for row " + p.description() +
                             ": register a class or prototype for it first");
    return UIView::make<UITableViewCell>(UITableViewCellStyle::Default, identifier);
}

void UITableView::registerHeaderFooterClass(const std::string& identifier, HeaderFooterFactory factory) {
    headerFactories_[identifier] = std::move(factory);
}

std::shared_ptr<UITableViewHeaderFooterView> UITableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& identifier) {
    // operator[] creates an empty pool for a new identifier; views come back last in, first out,
    // else from the factory, else null.
    auto& pool = headerPool_[identifier];
    if (!pool.empty()) {
        auto v = std::move(pool.back());
        pool.pop_back();
        v->prepareForReuse();
        return v;
    }
    auto f = headerFactories_.find(identifier);
    if (f != headerFactories_.end()) return f->second(identifier);
    return nullptr;
}

// --- geometry ---

int UITableView::numberOfRowsInSection(int section) const {
    // Counts come from the built geometry, not the data source, and out-of-range sections give 0.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].heights.size());
}

// Sections start right below the table header view.
CGFloat UITableView::sectionsTop() const { return tableHeaderView_ ? tableHeaderView_->frame().height() : 0; }

// Used when a header or footer height is negative: plain tables get 28 with a title and 0 without;
// grouped headers 44 or 18, grouped footers 38 or 9.
CGFloat UITableView::automaticHeaderHeight(bool header, const std::string& title) const {
    if (style_ == UITableViewStyle::Plain) return title.empty() ? 0 : 28;
    if (title.empty()) return header ? 18 : 9;
    return header ? 44 : 38;
}

// Rebuilds every section from the data source. carried, given by an update, holds heights already
// known per section and also fixes the section count. Offsets are cumulative inside each section
// from the end of its header: heights 44, 60, 44 give offsets 0, 44, 104.
void UITableView::buildGeometry(const std::vector<std::vector<CGFloat>>* carried) {
    sections_.clear();
    indexTitles_.clear();
    auto ds = dataSource();
    auto d = delegate();
    // Without a data source the table is left with no sections and no index.
    if (!ds) return;
    // An update asked for the count already: its plan has a slot a section.
    const int n = carried ? static_cast<int>(carried->size()) : std::max(0, ds->numberOfSectionsInTableView(*this));
    sections_.resize(n);
    int totalRows = 0;
    for (int s = 0; s < n; ++s) {
        Section& sec = sections_[s];
        // A negative row count is treated as zero.
        const int rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        totalRows += rows;
        sec.headerTitle = ds->titleForHeaderInSection(*this, s);
        sec.footerTitle = ds->titleForFooterInSection(*this, s);
        CGFloat h = d ? d->heightForHeaderInSection(*this, s) : sectionHeaderHeight_;
        sec.header = h < 0 ? automaticHeaderHeight(true, sec.headerTitle) : h;
        h = d ? d->heightForFooterInSection(*this, s) : sectionFooterHeight_;
        sec.footer = h < 0 ? automaticHeaderHeight(false, sec.footerTitle) : h;
        sec.heights.resize(rows);
        sec.estimated.assign(rows, 0);
        sec.automatic.assign(rows, 0);
        sec.offsets.resize(rows);
        CGFloat y = 0;
        for (int r = 0; r < rows; ++r) {
            const NSIndexPath p(r, s);
            CGFloat rh = d ? d->heightForRowAtIndexPath(*this, p) : rowHeight_;
            // A negative height marks the row automatic: a carried height is reused as is,
            // otherwise an estimate (or the cell default when it is not positive) stands in and
            // the row is flagged so tile measures it when its cell is made.
            if (rh < 0) {
                sec.automatic[r] = 1;
                const CGFloat known = carried && s < static_cast<int>(carried->size()) &&
                                              r < static_cast<int>((*carried)[s].size())
                                          ? (*carried)[s][r]
                                          : -1;
                if (known >= 0) {
                    rh = known;
                } else {
                    rh = d ? d->estimatedHeightForRowAtIndexPath(*this, p) : estimatedRowHeight_;
                    if (rh <= 0) rh = UITableViewCell::kDefaultHeight;
                    sec.estimated[r] = 1;
                }
            }
            sec.heights[r] = rh;
            sec.offsets[r] = y;
            y += rh;
        }
    }
    indexTitles_ = ds->sectionIndexTitlesForTableView(*this);
    // The index is dropped when the whole table has fewer rows than the minimum.
    if (totalRows < sectionIndexMinimumRows_) indexTitles_.clear();
    // Records the width the automatic rows were sized for; tile compares it to notice a width
    // change.
    builtWidth_ = contentWidthForCells();
    layoutSectionOffsets();
}

void UITableView::layoutSectionOffsets(std::size_t from) {
    // Starts where section from - 1 ends, or at sectionsTop when from is 0 or past the end; e.g.
    // section 0 at y 0 with height 200 and from = 1 puts section 1 at 200.
    CGFloat y = from == 0 || from > sections_.size() ? sectionsTop()
                                                      : sections_[from - 1].y + sections_[from - 1].height();
    if (from > sections_.size()) from = 0;
    for (std::size_t s = from; s < sections_.size(); ++s) {
        sections_[s].y = y;
        y += sections_[s].height();
    }
    updateContentSize();
}

void UITableView::updateContentSize() {
    // Height is the end of the last section, or of the header view when there are no sections,
    // plus the footer view's height.
    CGFloat h = sections_.empty() ? sectionsTop() : sections_.back().y + sections_.back().height();
    if (tableFooterView_) h += tableFooterView_->frame().height();
    setContentSize({bounds().width(), h});
}

CGRect UITableView::rectForSection(int s) const {
    // These rects are in content coordinates, span the full width, and are empty for a section out
    // of range.
    if (s < 0 || s >= numberOfSections()) return {};
    return {0, sections_[s].y, bounds().width(), sections_[s].height()};
}

CGRect UITableView::rectForHeaderInSection(int s) const {
    if (s < 0 || s >= numberOfSections()) return {};
    return {0, sections_[s].y, bounds().width(), sections_[s].header};
}

CGRect UITableView::rectForFooterInSection(int s) const {
    if (s < 0 || s >= numberOfSections()) return {};
    const Section& sec = sections_[s];
    return {0, sec.y + sec.header + sec.rowsHeight(), bounds().width(), sec.footer};
}

CGRect UITableView::rectForRowAtIndexPath(NSIndexPath p) const {
    if (p.section < 0 || p.section >= numberOfSections()) return {};
    const Section& sec = sections_[p.section];
    if (p.row < 0 || p.row >= static_cast<int>(sec.heights.size())) return {};
    // Rows are narrower than the table by the index width when an index shows, and sit after the
    // section header plus their offset.
    return {0, sec.y + sec.header + sec.offsets[p.row], contentWidthForCells(), sec.heights[p.row]};
}

CGFloat UITableView::contentWidthForCells() const {
    // E.g. a 320-wide table with an index gives 320 - kSectionIndexWidth, never below 0.
    return std::max<CGFloat>(0, bounds().width() - (indexTitles_.empty() ? 0 : kSectionIndexWidth));
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint p) const {
    // Points left or right of the bounds hit no row.
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    // upper_bound finds the first section starting below p.y, so the one before it holds the
    // point; a point in a header or footer gives no row.
    auto it = std::upper_bound(sections_.begin(), sections_.end(), p.y,
                               [](CGFloat y, const Section& s) { return y < s.y; });
    if (it == sections_.begin()) return std::nullopt;
    --it;
    const CGFloat rel = p.y - it->y - it->header;
    if (rel < 0 || rel >= it->rowsHeight()) return std::nullopt;
    // With offsets 0, 44, 104 and rel 50, upper_bound lands on index 2, so the row is 1.
    auto r = std::upper_bound(it->offsets.begin(), it->offsets.end(), rel);
    const int row = static_cast<int>(r - it->offsets.begin()) - 1;
    return NSIndexPath(row, static_cast<int>(it - sections_.begin()));
}

// Returns rows whose span overlaps [minY, maxY) in section then row order; a row ending exactly at
// the top or starting exactly at the bottom is left out.
std::vector<NSIndexPath> UITableView::indexPathsForRowsInRect(const CGRect& rect) const {
    std::vector<NSIndexPath> out;
    const CGFloat top = rect.minY(), bottom = rect.maxY();
    auto it = std::upper_bound(sections_.begin(), sections_.end(), top,
                               [](CGFloat y, const Section& s) { return y < s.y; });
    if (it != sections_.begin()) --it;
    for (; it != sections_.end() && it->y < bottom; ++it) {
        const int s = static_cast<int>(it - sections_.begin());
        const CGFloat rowsTop = it->y + it->header;
        auto first = std::upper_bound(it->offsets.begin(), it->offsets.end(), top - rowsTop);
        // Starts at the row holding the top edge, or row 0 when the top lies above this section's
        // rows.
        int r = std::max(0, static_cast<int>(first - it->offsets.begin()) - 1);
        for (; r < static_cast<int>(it->heights.size()); ++r) {
            const CGFloat y = rowsTop + it->offsets[r];
            if (y >= bottom) break;
            if (y + it->heights[r] > top) out.emplace_back(r, s);
        }
    }
    return out;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const {
    // Only cells currently dealt to a row are found; pooled cells give nullopt.
    for (const auto& [p, c] : visible_)
        if (c.get() == &cell) return p;
    return std::nullopt;
}

UITableViewCellPtr UITableView::cellForRowAtIndexPath(NSIndexPath p) const {
    // Rows in the reuse margin just off screen also have cells here.
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<UITableViewCellPtr> UITableView::visibleCells() const {
    // Unlike cellForRowAtIndexPath, this keeps only cells that intersect the bounds, leaving out
    // the margin rows, in visible_'s key order.
    std::vector<UITableViewCellPtr> out;
    const CGRect shown = bounds();
    for (const auto& [p, c] : visible_)
        if (rectForRowAtIndexPath(p).intersects(shown)) out.push_back(c);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    std::vector<NSIndexPath> out;
    const CGRect shown = bounds();
    for (const auto& [p, c] : visible_)
        if (rectForRowAtIndexPath(p).intersects(shown)) out.push_back(p);
    return out;
}

UIView* UITableView::headerViewForSection(int section) const {
    // Header and footer views exist only while tileHeaders keeps them near the visible area.
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second.view.get();
}

UIView* UITableView::footerViewForSection(int section) const {
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second.view.get();
}

void UITableView::scrollToRowAtIndexPath(NSIndexPath p, UITableViewScrollPosition position, bool animated) {
    // An unloaded table is reloaded first so the row check uses current counts; an unknown row is
    // logged and ignored.
    if (!loaded_) tile();
    if (p.section < 0 || p.section >= numberOfSections() || p.row < 0 || p.row >= numberOfRowsInSection(p.section)) {
        ns::Log::error(kLogCategory, "scrollToRowAtIndexPath: no row " + p.description());
        return;
    }
    const CGRect r = rectForRowAtIndexPath(p);
    const UIEdgeInsets in = contentInset();
    // viewTop and viewHeight describe the visible part inside the insets, in content coordinates.
    const CGFloat viewTop = contentOffset().y + in.top;
    const CGFloat viewHeight = bounds().height() - in.top - in.bottom;
    // Plain headers float over the rows, so "top" means below the header.
    const CGFloat cover = style_ == UITableViewStyle::Plain ? sections_[p.section].header : 0;
    // None scrolls only when the row is not fully shown, and then to the nearer edge.
    if (position == UITableViewScrollPosition::None) {
        if (r.minY() >= viewTop + cover && r.maxY() <= viewTop + viewHeight) return;
        position = r.minY() < viewTop + cover ? UITableViewScrollPosition::Top : UITableViewScrollPosition::Bottom;
    }
    CGFloat y = 0;
    switch (position) {
        // E.g. a row at 500 under a 28-high plain header with no inset gives an offset of 472.
        case UITableViewScrollPosition::Top: y = r.minY() - cover - in.top; break;
        case UITableViewScrollPosition::Middle: y = r.midY() - viewHeight / 2 - in.top; break;
        case UITableViewScrollPosition::Bottom:
        case UITableViewScrollPosition::None: y = r.maxY() - viewHeight - in.top; break;
    }
    // Clamping keeps rows near either end from scrolling the content past its limits.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
}

// --- tiling ---

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // Layout is where an unloaded table gets its reloadData, through tile.
    tile();
}

void UITableView::didScroll() {
    UIScrollView::didScroll();
    // Scrolling closes any open edit menu; it tiles only when loaded, so a scroll before the first
    // layout does not trigger a reload.
    hideRowMenu();
    if (loaded_) tile();
}

// Brings a cell into line with the table: separator settings, selection from selected_ without
// animation, editing style, indent, reorder control, then the editing flag last.
void UITableView::configureCellForDisplay(UITableViewCell& cell, NSIndexPath p, bool animated) {
    cell.tableWillShowCell(separatorColor_, separatorStyle_ != UITableViewCellSeparatorStyle::None, separatorInset_);
    const bool selected = selected_.count(p) > 0;
    if (cell.isSelected() != selected) cell.setSelected(selected, false);
    auto ds = dataSource();
    auto d = delegate();
    const bool canEdit = ds && ds->canEditRowAtIndexPath(*this, p);
    // An editable row gets Delete when there is no delegate; rows that cannot be edited, or any
    // row outside editing, get None.
    cell.setEditingStyle(editing_ && canEdit ? (d ? d->editingStyleForRowAtIndexPath(*this, p)
                                                  : UITableViewCellEditingStyle::Delete)
                                             : UITableViewCellEditingStyle::None);
    if (editing_ && d) cell.setShouldIndentWhileEditing(d->shouldIndentWhileEditingRowAtIndexPath(*this, p));
    cell.setShowsReorderControl(editing_ && ds && ds->canMoveRowAtIndexPath(*this, p));
    cell.setEditing(editing_, animated);
}

UITableViewCellPtr UITableView::makeCell(NSIndexPath p) {
    auto ds = dataSource();
    // dealing_ holds this row only while the data source runs, and the outer value is restored, so
    // a nested makeCell does not lose it.
    const auto outer = std::exchange(dealing_, p);
    UITableViewCellPtr cell = ds ? ds->cellForRowAtIndexPath(*this, p) : nullptr;
    dealing_ = outer;
    if (!cell) {
        ns::Log::error(kLogCategory, "the data source gave no cell for row " + p.description());
        cell = UIView::make<UITableViewCell>();
    }
    // A cell already showing another row is replaced, because one view cannot sit at two rows at
    // once.
    for (const auto& [q, c] : visible_)
        if (c == cell) {
            ns::Log::error(kLogCategory, "the data source gave the cell of row " + q.description() + " again for row " +
                                     p.description() + "; making a new one");
            cell = UIView::make<UITableViewCell>();
            break;
        }
    configureCellForDisplay(*cell, p);
    const CGRect r = rectForRowAtIndexPath(p);
    cell->setFrame(r);
    // New cells go in at the bottom, above the background view, so headers, the index and the
    // reorder cell stay over them.
    if (cell->superview() != this) insertSubviewAtIndex(cell, backgroundView_ ? 1 : 0);
    cell->setHidden(false);
    cell->setNeedsLayout();
    if (auto d = delegate()) d->willDisplayCell(*this, *cell, p);
    return cell;
}

// Lays the cell out at the given width and asks auto layout for the content view's compressed
// height; when that gives 0 it falls back to sizeThatFits.
CGFloat UITableView::measure(UITableViewCell& cell, CGFloat width) const {
    CGRect f = cell.frame();
    f.size.width = width;
    cell.setFrame(f);
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    UIView& content = cell.contentView();
    const CGSize fit = content.systemLayoutSizeFittingSize({content.bounds().width(), UILayoutFittingCompressedSize.height},
                                                           UILayoutPriorityRequired, 50);
    if (fit.height > 0) return fit.height;
    return cell.sizeThatFits({width, 0}).height;
}

void UITableView::recycle(NSIndexPath p, const UITableViewCellPtr& cell, bool tellDelegate) {
    // didEndDisplayingCell goes out only when asked; swipe state is cleared either way.
    if (tellDelegate)
        if (auto d = delegate()) d->didEndDisplayingCell(*this, *cell, p);
    if (swiped_ && *swiped_ == p) swiped_.reset();
    cell->setSwipeActionsView(nullptr);
    cell->setSwipeOffset(0);
    // Cells without a reuse identifier can never be dequeued, so they are detached and dropped.
    if (cell->reuseIdentifier().empty()) {
        cell->removeFromSuperview();
        return;
    }
    // A data source that makes new cells instead of dequeuing would grow
    // the pool without end; beyond what a screen needs, cells are dropped.
    auto& pool = pool_[cell->reuseIdentifier()];
    // With mostCells_ 12 the pool accepts cells while it holds 20 or fewer, so it peaks at 21.
    if (pool.size() > mostCells_ + 8) {
        cell->removeFromSuperview();
        return;
    }
    // Pooled cells stay subviews, hidden, and remember their row for takePooledCell.
    cell->setHidden(true);
    pool.push_back({cell, p});
}

void UITableView::dropHeaders() {
    // Views the table marked as made go back to headerPool_ under their identifier; others are
    // only detached.
    for (auto* m : {&headers_, &footers_}) {
        for (auto& [s, h] : *m) {
            h.view->removeFromSuperview();
            if (h.made)
                if (auto hf = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(h.view))
                    headerPool_[hf->reuseIdentifier()].push_back(hf);
        }
        m->clear();
    }
}

void UITableView::dropAllCells() {
    // visible_ is emptied before recycling, so the delegate callbacks see no cells dealt out.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [p, c] : cells) recycle(p, c, true);
    dropHeaders();
}

void UITableView::reloadData() {
    // Reloading ends any reorder, edit menu, selection, swipe and pending update, and drops every
    // cell with didEndDisplayingCell.
    if (reorderCell_) {
        reorderCell_.reset();
        reorderFrom_.reset();
    }
    hideRowMenu();
    dropAllCells();
    selected_.clear();
    swiped_.reset();
    appearing_.clear();
    pending_ = {};
    buildGeometry(nullptr);
    loaded_ = true;
    const CGPoint hi = maximumContentOffset();
    // When the content got shorter than the offset, the offset is pulled back; tiling_ makes the
    // didScroll this causes skip its tile, leaving one tile at the end.
    if (contentOffset().y > hi.y) {
        tiling_ = true;
        setContentOffset({contentOffset().x, hi.y});
        tiling_ = false;
    }
    tile();
}

void UITableView::recycleOutside(const CGRect& area) {
    std::vector<NSIndexPath> gone;
    // Rows are gathered first and erased afterwards so the map is not changed while it is walked;
    // the reorder cell is kept wherever it is.
    for (const auto& [p, c] : visible_)
        if (c != reorderCell_ && !rectForRowAtIndexPath(p).intersects(area)) gone.push_back(p);
    for (NSIndexPath p : gone) {
        auto cell = visible_[p];
        visible_.erase(p);
        recycle(p, cell, true);
    }
}

void UITableView::tile(bool fromUpdate) {
    // Setting bounds or offsets below calls didScroll, which calls tile again; this guard turns
    // that into a no-op.
    if (tiling_) return;
    if (!loaded_) {
        reloadData();
        return;
    }
    const CGFloat width = contentWidthForCells();
    // Updates skip this and the recycling below, leaving cell frames to the update.
    if (width != builtWidth_ && !fromUpdate) {
        // A new width (the device turned): rows sized by their constraints
        // are measured again as their cells are made anew.
        builtWidth_ = width;
        bool any = false;
        for (Section& sec : sections_)
            for (std::size_t r = 0; r < sec.automatic.size(); ++r)
                if (sec.automatic[r]) {
                    sec.estimated[r] = 1;
                    any = true;
                }
        // Every cell is recycled only when some row is automatic; otherwise rows keep their cells.
        if (any) {
            auto cells = std::move(visible_);
            visible_.clear();
            for (auto& [p, c] : cells) recycle(p, c, true);
        }
    }
    tiling_ = true;
    // A lambda because the offset may move during the passes below.
    auto area = [&] {
        return CGRect{0, contentOffset().y - kReuseMargin, width, bounds().height() + 2 * kReuseMargin};
    };
    // Rows that left the area go to the pool first, so the rows coming in
    // take their cells instead of making new ones.
    if (!fromUpdate) recycleOutside(area());
    // Make the cells that come into the area; measuring automatic rows may
    // change heights, which moves the rows below (and, for rows above what
    // is shown, the offset, so what is on screen stays put).
    // Rows measured above the topmost row that already had a cell (or,
    // after a jump, above the top edge) push the offset instead.
    const std::optional<NSIndexPath> anchor =
        visible_.empty() ? std::nullopt : std::optional<NSIndexPath>(visible_.begin()->first);
    // Measuring can change heights, which moves rows into or out of the area, so up to four passes
    // run, stopping at the first pass that changes no height.
    for (int pass = 0; pass < 4; ++pass) {
        bool changed = false;
        CGFloat shift = 0;
        std::size_t firstChanged = sections_.size();
        for (NSIndexPath p : indexPathsForRowsInRect(area())) {
            if (visible_.count(p)) continue;
            auto cell = makeCell(p);
            // The data source may have reloaded the table meanwhile.
            if (p.section >= numberOfSections() || p.row >= numberOfRowsInSection(p.section) || visible_.count(p)) {
                // Recycled without didEndDisplayingCell, unless this very cell already holds the
                // row.
                if (!visible_.count(p) || visible_[p] != cell) recycle(p, cell, false);
                continue;
            }
            visible_[p] = cell;
            // High-water mark of cells in use, which caps the pools in recycle.
            mostCells_ = std::max(mostCells_, visible_.size());
            // Rows an update inserts start transparent.
            if (fromUpdate && appearing_.count(p)) cell->setAlpha(0);
            Section& sec = sections_[p.section];
            // Only estimated rows are measured, and each only once, since the flag is cleared.
            if (!sec.estimated[p.row]) continue;
            const CGFloat h = measure(*cell, width);
            sec.estimated[p.row] = 0;
            if (h == sec.heights[p.row]) continue;
            // E.g. with anchor (5, 0), row (2, 0) going from 44 to 80 adds 36 to shift, and the
            // bounds move down 36 so the anchor row stays where it was on screen.
            if (anchor ? p < *anchor : sec.y + sec.header + sec.offsets[p.row] < contentOffset().y)
                shift += h - sec.heights[p.row];
            sec.heights[p.row] = h;
            for (std::size_t r = p.row + 1; r < sec.heights.size(); ++r) sec.offsets[r] = sec.offsets[r - 1] + sec.heights[r - 1];
            // This section's own y is unchanged, so only the sections after it move.
            firstChanged = std::min<std::size_t>(firstChanged, p.section + 1);
            changed = true;
        }
        if (!changed) break;
        layoutSectionOffsets(firstChanged);
        // No shift while the user drags, and the origin never goes above the minimum offset.
        if (shift != 0 && !isDragging()) {
            CGRect b = bounds();
            b.origin.y = std::max(minimumContentOffset().y, b.origin.y + shift);
            setBounds(b);
        }
        // Frames follow the new heights after each pass, except for the reorder cell.
        if (!fromUpdate)
            for (auto& [p, c] : visible_)
                if (c != reorderCell_) c->setFrame(rectForRowAtIndexPath(p));
    }
    if (!fromUpdate) {
        // Rows pushed out by the new heights are recycled before frames are settled, skipping
        // cells being animated.
        recycleOutside(area());
        for (auto& [p, c] : visible_) {
            if (c == reorderCell_ || isAnimating(*c)) continue;
            const CGRect r = displayedRectForRow(p);
            if (c->frame() != r) c->setFrame(r);
        }
    }
    tileHeaders(area());
    if (tableHeaderView_) tableHeaderView_->setFrame({0, 0, bounds().width(), tableHeaderView_->frame().height()});
    if (tableFooterView_) {
        const CGFloat y = sections_.empty() ? sectionsTop() : sections_.back().y + sections_.back().height();
        tableFooterView_->setFrame({0, y, bounds().width(), tableFooterView_->frame().height()});
    }
    // The background view tracks the bounds, so it stays put on screen as the content scrolls.
    if (backgroundView_) backgroundView_->setFrame(bounds());
    placeSectionIndex();
    // The reorder cell is kept above every other subview.
    if (reorderCell_) bringSubviewToFront(reorderCell_.get());
    updateContentSize();
    tiling_ = false;
}

// A plain header sticks at the top of the visible area while its section shows, never above the
// section's top nor past lastY: with sec.y 100 and lastY 400, a top of 50 gives 100, 250 gives
// 250, and 450 gives 400.
CGRect UITableView::floatingHeaderFrame(int s) const {
    CGRect r = rectForHeaderInSection(s);
    if (style_ != UITableViewStyle::Plain) return r;
    const Section& sec = sections_[s];
    const CGFloat top = contentOffset().y + contentInset().top;
    const CGFloat lastY = sec.y + sec.height() - sec.footer - sec.header;
    r.origin.y = std::max(sec.y, std::min(top, lastY));
    return r;
}

// A delegate view wins; otherwise a title gives a view from the title pool, and no title gives
// none.
UIViewPtr UITableView::makeHeaderFooter(int s, bool header) {
    auto d = delegate();
    UIViewPtr v = d ? (header ? d->viewForHeaderInSection(*this, s) : d->viewForFooterInSection(*this, s)) : nullptr;
    if (v) return v;
    const std::string& title = header ? sections_[s].headerTitle : sections_[s].footerTitle;
    if (title.empty()) return nullptr;
    auto& pool = headerPool_[kTitleHeaderIdentifier];
    std::shared_ptr<UITableViewHeaderFooterView> hf;
    if (!pool.empty()) {
        hf = std::move(pool.back());
        pool.pop_back();
        hf->prepareForReuse();
    } else {
        hf = UIView::make<UITableViewHeaderFooterView>(kTitleHeaderIdentifier);
    }
    // Plain title headers get a fill and the plain placement; grouped ones are clear, with a
    // header or footer placement.
    if (style_ == UITableViewStyle::Plain) {
        hf->setPlacement(UITableViewHeaderFooterView::Placement::Plain);
        hf->setBackgroundColor(UIColor::colorWithRGBA(0.97, 0.97, 0.97, 1));
    } else {
        hf->setPlacement(header ? UITableViewHeaderFooterView::Placement::GroupedHeader
                                : UITableViewHeaderFooterView::Placement::GroupedFooter);
        hf->setBackgroundColor(UIColor::clearColor());
    }
    hf->textLabel().setText(title);
    hf->setAccessibilityTraits(UIAccessibilityTraitHeader);
    return hf;
}

// Pass 0 handles headers, pass 1 footers. Sections with positive height whose frame meets the area
// are wanted; views of other sections leave, and made ones return to their pool.
void UITableView::tileHeaders(const CGRect& area) {
    for (int pass = 0; pass < 2; ++pass) {
        const bool header = pass == 0;
        auto& views = header ? headers_ : footers_;
        std::set<int> wanted;
        for (int s = 0; s < numberOfSections(); ++s) {
            const CGFloat h = header ? sections_[s].header : sections_[s].footer;
            if (h <= 0) continue;
            const CGRect r = header ? floatingHeaderFrame(s) : rectForFooterInSection(s);
            // Headers are tested at their floating frame, so a stuck plain header is kept even
            // after its section top scrolls away.
            if (r.intersects(area)) wanted.insert(s);
        }
        for (auto it = views.begin(); it != views.end();) {
            if (wanted.count(it->first)) {
                ++it;
                continue;
            }
            it->second.view->removeFromSuperview();
            if (it->second.made)
                if (auto hf = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(it->second.view))
                    headerPool_[hf->reuseIdentifier()].push_back(hf);
            it = views.erase(it);
        }
        for (int s : wanted) {
            auto it = views.find(s);
            if (it == views.end()) {
                UIViewPtr v = makeHeaderFooter(s, header);
                if (!v) continue;
                auto hf = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(v);
                // Views with a reuse identifier go back to their pool when they leave.
                const bool made = hf && !hf->reuseIdentifier().empty();
                it = views.emplace(s, VisibleHeader{v, made}).first;
                addSubview(v);
                // willDisplayHeaderView or willDisplayFooterView goes out only when a view is
                // first added, not on each tile.
                if (auto d = delegate()) {
                    if (header) d->willDisplayHeaderView(*this, *v, s);
                    else d->willDisplayFooterView(*this, *v, s);
                }
            }
            // Headers and footers span the width, under the section index.
            it->second.view->setFrame(header ? floatingHeaderFrame(s) : rectForFooterInSection(s));
            // Frames are set on every tile, which is how plain headers follow the scroll; they are
            // then raised over the cells.
            if (header && style_ == UITableViewStyle::Plain) bringSubviewToFront(it->second.view.get());
        }
    }
}

// The index view is made on first need and only hidden, never removed, when titles disappear.
void UITableView::placeSectionIndex() {
    if (indexTitles_.empty()) {
        if (indexView_) indexView_->setHidden(true);
        return;
    }
    if (!indexView_) {
        indexView_ = UIView::make<SectionIndexView>(this);
        addSubview(indexView_);
    }
    auto* index = static_cast<SectionIndexView*>(indexView_.get());
    // Titles and color are sent only when the titles differ, which avoids a redraw on each scroll.
    if (index->titles() != indexTitles_) index->setTitles(indexTitles_, sectionIndexColor_ ? sectionIndexColor_ : tintColor());
    indexView_->setHidden(false);
    indexView_->setBackgroundColor(sectionIndexBackgroundColor_ ? sectionIndexBackgroundColor_ : UIColor::clearColor());
    const UIEdgeInsets in = contentInset();
    // The frame sits in content coordinates at the current offset, so the index stays fixed on
    // screen inside the insets.
    indexView_->setFrame({bounds().width() - kSectionIndexWidth, contentOffset().y + in.top, kSectionIndexWidth,
                          std::max<CGFloat>(0, bounds().height() - in.top - in.bottom)});
    bringSubviewToFront(indexView_.get());
}

// Gives the title's band in the index view's own coordinates; empty when no index shows or the
// title is absent, and the first match for a repeated title.
CGRect UITableView::rectForSectionIndexTitle(const std::string& title) const {
    auto* index = static_cast<const SectionIndexView*>(sectionIndexView());
    if (!index) return {};
    const auto& titles = index->titles();
    const auto at = std::find(titles.begin(), titles.end(), title);
    if (at == titles.end()) return {};
    const CGFloat y = index->top() + static_cast<CGFloat>(at - titles.begin()) * SectionIndexView::kLine;
    return {0, y, index->bounds().width(), SectionIndexView::kLine};
}

void UITableView::sectionIndexTouched(int titleIndex) {
    auto ds = dataSource();
    if (!ds || titleIndex < 0 || titleIndex >= static_cast<int>(indexTitles_.size())) return;
    // The data source maps the title to a section; an out-of-range answer is ignored.
    const int s = ds->sectionForSectionIndexTitle(*this, indexTitles_[titleIndex], titleIndex);
    if (s < 0 || s >= numberOfSections()) return;
    // Jumps without animation so the section's top meets the top inset, clamped to the scroll
    // limits.
    const CGFloat y = std::clamp(sections_[s].y - contentInset().top, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, false);
}

// --- selection ---

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    // The first entry in selected_'s order, or nullopt when nothing is selected.
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

std::vector<NSIndexPath> UITableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

// Selects from code: no delegate callbacks. Without multiple selection, or with nullopt, all other
// rows are cleared first, so an invalid path leaves nothing selected.
void UITableView::selectRowAtIndexPath(std::optional<NSIndexPath> p, bool animated, UITableViewScrollPosition position) {
    if (!loaded_) tile();
    if (!allowsMultipleSelection_ || !p) {
        for (NSIndexPath q : selected_)
            if (auto c = cellForRowAtIndexPath(q)) c->setSelected(false, animated);
        selected_.clear();
    }
    if (!p || p->section < 0 || p->section >= numberOfSections() || p->row < 0 ||
        p->row >= numberOfRowsInSection(p->section))
        return;
    selected_.insert(*p);
    if (auto c = cellForRowAtIndexPath(*p)) c->setSelected(true, animated);
    if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPath(*p, position, animated);
}

void UITableView::deselectRowAtIndexPath(NSIndexPath p, bool animated) {
    // Works for rows without a cell too; the cell, if any, is updated and the delegate is not
    // told.
    selected_.erase(p);
    if (auto c = cellForRowAtIndexPath(p)) c->setSelected(false, animated);
}

// The checks run in order: swipe, reorder, row under the point, selection allowed, controls,
// highlight and willSelect, so any of them can stop a selection.
void UITableView::handleTap(CGPoint point) {
    if (swiped_) {
        // A tap on one of the row's buttons is the button's; any other tap
        // closes the row.
        auto cell = cellForRowAtIndexPath(*swiped_);
        const auto& strip = cell ? cell->swipeActionsView() : nullptr;
        if (strip) {
            const CGPoint inStrip = convertPointToView(point, strip.get());
            for (const auto& button : strip->subviews())
                if (!button->isHidden() && button->frame().contains(inStrip)) return;
        }
        hideSwipeActions(true);
        return;
    }
    if (reorderCell_) return;
    auto p = indexPathForRowAtPoint(point);
    if (!p) return;
    if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return;
    // A tap on an enabled control of a row (its play button) is the
    // control's alone, as on the platform; a disabled one leaves it to the row.
    for (UIView* v = hitTest(point, nullptr); v && v != this; v = v->superview())
        if (auto* control = dynamic_cast<UIControl*>(v); control && control->isEnabled()) return;
    auto d = delegate();
    if (d && !d->shouldHighlightRowAtIndexPath(*this, *p)) return;
    // willSelect may redirect to another row or cancel with nullopt; the result is checked against
    // the counts.
    std::optional<NSIndexPath> target = d ? d->willSelectRowAtIndexPath(*this, *p) : p;
    if (!target || target->section < 0 || target->section >= numberOfSections() || target->row < 0 ||
        target->row >= numberOfRowsInSection(target->section))
        return;
    // In multiple selection a tap on a selected row toggles it off.
    if (allowsMultipleSelection_ && selected_.count(*target)) {
        deselectRowAtIndexPath(*target, false);
        if (d) d->didDeselectRowAtIndexPath(*this, *target);
        return;
    }
    if (!allowsMultipleSelection_) {
        // A copy is walked because deselectRowAtIndexPath erases from selected_.
        auto previous = selected_;
        for (NSIndexPath q : previous)
            if (q != *target) {
                deselectRowAtIndexPath(q, false);
                if (d) d->didDeselectRowAtIndexPath(*this, q);
            }
    }
    selected_.insert(*target);
    if (auto c = cellForRowAtIndexPath(*target)) c->setSelected(true, false);
    if (d) d->didSelectRowAtIndexPath(*this, *target);
}

// --- highlight while touched ---

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Highlights only for one touch on a row with a cell, with no swipe or reorder active and
    // selection allowed; the selection itself comes from the tap recognizer.
    UIScrollView::touchesBegan(touches, event);
    if (touches.size() != 1 || swiped_ || reorderCell_ || (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_))
        return;
    auto p = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (!p) return;
    if (auto d = delegate(); d && !d->shouldHighlightRowAtIndexPath(*this, *p)) return;
    if (auto c = cellForRowAtIndexPath(*p)) {
        highlighted_ = p;
        c->setHighlighted(true, false);
    }
}

void UITableView::unhighlight() {
    // The row of an open edit menu stays highlighted until the menu goes.
    if (!highlighted_ || highlighted_ == menuRow_) return;
    if (auto c = cellForRowAtIndexPath(*highlighted_)) c->setHighlighted(false, false);
    highlighted_.reset();
}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // Lifting or cancelling removes the highlight; the tap recognizer does the selecting.
    UIScrollView::touchesEnded(touches, event);
    unhighlight();
}

void UITableView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    UIScrollView::touchesCancelled(touches, event);
    unhighlight();
}

}  // namespace ui
