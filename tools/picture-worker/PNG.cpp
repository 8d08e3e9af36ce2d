// PNG, with libpng.

#include <png.h>
#include <zlib.h>

#include <cstring>

#include "Picture.h"

namespace vantuo::worker {

namespace {

struct PNGSource {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "truncated");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

void pngQuiet(png_structp, png_const_charp) {}

std::uint32_t be32(const unsigned char* at) {
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) |
           std::uint32_t(at[3]);
}

// The header's size, read from its bytes: libpng requires the header to
// be the first chunk. False when there is no header to read (libpng then
// refuses the picture).
bool headerSize(const unsigned char* data, std::size_t size, long& w, long& h) {
    if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    w = long(be32(data + 16));
    h = long(be32(data + 20));
    return true;
}

// Whether a PNG's compressed data inflate to no more than its header's rows
// take. libpng inflates the data as the rows need it, but reads on to the
// end of the stream after the last row, however far that is: a 1x1 picture
// whose data inflate to gigabytes would cost seconds of inflating. The
// stream is inflated here first, into a small buffer, and stops as soon as
// it passes what the rows need. Only for a header within the bounds: what
// the rows of any other take is no bound at all.
bool pngInflatesWithinItsRows(const unsigned char* data, std::size_t size) {
    if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return true;  // libpng refuses it
    const std::uint64_t w = be32(data + 16), h = be32(data + 20);
    const unsigned depth = data[24], colour = data[25], interlace = data[28];
    const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const std::uint64_t bits = std::uint64_t(depth) * channels;
    std::uint64_t needed = 0;
    auto rows = [&](std::uint64_t pw, std::uint64_t ph) {
        if (pw > 0 && ph > 0) needed += ph * (1 + (pw * bits + 7) / 8);
    };
    if (interlace == 0) {
        rows(w, h);
    } else {
        static constexpr unsigned xs[7] = {0, 4, 0, 2, 0, 1, 0}, ys[7] = {0, 0, 4, 0, 2, 0, 1};
        static constexpr unsigned xd[7] = {8, 8, 4, 4, 2, 2, 1}, yd[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p)
            rows(w > xs[p] ? (w - xs[p] + xd[p] - 1) / xd[p] : 0, h > ys[p] ? (h - ys[p] + yd[p] - 1) / yd[p] : 0);
    }
    // Room for an encoder's padding.
    const std::uint64_t bound = needed + 4096;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    unsigned char scratch[1 << 16];
    std::uint64_t inflated = 0;
    bool within = true, ended = false;
    for (std::size_t at = 8; at + 12 <= size && within && !ended;) {
        const std::uint32_t length = be32(data + at);
        if (length > size - at - 12) break;
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) {
            z.next_in = const_cast<Bytef*>(data + at + 8);
            z.avail_in = length;
            while (z.avail_in > 0 && within) {
                z.next_out = scratch;
                z.avail_out = sizeof scratch;
                const int r = inflate(&z, Z_NO_FLUSH);
                inflated += sizeof scratch - z.avail_out;
                if (inflated > bound) within = false;
                if (r == Z_STREAM_END) {
                    ended = true;
                    break;
                }
                if (r != Z_OK) break;  // damaged: libpng says so
            }
        } else if (std::memcmp(data + at + 4, "IEND", 4) == 0) {
            break;
        }
        at += 12 + std::size_t(length);
    }
    inflateEnd(&z);
    return within;
}

}  // namespace

void decodePNG(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture) {
    // The header's size first: a picture over the bounds costs nothing
    // more, whatever its data inflate to.
    long headerW = 0, headerH = 0;
    if (headerSize(data, size, headerW, headerH) && !sizeKnown(request, headerW, headerH)) {
        picture.status = pw::Status::OverBound;
        return;
    }
    if (!pngInflatesWithinItsRows(data, size)) {
        picture.status = pw::Status::OverBound;
        return;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuiet, pngQuiet);
    if (!png) return;
    png_infop info = png_create_info_struct(png);
    PNGSource source{data, size};
    // Row pointers and pixels live outside the jump's reach: only their
    // storage is written after setjmp, never these locals themselves.
    std::vector<png_bytep> rows;
    Picture* const out = &picture;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return;
    }
    // The header's size is refused before any pixel memory is taken, and
    // no chunk (text, profiles) may inflate to more than a megabyte.
    png_set_user_limits(png, request.maxDimension, request.maxDimension);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 1u << 20);
    png_set_read_fn(png, &source, pngRead);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (!withinBounds(request, long(w), long(h))) {
        out->status = pw::Status::OverBound;
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) png_error(png, "unexpected row size");
    out->rgba.resize(static_cast<std::size_t>(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &out->rgba[static_cast<std::size_t>(y) * w * 4];
    // The rows the header promises (their data checked above to inflate to
    // no more than they take). The end of the picture is not read.
    png_read_image(png, rows.data());
    out->width = out->sourceWidth = int(w);
    out->height = out->sourceHeight = int(h);
    out->status = pw::Status::Decoded;
    png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace vantuo::worker
