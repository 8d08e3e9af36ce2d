/*
 * Serves MP3 sine tones over plain HTTP on the loopback interface, with one thread per connection.
 * start binds, preferring the previous port, and acceptLoop accepts connections and reaps the
 * threads that are done. serve reads the request head and picks a route: "/demo" is an arpeggio
 * that restarts for each listener, "/channel/<id>.mp3" plays titles that follow the wall clock,
 * and "/episode/<name>.mp3" is a finite file, encoded once and cached, that supports byte ranges.
 * serveLive paces encoding against a steady clock and interleaves ICY metadata when the listener
 * asks for it. stop sets stopping_, shuts the sockets and joins every thread. mutex_ guards
 * listeners_ and openFds_, and episodesMutex_ guards the episode cache.
 */
#include "demo-service/DemoStation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "foundation/Log.h"

namespace vantuo::demo {

namespace {

constexpr const char* kLog = "demo";
// The audio is mono. Stream pacing and episode lengths both count samples at this rate.
constexpr int kSampleRate = 44100;
constexpr std::int64_t kBitRate = 96000;

struct Note {
    const char* name;
    double frequency;
};
// An A major arpeggio, one note per title.
constexpr Note kNotes[] = {{"A4", 440.0}, {"C#5", 554.37}, {"E5", 659.26}, {"A5", 880.0}};

// The frequency is rounded to whole hertz, so C#5's 554.37 appears as "554 Hz".
std::string titleFor(const Note& note) {
    // The en dash makes every title carry a non-ASCII letter.
    return std::string("Demo tone ") + note.name + " \xE2\x80\x93 " + std::to_string(int(std::lround(note.frequency))) +
           " Hz";
}

// Folds ASCII case byte by byte, for header names. The unsigned char cast keeps tolower defined
// for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const AVCodec* mp3Encoder() { return avcodec_find_encoder(AV_CODEC_ID_MP3); }

// A sine tone through libavcodec's MP3 encoder, a piece at a time.
class ToneEncoder {
public:
    ~ToneEncoder() {
        // Drained, so the encoder has nothing left to complain about.
        if (context_ && packet_ && avcodec_is_open(context_) && avcodec_send_frame(context_, nullptr) >= 0) {
            while (avcodec_receive_packet(context_, packet_) == 0) av_packet_unref(packet_);
        }
        // Each free call accepts a null pointer, so a ToneEncoder whose open failed partway still
        // cleans up.
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    bool open(std::string& error) {
        const AVCodec* codec = mp3Encoder();
        if (!codec) {
            error = "this libavcodec has no MP3 encoder";
            return false;
        }
        context_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!context_ || !frame_ || !packet_) {
            error = "out of memory";
            return false;
        }
        context_->sample_rate = kSampleRate;
        context_->bit_rate = kBitRate;
        av_channel_layout_default(&context_->ch_layout, 1);
        context_->sample_fmt = AV_SAMPLE_FMT_NONE;
        // The first format the encoder lists among 16-bit and float, planar and packed, is used.
        // With one channel, planar and packed lay samples out the same way, so encodeFrame writes
        // into data[0] alike for both.
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == AV_SAMPLE_FMT_S16P || *f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_FLTP ||
                *f == AV_SAMPLE_FMT_FLT) {
                context_->sample_fmt = *f;
                break;
            }
        }
        if (context_->sample_fmt == AV_SAMPLE_FMT_NONE || avcodec_open2(context_, codec, nullptr) < 0) {
            error = "the MP3 encoder could not be opened";
            return false;
        }
        // The encoder's fixed frame size is used, or 1152 samples when the context reports none.
        frame_->nb_samples = context_->frame_size > 0 ? context_->frame_size : 1152;
        frame_->format = context_->sample_fmt;
        frame_->sample_rate = kSampleRate;
        av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
        if (av_frame_get_buffer(frame_, 0) < 0) {
            error = "no encoder frame";
            return false;
        }
        return true;
    }

    int frameSize() const { return frame_->nb_samples; }

