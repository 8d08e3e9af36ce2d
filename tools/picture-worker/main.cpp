// vantuo-picture-worker: decodes pictures that come from outside (logos,
// covers, what an SVG embeds) away from the program. The program starts it
// with a socket on its standard input and talks over that socket
// (ui/core/PictureWorkerProtocol.h); the worker answers one picture after
// another until the socket closes or it retires.
//
// Everything that could hurt is kept in here: a decoder's crash or abort
// (an SVG library panic aborts the process), an allocation of gigabytes, a
// picture that costs minutes. Before the first picture is read the worker
// bounds its own address space and CPU time and takes away its right to
// open files, make sockets or start programs (seccomp), so whatever a
// picture makes a decoder do ends here, and the program only sees the
// worker die.
//
// It hands back each picture just covering the box it is shown in.

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <malloc.h>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <jpeglib.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <png.h>
#include <zlib.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <librsvg/rsvg.h>

// GIF only: the bundled decoder's other kinds (TGA, PSD, HDR, ...) are not
// compiled in, and PNG and JPEG go to libpng and libjpeg.
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "ui/core/ImageBounds.h"
#include "ui/core/PictureWorkerProtocol.h"
#include "ui/core/SVGSize.h"

namespace pw = ui::picture_worker;

namespace {

// ---- the socket ------------------------------------------------------------------

bool readAll(int fd, void* buffer, std::size_t size) {
    auto* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* buffer, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Picture {
    pw::Status status = pw::Status::NotAPicture;
    int width = 0, height = 0;
    int sourceWidth = 0, sourceHeight = 0;
    std::vector<unsigned char> rgba;  // straight RGBA
};

bool withinBounds(const pw::Request& request, long w, long h) {
    return w > 0 && h > 0 && w <= long(request.maxDimension) && h <= long(request.maxDimension) &&
           static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= request.maxPixels;
}

// ---- bringing a picture to its box ----------------------------------------------------

// Premultiplied ARGB32 from straight RGBA and back, for Cairo's resampling.
void premultiply(const unsigned char* rgba, int w, int h, unsigned char* out, int stride) {
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * stride);
        const unsigned char* s = rgba + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, s += 4) {
            const std::uint32_t a = s[3];
            auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pm(s[0]) << 16) | (pm(s[1]) << 8) | pm(s[2]);
        }
    }
}

std::vector<unsigned char> unpremultiply(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x], a = px >> 24;
            unsigned char* d = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            auto un = [a](std::uint32_t c) -> unsigned char {
                if (a == 0) return 0;
                const std::uint32_t v = (c * 255 + a / 2) / a;
                return static_cast<unsigned char>(v > 255 ? 255 : v);
            };
            d[0] = un((px >> 16) & 0xff);
            d[1] = un((px >> 8) & 0xff);
            d[2] = un(px & 0xff);
            d[3] = static_cast<unsigned char>(a);
        }
    }
    return rgba;
}

// Brings a decoded picture down to just cover the box (never up).
void fitToBox(Picture& picture, unsigned box) {
    const double f = pw::coverFactor(picture.width, picture.height, box);
    if (f >= 1.0) return;
    const int w = std::max(1, static_cast<int>(picture.width * f + 0.5));
    const int h = std::max(1, static_cast<int>(picture.height * f + 0.5));
    cairo_surface_t* full = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(full) != CAIRO_STATUS_SUCCESS || cairo_surface_status(small) != CAIRO_STATUS_SUCCESS)
        std::abort();  // out of memory within the bound: the picture is over it
    cairo_surface_flush(full);
    premultiply(picture.rgba.data(), picture.width, picture.height, cairo_image_surface_get_data(full),
                cairo_image_surface_get_stride(full));
    cairo_surface_mark_dirty(full);
    std::vector<unsigned char>().swap(picture.rgba);
    cairo_t* cr = cairo_create(small);
    cairo_scale(cr, double(w) / picture.width, double(h) / picture.height);
    cairo_set_source_surface(cr, full, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(full);
    picture.rgba = unpremultiply(small);
    cairo_surface_destroy(small);
    picture.width = w;
    picture.height = h;
}

// ---- PNG (libpng) ------------------------------------------------------------------------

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

