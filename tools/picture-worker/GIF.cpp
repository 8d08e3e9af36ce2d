// GIF, with the bundled decoder built for GIF alone: the first frame.

#include "Picture.h"
#include "Resample.h"

// GIF only: the bundled decoder's other kinds (TGA, PSD, HDR, ...) are not
// compiled in, and PNG and JPEG go to libpng and libjpeg.
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace vantuo::worker {

void decodeGIF(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture) {
    if (size < 10) return;
    // The logical screen's size, read here before the decoder sizes anything.
    const long w = data[6] | (data[7] << 8), h = data[8] | (data[9] << 8);
    if (!sizeKnown(request, w, h)) {
        picture.status = pw::Status::OverBound;
        return;
    }
    int x = 0, y = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &x, &y, &channels, 4);
    if (!pixels) return;
    if (!withinBounds(request, x, y)) {
        stbi_image_free(pixels);
        picture.status = pw::Status::OverBound;
        return;
    }
    // Brought to the box from the decoder's own pixels: a large picture is
    // never copied whole.
    fitToBox(picture, pixels, x, y, request.boxPixels);
    stbi_image_free(pixels);
    picture.sourceWidth = x;
    picture.sourceHeight = y;
    picture.status = pw::Status::Decoded;
}

}  // namespace vantuo::worker
