#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantuo::test {

// A real Icecast 2 server on a free loopback port, with its own configuration
// in a temporary folder, fed by ffmpeg sources. Everything it starts ends with
// the object. Tests skip (with a message) when icecast2 or ffmpeg is missing.
class IcecastServer {
public:
    struct Source {
        std::string mount;          // "/tone.mp3"
        std::string codec = "mp3";  // "mp3" or "aac"
        int frequency = 440;        // sine tone in Hz
        int sampleRate = 44100;
        int bitrateKbps = 128;
        std::string name = "Vantuo Test Radio";
        std::string genre = "Test";
    };

    // Empty when both programs are present, else the reason to skip.
    static std::string unavailableReason();

    IcecastServer();
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Starts the server; false (with error()) when it did not come up.
    bool start();
    // Starts an ffmpeg source for the mount and waits (real time, bounded)
    // until the mount is live.
    bool addSource(const Source& source);
    // Pushes a new title through the admin metadata call (MP3 mounts).
    bool setTitle(const std::string& mount, const std::string& title);
    // Stops one source (the mount goes away).
    void stopSource(const std::string& mount);

    int port() const { return port_; }
    std::string url(const std::string& mount) const;
    const std::string& error() const { return error_; }

    static int freeLoopbackPort();

private:
    bool startOnFreePort();
    bool waitForPort(double seconds);
    bool waitForMount(const std::string& mount, double seconds);
    void stopAll();

    std::filesystem::path dir_;
    int port_ = 0;
    pid_t server_ = -1;
    std::map<std::string, pid_t> sources_;
    std::string error_;
    std::string sourcePassword_ = "source-secret";
    std::string adminPassword_ = "admin-secret";
};

}  // namespace vantuo::test
