#pragma once

// The size an SVG document gives itself, shared by the program's own
// drawings and the picture worker (which of the tree's libraries links only
// the weighing of outside pictures, vantuo_picture_weighing, and none of
// the toolkit: so this stays header-only).

#include <librsvg/rsvg.h>

namespace ui {

// Its width and height in pixels; a document sized in percentages gives
// its view box, and one with neither gives 0 x 0.
inline void svgIntrinsicPixels(RsvgHandle* handle, double& width, double& height) {
    width = height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return;
    gboolean hasW, hasH, hasBox;
    RsvgLength lw, lh;
    RsvgRectangle box;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasBox, &box);
    width = height = 0;
    if (hasBox) {
        width = box.width;
        height = box.height;
    }
}

}  // namespace ui
