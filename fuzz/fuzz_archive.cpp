// The binary archive (cookie and keychain archives, caches): decoding checks
// every length, and what decodes encodes back to a decodable archive.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Archive.h"
#include "foundation/Codec.h"

namespace {
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (input.substr(0, 4) == "VTOA") {
        bytes.assign(input);
    } else {
        // Mutations seldom keep the checksum right, so the input is taken as
        // the payload and given a valid header: the record decoder is what
        // is under test.
        bytes = std::string("VTOA\x01\x00\x00\x00", 8);
        putU32(bytes, static_cast<std::uint32_t>(size));
        putU32(bytes, ns::Codec::crc32(data, size));
        bytes.append(input);
    }
    auto value = ns::Archive::decode(bytes);
    if (!value) return 0;
    (void)value->description();
    (void)value->toJSON();
    const std::string encoded = ns::Archive::encode(*value);
    if (!encoded.empty() && !ns::Archive::decode(encoded)) __builtin_trap();
    return 0;
}
