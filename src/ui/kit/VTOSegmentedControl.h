#pragma once

#include <memory>
#include <string>

#include "ui/controls/UISegmentedControl.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIView.h"

namespace vantuo {

// The flat, full-width segmented switch of the content screens: a 30-point
// control inset 10 points from the top and sides of a 50-point band; the
// selected segment is filled with the selection colour. The owner inserts
// the segments, selects one and listens to the control's value changes.
class VTOSegmentedControl : public ui::UIView {
public:
    static std::shared_ptr<VTOSegmentedControl> create();

    VTOSegmentedControl() = default;
    std::string className() const override { return "VTOSegmentedControl"; }

    ui::UISegmentedControl* control() const { return control_.lock().get(); }
    ui::CGSize intrinsicContentSize() const override { return {ui::UIViewNoIntrinsicMetric, 50}; }

    // left | 1 transparent point | right, as tall as the left image.
    static ui::UIImagePtr createDividerImageWithLeft(const ui::UIImage& left, const ui::UIImage& right);

private:
    void build();
    void makeViewConstraints();

    std::weak_ptr<ui::UISegmentedControl> control_;
};

}  // namespace vantuo