    // Encodes one frame of the tone; the MP3 bytes that came out are
    // appended to `out`.
    void encodeFrame(double frequency, std::string& out) {
        // If the frame cannot be made writable, it is skipped: nothing is appended and the phase
        // does not move.
        if (av_frame_make_writable(frame_) < 0) return;
        const int n = frame_->nb_samples;
        // This is the phase advance per sample. For 440 Hz it is 2π·440/44100, about 0.0627
        // radians. An amplitude of 0.3 puts 16-bit samples at about ±9830.
        const double step = 2 * M_PI * frequency / kSampleRate;
        for (int i = 0; i < n; ++i) {
            const double v = 0.3 * std::sin(phase_);
            phase_ += step;
            // Wrapping keeps the phase small, so sin stays precise over hours of streaming.
            if (phase_ > 2 * M_PI) phase_ -= 2 * M_PI;
            switch (context_->sample_fmt) {
                case AV_SAMPLE_FMT_S16P:
                case AV_SAMPLE_FMT_S16:
                    reinterpret_cast<std::int16_t*>(frame_->data[0])[i] = std::int16_t(v * 32767);
                    break;
                default:
                    reinterpret_cast<float*>(frame_->data[0])[i] = float(v);
                    break;
            }
        }
        // The pts counts samples, so with 1152-sample frames the second frame has pts 1152.
        frame_->pts = pts_;
        pts_ += n;
        if (avcodec_send_frame(context_, frame_) < 0) return;
        // The encoder holds input back, so one call may append no packet at all, or several.
        while (avcodec_receive_packet(context_, packet_) == 0) {
            out.append(reinterpret_cast<const char*>(packet_->data), std::size_t(packet_->size));
            av_packet_unref(packet_);
        }
    }

    // Drains the encoder's last packets into `out`.
    void finish(std::string& out) {
        // A null frame puts the encoder into draining, after which it accepts no more frames. This
        // must be the last call.
        if (avcodec_send_frame(context_, nullptr) < 0) return;
        while (avcodec_receive_packet(context_, packet_) == 0) {
            out.append(reinterpret_cast<const char*>(packet_->data), std::size_t(packet_->size));
            av_packet_unref(packet_);
        }
    }

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    double phase_ = 0;
    std::int64_t pts_ = 0;
};

// One ICY metadata block for the title: the length byte and the text padded
// to a multiple of 16 bytes.
std::string metadataBlock(const std::string& title) {
    // units is the text length divided by 16, rounded up and capped at 255. For a 20-byte title
    // the text is 13 + 20 + 2 = 35 bytes, giving 3 units: a length byte of 3, then 48 bytes, 13 of
    // them zero padding. Text beyond 4080 bytes is cut off.
    const std::string text = "StreamTitle='" + title + "';";
    const std::size_t units = std::min<std::size_t>((text.size() + 15) / 16, 255);
    std::string block(1, char(units));
    block += text.substr(0, units * 16);
    block.append(units * 16 - std::min(text.size(), units * 16), '\0');
    return block;
}

// The arpeggio of "/demo".
const DemoChannel& arpeggio() {
    // Built once on first use. Each note becomes one title, with its remaining fields empty.
    static const DemoChannel channel = [] {
        DemoChannel c;
        c.id = "demo";
        c.name = DemoStation::kName;
        c.genre = DemoStation::kGenre;
        c.secondsPerTitle = DemoStation::kSecondsPerNote;
        for (const Note& note : kNotes) c.titles.push_back({titleFor(note), note.frequency, {}, {}});
        return c;
    }();
    return channel;
}

// Wall-clock seconds, so that a live channel agrees with what titlesAt reports for the same epoch.
double epochNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// For example, with 20 seconds per title and 3 titles, second 65 gives 65/20 = 3, and 3 % 3 = 0,
// the first title. No titles, a non-positive period or a negative time gives 0, so callers check
// for empty titles before indexing.
std::size_t titleIndex(const DemoChannel& channel, double seconds) {
    if (channel.titles.empty() || channel.secondsPerTitle <= 0 || seconds < 0) return 0;
    return std::size_t(seconds / channel.secondsPerTitle) % channel.titles.size();
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The Content-Length of 10 matches the "Not found\n" body.
constexpr const char* kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\nNot found\n";

// What the server needs of a request head.
struct RequestHead {
    bool complete = false;
    std::string method, path;
    bool wantsMetadata = false;
    std::optional<std::size_t> rangeStart;  // "Range: bytes=N-" (an end is ignored)
};

// Reads only the method, the path and two headers. It also works on a partial head: complete
// records whether the blank line arrived. Each header line is the text between one "\r\n" and the
// next.
RequestHead parseHead(const std::string& head) {
    RequestHead r;
    r.complete = head.find("\r\n\r\n") != std::string::npos;
    const std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t space = requestLine.find(' ');
    r.method = requestLine.substr(0, space);
    if (space != std::string::npos) {
        const std::size_t end = requestLine.find(' ', space + 1);
        // The path lies between the first and second spaces. A request line with one space takes
        // the rest of the line, and the query string is then dropped.
        r.path = requestLine.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
        r.path = r.path.substr(0, r.path.find('?'));
    }
    std::size_t at = lineEnd;
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", at + 2);
        if (end == std::string::npos) break;
        const std::string line = head.substr(at + 2, end - at - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // Any value holding a '1', such as "Icy-MetaData: 1", turns metadata on.
            if (equalsIgnoringCase(name, "icy-metadata")) r.wantsMetadata = value.find('1') != std::string::npos;
            if (equalsIgnoringCase(name, "range") && startsWith(value, "bytes=")) {
                // For "bytes=400-999" the start is "400". Only digits are accepted, and fewer than
                // 16 of them, so stoull can neither throw nor overflow. A suffix range such as
                // "bytes=-500" leaves rangeStart empty.
                const std::string from = value.substr(6, value.find('-') - 6);
                if (!from.empty() && from.find_first_not_of("0123456789") == std::string::npos && from.size() < 16)
                    r.rangeStart = std::size_t(std::stoull(from));
            }
        }
        at = end;
    }
    return r;
}

}  // namespace

