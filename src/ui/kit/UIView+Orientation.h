#pragma once

#include "ui/core/UIView.h"

namespace vantuo {

// A view's size in points (the bounds' size).
struct VTOViewSize {
    double width = 0;
    double height = 0;
};

enum VTOViewOrientation : int {
    VTOViewOrientationPortrait = 0,
    VTOViewOrientationLandscape = 1,
};

// Landscape when the width is greater than the height; a square is
// portrait. (UIView(Orientation); the view forms take the bounds' size.)
inline VTOViewOrientation viewOrientationForSize(VTOViewSize size) {
    return size.width > size.height ? VTOViewOrientationLandscape : VTOViewOrientationPortrait;
}
inline bool isViewOrientationPortrait(VTOViewSize boundsSize) {
    return viewOrientationForSize(boundsSize) == VTOViewOrientationPortrait;
}

// The view forms: its bounds' size decides.
inline bool isViewOrientationPortrait(const ui::UIView& view) {
    const auto size = view.bounds().size;
    return isViewOrientationPortrait(VTOViewSize{size.width, size.height});
}

}  // namespace vantuo
