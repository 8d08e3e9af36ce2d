#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantuo::demo {

// A small ICY radio station inside the program, so the engine can be shown
// on a machine without internet: on a free loopback port it serves a
// generated tone as MP3 (libavcodec's MP3 encoder), a few seconds ahead and
// then in real time, with in-band titles that change with the note every
// few seconds. One thread per listener, joined once its listener has gone;
// everything stops with the object.
class DemoStation {
public:
    static constexpr int kMetadataInterval = 16000;
    static constexpr double kSecondsPerNote = 8;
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
    std::string url() const;

    // Whether libavcodec can encode MP3 here.
    static bool encoderAvailable();

private:
    void acceptLoop();
    void serve(int fd);

    int listenFd_ = -1;
    int port_ = 0;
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
