#pragma once

#include <cstddef>
#include <string>

#include "foundation/Value.h"

namespace ui {

// Bounds on images that come from outside (logos, covers): what a forged or
// hostile picture may cost before it counts as missing. An SVG document is
// weighed before librsvg sees it: <use> elements and url(#...) references
// are expanded the way the renderer would expand them, and every filter
// primitive a drawn element applies is counted. What passes is then
// decoded in a picture worker within a CPU budget (see
// UIImage::imageWithData); what the weighing refuses costs no worker.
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
    // A filter primitive's parameters. The SVG library aborts on a
    // convolution matrix of an order past 20 (a panic that ends the
    // process), and noise octaves past the tenth each cost a pass over the
    // picture while adding less than a step of an 8-bit colour (octave k
    // weighs 2^-k: all past the tenth together under 1/512).
    static constexpr double kMaxSVGConvolveOrder = 20;
    // A morphology radius, as a share of the document's shorter side: the
    // decoder's work grows with its square at every pixel, and a radius
    // past a tenth of the picture leaves a blot, not a logo (400 on a
    // 2048-pixel document cost 15 s at its own size).
    static constexpr double kMaxSVGMorphologyShare = 0.1;
    static constexpr double kMaxSVGTurbulenceOctaves = 10;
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
// Linear in the document's size; never renders. The pictures it embeds
// (data: addresses) meet the bounds of pictures served by themselves: the
// kinds PNG, JPEG, GIF and SVG, UIImage's size bounds (over all of them
// together: the SVG library decodes each at its own size), a JPEG's scans,
// and the weighing for an SVG, four deep at most.
std::string svgOverBounds(const ns::Data& data);

// Why a JPEG is refused (more scans or marker segments than the bounds), or
// empty when it is within them or is no JPEG. Walks the marker segments
// without decoding, linear in the bytes.
std::string jpegOverBounds(const ns::Data& data);

}  // namespace ui
