/*
 * Splits an ICY body into audio and metadata blocks, turns a block's bytes into UTF-8 text and
 * reads its StreamTitle field. feed moves between three states kept in members: inside a block
 * (blockLeft_ above 0), at a length byte (untilBlock_ at 0), or in audio. Because that state
 * carries from one feed to the next, reset must run before each new body.
 */
#include "playback/engine/QZICYDemuxer.h"

#include <algorithm>

#include "playback/engine/QZPlaylistText.h"

namespace vantuo {

// A negative interval is clamped to 0, which means audio only. The first length byte comes after a
// full interval of audio.
void QZICYDemuxer::reset(int interval) {
    interval_ = std::max(interval, 0);
    untilBlock_ = interval_;
    blockLeft_ = 0;
    block_.clear();
}

void QZICYDemuxer::feed(const std::uint8_t* bytes, std::size_t size, const AudioSink& audio,
                        const BlockSink& block) {
    if (interval_ == 0) {
        if (size > 0) audio(bytes, size);
        return;
    }
    std::size_t at = 0;
    while (at < size) {
        // The block's bytes are gathered without their zero padding. The block goes to its sink
        // only once its last byte has arrived, which may take several feeds.
        if (blockLeft_ > 0) {
            const std::size_t n = std::min(size - at, std::size_t(blockLeft_));
            for (std::size_t i = at; i < at + n; ++i)
                if (bytes[i] != 0) block_.push_back(bytes[i]);
            at += n;
            blockLeft_ -= int(n);
            if (blockLeft_ > 0) continue;
            // Swapping leaves block_ empty for the next block, even when the sink stops the feed.
            std::vector<std::uint8_t> done;
            done.swap(block_);
            if (!block(std::string_view(reinterpret_cast<const char*>(done.data()), done.size()))) return;
        } else if (untilBlock_ == 0) {
            // For example, a length byte of 2 gives 32 block bytes. A length byte of 0 leaves
            // blockLeft_ at 0, so the loop goes straight back to audio and no block is sent.
            blockLeft_ = int(bytes[at]) * 16;
            untilBlock_ = interval_;
            ++at;
        } else {
            const std::size_t n = std::min(size - at, std::size_t(untilBlock_));
            untilBlock_ -= int(n);
            // untilBlock_ has already been lowered, so a stop still leaves the count matching the
            // bytes consumed.
            const bool more = audio(bytes + at, n);
            at += n;
            if (!more) return;
        }
    }
}

std::string QZICYDemuxer::decodeText(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (qzplaylist::isValidUTF8({data, bytes.size()})) return std::string(bytes);
    // Every ISO-8859-1 byte is the character of the same number.
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text.push_back(char(c));
        } else {
            // A byte of 0x80 or above becomes two UTF-8 bytes; for example, 0xE9 becomes 0xC3
            // 0xA9.
            text.push_back(char(0xC0 | (c >> 6)));
            text.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

namespace {

bool isFieldNameByte(char c, bool first) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
}

// What follows a field's closing "';": nothing but blanks, or another field.
bool endsField(std::string_view rest) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    if (std::all_of(rest.begin(), rest.end(), blank)) return true;
    std::size_t i = 0;
    while (i < rest.size() && isFieldNameByte(rest[i], i == 0)) ++i;
    return i > 0 && i < rest.size() && rest[i] == '=';
}

}  // namespace

std::optional<std::string> QZICYDemuxer::streamTitle(std::string_view text) {
    constexpr std::string_view kField = "StreamTitle='";
    if (!text.starts_with(kField)) return std::nullopt;
    const std::string_view body = text.substr(kField.size());
    // For example, with "Rock';n Roll';StreamUrl='';" the first "';" is followed by "n Roll",
    // which is not a field, so the title is "Rock';n Roll".
    for (std::size_t end = body.find("';"); end != std::string_view::npos; end = body.find("';", end + 1))
        if (endsField(body.substr(end + 2))) return std::string(body.substr(0, end));
    // Nothing after it looks like a field: the title has no semicolon.
    const std::size_t semicolon = body.find(';');
    // For example, "Song';x" gives "Song": its first ';' is preceded by a quote.
    if (semicolon == std::string_view::npos || semicolon == 0 || body[semicolon - 1] != '\'') return std::nullopt;
    return std::string(body.substr(0, semicolon - 1));
}

}  // namespace vantuo
