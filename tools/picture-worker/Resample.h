#pragma once

// Bringing a decoded picture down to the box it is shown in, and Cairo's
// premultiplied pixels back to straight RGBA.

#include <cairo.h>

#include <vector>

#include "Picture.h"

namespace vantuo::worker {

// Brings the picture down to just cover a square of `box` pixels, its
// aspect kept (never up).
void fitToBox(Picture& picture, unsigned box);
// The same from w x h straight-RGBA pixels the decoder holds itself: the
// picture takes the result (or a copy, when they already fit).
void fitToBox(Picture& picture, const unsigned char* rgba, int w, int h, unsigned box);

// Straight RGBA from a Cairo image surface (premultiplied ARGB32).
std::vector<unsigned char> unpremultiply(cairo_surface_t* surface);

}  // namespace vantuo::worker
