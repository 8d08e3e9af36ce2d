#pragma once

#include <cstdint>
#include <functional>

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class UIView;

// A view that keeps a picture of itself elsewhere (a renderer of its own in
// picture mode) says so here. A window's renderer that the view joins then
// paints those pixels in the view's first frame there instead of drawing
// its subtree anew, when they are what drawing it there would give: upright
// on whole pixels at the picture's scale, opaque, clipping to its bounds,
// without a shadow. `picture` returns them brought up to date (ARGB32
// premultiplied, the bounds' size at the window's scale) or null; it is
// asked on the main thread while a frame is walked, before the view's
// subtree, and may change only that subtree. An empty function forgets the
// view.
void setKeptPicture(const UIView& view, std::function<cairo_surface_t*()> picture);
// Views painted from their kept pictures as they joined a window, by every
// renderer together.
std::uint64_t keptPicturePaints();

}  // namespace ui
