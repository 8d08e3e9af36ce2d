// The text of an in-band metadata block ("StreamTitle='...';..."), as a
// station sends it after the padding is removed.
//
// The block framing itself (length byte, interval, in-band header) lives in
// the radio's demultiplexer; see fuzz_icy_demux once it is a class of its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Codec.h"
#include "playback/engine/QZHTTPRadio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = QZHTTPRadio::decodeMetadataText(bytes);
    if (!ns::Codec::isValidUTF8(text)) __builtin_trap();
    if (auto title = QZHTTPRadio::streamTitleFromMetadata(text)) {
        if (title->size() > text.size()) __builtin_trap();
    }
    (void)QZHTTPRadio::streamTitleFromMetadata(bytes);
    return 0;
}
