#pragma once

// What the program and its picture worker (tools/picture-worker) say to each
// other. Header only, no dependencies: the worker is a small program of its
// own and links nothing of the tree but the weighing of outside pictures
// (vantuo_picture_weighing).
//
// The worker the program starts is a zygote: it loads its decoders, fonts
// and their configuration once, reads no picture, and forks one process a
// picture on the program's word. Over its socket (a datagram socket, one
// message a record) it says it is ready (News::What::Ready) once; then the
// program sends a ForkRequest carrying one end of a fresh socket pair, and
// the zygote answers with the process it forked for it (Started, with the
// process's pidfd where the kernel gives one) and, once that process has
// ended and been reaped, how it ended (Ended, its wait status).
//
// The forked process confines itself, says it is ready (kReadyMagic) on the
// socket it was given, and then reads one Request and the picture's bytes
// and answers once, with a Reply carrying the request's id and, for a
// decoded picture, width x height x 4 bytes of straight (not
// premultiplied) RGBA, top row first; then it ends. Both sides run on the
// same machine: the structs go as they are in memory.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ui/core/SVGDocumentStart.h"

namespace ui::picture_worker {

inline constexpr std::uint32_t kRequestMagic = 0x56504951;  // "VPIQ"
inline constexpr std::uint32_t kReplyMagic = 0x56504952;    // "VPIR"
// A decoding process's first word, once it has taken its rights away: what
// it spent until then is its own start, not a picture's.
inline constexpr std::uint32_t kReadyMagic = 0x56504959;    // "VPIY"
inline constexpr std::uint32_t kForkMagic = 0x5650495A;     // "VPIZ"
inline constexpr std::uint32_t kNewsMagic = 0x5650494E;     // "VPIN"

// The kinds a picture is served as; anything else is refused before it
// reaches a decoder.
enum class Kind : std::uint32_t { None = 0, PNG = 1, JPEG = 2, GIF = 3, SVG = 4 };

// The bounds of each decoding process, as the program has the zygote give
// them; the worker takes the same when started by hand without them.
// Its address space, in bytes.
inline constexpr unsigned long kAddressSpace = 384ul << 20;
// Its CPU time over its life of one picture, in seconds (the kernel ends it
// past this): above the program's own backstop for the largest picture the
// bounds let through (about 4.6 s), which ends a decode first.
inline constexpr unsigned long kLifetimeCPUSeconds = 10;
// Seconds the zygote waits for a picture before it ends on its own (a
// zygote at rest holds some 20 MiB); the program ends it itself a moment
// later, and starts another when a picture comes.
inline constexpr unsigned kRestSeconds = 30;

// The CPU time one picture may take, which the worker enforces itself: a
// base for any picture, and a share for each of its pixels once its
// decoder has read its size (for an SVG, each pixel it is drawn in counts
// four times). The longest any picture within the bounds may take is the
// base and the share of 16 M pixels: 3.5 s.
// Honest pictures cost at most 110 ns a pixel in the sanitized test build
// (the slower: a GIF, a JPEG at its full size), 80 in the optimised one (a
// 16-bit PNG), and an SVG with a shadow 450 ns a pixel drawn, on a machine
// at a load of 20 to 30: with the base, the largest are allowed about
// twice what they cost, smaller ones more (picture_worker_bench; docs/ui.md,
// Images).
inline constexpr std::uint32_t kCPUBaseMillis = 1000;
inline constexpr std::uint32_t kCPUNanosPerPixel = 150;
// How many times each pixel an SVG is drawn in counts in its allowance: its
// filters and layers touch a pixel several times.
inline constexpr unsigned kSVGPixelWeight = 4;

struct Request {
    std::uint32_t magic = kRequestMagic;
    Kind kind = Kind::None;
    // Names this request: the reply carries it back, and a reply with any
    // other id is no answer to it.
    std::uint64_t id = 0;
    // The box the picture is shown in, in pixels: the worker hands back a
    // picture that just covers it (never larger than the picture itself,
    // with its aspect kept).
    std::uint32_t boxPixels = 0;
    // Pixels per point the picture is meant for, in thousandths (an SVG
    // renders its size in points at this scale).
    std::uint32_t scaleMilli = 1000;
    // The bounds a picture must keep (either side, all pixels, an SVG's
    // rendered pixels).
    std::uint32_t maxDimension = 0;
    std::uint64_t maxPixels = 0;
    std::uint64_t maxSVGPixels = 0;
    std::uint32_t maxJPEGScans = 0;
    // The CPU time the decode may take: a base for any picture, and a share
    // for each of its pixels once its size is known (nanoseconds a pixel).
    // 0 leaves the worker's own allowance.
    std::uint32_t cpuBaseMillis = 0;
    std::uint32_t cpuNanosPerPixel = 0;
    std::uint32_t length = 0;  // bytes that follow
};

// The exit statuses of the zygote and its processes besides 0 (done: its
// answer given, its socket closed, rested long enough): a request that is
// none (the program's fault, not a picture's), and a machine where a
// decoding process cannot take its rights away (no seccomp: nothing is
// decoded then).
inline constexpr int kBadRequest = 2;
inline constexpr int kCannotConfine = 3;

enum class Status : std::int32_t {
    Decoded = 0,
    // Damaged, truncated, or not of its kind.
    NotAPicture = 1,
    // Within its bytes but over a bound (its size, its scans).
    OverBound = 2,
};

struct Reply {
    std::uint32_t magic = kReplyMagic;
    Status status = Status::NotAPicture;
    // The id of the request this answers.
    std::uint64_t id = 0;
    // The pixels handed back.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The picture's own size in pixels before it was brought to its box.
    std::uint32_t sourceWidth = 0;
    std::uint32_t sourceHeight = 0;
    // The CPU the process says it spent, in microseconds: from its request
    // to this answer, and since it was forked. For measures only: a
    // process a picture took over may say anything.
    std::uint32_t decodeMicros = 0;
    std::uint32_t lifeMicros = 0;
};

// The program asks the zygote for a process to decode a picture of `kind`
// (an SVG's is given the SVG library's threads before it is confined); the
// message carries the process's socket.
struct ForkRequest {
    std::uint32_t magic = kForkMagic;
    Kind kind = Kind::None;
    // Names this ask: the zygote's Started or NotStarted carries it back.
    std::uint64_t ticket = 0;
};

struct News {
    enum class What : std::uint32_t {
        // Warmed up: forks are answered from now on.
        Ready = 0,
        // `pid` was forked for `ticket` (its pidfd rides along where the
        // kernel gives one).
        Started = 1,
        // No process for `ticket`: `status` holds fork's errno.
        NotStarted = 2,
        // `pid` ended: `status` is its wait status.
        Ended = 3,
    };
    std::uint32_t magic = kNewsMagic;
    What what = What::Ready;
    std::uint64_t ticket = 0;
    std::int32_t pid = 0;
    std::int32_t status = 0;
};

// The kind of a picture by its first bytes: PNG, JPEG and GIF by their
// signatures; an SVG document by its <svg> root (SVGDocumentStart.h).
inline Kind kindOf(const unsigned char* data, std::size_t size) {
    static constexpr unsigned char kPNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::memcmp(data, kPNG, 8) == 0) return Kind::PNG;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Kind::JPEG;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) return Kind::GIF;
    return startsAnSVGDocument(data, size) ? Kind::SVG : Kind::None;
}

// The factor that brings a picture of w x h pixels down to just cover a
// square of `box` pixels: at most 1, so a picture is never enlarged.
inline double coverFactor(double w, double h, double box) {
    if (box <= 0 || w <= 0 || h <= 0) return 1.0;
    const double f = box / w > box / h ? box / w : box / h;
    return f < 1.0 ? f : 1.0;
}

// The side of a picture of `side` pixels brought down by `factor`: at least
// one pixel.
inline std::uint32_t coveredSide(double side, double factor) {
    const double s = side * factor + 0.5;
    return s < 1.0 ? 1u : static_cast<std::uint32_t>(s);
}

}  // namespace ui::picture_worker