// Whether a PNG's compressed data inflate to no more than its header's rows
// take. libpng inflates the data as the rows need it, but reads on to the
// end of the stream after the last row, however far that is: a 1x1 picture
// whose data inflate to gigabytes would cost seconds of inflating. The
// stream is inflated here first, into a small buffer, and stops as soon as
// it passes what the rows need.
bool pngInflatesWithinItsRows(const unsigned char* data, std::size_t size) {
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
               (std::uint32_t(data[at + 2]) << 8) | std::uint32_t(data[at + 3]);
    };
    if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return true;  // libpng refuses it
    const std::uint64_t w = be32(16), h = be32(20);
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
        const std::uint32_t length = be32(at);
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

void decodePNG(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture) {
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

// ---- JPEG (libjpeg) ----------------------------------------------------------------------

struct JPEGErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    unsigned maxScans = 0;
};

void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JPEGErrors*>(cinfo->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// More scans than the bound end the decode: each scan walks the whole
// picture again.
void jpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const auto* errors = reinterpret_cast<JPEGErrors*>(cinfo->err);
    if (d->input_scan_number > int(errors->maxScans)) std::longjmp(reinterpret_cast<JPEGErrors*>(cinfo->err)->jump, 2);
}

void decodeJPEG(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture) {
    jpeg_decompress_struct cinfo{};
    JPEGErrors errors{};
    jpeg_progress_mgr progress{};
    Picture* const out = &picture;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegQuiet;
    errors.maxScans = request.maxJPEGScans ? request.maxJPEGScans : 64;
    std::vector<unsigned char> line;
    if (const int jumped = setjmp(errors.jump)) {
        if (jumped == 2) out->status = pw::Status::OverBound;
        else if (out->status != pw::Status::OverBound) out->status = pw::Status::NotAPicture;
        out->rgba.clear();
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = 256L << 20;
    progress.progress_monitor = jpegProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    if (!withinBounds(request, long(cinfo.image_width), long(cinfo.image_height))) {
        out->status = pw::Status::OverBound;
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    out->sourceWidth = int(cinfo.image_width);
    out->sourceHeight = int(cinfo.image_height);
    // The decoder scales by 1/2, 1/4 or 1/8 as it goes: the largest
    // reduction that still covers the box.
    const unsigned shorter = std::min(cinfo.image_width, cinfo.image_height);
    unsigned denom = 1;
    while (denom < 8 && request.boxPixels > 0 && shorter / (denom * 2) >= request.boxPixels) denom *= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const unsigned w = cinfo.output_width, h = cinfo.output_height;
    out->rgba.resize(static_cast<std::size_t>(w) * h * 4);
    line.resize(static_cast<std::size_t>(w) * 4);
    while (cinfo.output_scanline < h) {
        unsigned char* row = &out->rgba[static_cast<std::size_t>(cinfo.output_scanline) * w * 4];
        JSAMPROW rowPointer = cmyk ? line.data() : row;
        if (jpeg_read_scanlines(&cinfo, &rowPointer, 1) != 1) break;
        if (cmyk) {
            // Inverted CMYK, as the editors that write it store it.
            for (unsigned x = 0; x < w; ++x) {
                const unsigned c = line[x * 4], m = line[x * 4 + 1], y = line[x * 4 + 2], k = line[x * 4 + 3];
                row[x * 4] = static_cast<unsigned char>(c * k / 255);
                row[x * 4 + 1] = static_cast<unsigned char>(m * k / 255);
                row[x * 4 + 2] = static_cast<unsigned char>(y * k / 255);
                row[x * 4 + 3] = 255;
            }
        }
    }
    // What follows the last row (more scans, trailing bytes) is not read.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    out->width = int(w);
    out->height = int(h);
    out->status = pw::Status::Decoded;
}

// ---- GIF (the bundled decoder, first frame) -------------------------------------------

void decodeGIF(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture) {
    if (size < 10) return;
    // The logical screen's size, read here before the decoder sizes anything.
    const long w = data[6] | (data[7] << 8), h = data[8] | (data[9] << 8);
    if (!withinBounds(request, w, h)) {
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
    picture.rgba.assign(pixels, pixels + static_cast<std::size_t>(x) * y * 4);
    stbi_image_free(pixels);
    picture.width = picture.sourceWidth = x;
    picture.height = picture.sourceHeight = y;
    picture.status = pw::Status::Decoded;
}

// ---- SVG (librsvg) --------------------------------------------------------------------------

void renderSVG(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(data, size, &error);
    if (!handle) {
        if (error) g_error_free(error);
        return;
    }
    double w = 0, h = 0;
    ui::svgIntrinsicPixels(handle, w, h);
    const double scale = request.scaleMilli / 1000.0;
    const double pw = std::ceil(w * scale), ph = std::ceil(h * scale);
    if (!(pw >= 1 && ph >= 1 && pw <= request.maxDimension && ph <= request.maxDimension &&
          pw * ph <= double(request.maxSVGPixels))) {
        picture.status = pw >= 1 && ph >= 1 ? pw::Status::OverBound : pw::Status::NotAPicture;
        g_object_unref(handle);
        return;
    }
    // Drawn straight at the size it is shown, not at its own and reduced.
    const double f = pw::coverFactor(pw, ph, request.boxPixels);
    const int rw = std::max(1, static_cast<int>(pw * f + 0.5)), rh = std::max(1, static_cast<int>(ph * f + 0.5));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rw, rh);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, double(rw), double(rh)};
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        picture.rgba = unpremultiply(surface);
        picture.width = rw;
        picture.height = rh;
        picture.sourceWidth = int(pw);
        picture.sourceHeight = int(ph);
        picture.status = pw::Status::Decoded;
    }
    cairo_surface_destroy(surface);
}

