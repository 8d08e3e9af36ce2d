#pragma once

// What the worker's decoders share: the picture they hand back, the check
// of a picture's size against the request's bounds, and the decoders
// themselves (one file a kind: PNG.cpp, JPEG.cpp, GIF.cpp, SVG.cpp).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/core/PictureWorkerProtocol.h"

namespace vantuo::worker {

namespace pw = ui::picture_worker;

struct Picture {
    pw::Status status = pw::Status::NotAPicture;
    int width = 0, height = 0;
    int sourceWidth = 0, sourceHeight = 0;
    std::vector<unsigned char> rgba;  // straight RGBA
};

// Whether a picture of w x h pixels keeps the request's bounds.
bool withinBounds(const pw::Request& request, long w, long h);

// Called by each decoder as soon as its header tells the picture's size,
// before any pixel memory is taken: whether the size keeps the bounds and,
// when it does, the decode's CPU allowance grown by those pixels' share.
bool sizeKnown(const pw::Request& request, long w, long h);

void decodePNG(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture);
void decodeJPEG(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture);
// The first frame.
void decodeGIF(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture);
// Drawn straight at the size it is shown.
void renderSVG(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture);

// One picture, by the decoder of its kind, brought to its box, within its
// CPU allowance (past it the worker ends).
Picture decode(const pw::Request& request, const std::vector<unsigned char>& bytes);

// Loads what the decoders load lazily, while the zygote may still open
// files. Starts no thread that outlives it: a process forked after would
// have none of them.
void warmUp();

// Starts the thread the SVG library draws some filters on (its pool of
// one), in a process about to be confined: it may start none after.
void startSVGThreads();

}  // namespace vantuo::worker
