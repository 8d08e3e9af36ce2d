/*
 * Declares the segmented control, its appearance proxy and the bar-metrics choice. Segments are
 * kept privately as title, image, enabled flag and width. The index-based calls in the source
 * ignore, clamp or turn into no selection any index outside the current segments.
 */
#pragma once

#include <optional>
#include <vector>

#include "ui/controls/UIControl.h"
#include "ui/core/NSAttributedString.h"

namespace ui {

class UISegmentedControl;

// Only Default is stored or returned by the image setters and getters; Compact is accepted and
// ignored.
enum class UIBarMetrics { Default, Compact };
// Index meaning no segment, used for both the selection and the highlight.
inline constexpr long UISegmentedControlNoSegment = -1;

// Records title attributes per state and the tint, for applyAppearance to replay on controls when
// they join a window.
class UISegmentedControlAppearance : public UIAppearanceProxy<UISegmentedControl> {
public:
    using UIAppearanceProxy::UIAppearanceProxy;
    void setTitleTextAttributes(TextAttributes attributes, UIControlState state) const;
    void setTintColor(UIColorPtr color) const;
};

// A row of segments, each with a title or an image; one is selected.
// Only a user's tap sends valueChanged (and only when it changes the
// selection); selecting from code never does.
class UISegmentedControl : public UIControl {
public:
    UI_APPEARANCE_ACCESSORS(UISegmentedControlAppearance)

    UISegmentedControl();
    explicit UISegmentedControl(const std::vector<std::string>& titles);
    std::string className() const override { return "UISegmentedControl"; }

    std::size_t numberOfSegments() const { return segments_.size(); }
    void insertSegmentWithTitle(const std::string& title, std::size_t index, bool animated = false);
    void insertSegmentWithImage(UIImagePtr image, std::size_t index, bool animated = false);
    void removeSegmentAtIndex(std::size_t index, bool animated = false);
    void removeAllSegments();
    void setTitle(const std::string& title, std::size_t segment);
    std::optional<std::string> titleForSegmentAtIndex(std::size_t segment) const;
    void setImage(UIImagePtr image, std::size_t segment);
    UIImagePtr imageForSegmentAtIndex(std::size_t segment) const;
    void setEnabled(bool enabled, std::size_t segment);
    bool isEnabledForSegmentAtIndex(std::size_t segment) const;
    // 0 = share the width equally.
    void setWidth(double width, std::size_t segment);
    using UIControl::setEnabled;

    // UISegmentedControlNoSegment when nothing is selected.
    long selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(long index);
    bool isMomentary() const { return momentary_; }
    // A momentary control sends valueChanged on each tap and then shows no selection.
    void setMomentary(bool m) { momentary_ = m; }

    void setTitleTextAttributes(TextAttributes attributes, UIControlState state);
    std::optional<TextAttributes> titleTextAttributesForState(UIControlState state) const;
    void setBackgroundImage(UIImagePtr image, UIControlState state, UIBarMetrics metrics = UIBarMetrics::Default);
    UIImagePtr backgroundImageForState(UIControlState state, UIBarMetrics metrics = UIBarMetrics::Default) const;
    void setDividerImage(UIImagePtr image, UIControlState left, UIControlState right,
                         UIBarMetrics metrics = UIBarMetrics::Default);
    UIImagePtr dividerImageForLeftSegmentState(UIControlState left, UIControlState right,
                                               UIBarMetrics metrics = UIBarMetrics::Default) const;

    // The segment's rectangle in the control's bounds.
    CGRect rectForSegmentAtIndex(std::size_t segment) const;
    // UISegmentedControlNoSegment when no segment, counting the divider to its right, holds the
    // point.
    long segmentIndexAtPoint(CGPoint p) const;

    CGSize sizeThatFits(CGSize size) const override;
    // Depends only on the segments and the divider image, never on the current bounds.
    CGSize intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
    bool beginTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;
    void didMoveToWindow() override;
    void tintColorDidChange() override { setNeedsDisplay(); }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    std::string accessibilityValue() const override;

private:
    friend class UISegmentedControlAppearance;
    struct Segment {
        std::string title;
        // When set, the image is measured and drawn instead of the title.
        UIImagePtr image;
        bool enabled = true;
        // 0 means the segment shares whatever width the fixed ones leave.
        double width = 0;
    };
    UIControlState segmentState(std::size_t i) const;
    double dividerWidth() const;
    TextAttributes attributesFor(UIControlState state) const;
    CGSize contentSize(const Segment& s) const;
    void changed();

    std::vector<Segment> segments_;
    // Either -1 or a valid index; inserts and removals keep it on the same segment.
    long selected_ = UISegmentedControlNoSegment;
    // Set only while a touch is being tracked; cleared at its end or cancel.
    long highlighted_ = UISegmentedControlNoSegment;
    bool momentary_ = false;
    UIControlStateValues<TextAttributes> titleAttributes_;
    UIControlStateValues<UIImagePtr> backgrounds_;
    // Keyed by left and right state, with at most one entry per pair.
    std::vector<std::pair<std::pair<UIControlState, UIControlState>, UIImagePtr>> dividers_;
};

}  // namespace ui