bool DemoStation::encoderAvailable() { return mp3Encoder() != nullptr; }

DemoStation::~DemoStation() { stop(); }

// port_ is only known once start has bound the socket.
std::string DemoStation::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string DemoStation::url() const { return baseURL() + "/demo"; }

void DemoStation::addChannel(DemoChannel channel) {
    std::string id = channel.id;
    // The id is copied first because the channel is moved into the map in the same statement. A
    // channel with the same id is replaced. serve reads channels_ without taking a lock.
    channels_[std::move(id)] = std::move(channel);
}

// Newest first: entry i is the title playing i periods before epochSeconds. With 20 seconds per
// title, count 3 at second 100 gives the titles of seconds 100, 80 and 60.
std::vector<DemoTitle> DemoStation::titlesAt(const std::string& channelId, double epochSeconds, std::size_t count) const {
    auto it = channels_.find(channelId);
    if (it == channels_.end() || it->second.titles.empty()) return {};
    const DemoChannel& c = it->second;
    std::vector<DemoTitle> out;
    // Further back than one round of the channel's titles, they repeat.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(c.titles[titleIndex(c, epochSeconds - double(i) * c.secondsPerTitle)]);
    return out;
}

double DemoStation::episodeFrequency(const std::string& name) {
    // A pentatonic scale, so that every episode sounds different but none
    // sounds wrong.
    static constexpr double kScale[] = {261.63, 293.66, 329.63, 392.0, 440.0, 523.25, 587.33};
    // Unsigned wrap-around is defined, and the same name always gives the same note.
    std::size_t hash = 0;
    for (unsigned char c : name) hash = hash * 31 + c;
    return kScale[hash % std::size(kScale)];
}

void DemoStation::addEpisode(const std::string& name) {
    std::lock_guard lock(episodesMutex_);
    // emplace leaves an existing name, and its encoded bytes, untouched. An empty string marks an
    // episode not yet encoded.
    episodes_.emplace(name, std::string());
}

// Encodes lazily while holding the lock, so a second request for the same episode waits instead of
// encoding it twice. The returned reference stays valid because map nodes keep their address when
// others are inserted. If encoding fails, the entry stays empty: serve answers 404, and the next
// request tries again.
const std::string& DemoStation::episodeBytes(const std::string& name) {
    static const std::string none;
    std::lock_guard lock(episodesMutex_);
    auto it = episodes_.find(name);
    if (it == episodes_.end()) return none;
    if (!it->second.empty()) return it->second;
    std::string& bytes = it->second;
    ToneEncoder encoder;
    std::string error;
    if (encoder.open(error)) {
        const double frequency = episodeFrequency(name);
        // The frame count is truncated. For 30 seconds, 30·44100/1152 is about 1148.4, so 1148
        // frames are encoded, slightly under 30 seconds.
        const auto frames = std::int64_t(episodeSeconds_ * kSampleRate / encoder.frameSize());
        for (std::int64_t i = 0; i < frames; ++i) encoder.encodeFrame(frequency, bytes);
        encoder.finish(bytes);
    } else {
        ns::Log::error(kLog, error);
    }
    return bytes;
}

