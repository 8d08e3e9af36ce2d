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
    // Scans of one JPEG. The decoder walks every block of the picture once
    // a scan, whatever the scan holds, so a scan of a dozen bytes repeated
    // costs the picture's decoding again each time (20,000 of them, 293 KB,
    // took 19 s). Encoders write one scan (baseline), one a component, or
    // some ten for a progressive picture (the common scripts write 6 to 12);
    // 64 leaves room for any script and keeps the worst picture of the
    // pixel bound to a few passes more than a real one.
    static constexpr std::size_t kMaxJPEGScans = 64;
    // Marker segments of one JPEG (tables, comments, scans). A real picture
    // has a few dozen; each table segment makes the decoder build its
    // tables again.
    static constexpr std::size_t kMaxJPEGSegments = 1024;
};

// Why an SVG document is refused, or empty when it is within the bounds.
// Linear in the document's size; never renders.
std::string svgOverBounds(const ns::Data& data);

// Why a JPEG is refused (more scans or marker segments than the bounds), or
// empty when it is within them or is no JPEG. Walks the marker segments
// without decoding, linear in the bytes.
std::string jpegOverBounds(const ns::Data& data);

}  // namespace ui
