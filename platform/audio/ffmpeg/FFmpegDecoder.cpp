// The AAC decoder, FFmpeg's libavcodec with libswresample, built as a module
// that the audio queue loads on the first AAC stream (see Decoder.h).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/Decoder.h"

namespace au::detail {
namespace {

AVCodecID codecFor(const AudioStreamBasicDescription& f) {
    switch (f.mFormatID) {
        case kAudioFormatMPEG4AAC:
        case kAudioFormatMPEG4AAC_HE:
        case kAudioFormatMPEG4AAC_HE_V2: return AV_CODEC_ID_AAC;
        default: return AV_CODEC_ID_NONE;
    }
}

// An AudioSpecificConfig for an AAC format given without a cookie.
std::vector<std::uint8_t> configFor(const AudioStreamBasicDescription& f) {
    static constexpr int rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000, 7350};
    double rate = f.mSampleRate;
    // The AAC object type comes from mFormatFlags when set; otherwise it is AAC LC (2).
    unsigned objectType = f.mFormatFlags ? f.mFormatFlags : kMPEG4Object_AAC_LC;
    if (f.mFormatID != kAudioFormatMPEG4AAC) {
        // For example, an HE stream at 48000 Hz is described here at 24000 Hz, with object type
        // LC.
        rate /= 2;  // the core of a high-efficiency stream runs at half the rate
        objectType = kMPEG4Object_AAC_LC;
    }
    // A rate not in the table falls back to index 4 (44100 Hz).
    unsigned index = 4;
    for (unsigned i = 0; i < 13; ++i)
        if (std::lround(rate) == rates[i]) index = i;
    const unsigned channels = std::min<unsigned>(f.mChannelsPerFrame, 7);
    // The two bytes hold 5 bits of object type, 4 of rate index and 4 of channel configuration.
    // AAC LC at 44100 Hz in stereo gives (2<<11)|(4<<7)|(2<<3) = 0x1210, so the bytes are 0x12 and
    // 0x10.
    const unsigned config = (objectType << 11) | (index << 7) | (channels << 3);
    return {std::uint8_t(config >> 8), std::uint8_t(config & 0xFF)};
}

// libavcodec for one stream, converting to signed 16-bit interleaved at the
// output's rate and channel count.
class FFmpegDecoder final : public Decoder {
public:
    explicit FFmpegDecoder(const OutputFormat& out) : out_(out) {}
    // Each FFmpeg free call accepts a null pointer, so this also cleans up after an open that
    // stopped halfway.
    ~FFmpegDecoder() override {
        swr_free(&swr_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
        av_channel_layout_uninit(&swrInLayout_);
    }

    bool open(const AudioStreamBasicDescription& format, std::vector<std::uint8_t> cookie) {
        const AVCodec* codec = avcodec_find_decoder(codecFor(format));
        if (!codec) return false;
        ctx_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!ctx_ || !packet_ || !frame_) return false;
        if (cookie.empty()) cookie = configFor(format);
        // The padding comes from av_mallocz and is therefore zeroed, as libavcodec needs after
        // extradata; from here on the context owns this buffer and frees it with itself.
        ctx_->extradata = static_cast<std::uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx_->extradata) return false;
        std::memcpy(ctx_->extradata, cookie.data(), cookie.size());
        ctx_->extradata_size = int(cookie.size());
        ctx_->sample_rate = int(format.mSampleRate);
        av_channel_layout_default(&ctx_->ch_layout, int(format.mChannelsPerFrame));
        return avcodec_open2(ctx_, codec, nullptr) == 0;
    }