bool DemoStation::start(std::string& error) {
    if (!encoderAvailable()) {
        error = "this libavcodec has no MP3 encoder";
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port of the last run when it is free: a kept client home stores
    // the stations' stream addresses.
    bool bound = false;
    // SO_REUSEADDR lets the old port be bound again while connections from the last run linger. If
    // the bind fails, port 0 lets the kernel choose any free port.
    if (preferredPort_ > 0 && preferredPort_ < 65536) {
        const int reuse = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        address.sin_port = htons(static_cast<std::uint16_t>(preferredPort_));
        bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        address.sin_port = 0;
    }
    if ((!bound && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ||
        ::listen(listenFd_, 8) != 0) {
        error = std::string("cannot listen on the loopback interface: ") + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Reads back the port the kernel actually chose.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

// Returns at once when the station was never started, so a repeated stop or the destructor does
// nothing.
void DemoStation::stop() {
    if (listenFd_ < 0) return;
    // stopping_ is set first, so every loop exits within one 200 ms poll. The accept thread is
    // joined before listeners_ is touched, so no new listener can appear.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        // Shutting the sockets down wakes connections blocked in poll or recv.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        listeners.swap(listeners_);
    }
    // The threads are joined outside the lock because each serve takes mutex_ at its end to drop
    // its fd. Joining under the lock would deadlock.
    for (auto& l : listeners) l.thread.join();
    ::close(listenFd_);
    listenFd_ = -1;
}

void DemoStation::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 200 ms timeout makes the loop check stopping_ at least that often.
        if (::poll(&p, 1, 200) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Checked again under the lock, in case stop began between poll and accept.
        if (stopping_) {
            ::close(fd);
            break;
        }
        // A station that runs for hours sees many listeners come and go.
        for (auto it = listeners_.begin(); it != listeners_.end();) {
            // done is set as serve returns, so joining these threads does not wait.
            if (it->done->load()) {
                it->thread.join();
                it = listeners_.erase(it);
            } else {
                ++it;
            }
        }
        // The fd is recorded before its thread starts, so stop can shut it down. serve removes it
        // before closing, so a number the system reuses is never shut down by mistake.
        openFds_.push_back(fd);
        // Shared because both the thread's lambda and the Listener stored in the vector hold the
        // flag.
        auto done = std::make_shared<std::atomic<bool>>(false);
        listeners_.push_back({std::thread([this, fd, done] {
                                  serve(fd);
                                  done->store(true);
                              }),
                              done});
    }
}

bool DemoStation::sendAll(int fd, std::string_view bytes) const {
    std::size_t sent = 0;
    // Poll timeouts just retry. The loop returns false when the peer fails or when stopping_ cuts
    // the send short. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    while (sent < bytes.size() && !stopping_) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return sent == bytes.size();
}

void DemoStation::serveLive(int fd, const DemoChannel& channel, bool followsClock, bool wantsMetadata) {
    ToneEncoder encoder;
    std::string error;
    bool ok = encoder.open(error);
    // When the encoder cannot open, ok is false and nothing is sent, so the connection just
    // closes.
    if (!ok) ns::Log::error(kLog, error);
    if (ok) {
        std::string response = "ICY 200 OK\r\nicy-name: " + channel.name + "\r\nicy-genre: " + channel.genre +
                               "\r\ncontent-type: audio/mpeg\r\nicy-pub: 0\r\n";
        // icy-metaint announces the number of audio bytes between metadata blocks, and is sent
        // only when the listener asked for metadata.
        if (wantsMetadata) response += "icy-metaint: " + std::to_string(kMetadataInterval) + "\r\n";
        response += "\r\n";
        ok = sendAll(fd, response);
    }

    // A channel's titles follow the wall clock; the arpeggio starts over
    // for every listener.
    const double origin = followsClock ? epochNow() : 0;
    const auto started = std::chrono::steady_clock::now();
    std::int64_t samples = 0;
    int untilMetadata = kMetadataInterval;
    std::string lastTitleSent;
    while (ok && !stopping_) {
        const double audioSeconds = double(samples) / kSampleRate;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Encoding runs at most kLeadSeconds ahead of real time. While ahead, the loop waits 50 ms
        // at a time and stops when the peer hangs up or errs.
        if (audioSeconds > elapsed + kLeadSeconds) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 50);  // a closed peer shows up as readable
            if (p.revents & (POLLHUP | POLLERR)) break;
            continue;
        }
        // The title is chosen once per batch, from the audio time at the batch's start. The
        // arpeggio's origin of 0 makes it begin at its first note.
        const DemoTitle& title = channel.titles[titleIndex(channel, origin + audioSeconds)];
        std::string audio;
        // Eight frames make one batch: with 1152-sample frames that is 9216 samples, about 0.21
        // seconds.
        for (int i = 0; i < 8; ++i) {
            encoder.encodeFrame(title.frequency, audio);
            samples += encoder.frameSize();
        }
        if (!wantsMetadata) {
            ok = sendAll(fd, audio);
            continue;
        }
        std::string out;
        std::size_t from = 0;
        // untilMetadata carries across batches, so exactly kMetadataInterval audio bytes lie
        // between blocks. With 500 left and 3000 bytes of audio, 500 go out, then a block, then
        // 2500 count toward the next interval.
        while (from < audio.size()) {
            const std::size_t n = std::min<std::size_t>(std::size_t(untilMetadata), audio.size() - from);
            out.append(audio, from, n);
            from += n;
            untilMetadata -= int(n);
            if (untilMetadata == 0) {
                // A full block is sent only when the title has changed. Otherwise a lone zero
                // byte, a block of length 0, keeps the interval. The first block carries the title
                // unless the title is empty.
                if (title.text != lastTitleSent) {
                    out += metadataBlock(title.text);
                    lastTitleSent = title.text;
                } else {
                    out.push_back('\0');
                }
                untilMetadata = kMetadataInterval;
            }
        }
        ok = sendAll(fd, out);
    }
}

