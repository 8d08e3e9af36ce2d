#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantuo::demo {

// One title of a channel and the note it plays.
struct DemoTitle {
    std::string text;  // the in-band stream title
    double frequency = 440;
    std::string artist, song;  // what the web service says about it
};

// A live stream of the station, at "/channel/<id>.mp3".
struct DemoChannel {
    std::string id;
    std::string name;   // icy-name
    std::string genre;  // icy-genre
    std::vector<DemoTitle> titles;
    double secondsPerTitle = 20;
};

// Small ICY radio stations inside the program, so the application can be
// shown on a machine without internet: on a free loopback port it serves
// generated tones as MP3 (libavcodec's MP3 encoder), a few seconds ahead and
// then in real time, with in-band titles that change with the note.
//
// - "/demo": an arpeggio whose note and title change every few seconds from
//   the moment a listener connects.
// - "/channel/<id>.mp3": the channels added before start(); their titles
//   follow the wall clock, so every listener (and titleNow()) agrees on what
//   is playing.
// - "/episode/<name>.mp3": a podcast episode, a finite MP3 file of a tone
//   that depends on the name (with byte ranges), made on first request.
//
// One thread per listener, joined once its listener has gone; everything
// stops with the object.
class DemoStation {
public:
    static constexpr int kMetadataInterval = 16000;
    static constexpr double kSecondsPerNote = 8;
    // Audio sent ahead of real time, so that playback starts at once; a
    // channel's in-band title can run this far ahead of titlesAt(now).
    static constexpr double kLeadSeconds = 4;
    static constexpr const char* kName = "Vantuo Demo Radio";
    static constexpr const char* kGenre = "Test tones";

    DemoStation() = default;
    ~DemoStation();
    DemoStation(const DemoStation&) = delete;
    DemoStation& operator=(const DemoStation&) = delete;

    // Listens on 127.0.0.1; false with a reason when it cannot (no socket,
    // no MP3 encoder in this libavcodec).
    bool start(std::string& error);
    void stop();

    int port() const { return port_; }
    // The port to listen on when it is free (before start()); another free
    // one otherwise. 0: any.
    void setPreferredPort(int port) { preferredPort_ = port; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    // The arpeggio's address.
    std::string url() const;

    // Before start().
    void addChannel(DemoChannel channel);
    void setEpisodeSeconds(double seconds) { episodeSeconds_ = seconds; }
    // The episodes served ("<name>.mp3" under "/episode/"); any time. Other
    // names are not found, so a listener cannot make the station encode
    // and keep file after file.
    void addEpisode(const std::string& name);
    double episodeSeconds() const { return episodeSeconds_; }

    // The title a channel plays at the given time (seconds since 1970), and
    // the `count - 1` before it (a channel's titles come round again), newest
    // first; empty for an unknown channel.
    std::vector<DemoTitle> titlesAt(const std::string& channelId, double epochSeconds, std::size_t count) const;
    // The frequency an episode's tone has.
    static double episodeFrequency(const std::string& name);

    // Whether libavcodec can encode MP3 here.
    static bool encoderAvailable();

private:
    void acceptLoop();
    void serve(int fd);
    void serveLive(int fd, const DemoChannel& channel, bool followsClock, bool wantsMetadata);
    bool sendAll(int fd, std::string_view bytes) const;
    // Empty for an unknown episode (or when the encoder fails).
    const std::string& episodeBytes(const std::string& name);

    std::map<std::string, DemoChannel> channels_;
    double episodeSeconds_ = 90;
    std::mutex episodesMutex_;
    std::map<std::string, std::string> episodes_;  // name -> MP3 bytes, empty until first asked for

    int listenFd_ = -1;
    int port_ = 0;
    int preferredPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    struct Listener {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::vector<int> openFds_;
};

}  // namespace vantuo::demo
