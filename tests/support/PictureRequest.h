#pragma once

// A picture worker's request as the program makes one: the program's
// bounds, a box, and the allowance left to the worker's own unless given.

#include <cstddef>

#include "ui/core/ImageBounds.h"
#include "ui/core/PictureWorkerProtocol.h"
#include "ui/core/UIImage.h"

namespace vantuo::test {

inline ui::picture_worker::Request pictureRequest(ui::picture_worker::Kind kind, std::size_t bytes, unsigned box,
                                                  std::uint32_t cpuBaseMillis = 0) {
    ui::picture_worker::Request request;
    request.kind = kind;
    request.boxPixels = box;
    request.maxDimension = ui::UIImage::kMaxDimension;
    request.maxPixels = ui::UIImage::kMaxPixels;
    request.maxSVGPixels = ui::ImageBounds::kMaxSVGPixels;
    request.maxJPEGScans = ui::ImageBounds::kMaxJPEGScans;
    request.cpuBaseMillis = cpuBaseMillis;
    request.length = std::uint32_t(bytes);
    return request;
}

}  // namespace vantuo::test
