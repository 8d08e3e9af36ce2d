#pragma once

// The weighing of pictures from outside, which the picture worker runs
// before it hands a picture to a decoder (tools/picture-worker). It is
// built into a small library of its own that the worker links (libxml2 and
// the markup bound of foundation, nothing of the toolkit), so this header
// carries no dependency beyond the worker's protocol.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ui/core/PictureWorkerProtocol.h"

namespace ui {

// Bounds on images that come from outside (logos, covers): what a forged or
// hostile picture may cost before it counts as missing. An SVG document is
// weighed as the SVG library reads it: internal entities expanded,
// attributes taken by namespace, <use> elements and url(...) references
// (to the document itself or to a document in a data: address) expanded
// the way the renderer expands them, and every filter primitive a drawn
// element applies counted. What passes is then decoded within a CPU budget.
struct ImageBounds {
    // Bytes of one picture (PNG, JPEG, GIF or SVG).
    static constexpr std::size_t kMaxBytes = 4u << 20;
    // A picture's own size, either side and all its pixels: what the
    // program allows a picture served by itself (its requests carry them
    // to the worker) and what the pictures an SVG embeds meet as well.
    static constexpr std::uint32_t kMaxDimension = 8192;
    static constexpr std::uint64_t kMaxPixels = 16ull * 1024 * 1024;
    // An SVG document: bytes, elements (those its entities bring and those
    // of the documents its references load count too), nesting depth.
    static constexpr std::size_t kMaxSVGBytes = 1u << 20;
    static constexpr long kMaxSVGElements = 10000;
    static constexpr int kMaxSVGDepth = 64;
    // Elements drawn once <use> and url(...) references are expanded.
    static constexpr long kMaxSVGDrawnElements = 20000;
    // Filter primitives applied while drawing (a blur over the whole
    // picture is the most expensive thing librsvg does); a filter function
    // of a filter property (blur(), drop-shadow(), ...) counts as one.
    static constexpr long kMaxSVGFilterPrimitives = 64;
    // Nodes (text, comments, references) that entities bring in, beyond
    // those written: each is one the renderer builds again.
    static constexpr long kMaxSVGEntityNodes = 4 * kMaxSVGElements;
    // A filter primitive's parameters. The SVG library aborts the process
    // (a panic) on a convolution kernel of this many numbers or more
    // unless its order makes exactly as many; below that a kernel of the
    // wrong length is only an error. Noise octaves past the tenth each cost
    // a pass over the picture while adding less than a step of an 8-bit
    // colour (octave k weighs 2^-k: all past the tenth together under 1/512).
    static constexpr std::size_t kSVGConvolveKernelThatAborts = 400;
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

// The bounds a picture from outside keeps, as a request carries them.
struct PictureLimits {
    std::uint64_t maxDimension = ImageBounds::kMaxDimension;
    std::uint64_t maxPixels = ImageBounds::kMaxPixels;
    std::size_t maxJPEGScans = ImageBounds::kMaxJPEGScans;

    // A request's own (any it leaves at 0 keeps the default).
    static PictureLimits of(const picture_worker::Request& request);
};

// Why an SVG document is refused, or empty when it is within the bounds.
// Linear in the document's size whatever its entities, references and
// embedded documents amount to; never renders. The pictures it embeds (data:
// addresses) meet the bounds of pictures served by themselves: the kinds
// PNG, JPEG, GIF and SVG, `limits` (the size over all of them together: the
// SVG library decodes each at its own size), a JPEG's scans, and the
// weighing for an SVG, four deep at most.
std::string svgOverBounds(std::span<const std::uint8_t> data, const PictureLimits& limits = {});

// Why a JPEG is refused (more scans or marker segments than the bounds), or
// empty when it is within them or is no JPEG. Walks the marker segments
// without decoding, linear in the bytes.
std::string jpegOverBounds(std::span<const std::uint8_t> data, std::size_t maxScans = ImageBounds::kMaxJPEGScans);

// Why a PNG is refused (a chunk that overruns its bytes: the decoder sizes
// its buffers from a chunk's declared length before reading it, so a
// 500-byte file claiming a 1.9 GB chunk would take that much memory), or
// empty when its chunks fit or it is no PNG.
std::string pngOverBounds(std::span<const std::uint8_t> data);

// Why the worker refuses a picture of the request's kind before any decoder
// reads it (the weighing of that kind, with the request's bounds), or empty.
std::string overBoundsBeforeDecoding(const picture_worker::Request& request, const std::uint8_t* bytes,
                                     std::size_t size);

}  // namespace ui
