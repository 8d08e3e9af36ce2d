#pragma once

#include <cstddef>
#include <string>

#include "foundation/Value.h"

namespace ui {

// Bounds on images that come from outside (logos, covers): what a forged or
// hostile picture may cost before it counts as missing. An SVG document is
// weighed before librsvg sees it, because librsvg's own work cannot be
// interrupted: <use> elements and url(#...) references are expanded the way
// the renderer would expand them, and every filter primitive a drawn element
// applies is counted. What passes is then decoded on a worker thread within
// a time budget (see UIImage::imageWithData).
struct ImageBounds {
    // Bytes of one picture (PNG, JPEG, GIF or SVG).
    static constexpr std::size_t kMaxBytes = 4u << 20;
    // An SVG document: bytes, elements as written, nesting depth.
    static constexpr std::size_t kMaxSVGBytes = 1u << 20;
    static constexpr long kMaxSVGElements = 10000;
    static constexpr int kMaxSVGDepth = 64;
    // Elements drawn once <use> and url(#...) references are expanded.
    static constexpr long kMaxSVGDrawnElements = 20000;
    // Filter primitives applied while drawing (a blur over the whole
    // picture is the most expensive thing librsvg does).
    static constexpr long kMaxSVGFilterPrimitives = 64;
    // Pixels an SVG from outside may be rendered into (2048 x 2048).
    static constexpr long kMaxSVGPixels = 2048L * 2048;
};

// Why an SVG document is refused, or empty when it is within the bounds.
// Linear in the document's size; never renders.
std::string svgOverBounds(const ns::Data& data);

}  // namespace ui
