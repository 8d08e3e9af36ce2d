#include "ui/core/UIImage.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include <stb/stb_image.h>

namespace ui {

UIImage::UIImage(int width, int height, double scale, std::vector<std::uint8_t> rgba)
    : width_(width), height_(height), scale_(scale > 0 ? scale : 1.0), rgba_(std::move(rgba)) {
    if (width_ < 0 || height_ < 0 ||
        rgba_.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4)
        throw std::invalid_argument("UIImage: pixel buffer does not match width x height x 4");
}

UIImage::~UIImage() = default;

std::shared_ptr<const UIImage> UIImage::imageWithData(const ns::Data& data, double scale) {
    if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int length = static_cast<int>(data.size());
    int w = 0, h = 0, channels = 0;
    // Check the header first so an oversized image is refused before any
    // pixel memory is taken.
    if (!stbi_info_from_memory(bytes, length, &w, &h, &channels)) return nullptr;
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return nullptr;
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &w, &h, &channels, 4);
    if (!pixels) return nullptr;
    std::vector<std::uint8_t> rgba(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    return std::make_shared<const UIImage>(w, h, scale, std::move(rgba));
}

std::string UIImage::description() const {
    return "<UIImage " + std::to_string(width_) + "x" + std::to_string(height_) + " @" +
           std::to_string(static_cast<int>(scale_)) + "x>";
}

}  // namespace ui
