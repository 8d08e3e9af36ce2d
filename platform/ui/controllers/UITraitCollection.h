#pragma once

#include "ui/core/Geometry.h"

namespace ui {

enum class UIUserInterfaceSizeClass { Unspecified, Compact, Regular };
enum class UIUserInterfaceIdiomTrait { Unspecified, Phone, Pad };

// What a screen's layout adapts to, read from the size of the window it is
// in: the pad is regular both ways; a phone is compact in width (the 5.5 inch
// phone turned is regular) and regular in height upright, compact turned.
struct UITraitCollection {
    UIUserInterfaceSizeClass horizontalSizeClass = UIUserInterfaceSizeClass::Unspecified;
    UIUserInterfaceSizeClass verticalSizeClass = UIUserInterfaceSizeClass::Unspecified;
    UIUserInterfaceIdiomTrait userInterfaceIdiom = UIUserInterfaceIdiomTrait::Unspecified;

    static UITraitCollection forWindowSize(CGSize size) {
        UITraitCollection t;
        const double shortSide = size.width < size.height ? size.width : size.height;
        if (size.width <= 0 || size.height <= 0) return t;
        t.userInterfaceIdiom = shortSide >= 768 ? UIUserInterfaceIdiomTrait::Pad : UIUserInterfaceIdiomTrait::Phone;
        t.horizontalSizeClass =
            size.width >= 736 ? UIUserInterfaceSizeClass::Regular : UIUserInterfaceSizeClass::Compact;
        t.verticalSizeClass = size.height > 480 ? UIUserInterfaceSizeClass::Regular : UIUserInterfaceSizeClass::Compact;
        return t;
    }
    bool operator==(const UITraitCollection&) const = default;
};

// Bits of the orientations a screen allows.
using UIInterfaceOrientationMask = unsigned;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortrait = 1u << 1;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortraitUpsideDown = 1u << 2;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeLeft = 1u << 4;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeRight = 1u << 3;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscape =
    UIInterfaceOrientationMaskLandscapeLeft | UIInterfaceOrientationMaskLandscapeRight;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAll =
    UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskPortraitUpsideDown |
    UIInterfaceOrientationMaskLandscape;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAllButUpsideDown =
    UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscape;

enum class UIStatusBarStyle { Default, LightContent };

}  // namespace ui