    bool decode(const std::uint8_t* data, std::size_t size, PcmBuffer& pcm) override {
        // Not reference-counted: libavcodec copies the bytes into a padded
        // buffer of its own, so they need no padding here.
        packet_->data = const_cast<std::uint8_t*>(data);
        packet_->size = int(size);
        int rc = avcodec_send_packet(ctx_, packet_);
        // EAGAIN means the decoder must hand out frames before it takes more input, so pending
        // frames are drained into pcm and the same packet is sent again.
        if (rc == AVERROR(EAGAIN)) {
            receive(pcm);
            rc = avcodec_send_packet(ctx_, packet_);
        }
        // This drops the packet's pointer to the caller's bytes, so the reused packet never refers
        // to memory that is gone by the next call.
        packet_->data = nullptr;
        packet_->size = 0;
        if (rc < 0) return false;
        return receive(pcm) >= 0;
    }

private:
    int receive(PcmBuffer& pcm) {
        while (true) {
            const int rc = avcodec_receive_frame(ctx_, frame_);
            // Both mean no more frames for now; that counts as success, not an error.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
            if (rc < 0) return rc;
            const int converted = convert(pcm);
            // The frame is released even when conversion failed, so frame_ is empty before the
            // next receive.
            av_frame_unref(frame_);
            if (converted < 0) return converted;
        }
    }

    int convert(PcmBuffer& pcm) {
        // The resampler is rebuilt on the first frame and whenever the sample format, rate or
        // channel layout of the stream changes, so output always matches out_.
        if (!swr_ || frame_->format != swrInFormat_ || frame_->sample_rate != swrInRate_ ||
            av_channel_layout_compare(&frame_->ch_layout, &swrInLayout_) != 0) {
            swr_free(&swr_);
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, out_.channels);
            int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, out_.sampleRate, &frame_->ch_layout,
                                         AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (rc < 0 || swr_init(swr_) < 0) {
                swr_free(&swr_);
                return -1;
            }
            swrInFormat_ = frame_->format;
            swrInRate_ = frame_->sample_rate;
            av_channel_layout_uninit(&swrInLayout_);
            av_channel_layout_copy(&swrInLayout_, &frame_->ch_layout);
        }
        // Capacity is counted in frames per channel, so pcm grows by capacity times the channel
        // count.
        const int capacity = swr_get_out_samples(swr_, frame_->nb_samples);
        if (capacity <= 0) return 0;
        auto* dst = reinterpret_cast<std::uint8_t*>(pcm.extend(std::size_t(capacity) * std::size_t(out_.channels)));
        const int got = swr_convert(swr_, &dst, capacity, const_cast<const std::uint8_t**>(frame_->extended_data),
                                    frame_->nb_samples);
        // Unused room is given back. With stereo, a capacity of 1100 and 1024 frames converted,
        // 152 samples are removed; on a failed conversion, all of the added room is removed.
        pcm.shrinkBy(std::size_t(capacity - std::max(got, 0)) * std::size_t(out_.channels));
        return got;
    }

    OutputFormat out_;
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    // These three fields record the input the current swr_ was built for, and convert compares
    // each new frame against them.
    int swrInFormat_ = -1;
    int swrInRate_ = 0;
    AVChannelLayout swrInLayout_{};
};

}  // namespace
}  // namespace au::detail

extern "C" __attribute__((visibility("default"))) au::detail::Decoder* vantuo_audio_ffmpeg_create_decoder(
    int interfaceVersion, const au::AudioStreamBasicDescription* format, const std::uint8_t* cookie,
    std::size_t cookieSize, const au::OutputFormat* out) {
    // Any other interface version, or a missing format or output, gets null instead of a decoder.
    if (interfaceVersion != au::detail::kDecoderModuleInterface || !format || !out) return nullptr;
    // Nothing may unwind into the loader's caller.
    try {
        auto decoder = std::make_unique<au::detail::FFmpegDecoder>(*out);
        std::vector<std::uint8_t> c;
        if (cookie && cookieSize) c.assign(cookie, cookie + cookieSize);
        if (!decoder->open(*format, std::move(c))) return nullptr;
        // The caller takes ownership of the decoder; makeDecoder wraps it in a unique_ptr.
        return decoder.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}
