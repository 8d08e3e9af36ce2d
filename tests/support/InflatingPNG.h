#pragma once

// PNGs made by hand for the picture decoders' bounds: chunks with their
// checksums, a 1x1 picture whose compressed data inflate to as many zeros
// as asked, and a black picture of any size. Header-only; a program that includes it links zlib.

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "foundation/Value.h"

namespace vantuo::test {

// Appends a chunk of `type` (four letters) holding `body`.
inline void appendPNGChunk(ns::Data& png, const char* type, const ns::Data& body) {
    for (int shift : {24, 16, 8, 0}) png.push_back(std::uint8_t(body.size() >> shift));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    const uLong crc = crc32(0, png.data() + typeAt, uInt(4 + body.size()));
    for (int shift : {24, 16, 8, 0}) png.push_back(std::uint8_t(crc >> shift));
}

// A 1x1 RGBA PNG whose compressed data inflate to `zeros` bytes (whole
// mebibytes): made of one deflated mebibyte repeated (each piece ends at a
// full flush, so the pieces stand alone), never holding the inflated bytes.
inline ns::Data inflatingPNG(std::uint64_t zeros) {
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<std::uint8_t> mebibyte(1 << 20, 0);
    std::vector<std::uint8_t> out(1 << 20);
    auto pass = [&](int flush, const std::uint8_t* in, std::size_t size) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = uInt(size);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        return ns::Data(out.begin(), out.begin() + (out.size() - z.avail_out));
    };
    ns::Data idat = pass(Z_FULL_FLUSH, mebibyte.data(), mebibyte.size());  // with the stream's header
    const ns::Data piece = pass(Z_FULL_FLUSH, mebibyte.data(), mebibyte.size());
    for (std::uint64_t i = 2; i < zeros >> 20; ++i) idat.insert(idat.end(), piece.begin(), piece.end());
    const ns::Data end = pass(Z_FINISH, nullptr, 0);
    deflateEnd(&z);
    // The end's checksum is of the two mebibytes deflated: the one of all
    // the zeros (a = 1, b = n mod 65521) replaces it.
    idat.insert(idat.end(), end.begin(), end.end() - 4);
    const std::uint32_t adler = std::uint32_t((zeros % 65521) << 16) | 1u;
    for (int shift : {24, 16, 8, 0}) idat.push_back(std::uint8_t(adler >> shift));

    ns::Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    appendPNGChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    appendPNGChunk(png, "IDAT", idat);
    appendPNGChunk(png, "IEND", {});
    return png;
}

// A black RGB PNG of w x h pixels (12000 x 12000 deflates to some 420
// KB), of 8 or 16 bits a sample: a filter byte and zeros a row, deflated as
// they go.
inline ns::Data blankPNG(std::uint32_t w, std::uint32_t h, std::uint8_t bitDepth = 8) {
    ns::Data rows;
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<std::uint8_t> row(1 + std::size_t(w) * 3 * (bitDepth / 8), 0);
    std::vector<std::uint8_t> out(1 << 16);
    for (std::uint32_t y = 0; y <= h; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < h ? uInt(row.size()) : 0;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            rows.insert(rows.end(), out.begin(), out.begin() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    ns::Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ns::Data header;
    for (const std::uint32_t v : {w, h})
        for (int shift : {24, 16, 8, 0}) header.push_back(std::uint8_t(v >> shift));
    header.insert(header.end(), {bitDepth, 2, 0, 0, 0});
    appendPNGChunk(png, "IHDR", header);
    appendPNGChunk(png, "IDAT", rows);
    appendPNGChunk(png, "IEND", {});
    return png;
}

}  // namespace vantuo::test