void DemoStation::serve(int fd) {
    auto sendAll = [&](const std::string& bytes) { return this->sendAll(fd, bytes); };
    std::string head;
    char buffer[2048];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The head is read until the blank line, 8192 bytes, 5 seconds, a stop or the peer closing.
    // Body bytes that arrive with it are ignored.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && !stopping_ &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, std::size_t(n));
    }
    const RequestHead request = parseHead(head);

    const DemoChannel* channel = nullptr;
    bool followsClock = false;
    if (request.path == "/demo") {
        channel = &arpeggio();
    } else if (startsWith(request.path, "/channel/") && endsWith(request.path, ".mp3")) {
        // For "/channel/abc.mp3" the id is "abc": 9 is the length of "/channel/" and 4 of ".mp3".
        // A channel without titles falls through to 404.
        const std::string id = request.path.substr(9, request.path.size() - 9 - 4);
        if (auto it = channels_.find(id); it != channels_.end() && !it->second.titles.empty()) {
            channel = &it->second;
            followsClock = true;
        }
    }
    // The episode name must be non-empty and hold no slash. "/episode/x.mp3" qualifies;
    // "/episode/.mp3" and "/episode/a/b.mp3" do not.
    const bool episode = startsWith(request.path, "/episode/") && endsWith(request.path, ".mp3") &&
                         request.path.size() > 9 + 4 && request.path.find('/', 9) == std::string::npos;

    // An incomplete head gets no reply; the socket is simply closed.
    if (!request.complete) {
        // The listener went away or never finished asking.
    } else if (channel) {
        serveLive(fd, *channel, followsClock, request.wantsMetadata);
    } else if (episode) {
        const std::string& bytes = episodeBytes(request.path.substr(9, request.path.size() - 9 - 4));
        const std::size_t from = request.rangeStart.value_or(0);
        if (bytes.empty()) {
            sendAll(kNotFound);
        } else if (from >= bytes.size()) {
            // A range starting at or beyond the end gets 416, which reports the total size.
            sendAll("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(bytes.size()) +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            // For a 1000-byte episode with "Range: bytes=400-", the reply is 206 with
            // Content-Length 600 and Content-Range "bytes 400-999/1000". A HEAD request gets the
            // headers only.
            std::string response = request.rangeStart ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
            response += "Content-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
            response += "Content-Length: " + std::to_string(bytes.size() - from) + "\r\n";
            if (request.rangeStart)
                response += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(bytes.size() - 1) + "/" +
                            std::to_string(bytes.size()) + "\r\n";
            response += "\r\n";
            if (sendAll(response) && request.method != "HEAD") sendAll(bytes.substr(from));
        }
    } else {
        sendAll(kNotFound);
    }
    {
        std::lock_guard lock(mutex_);
        // The fd is removed under the lock before it is closed, so stop never shuts down a number
        // the system has already reused.
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    }
    ::close(fd);
}

}  // namespace vantuo::demo