Picture decode(const pw::Request& request, const std::vector<unsigned char>& bytes) {
    Picture picture;
    if (!ui::overBoundsBeforeDecoding(request, bytes.data(), bytes.size()).empty()) {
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
    return picture;
}

// ---- before the first picture -------------------------------------------------------------

// Loads what the decoders load lazily (fonts and their configuration, the
// loaders of pictures an SVG embeds), so that it is in memory before the
// worker loses the right to open files: an SVG with text and an embedded
// PNG and JPEG, rendered once.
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
        "</svg>";
    pw::Request request;
    request.kind = pw::Kind::SVG;
    request.boxPixels = 8;
    request.maxDimension = 64;
    request.maxPixels = request.maxSVGPixels = 4096;
    std::vector<unsigned char> bytes(kDocument, kDocument + sizeof kDocument - 1);
    decode(request, bytes);
}

// Threads inside the decoders: one each (the program runs two workers, two
// decodes at a time), and one heap arena, so that the address-space bound
// is spent on pictures and not on reservations.
void settle() {
    setenv("RAYON_NUM_THREADS", "1", 1);
    mallopt(M_ARENA_MAX, 1);
    // No core file for a decoder's crash.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // The program's terminal signals are not the worker's: it ends when its
    // socket closes.
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Only the socket and the standard streams stay open.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    // What a decoder says as it dies (the SVG library's panic) is no line
    // for the program's log: the program tells the refusal in its own
    // words. $VANTUO_PICTURE_WORKER_STDERR keeps it (a decoder's fault
    // looked into by hand).
    if (!std::getenv("VANTUO_PICTURE_WORKER_STDERR")) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
}

void bound(unsigned long addressSpace, unsigned long cpuSeconds) {
    if (addressSpace) {
        const rlimit as{addressSpace, addressSpace};
        setrlimit(RLIMIT_AS, &as);
    }
    if (cpuSeconds) {
        // SIGXCPU at the soft bound, SIGKILL a second later.
        const rlimit cpu{cpuSeconds, cpuSeconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
}

// A seccomp filter: the calls that reach beyond the process (files by
// path, sockets, other processes, new programs) fail with EACCES; the
// decoders' own calls (memory, threads, futexes, reading and writing the
// descriptors it has) pass. A call from another architecture's table
// kills the worker.
#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the picture worker's seccomp filter knows x86-64 and AArch64"
#endif

bool confine() {
    std::vector<long> denied = {
#ifdef SYS_open
        SYS_open, SYS_creat, SYS_link, SYS_unlink, SYS_rename, SYS_mkdir, SYS_rmdir, SYS_symlink, SYS_chmod,
        SYS_chown, SYS_lchown, SYS_mknod, SYS_fork, SYS_vfork, SYS_utimes, SYS_futimesat,
#endif
        SYS_openat, SYS_open_by_handle_at, SYS_name_to_handle_at, SYS_linkat, SYS_unlinkat, SYS_renameat,
        SYS_renameat2, SYS_mkdirat, SYS_symlinkat, SYS_fchmodat, SYS_fchownat, SYS_mknodat, SYS_truncate, SYS_chdir, SYS_chroot, SYS_utimensat, SYS_mount, SYS_umount2,
        SYS_socket, SYS_socketpair, SYS_connect, SYS_bind, SYS_listen, SYS_accept, SYS_accept4,
        SYS_execve, SYS_execveat, SYS_kill, SYS_tkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo, SYS_ptrace, SYS_process_vm_readv, SYS_process_vm_writev,
        SYS_setrlimit, SYS_prlimit64, SYS_memfd_create, SYS_inotify_init1, SYS_fanotify_init,
        SYS_perf_event_open, SYS_bpf, SYS_userfaultfd, SYS_keyctl, SYS_add_key, SYS_request_key,
#ifdef SYS_openat2
        SYS_openat2,
#endif
#ifdef SYS_pidfd_open
        SYS_pidfd_open,
#endif
    };
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    // The x32 table shares the architecture's tag.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
    for (long call : denied) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
    }
    // Signals to itself only (abort raises its signal with tgkill).
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 0, 4));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(getpid()), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    // clone3's flags sit in memory the filter cannot read: glibc falls back
    // to clone, whose flags it can.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    // clone: threads only, no new process.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

