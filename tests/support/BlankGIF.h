#pragma once

// A GIF of one colour at any size within the format's, coded as a GIF
// encoder codes it: LZW over a field of one colour codes runs that grow by
// a pixel a code, so 8192 x 2048 pixels take a few kilobytes. Header-only.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/Value.h"

namespace vantuo::test {

inline ns::Data blankGIF(std::uint16_t w, std::uint16_t h) {
    ns::Data gif = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](std::uint16_t v) {
        gif.push_back(std::uint8_t(v));
        gif.push_back(std::uint8_t(v >> 8));
    };
    put16(w);
    put16(h);
    // A global table of two colours, the field's first.
    gif.insert(gif.end(), {0x80, 0, 0, 0x33, 0x66, 0xaa, 0, 0, 0});
    gif.push_back(0x2c);
    for (std::uint16_t v : {std::uint16_t(0), std::uint16_t(0), w, h}) put16(v);
    gif.push_back(0);
    constexpr int kMinCodeSize = 2, kClear = 4, kEnd = 5;
    gif.push_back(kMinCodeSize);

    ns::Data coded;
    std::uint32_t bits = 0;
    int held = 0;
    int codeSize = kMinCodeSize + 1;
    auto emit = [&](int code) {
        bits |= std::uint32_t(code) << held;
        held += codeSize;
        for (; held >= 8; held -= 8, bits >>= 8) coded.push_back(std::uint8_t(bits));
    };
    // The decoder's table: a code after the first since a clear adds an
    // entry, and the code size grows as the table reaches a power of two.
    int avail = 0, sinceClear = 0;
    auto clear = [&] {
        emit(kClear);
        codeSize = kMinCodeSize + 1;
        avail = kEnd + 1;
        sinceClear = 0;
    };
    clear();
    std::uint64_t left = std::uint64_t(w) * h;
    while (left > 0) {
        // Code j since the clear stands for a run of j pixels (the first,
        // the colour itself).
        const std::uint64_t run = std::min<std::uint64_t>(left, std::uint64_t(sinceClear) + 1);
        emit(run == 1 ? 0 : int(run) + kEnd - 1);
        left -= run;
        if (sinceClear++ > 0 && ++avail <= 0xfff && (avail & ((1 << codeSize) - 1)) == 0) ++codeSize;
        if (sinceClear == 4000 && left > 0) clear();
    }
    emit(kEnd);
    if (held > 0) coded.push_back(std::uint8_t(bits));
    for (std::size_t at = 0; at < coded.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, coded.size() - at);
        gif.push_back(std::uint8_t(n));
        gif.insert(gif.end(), coded.begin() + long(at), coded.begin() + long(at + n));
    }
    gif.push_back(0);
    gif.push_back(0x3b);
    return gif;
}

}  // namespace vantuo::test
