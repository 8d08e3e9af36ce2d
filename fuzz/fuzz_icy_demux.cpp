// An ICY body as a station sends it: audio with a metadata block after
// every `interval` bytes (up to 16384, so the intervals stations use, 8192
// and 16000, are reached), cut into reads of random size. Whatever the
// bytes, the audio handed on and the blocks are exactly the same fed whole
// and in pieces; the audio is at most the body without its blocks' framing,
// and every block comes whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "playback/engine/QZICYDemuxer.h"

using namespace vantuo;

namespace {

struct Output {
    std::vector<std::uint8_t> audio;
    std::vector<std::string> blocks;
};

Output demux(int interval, const std::vector<std::uint8_t>& body, std::uint32_t seed, bool whole) {
    QZICYDemuxer demuxer;
    demuxer.reset(interval);
    Output out;
    const auto audio = [&](const std::uint8_t* bytes, std::size_t n) {
        out.audio.insert(out.audio.end(), bytes, bytes + n);
        return true;
    };
    const auto block = [&](std::string_view text) {
        if (text.size() > 255 * 16) __builtin_trap();
        (void)QZICYDemuxer::streamTitle(QZICYDemuxer::decodeText(text));
        out.blocks.emplace_back(text);
        return true;
    };
    if (whole) {
        if (!body.empty()) demuxer.feed(body.data(), body.size(), audio, block);
        return out;
    }
    std::uint32_t r = seed | 1;
    for (std::size_t at = 0; at < body.size();) {
        r ^= r << 13, r ^= r >> 17, r ^= r << 5;
        const std::size_t n = std::min<std::size_t>(body.size() - at, 1 + r % 97);
        demuxer.feed(body.data() + at, n, audio, block);
        at += n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int interval = in.ConsumeIntegralInRange<int>(-1, 16384);
    const auto seed = in.ConsumeIntegral<std::uint32_t>();
    const std::vector<std::uint8_t> body = in.ConsumeRemainingBytes<std::uint8_t>();

    const Output pieces = demux(interval, body, seed, false);
    const Output whole = demux(interval, body, seed, true);
    if (pieces.audio != whole.audio || pieces.blocks != whole.blocks) __builtin_trap();
    std::size_t blockBytes = 0;
    for (const auto& b : pieces.blocks) blockBytes += b.size();
    if (pieces.audio.size() + blockBytes > body.size()) __builtin_trap();
    if (interval <= 0 && pieces.audio.size() != body.size()) __builtin_trap();
    return 0;
}
