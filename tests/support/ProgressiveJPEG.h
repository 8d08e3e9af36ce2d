#pragma once

// Progressive JPEGs made by libjpeg, the encoder most pictures on the web
// come from, and the scan bomb made of one: its last scan written again and
// again. Header-only; a program that includes it links libjpeg
// (PkgConfig::VANTUO_JPEG).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace vantuo::test {

// A picture of `width` x `height` in libjpeg's own progression (10 scans
// for colour), or with `acBands` > 0 in a script of 1 + 3 * acBands scans:
// the DC of every component, then each component's AC coefficients in that
// many bands; at `quality`, its rows (RGB) filled by `fill`.
inline std::vector<std::uint8_t> progressiveJPEG(int width, int height, int acBands, int quality,
                                                 const std::function<void(unsigned y, unsigned char* row)>& fill) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    std::vector<jpeg_scan_info> script;
    if (acBands <= 0) {
        jpeg_simple_progression(&c);
    } else {
        script.push_back(jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0});
        for (int component = 0; component < 3; ++component)
            for (int band = 0; band < acBands; ++band)
                script.push_back(jpeg_scan_info{1, {component, 0, 0, 0}, 1 + band * 63 / acBands,
                                                (band + 1) * 63 / acBands, 0, 0});
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (c.next_scanline < c.image_height) {
        fill(c.next_scanline, row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The same, at quality 75, of a grey field with a soft gradient, so the
// later scans are small as a logo's are.
inline std::vector<std::uint8_t> progressiveJPEG(int width, int height, int acBands = 0) {
    return progressiveJPEG(width, height, acBands, 75, [&](unsigned y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<unsigned char>(96 + x * 32 / width);
            row[x * 3 + 1] = 128;
            row[x * 3 + 2] = static_cast<unsigned char>(96 + int(y) * 32 / height);
        }
    });
}

// The scans (SOS markers) of a JPEG libjpeg wrote: its coded data stuffs
// every 0xFF, so 0xFF 0xDA is a marker wherever it stands.
inline std::size_t jpegScans(const std::vector<std::uint8_t>& jpeg) {
    std::size_t scans = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) ++scans;
    return scans;
}

// The picture with its last scan written `extra` more times before its end,
// and a comment holding `variant` after its start, so that each of a list of
// them is other bytes. Each repeat costs the decoder a pass over every block
// of the picture for a few bytes.
inline std::vector<std::uint8_t> withLastScanRepeated(const std::vector<std::uint8_t>& jpeg, std::size_t extra,
                                                      std::uint32_t variant = 0) {
    if (jpeg.size() < 4 || jpeg[jpeg.size() - 2] != 0xFF || jpeg[jpeg.size() - 1] != 0xD9)
        throw std::invalid_argument("not a whole JPEG");
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
    const std::size_t end = jpeg.size() - 2;
    const std::uint8_t comment[] = {0xFF, 0xFE, 0x00, 0x06, static_cast<std::uint8_t>(variant >> 24),
                                    static_cast<std::uint8_t>(variant >> 16), static_cast<std::uint8_t>(variant >> 8),
                                    static_cast<std::uint8_t>(variant)};
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + sizeof comment + extra * (end - last));
    const auto append = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) out.push_back(jpeg[i]);
    };
    append(0, 2);
    for (const std::uint8_t b : comment) out.push_back(b);
    append(2, end);
    for (std::size_t k = 0; k < extra; ++k) append(last, end);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

}  // namespace vantuo::test
