#pragma once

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

}  // namespace vantuo
