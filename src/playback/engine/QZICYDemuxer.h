#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantuo {

// Splits an ICY body into its audio and its in-band metadata blocks: after
// every `interval` audio bytes comes a length byte (times 16) and a block of
// that many bytes, zero bytes being padding; a length byte 0 announces no
// block. Cuts between reads may fall anywhere, in a block or on its length
// byte; the state carries over to the next feed.
class QZICYDemuxer {
public:
    // Takes audio bytes; false stops the feed (the rest of it is dropped).
    using AudioSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;
    // Takes one whole block, padding removed; false stops the feed.
    using BlockSink = std::function<bool(std::string_view block)>;

    // Starts a new body: `interval` audio bytes between two blocks; 0 or
    // less: the body is audio only.
    void reset(int interval);
    int interval() const { return interval_; }

    void feed(const std::uint8_t* bytes, std::size_t size, const AudioSink& audio, const BlockSink& block);

    // A block as text: UTF-8 when it is valid UTF-8, else read as ISO-8859-1
    // (servers without a charset setting pass titles on in Latin-1).
    static std::string decodeText(std::string_view bytes);

    // The title of the "StreamTitle='...';" field that opens the text, absent
    // when the text does not begin with that field. Servers send titles
    // unescaped, so a title may hold "';" itself: the field ends at the
    // first "';" that is followed by another field ("Name=") or by the end
    // of the text; failing that, at the first "';" with no ";" before it.
    static std::optional<std::string> streamTitle(std::string_view text);

private:
    int interval_ = 0;
    int untilBlock_ = 0;  // audio bytes before the next length byte
    int blockLeft_ = 0;   // bytes of the current block still to come
    std::vector<std::uint8_t> block_;
};

}  // namespace vantuo
