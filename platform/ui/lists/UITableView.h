#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/core/UIScrollView.h"
#include "ui/lists/NSIndexPath.h"
#include "ui/lists/UISwipeActionsConfiguration.h"
#include "ui/lists/UITableViewCell.h"
#include "ui/lists/UITableViewHeaderFooterView.h"
#include "ui/lists/UITableViewRowAction.h"
#include "ui/lists/UITableViewRowMenu.h"

namespace ui {

class UITableView;

enum class UITableViewStyle { Plain, Grouped };
enum class UITableViewScrollPosition { None, Top, Middle, Bottom };
// Every animation but None fades rows in and out while the others slide.
enum class UITableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };

// A height the table works out itself: from Auto Layout for rows, from the
// title and style for headers and footers.
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

// Where the rows come from. Optional operations have default bodies.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(UITableView&) { return 1; }
    virtual int numberOfRowsInSection(UITableView&, int section) = 0;
    virtual UITableViewCellPtr cellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) = 0;
    virtual std::string titleForHeaderInSection(UITableView&, int /*section*/) { return {}; }
    virtual std::string titleForFooterInSection(UITableView&, int /*section*/) { return {}; }
    // Titles of the index at the right edge; none shows no index.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) { return {}; }
    // The section an index title scrolls to (by default the title's position).
    virtual int sectionForSectionIndexTitle(UITableView&, const std::string& /*title*/, int index) { return index; }
    virtual bool canEditRowAtIndexPath(UITableView&, NSIndexPath) { return true; }
    // Rows move only when the data source says so (and implements moveRow).
    virtual bool canMoveRowAtIndexPath(UITableView&, NSIndexPath) { return false; }
    virtual void commitEditingStyle(UITableView&, UITableViewCellEditingStyle, NSIndexPath) {}
    virtual void moveRowAtIndexPath(UITableView&, NSIndexPath /*from*/, NSIndexPath /*to*/) {}
};

// What the table asks and tells about its rows; also its scroll delegate.
class UITableViewDelegate : public UIScrollViewDelegate {
public:
    // Heights; the defaults are the table's own settings.
    virtual CGFloat heightForRowAtIndexPath(UITableView& t, NSIndexPath);
    virtual CGFloat estimatedHeightForRowAtIndexPath(UITableView& t, NSIndexPath);
    virtual CGFloat heightForHeaderInSection(UITableView& t, int section);
    virtual CGFloat heightForFooterInSection(UITableView& t, int section);
    virtual UIViewPtr viewForHeaderInSection(UITableView&, int) { return nullptr; }
    virtual UIViewPtr viewForFooterInSection(UITableView&, int) { return nullptr; }

    virtual void willDisplayCell(UITableView&, UITableViewCell&, NSIndexPath) {}
    virtual void didEndDisplayingCell(UITableView&, UITableViewCell&, NSIndexPath) {}
    virtual void willDisplayHeaderView(UITableView&, UIView&, int) {}
    virtual void willDisplayFooterView(UITableView&, UIView&, int) {}

