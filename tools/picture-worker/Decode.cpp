// Which decoder takes a picture, and what every decode shares: the bounds
// of its size, its CPU allowance, its box.

#include "CPUAllowance.h"
#include "Picture.h"
#include "Resample.h"
#include "ui/core/ImageBounds.h"

namespace vantuo::worker {

bool withinBounds(const pw::Request& request, long w, long h) {
    return w > 0 && h > 0 && w <= long(request.maxDimension) && h <= long(request.maxDimension) &&
           static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= request.maxPixels;
}

bool sizeKnown(const pw::Request& request, long w, long h) {
    if (!withinBounds(request, w, h)) return false;
    cpu_allowance::grantPixels(std::uint64_t(w) * std::uint64_t(h));
    return true;
}

Picture decode(const pw::Request& request, const std::vector<unsigned char>& bytes) {
    Picture picture;
    cpu_allowance::arm(request);
    // The weighing reads the bytes first, under the same allowance: what no
    // decoder should meet is refused before any reads it.
    if (!ui::overBoundsBeforeDecoding(request, bytes.data(), bytes.size()).empty()) {
        cpu_allowance::disarm();
        picture.status = pw::Status::OverBound;
        return picture;
    }
    switch (request.kind) {
        case pw::Kind::PNG: decodePNG(request, bytes.data(), bytes.size(), picture); break;
        case pw::Kind::JPEG: decodeJPEG(request, bytes.data(), bytes.size(), picture); break;
        case pw::Kind::GIF: decodeGIF(request, bytes.data(), bytes.size(), picture); break;
        case pw::Kind::SVG: renderSVG(request, bytes.data(), bytes.size(), picture); break;
        default: break;
    }
    if (picture.status == pw::Status::Decoded && request.kind != pw::Kind::SVG) fitToBox(picture, request.boxPixels);
    cpu_allowance::disarm();
    return picture;
}

// An SVG with text and an embedded PNG, JPEG and GIF, rendered once in the
// zygote: fonts and their configuration, and the loaders of pictures an SVG
// embeds (the SVG library loads each kind's from a file the first time it
// meets one), are in memory before any process forked from it loses the
// right to open files. No filter: the SVG library draws some on a pool of
// threads it starts with the first, which a forked process would not have
// (startSVGThreads starts it there).
void warmUp() {
    static const char kDocument[] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
        "<text x='0' y='6' font-size='6'>a</text>"
        "<image width='2' height='2' href='data:image/png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='/>"
        "<image x='4' width='2' height='2' href='data:image/jpeg;base64,"
        "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19i"
        "Z2hnPk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2Nj"
        "Y2NjY2NjY2P/wAARCAABAAEDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QA"
        "FQEBAQAAAAAAAAAAAAAAAAAABAb/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCAAArX/9k='/>"
        "<image y='4' width='2' height='2' href='data:image/gif;base64,"
        "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7'/>"
        "</svg>";
    pw::Request request;
    request.kind = pw::Kind::SVG;
    request.boxPixels = 8;
    request.maxDimension = 64;
    request.maxPixels = request.maxSVGPixels = 4096;
    std::vector<unsigned char> bytes(kDocument, kDocument + sizeof kDocument - 1);
    decode(request, bytes);
}

}  // namespace vantuo::worker
