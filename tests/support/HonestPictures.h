#pragma once

// Large honest pictures as editors write them, for what a decode of a
// picture within the bounds costs: a PNG (8 or 16 bits a channel, with
// alpha, each row Paeth-filtered as encoders mostly choose, optionally
// interlaced) and a GIF (256 colours, LZW), both gradients across the
// picture with a little noise over them, so that neither compresses to
// next to nothing; at their defaults, the sizes the tests use (up to 16 M
// pixels) stay within the 4 MiB a picture from outside may have.
// Header-only; a program that includes it links zlib.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "foundation/Value.h"
#include "support/InflatingPNG.h"

namespace vantuo::test {

namespace honest {

// Made in the test build too, where the sanitizers' checks on every sample
// would cost more than the decodes under test: these makers are not what
// is tested.
#define VANTUO_HONEST_UNCHECKED __attribute__((no_sanitize("address", "undefined")))

// The samples of a w x h picture: gradients across it (red along, green
// down, blue across both) and, at one sample in `sparseness`, a few units
// of noise. Stateless, so that any order of pixels (an interlaced pass)
// gives the same picture.
class Samples {
public:
    Samples(std::uint32_t w, std::uint32_t h, std::uint32_t sparseness)
        : sparseness_(sparseness), across_(w), down_(h), diagonal_(std::size_t(w) + h) {
        for (std::uint32_t x = 0; x < w; ++x) across_[x] = std::uint8_t(x * 255 / w);
        for (std::uint32_t y = 0; y < h; ++y) down_[y] = std::uint8_t(y * 255 / h);
        for (std::uint32_t d = 0; d < w + h; ++d) diagonal_[d] = std::uint8_t(d * 127 / (w + h) + 64);
    }
    VANTUO_HONEST_UNCHECKED std::uint8_t at(std::uint32_t x, std::uint32_t y, int c) const {
        const int base = c == 0 ? across_.data()[x] : c == 1 ? down_.data()[y] : diagonal_.data()[x + y];
        std::uint32_t n = x * 73856093u ^ y * 19349663u ^ std::uint32_t(c) * 83492791u;
        n ^= n >> 13;
        n *= 0x5bd1e995u;
        n ^= n >> 15;
        const int v = base + (n % sparseness_ == 0 ? int((n >> 24) & 15) - 8 : 0);
        return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }

private:
    std::uint32_t sparseness_;
    std::vector<std::uint8_t> across_, down_, diagonal_;
};

VANTUO_HONEST_UNCHECKED inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace honest

// An RGBA PNG of w x h pixels at 8 or 16 bits a channel, interlaced
// (Adam7) when asked.
VANTUO_HONEST_UNCHECKED inline ns::Data honestPNG(std::uint32_t w, std::uint32_t h, int depth = 8,
                                                  bool interlaced = false, std::uint32_t sparseness = 160) {
    const std::size_t bpp = depth == 16 ? 8 : 4;
    const honest::Samples samples(w, h, sparseness);
    // Each pass's rows, Paeth-filtered and deflated as they go.
    ns::Data idat;
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<std::uint8_t> out(1 << 16);
    auto deflateSome = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = uInt(size);
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            idat.insert(idat.end(), out.begin(), out.begin() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    static constexpr unsigned kAll[4] = {0, 0, 1, 1};
    static constexpr unsigned kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const int passes = interlaced ? 7 : 1;
    std::vector<std::uint8_t> previous, row, filtered;
    for (int pass = 0; pass < passes; ++pass) {
        const unsigned* p = interlaced ? kAdam7[pass] : kAll;
        if (p[0] >= w) continue;
        const std::size_t bytes = std::size_t((w - p[0] + p[2] - 1) / p[2]) * bpp;
        previous.assign(bytes, 0);
        row.resize(bytes);
        filtered.resize(1 + bytes);
        for (std::uint32_t y = p[1]; y < h; y += p[3]) {
            std::uint8_t* at = row.data();
            for (std::uint32_t x = p[0]; x < w; x += p[2], at += bpp)
                for (int c = 0; c < 4; ++c) {
                    const std::uint8_t v = c == 3 ? 255 : samples.at(x, y, c);
                    if (depth == 16) {
                        // As an editor widens 8 bits to 16.
                        at[c * 2] = v;
                        at[c * 2 + 1] = v;
                    } else {
                        at[c] = v;
                    }
                }
            const std::uint8_t *now = row.data(), *above = previous.data();
            std::uint8_t* filter = filtered.data();
            filter[0] = 4;  // Paeth
            for (std::size_t i = 0; i < bytes; ++i) {
                const int a = i >= bpp ? now[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
                filter[1 + i] = std::uint8_t(now[i] - honest::paeth(a, b, c));
            }
            deflateSome(filtered.data(), filtered.size(), Z_NO_FLUSH);
            previous.swap(row);
        }
    }
    deflateSome(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    ns::Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ns::Data header;
    for (std::uint32_t v : {w, h})
        for (int shift : {24, 16, 8, 0}) header.push_back(std::uint8_t(v >> shift));
    header.insert(header.end(), {std::uint8_t(depth), 6, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    appendPNGChunk(png, "IHDR", header);
    appendPNGChunk(png, "IDAT", idat);
    appendPNGChunk(png, "IEND", {});
    return png;
}

// A GIF of w x h pixels in 256 colours (a 6 x 7 x 6 colour cube and greys).
VANTUO_HONEST_UNCHECKED inline ns::Data honestGIF(std::uint16_t w, std::uint16_t h, std::uint32_t sparseness = 1) {
    ns::Data gif = {
        'G',  'I', 'F', '8', '9', 'a', std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8),
        0xF7, 0,   0};
    for (int i = 0; i < 256; ++i) {
        if (i < 252) {
            gif.insert(gif.end(), {std::uint8_t(i / 42 * 51), std::uint8_t(i / 6 % 7 * 42), std::uint8_t(i % 6 * 51)});
        } else {
            gif.insert(gif.end(), 3, std::uint8_t((i - 252) * 85));
        }
    }
    gif.insert(gif.end(),
               {0x2C, 0, 0, 0, 0, std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8), 0, 8});
    // LZW, codes of 9 to 12 bits, the table started again when full.
    ns::Data codes;
    std::uint32_t bits = 0, held = 0;
    int width = 9;
    auto put = [&](std::uint32_t code) {
        bits |= code << held;
        held += std::uint32_t(width);
        while (held >= 8) {
            codes.push_back(std::uint8_t(bits));
            bits >>= 8;
            held -= 8;
        }
    };
    constexpr std::uint32_t kClear = 256, kEnd = 257;
    // The table: the code of (prefix, index), valid in the table's
    // generation (so that starting again clears nothing).
    std::vector<std::uint32_t> table(4096 * 256, 0);
    std::uint32_t generation = 1, next = 258;
    put(kClear);
    const honest::Samples samples(w, h, sparseness);
    std::int32_t prefix = -1;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t index = std::uint32_t(samples.at(x, y, 0) / 43) * 42 +
                                        std::uint32_t(samples.at(x, y, 1) / 37) * 6 +
                                        std::uint32_t(samples.at(x, y, 2) / 43);
            if (prefix < 0) {
                prefix = std::int32_t(index);
                continue;
            }
            std::uint32_t& entry = table.data()[std::size_t(prefix) * 256 + index];
            if (entry >> 12 == generation) {
                prefix = std::int32_t(entry & 4095);
                continue;
            }
            put(std::uint32_t(prefix));
            if (next == 4096) {
                put(kClear);
                ++generation;
                next = 258;
                width = 9;
            } else {
                // The decoder adds each entry a code later than the
                // encoder: it widens its codes once it holds 2^width.
                entry = (generation << 12) | next++;
                if (next - 1 == (1u << width) && width < 12) ++width;
            }
            prefix = std::int32_t(index);
        }
    put(std::uint32_t(prefix));
    put(kEnd);
    if (held > 0) codes.push_back(std::uint8_t(bits));
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
        gif.push_back(std::uint8_t(n));
        gif.insert(gif.end(), codes.begin() + long(at), codes.begin() + long(at + n));
    }
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

}  // namespace vantuo::test
