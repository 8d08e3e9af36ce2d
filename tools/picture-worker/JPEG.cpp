// JPEG, with libjpeg: scaled by 1/2 to 1/8 as it decodes where the box is
// that much smaller.

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>

#include "Picture.h"

namespace vantuo::worker {

namespace {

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

}  // namespace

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
        if (jumped == 2)
            out->status = pw::Status::OverBound;
        else if (out->status != pw::Status::OverBound)
            out->status = pw::Status::NotAPicture;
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
    if (!sizeKnown(request, long(cinfo.image_width), long(cinfo.image_height))) {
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

}  // namespace vantuo::worker