    virtual bool shouldHighlightRowAtIndexPath(UITableView&, NSIndexPath) { return true; }
    // May redirect the selection or refuse it (nullopt).
    virtual std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView&, NSIndexPath p) { return p; }
    virtual void didSelectRowAtIndexPath(UITableView&, NSIndexPath) {}
    virtual void didDeselectRowAtIndexPath(UITableView&, NSIndexPath) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(UITableView&, NSIndexPath) {}

    virtual UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView&, NSIndexPath) {
        return UITableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, NSIndexPath) { return "Delete"; }
    virtual bool shouldIndentWhileEditingRowAtIndexPath(UITableView&, NSIndexPath) { return true; }
    // Where a dragged row may land (by default where it was dropped).
    virtual NSIndexPath targetIndexPathForMoveFromRowAtIndexPath(UITableView&, NSIndexPath /*from*/,
                                                                 NSIndexPath proposed) {
        return proposed;
    }
    // Swipe buttons: the configurations win over the older row actions; with
    // neither, a deletable row offers "Delete".
    virtual std::vector<UITableViewRowActionPtr> editActionsForRowAtIndexPath(UITableView&, NSIndexPath) { return {}; }
    virtual UISwipeActionsConfigurationPtr leadingSwipeActionsConfigurationForRowAtIndexPath(UITableView&, NSIndexPath) {
        return nullptr;
    }
    virtual UISwipeActionsConfigurationPtr trailingSwipeActionsConfigurationForRowAtIndexPath(UITableView&, NSIndexPath) {
        return nullptr;
    }

    // The row's edit menu, opened by a long press: whether the row has one,
    // which of the standard actions ("cut:", "copy:", "paste:") it offers,
    // and running the one chosen. A row without an offered action shows no
    // menu.
    virtual bool shouldShowMenuForRowAtIndexPath(UITableView&, NSIndexPath) { return false; }
    virtual bool canPerformAction(UITableView&, const std::string& /*action*/, NSIndexPath) { return false; }
    virtual void performAction(UITableView&, const std::string& /*action*/, NSIndexPath) {}
};

// A vertical list of sections of rows. Only the rows in view (and a margin
// of kReuseMargin above and below) have cells; the rest are kept hidden in
// a pool per reuse identifier and handed out again by dequeue.
class UITableView : public UIScrollView {
public:
    static constexpr CGFloat kReuseMargin = 44;
    static constexpr double kUpdateDuration = 0.3;
    static constexpr CGFloat kSectionIndexWidth = 16;
    // A swipe past this share of the row's width runs its first action.
    static constexpr CGFloat kFullSwipeFraction = 0.6;

    explicit UITableView(UITableViewStyle style = UITableViewStyle::Plain);
    UITableView(const CGRect& frame, UITableViewStyle style);
    ~UITableView() override;
    std::string className() const override { return "UITableView"; }

