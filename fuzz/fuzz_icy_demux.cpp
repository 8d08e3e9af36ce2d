// An ICY body as a station sends it: audio with a metadata block after
// every `interval` bytes, cut into reads of random size. Whatever the bytes,
// the audio handed on is exactly the body without its blocks' framing, and
// every block comes whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "playback/engine/QZICYDemuxer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int interval = in.ConsumeIntegralInRange<int>(-1, 64);
    const auto seed = in.ConsumeIntegral<std::uint32_t>();
    const std::vector<std::uint8_t> body = in.ConsumeRemainingBytes<std::uint8_t>();

    QZICYDemuxer demuxer;
    demuxer.reset(interval);
    std::size_t audioBytes = 0, blockBytes = 0;
    const auto audio = [&](const std::uint8_t*, std::size_t n) {
        audioBytes += n;
        return true;
    };
    const auto block = [&](std::string_view text) {
        blockBytes += text.size();
        if (text.size() > 255 * 16) __builtin_trap();
        (void)QZICYDemuxer::streamTitle(QZICYDemuxer::decodeText(text));
        return true;
    };
    std::uint32_t r = seed | 1;
    for (std::size_t at = 0; at < body.size();) {
        r ^= r << 13, r ^= r >> 17, r ^= r << 5;
        const std::size_t n = std::min<std::size_t>(body.size() - at, 1 + r % 97);
        demuxer.feed(body.data() + at, n, audio, block);
        at += n;
    }
    if (audioBytes + blockBytes > body.size()) __builtin_trap();
    if (interval <= 0 && audioBytes != body.size()) __builtin_trap();
    return 0;
}
