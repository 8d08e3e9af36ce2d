#include <mpg123.h>

#include <mutex>

#include "audio/Decoder.h"

namespace au::detail {
namespace {

// libmpg123 in feed mode. The parser hands over whole frames, so the
// decoder is told not to wait for the following frame before it decodes one
// (no read-ahead): the last frame of a stream plays like every other.
class Mp3Decoder final : public Decoder {
public:
    ~Mp3Decoder() override {
        if (handle_) mpg123_delete(handle_);
    }

    bool open(const OutputFormat& out, std::string* error) {
        if (out.channels != 1 && out.channels != 2) return fail(error, "MP3 has one or two channels");
        static std::once_flag initialised;
        std::call_once(initialised, [] { mpg123_init(); });
        int rc = MPG123_OK;
        handle_ = mpg123_new(nullptr, &rc);
        if (!handle_) return fail(error, mpg123_plain_strerror(rc));
        // Only the output's format is allowed: libmpg123 then decodes a
        // stream that changes mid-way at half or a quarter of its rate, or
        // resamples it, and mixes stereo down to mono, by itself. Gapless
        // trimming needs the information frame, which the parser drops.
        const long flags = MPG123_QUIET | MPG123_NO_READAHEAD;
        if (mpg123_param(handle_, MPG123_ADD_FLAGS, flags, 0) != MPG123_OK ||
            mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) != MPG123_OK ||
            mpg123_format_none(handle_) != MPG123_OK ||
            mpg123_format(handle_, out.sampleRate, out.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK ||
            mpg123_open_feed(handle_) != MPG123_OK)
            return fail(error, mpg123_strerror(handle_));
        return true;
    }

    bool decode(const std::uint8_t* data, std::size_t size, PcmBuffer& pcm) override {
        if (mpg123_feed(handle_, data, size) != MPG123_OK) return false;
        bool ok = true;
        while (true) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int rc = mpg123_decode_frame(handle_, &frame, &audio, &bytes);
            if (rc == MPG123_OK) {
                pcm.append(reinterpret_cast<const std::int16_t*>(audio), bytes / sizeof(std::int16_t));
                continue;
            }
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc == MPG123_NEED_MORE) break;
            // A damaged frame: libmpg123 resynchronises on what follows.
            ok = false;
            break;
        }
        return ok;
    }

private:
    static bool fail(std::string* error, const char* what) {
        if (error) *error = std::string("libmpg123: ") + (what ? what : "unknown error");
        return false;
    }

    mpg123_handle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> makeMp3Decoder(const OutputFormat& out, std::string* error) {
    auto decoder = std::make_unique<Mp3Decoder>();
    if (!decoder->open(out, error)) return nullptr;
    return decoder;
}

}  // namespace au::detail