unsigned long argument(int argc, char** argv, const char* name, unsigned long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtoul(argv[i + 1], nullptr, 10);
    return fallback;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // --address-space BYTES  --cpu-seconds S  --retire-after S  --rest-seconds S
    // --check-confined: report on standard output whether files and sockets
    // are out of reach once confined, and end (tests).
    const unsigned long addressSpace = argument(argc, argv, "--address-space", pw::kAddressSpace);
    const unsigned long cpuLimit = argument(argc, argv, "--cpu-seconds", pw::kLifetimeCPUSeconds);
    const double retireAfter = double(argument(argc, argv, "--retire-after", pw::kRetireAfterCPUSeconds));
    const unsigned long restSeconds = argument(argc, argv, "--rest-seconds", pw::kRestSeconds);
    settle();
    warmUp();
    bound(addressSpace, cpuLimit);
    if (!confine()) {
        std::fputs("vantuo-picture-worker: cannot confine itself (seccomp)\n", stderr);
        return pw::kCannotConfine;
    }
    if (flag(argc, argv, "--check-confined")) {
        const bool fileOpened = open("/etc/hostname", O_RDONLY) >= 0 || open("/", O_RDONLY | O_DIRECTORY) >= 0;
        const bool socketMade = socket(AF_UNIX, SOCK_STREAM, 0) >= 0;
        std::printf("file %s, socket %s\n", fileOpened ? "opened" : "refused", socketMade ? "made" : "refused");
        return 0;
    }
    const int fd = STDIN_FILENO;
    if (!writeAll(fd, &pw::kReadyMagic, sizeof pw::kReadyMagic)) return 0;
    for (;;) {
        // A worker with no picture for its rest time ends: the program
        // starts another when one comes.
        if (restSeconds > 0) {
            pollfd next{fd, POLLIN, 0};
            int ready;
            while ((ready = poll(&next, 1, int(std::min(restSeconds, 86400ul) * 1000))) < 0 && errno == EINTR) {}
            if (ready == 0) return 0;
        }
        pw::Request request;
        if (!readAll(fd, &request, sizeof request)) return 0;  // the program is done with us
        if (request.magic != pw::kRequestMagic) return pw::kBadRequest;
        std::vector<unsigned char> bytes(request.length);
        if (!readAll(fd, bytes.data(), bytes.size())) return 0;
        const Picture picture = decode(request, bytes);
        pw::Reply reply;
        reply.id = request.id;
        reply.status = picture.status;
        if (picture.status == pw::Status::Decoded) {
            reply.width = std::uint32_t(picture.width);
            reply.height = std::uint32_t(picture.height);
            reply.sourceWidth = std::uint32_t(picture.sourceWidth);
            reply.sourceHeight = std::uint32_t(picture.sourceHeight);
        }
        reply.retiring = cpuSeconds() > retireAfter ? 1 : 0;
        if (!writeAll(fd, &reply, sizeof reply)) return 0;
        if (picture.status == pw::Status::Decoded && !writeAll(fd, picture.rgba.data(), picture.rgba.size()))
            return 0;
        if (reply.retiring) return 0;
    }
}
