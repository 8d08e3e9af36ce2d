// The text of an in-band metadata block ("StreamTitle='...';..."), as a
// station sends it after the padding is removed.
//
// The block framing itself is fuzz_icy_demux's (built once the demultiplexer
// is a class of its own).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Codec.h"

// The text functions live with the demultiplexer once it is a class of its
// own, and on the radio before.
#if __has_include("playback/engine/QZICYDemuxer.h")
#include "playback/engine/QZICYDemuxer.h"
namespace {
std::string decodeText(std::string_view bytes) { return vantuo::QZICYDemuxer::decodeText(bytes); }
std::optional<std::string> streamTitle(std::string_view text) { return vantuo::QZICYDemuxer::streamTitle(text); }
}  // namespace
#else
#include "playback/engine/QZHTTPRadio.h"
namespace {
std::string decodeText(std::string_view bytes) { return vantuo::QZHTTPRadio::decodeMetadataText(bytes); }
std::optional<std::string> streamTitle(std::string_view text) { return vantuo::QZHTTPRadio::streamTitleFromMetadata(text); }
}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = decodeText(bytes);
    if (!ns::Codec::isValidUTF8(text)) __builtin_trap();
    if (auto title = streamTitle(text)) {
        if (title->size() > text.size()) __builtin_trap();
    }
    (void)streamTitle(bytes);
    return 0;
}
