#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ui {

// An immutable bitmap image: width and height in pixels, the scale (pixels
// per point) and the pixels as 8-bit RGBA rows, top row first.
class UIImage : public ns::Object {
public:
    // Largest image accepted from outside data (either side, in pixels):
    // a forged header cannot make the decoder allocate gigabytes.
    static constexpr int kMaxDimension = 8192;

    UIImage(int width, int height, double scale, std::vector<std::uint8_t> rgba);

    // Decodes PNG, JPEG or GIF (first frame) bytes; nullptr when the data is
    // no image, is truncated or is larger than kMaxDimension.
    static std::shared_ptr<const UIImage> imageWithData(const ns::Data& data, double scale = 1.0);

    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }
    // Size in points (pixels divided by the scale).
    double pointWidth() const { return width_ / scale_; }
    double pointHeight() const { return height_ / scale_; }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    // Bytes held by the pixels; caches weigh images by it.
    std::size_t byteCount() const { return rgba_.size(); }

    std::string className() const override { return "UIImage"; }
    std::string description() const override;

private:
    int width_;
    int height_;
    double scale_;
    std::vector<std::uint8_t> rgba_;
};

using UIImagePtr = std::shared_ptr<const UIImage>;

}  // namespace ui