    UITableViewStyle style() const { return style_; }
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<UITableViewDataSource>& d);
    std::shared_ptr<UITableViewDelegate> delegate() const { return tableDelegate_.lock(); }
    void setDelegate(const std::shared_ptr<UITableViewDelegate>& d);

    // Sizes.
    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat h);
    // Used for rows not yet shown when > 0 (and for automatic rows).
    CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(CGFloat h);
    CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(CGFloat h);
    CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(CGFloat h);

    // Separators.
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle s);
    const UIColorPtr& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(UIColorPtr c);
    UIEdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const UIEdgeInsets& i);

    // Views above the first section and below the last (own heights).
    const UIViewPtr& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(UIViewPtr v);
    const UIViewPtr& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(UIViewPtr v);
    const UIViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewPtr v);

    // Section index.
    const UIColorPtr& sectionIndexColor() const { return sectionIndexColor_; }
    void setSectionIndexColor(UIColorPtr c);
    const UIColorPtr& sectionIndexBackgroundColor() const { return sectionIndexBackgroundColor_; }
    void setSectionIndexBackgroundColor(UIColorPtr c);
    // The index shows only for at least this many rows.
    int sectionIndexMinimumDisplayRowCount() const { return sectionIndexMinimumRows_; }
    void setSectionIndexMinimumDisplayRowCount(int n);
    // The index view (null while none shows).
    UIView* sectionIndexView() const;
    // The titles the index shows, and where one of them stands in the
    // index view's space (empty when it shows no such title).
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    CGRect rectForSectionIndexTitle(const std::string& title) const;

    // Cells.
    using CellFactory = std::function<UITableViewCellPtr(const std::string& reuseIdentifier)>;
    void registerClass(const std::string& identifier, CellFactory factory);
    template <class Cell>
    void registerClass(const std::string& identifier) {
        registerClass(identifier, [](const std::string& id) -> UITableViewCellPtr {
            return UIView::make<Cell>(UITableViewCellStyle::Default, id);
        });
    }
    // A prototype cell as designed with the table: a standard style plus
    // whatever `build` adds to a new cell's content view.
    void registerPrototype(const std::string& identifier, UITableViewCellStyle style,
                           std::function<void(UITableViewCell&)> build = {});
    // A pooled cell (prepared for reuse) or null.
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);
    // A pooled or newly made cell; an identifier nobody registered is a
    // logged error and gives a default-style cell, never null.
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier, NSIndexPath indexPath);
    using HeaderFooterFactory = std::function<std::shared_ptr<UITableViewHeaderFooterView>(const std::string&)>;
    void registerHeaderFooterClass(const std::string& identifier, HeaderFooterFactory factory);
    std::shared_ptr<UITableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(const std::string& identifier);

    // Data.
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation a);
    void reloadSections(const std::set<int>& sections, UITableViewRowAnimation a);
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation a);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation a);
    void moveRowAtIndexPath(NSIndexPath from, NSIndexPath to);
    void insertSections(const std::set<int>& sections, UITableViewRowAnimation a);
    void deleteSections(const std::set<int>& sections, UITableViewRowAnimation a);
    void moveSection(int from, int to);

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;

    // Geometry (in the table's content space).
    CGRect rectForSection(int section) const;
    CGRect rectForHeaderInSection(int section) const;
    CGRect rectForFooterInSection(int section) const;
    CGRect rectForRowAtIndexPath(NSIndexPath p) const;
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint p) const;
    std::vector<NSIndexPath> indexPathsForRowsInRect(const CGRect& r) const;
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell& cell) const;
    // The cell of a row in view, else null.
    UITableViewCellPtr cellForRowAtIndexPath(NSIndexPath p) const;
    std::vector<UITableViewCellPtr> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    UIView* headerViewForSection(int section) const;
    UIView* footerViewForSection(int section) const;
    void scrollToRowAtIndexPath(NSIndexPath p, UITableViewScrollPosition position, bool animated);

    // Selection.
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    std::vector<NSIndexPath> indexPathsForSelectedRows() const;
    // From code: no delegate calls, as on the platform.
    void selectRowAtIndexPath(std::optional<NSIndexPath> p, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(NSIndexPath p, bool animated);

    // Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditing(editing, false); }
    void setEditing(bool editing, bool animated);
    // The row whose swipe buttons show, if any.
    std::optional<NSIndexPath> swipedRow() const;
    void hideSwipeActions(bool animated);

    // The edit menu shown over a row after a long press (null while none).
    UITableViewRowMenu* rowMenu() const { return menu_.lock().get(); }
    std::optional<NSIndexPath> menuRow() const { return menuRow_; }
    // Opens the row's menu as a long press does (false when the delegate
    // offers none); hideRowMenu closes it without running anything.
    bool showRowMenu(NSIndexPath p);
    void hideRowMenu();

    void layoutSubviews() override;
    void didScroll() override;
    // A finger on a row highlights it until it lifts or the list scrolls.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // Called by the cells' controls.
    void reorderBegan(UITableViewCell& cell, CGPoint point);
    void reorderMoved(CGPoint point);
    void reorderEnded(CGPoint point, bool cancelled);
    void editingControlTappedForCell(UITableViewCell& cell);
    void accessoryButtonTappedForCell(UITableViewCell& cell);
    // The index view's touches.
    void sectionIndexTouched(int titleIndex);

private:
    static constexpr std::string_view kLogCategory = "ui.table";
    struct Section {
        CGFloat y = 0;  // top of the header
        CGFloat header = 0;
        CGFloat footer = 0;
        std::vector<CGFloat> heights;
        std::vector<CGFloat> offsets;  // each row's top relative to the first row
        std::vector<char> estimated;   // height is an estimate until the cell is measured
        std::vector<char> automatic;   // height comes from the cell's constraints
        std::string headerTitle, footerTitle;
        CGFloat rowsHeight() const { return offsets.empty() ? 0 : offsets.back() + heights.back(); }
        CGFloat height() const { return header + rowsHeight() + footer; }
    };
    struct Updates {
        std::set<int> insertSections, deleteSections, reloadSections;
        std::vector<std::pair<int, int>> moveSections;
        std::set<NSIndexPath> insertRows, deleteRows, reloadRows;
        std::vector<std::pair<NSIndexPath, NSIndexPath>> moveRows;
        bool animated = false;
        bool empty() const {
            return insertSections.empty() && deleteSections.empty() && reloadSections.empty() && moveSections.empty() &&
                   insertRows.empty() && deleteRows.empty() && reloadRows.empty() && moveRows.empty();
        }
    };
    struct VisibleHeader {
        UIViewPtr view;
        bool made = false;  // reusable: back to the pool when it leaves
    };

    void setup();
    void buildGeometry(const std::vector<std::vector<CGFloat>>* carried);
    void layoutSectionOffsets(std::size_t from = 0);
    CGFloat sectionsTop() const;
    CGFloat automaticHeaderHeight(bool header, const std::string& title) const;
    void updateContentSize();
    void tile(bool fromUpdate = false);
    void recycleOutside(const CGRect& area);
    UITableViewCellPtr makeCell(NSIndexPath p);
    // A pooled cell, the one that showed `row` last when there is one.
    UITableViewCellPtr takePooledCell(const std::string& identifier, std::optional<NSIndexPath> row);
    CGFloat measure(UITableViewCell& cell, CGFloat width) const;
    void recycle(NSIndexPath p, const UITableViewCellPtr& cell, bool tellDelegate);
    void configureCellForDisplay(UITableViewCell& cell, NSIndexPath p, bool animated = false);
    void tileHeaders(const CGRect& area);
    UIViewPtr makeHeaderFooter(int section, bool header);
    CGRect floatingHeaderFrame(int section) const;
    void placeSectionIndex();
    // Where each row after an update comes from: per new section its old
    // section (-1: new) and per row its old index path (row -1: new); rows in
    // `fresh` get new cells.
    struct UpdatePlan {
        std::vector<int> newToOld;
        std::vector<std::vector<NSIndexPath>> origin;
        std::set<NSIndexPath> fresh;
        std::set<NSIndexPath> movedOut;
    };
    using DyingCells = std::vector<std::pair<NSIndexPath, UITableViewCellPtr>>;
    void applyUpdates(Updates u);
    // The checks return why an update is invalid, or an empty text.
    std::string checkSectionUpdates(const Updates& u, int oldCount, int newCount) const;
    static std::vector<int> sectionOrigins(const Updates& u, int oldCount, int newCount);
    std::string checkOldRowUpdates(const Updates& u, int oldCount, std::set<NSIndexPath>& movedOut) const;
    std::string planSectionRows(const Updates& u, int section, int rows, UpdatePlan& plan) const;
    // Moves heights, cells and selection to their new places; returns the
    // cells whose rows are gone.
    DyingCells carryOver(UpdatePlan plan);
    void showUpdate(DyingCells dying, bool animated);
    // The first row in sight that an update keeps: where it goes, and where
    // its top stood before. The update moves the offset by as much as the
    // rows above it grew or shrank, so what is under the finger stays; a
    // batch with moves keeps the offset.
    struct UpdateAnchor {
        NSIndexPath row;
        CGFloat top = 0;
    };
    std::optional<UpdateAnchor> updateAnchor(const Updates& u, const UpdatePlan& plan) const;
    void keepAnchor(const std::optional<UpdateAnchor>& anchor, const DyingCells& dying);
    // Records one change as its own batch, or into the open one.
    template <class F>
    void batch(F&& record) {
        beginUpdates();
        record();
        endUpdates();
    }
    void logInvalidUpdate(const std::string& reason);
    void dropAllCells();
    // Takes the section headers and footers away, reusable ones to their pool.
    void dropHeaders();
    void handleTap(CGPoint point);
    void handleRowPan(UIPanGestureRecognizer& pan);
    void handleLongPress(UIGestureRecognizer& press);
    // The standard actions the delegate offers for the row.
    std::vector<UIMenuEntry> menuEntriesForRow(NSIndexPath p) const;
    // Puts the row's swipe buttons behind its content (closed); false when
    // the row has none that way.
    bool installSwipeActions(NSIndexPath p, bool trailing, bool deleteOnly);
    void showSwipeActions(NSIndexPath p, bool trailing, bool deleteOnly);
    CGFloat contentWidthForCells() const;
    // Where a row shows: its place, or aside for a row being dragged.
    CGRect displayedRectForRow(NSIndexPath p) const;
    void unhighlight();

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> tableDelegate_;
    CGFloat rowHeight_ = UITableViewCell::kDefaultHeight;
    CGFloat estimatedRowHeight_ = 0;
    CGFloat sectionHeaderHeight_ = UITableViewAutomaticDimension;
    CGFloat sectionFooterHeight_ = UITableViewAutomaticDimension;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
    UIColorPtr separatorColor_;
    UIEdgeInsets separatorInset_{0, 15, 0, 0};
    UIViewPtr tableHeaderView_, tableFooterView_, backgroundView_;
    UIColorPtr sectionIndexColor_, sectionIndexBackgroundColor_;
    int sectionIndexMinimumRows_ = 0;
    std::shared_ptr<UIView> indexView_;
    std::vector<std::string> indexTitles_;

    std::vector<Section> sections_;
    bool loaded_ = false;
    CGFloat builtWidth_ = -1;  // the width automatic rows were measured at
    bool tiling_ = false;
    std::map<NSIndexPath, UITableViewCellPtr> visible_;
    std::map<int, VisibleHeader> headers_, footers_;
    // A pooled cell and the row it showed last.
    struct PooledCell {
        UITableViewCellPtr cell;
        NSIndexPath row;
    };
    std::unordered_map<std::string, std::vector<PooledCell>> pool_;
    // The row whose cell the data source is being asked for.
    std::optional<NSIndexPath> dealing_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<UITableViewHeaderFooterView>>> headerPool_;
    std::unordered_map<std::string, CellFactory> factories_;
    std::unordered_map<std::string, HeaderFooterFactory> headerFactories_;
    std::set<NSIndexPath> appearing_;
    std::size_t mostCells_ = 0;  // the most rows that had cells at once

    int updateDepth_ = 0;
    Updates pending_;

    std::set<NSIndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;

    std::optional<NSIndexPath> swiped_;
    std::optional<NSIndexPath> reorderFrom_;
    UITableViewCellPtr reorderCell_;
    CGFloat reorderGrab_ = 0;  // finger's distance from the cell's top
    std::optional<NSIndexPath> reorderTarget_;
    std::optional<NSIndexPath> highlighted_;

    std::shared_ptr<UIGestureRecognizer> tap_, rowPan_, menuPress_;
    std::shared_ptr<UIGestureRecognizerDelegate> menuPressGate_;
    std::weak_ptr<UITableViewRowMenu> menu_;
    std::optional<NSIndexPath> menuRow_;
    struct Drag {
        NSIndexPath path;
        bool trailing = true;
        CGFloat base = 0;  // the row's offset when the drag began
    };
    std::optional<Drag> drag_;
    CGFloat swipeTotal_ = 0;  // width of the installed buttons
    std::function<void(UIView&)> swipeFirst_;
    bool swipeFullSwipe_ = true;
};

using UITableViewPtr = std::shared_ptr<UITableView>;

}  // namespace ui
