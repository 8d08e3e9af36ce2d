#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/controls/UIControl.h"
#include "ui/core/UIWindow.h"

namespace ui {

class UIPickerView;

// The columns and rows of a picker.
class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(UIPickerView& picker) = 0;
    virtual int numberOfRowsInComponent(UIPickerView& picker, int component) = 0;
};

// What a picker shows in a row and whom it tells about a new selection.
// A delegate gives either views (viewForRow) or titles (titleForRow).
class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    // A view for the row; `reusing` is one the picker no longer shows (may
    // be null). Null: the picker shows titleForRow in a plain label.
    virtual UIViewPtr viewForRow(UIPickerView&, int /*row*/, int /*component*/, UIViewPtr /*reusing*/) {
        return nullptr;
    }
    virtual std::string titleForRow(UIPickerView&, int /*row*/, int /*component*/) { return {}; }
    // The listener chose a row (never called for selectRow from code).
    virtual void didSelectRow(UIPickerView&, int /*row*/, int /*component*/) {}
    // 0: the picker's default (32 points).
    virtual CGFloat rowHeightForComponent(UIPickerView&, int /*component*/) { return 0; }
    // 0: the columns share the width equally.
    virtual CGFloat widthForComponent(UIPickerView&, int /*component*/) { return 0; }
};

// A spinning picker of one or more columns. Each column shows its selected
// row in the middle, behind a band of two hairlines, and the rows around it
// above and below, fading out. The listener chooses a row by tapping it,
// by dragging the column (one row per row height) or with the wheel over
// it; every such choice that changes the row tells the delegate.
class UIPickerView : public UIControl, public UIWheelResponder {
public:
    static constexpr CGFloat kDefaultRowHeight = 32;

    UIPickerView();
    std::string className() const override { return "UIPickerView"; }

    void setDataSource(std::weak_ptr<UIPickerViewDataSource> source);
    void setDelegate(std::weak_ptr<UIPickerViewDelegate> delegate);

    // Reads the columns and rows anew and shows them; selections past the
    // new end move to the last row.
    void reloadAllComponents();
    void reloadComponent(int component);

    int numberOfComponents() const { return static_cast<int>(columns_.size()); }
    int numberOfRowsInComponent(int component) const;
    // -1 for a column that does not exist.
    int selectedRowInComponent(int component) const;
    // From code: moves the selection, tells nobody. Out-of-range rows clamp.
    void selectRow(int row, int component, bool animated = false);

    // The view shown for a row, null while the row is out of sight.
    UIView* viewForRow(int row, int component) const;
    // Where a row of a column lies (in the picker's bounds) while the
    // column shows it; an empty rect when it is out of sight.
    CGRect rectForRow(int row, int component) const;
    CGFloat rowHeightForComponent(int component) const;

    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 216}; }

    bool beginTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    bool scrollByWheel(CGPoint point, CGPoint delta) override;

private:
    struct Column {
        int rows = 0;
        int selected = 0;
        // Shown row views by row, and views no longer shown.
        std::vector<std::pair<int, UIViewPtr>> shown;
        std::vector<UIViewPtr> spare;
    };
    CGRect columnRect(int component) const;
    int componentAt(CGPoint point) const;
    // A listener's choice: moves the selection and tells the delegate when
    // the row changed.
    void choose(int row, int component);
    void layoutColumn(int component);

    std::weak_ptr<UIPickerViewDataSource> dataSource_;
    std::weak_ptr<UIPickerViewDelegate> delegate_;
    std::vector<Column> columns_;
    int trackedComponent_ = -1;
    CGPoint trackStart_{};
    bool dragged_ = false;
    double wheelRemainder_ = 0;
};

}  // namespace ui
