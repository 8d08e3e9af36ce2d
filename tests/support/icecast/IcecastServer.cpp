/*
 * Runs a real icecast2 server and ffmpeg source processes for tests. Each process gets its own
 * process group, with its output logged to a file in a temporary folder that the destructor
 * removes. start writes a configuration for a free loopback port and polls until the server
 * answers HTTP, trying another port if the process ends. addSource spawns ffmpeg to push a sine
 * tone to a mount and polls until the mount answers 200. setTitle calls the admin metadata
 * endpoint with Basic authentication, and stopping sends SIGTERM, then SIGKILL. httpGet serves all
 * polling and admin calls.
 */
#include "support/icecast/IcecastServer.h"
#include "support/RealTime.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace vantuo::test {
namespace {

// Checks each ':'-separated PATH directory for an executable; with PATH unset, "/usr/bin:/bin" is
// searched. The loop runs while start <= size, so an empty last segment ("/usr/bin:") also tests
// the bare name.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The parent gets the child's pid, or -1 if fork fails. In the child, stdout and stderr append to
// the log and stdin reads /dev/null. Exit code 127 means exec failed; _exit skips the parent's
// exit handlers.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& log) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Child: its own process group, so the whole tree can be ended together.
    ::setpgid(0, 0);
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Signals both the group and the process itself, then polls 100 times at 20 ms, about 2 s, before
// SIGKILL and a blocking wait that reaps the child. A pid of -1 or 0 means nothing to end.
void terminate(pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Bits collect in val and each full 6 bits gives one character. "ab" (16 bits) gives two
// characters, leaving 4 bits; those are shifted into a third, and '=' pads to a multiple of 4:
// "YWI=".
std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int val = 0, bits = -6;
    for (unsigned char c : in) {
        val = (val << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out.push_back(t[(val >> bits) & 0x3F]);
            bits -= 6;
        }
    }
    if (bits > -6) out.push_back(t[((val << 8) >> (bits + 8)) & 0x3F]);
    while (out.size() % 4) out.push_back('=');
    return out;
}

// Keeps letters, digits and "-._~" and writes every other byte as %XX in uppercase hex:
// "/tone.mp3" becomes "%2Ftone.mp3" and a space becomes "%20".
std::string encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// One blocking HTTP/1.0 request to the loopback server; returns the status
// code, or 0 when the server could not be reached.
int httpGet(int port, const std::string& target, const std::string& auth, std::string* body = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    // With this 2-second receive timeout, recv fails instead of blocking when a server stays
    // silent, which ends the read loop.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return 0;
    }
    // With HTTP/1.0 the server closes the connection after its reply, so reading until close ends
    // a finite answer.
    std::string req = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: vantuo-tests\r\n";
    if (!auth.empty()) req += "Authorization: Basic " + base64(auth) + "\r\n";
    req += "\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[4096];
    // Mounts stream forever: read the head and a little of the body only.
    while (reply.size() < 8192) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
        if (!body && reply.find("\r\n\r\n") != std::string::npos) break;
    }
    ::close(fd);
    int status = 0;
    auto sp = reply.find(' ');
    // Parses the status after the first space: "HTTP/1.0 200 OK" gives 200; an empty reply keeps
    // 0.
    if (sp != std::string::npos) status = std::atoi(reply.c_str() + sp + 1);
    if (body) {
        auto end = reply.find("\r\n\r\n");
        *body = end == std::string::npos ? std::string() : reply.substr(end + 4);
    }
    return status;
}

}  // namespace

// An empty string means both programs were found on PATH.
std::string IcecastServer::unavailableReason() {
    if (!onPath("icecast2")) return "icecast2 is not installed (scripts/setup installs it)";
    if (!onPath("ffmpeg")) return "ffmpeg is not installed (scripts/setup installs it)";
    return {};
}

// Binding port 0 makes the kernel choose a free port, which getsockname reads back before the
// socket closes.
int IcecastServer::freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

IcecastServer::IcecastServer() {
    char tmpl[] = "/tmp/vantuo-icecast-XXXXXX";
    // mkdtemp replaces the Xs; on failure dir_ stays empty and start reports it.
    if (char* d = ::mkdtemp(tmpl)) dir_ = d;
}

IcecastServer::~IcecastServer() {
    // Processes end before the folder goes, since they write their logs into it.
    stopAll();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void IcecastServer::stopAll() {
    for (auto& [mount, pid] : sources_) terminate(pid);
    sources_.clear();
    terminate(server_);
    server_ = -1;
}

std::string IcecastServer::url(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + mount;
}

bool IcecastServer::start() {
    if (dir_.empty()) {
        error_ = "no temporary folder";
        return false;
    }
    // The port was free when asked for, but another program (or an outgoing
    // connection's local end) may take it before icecast binds it; icecast
    // then ends at once, and another port is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnFreePort()) return true;
    }
    return false;
}

bool IcecastServer::startOnFreePort() {
    port_ = freeLoopbackPort();
    // Icecast refuses to run as root unless it changes owner; the folder must
    // then be writable by that user.
    ::chmod(dir_.c_str(), 0777);
    std::string changeOwner;
    if (::geteuid() == 0) {
        changeOwner = "<changeowner><user>nobody</user><group>nogroup</group></changeowner>";
    }
    std::filesystem::create_directories(dir_ / "log");
    ::chmod((dir_ / "log").c_str(), 0777);
    std::ofstream conf(dir_ / "icecast.xml");
    conf << "<icecast>\n"
         << "<location>loopback</location><admin>tests@localhost</admin>\n"
         << "<limits><clients>20</clients><sources>8</sources><queue-size>524288</queue-size>"
         << "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
         << "<source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>"
         << "<burst-size>65535</burst-size></limits>\n"
         << "<authentication><source-password>" << sourcePassword_ << "</source-password>"
         << "<relay-password>relay-secret</relay-password><admin-user>admin</admin-user>"
         << "<admin-password>" << adminPassword_ << "</admin-password></authentication>\n"
         << "<hostname>127.0.0.1</hostname>\n"
         << "<listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
         << "<fileserve>1</fileserve>\n"
         << "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << (dir_ / "log").string() << "</logdir>"
         << "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
         << "</paths>\n"
         << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>\n"
         << "<security><chroot>0</chroot>" << changeOwner << "</security>\n"
         << "</icecast>\n";
    conf.close();
    server_ = spawn({"icecast2", "-c", (dir_ / "icecast.xml").string()}, dir_ / "server.out");
    // Waits kRealTimeBound seconds at most; on failure the process is ended so the next attempt
    // starts clean.
    if (!waitForPort(kRealTimeBound)) {
        error_ = "icecast2 did not start listening on port " + std::to_string(port_);
        terminate(server_);
        server_ = -1;
        return false;
    }
    return true;
}

bool IcecastServer::waitForPort(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Any HTTP status, even an error page, counts as listening; only status 0 means
        // unreachable.
        if (httpGet(port_, "/", "") != 0) return true;
        if (server_ > 0 && ::waitpid(server_, nullptr, WNOHANG) == server_) {
            server_ = -1;  // it could not bind the port
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Only 200 counts as live; each probe reads just the head, since a mount streams without end.
bool IcecastServer::waitForMount(const std::string& mount, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (httpGet(port_, mount, "") == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool IcecastServer::addSource(const Source& s) {
    std::string target = "icecast://source:" + sourcePassword_ + "@127.0.0.1:" + std::to_string(port_) + s.mount;
    // -re paces the generated input at its own rate, so the tone streams live. Frequency 440 and
    // rate 44100 give "sine=frequency=440:sample_rate=44100".
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-re",
                                     "-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(s.frequency) +
                                         ":sample_rate=" + std::to_string(s.sampleRate)};
    // Any codec other than "aac" is encoded as MP3.
    if (s.codec == "aac") {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", std::to_string(s.bitrateKbps) + "k",
                                 "-content_type", "audio/aac", "-f", "adts"});
    } else {
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", std::to_string(s.bitrateKbps) + "k",
                                 "-content_type", "audio/mpeg", "-f", "mp3"});
    }
    args.insert(args.end(), {"-ice_name", s.name, "-ice_genre", s.genre, target});
    // The log is named by the number of sources so far: the third source writes "source2.out".
    pid_t pid = spawn(args, dir_ / ("source" + std::to_string(sources_.size()) + ".out"));
    // Recorded before waiting, so a source whose mount never came up is still ended by stopSource
    // or the destructor.
    sources_[s.mount] = pid;
    if (!waitForMount(s.mount, kRealTimeBound)) {
        error_ = "the mount " + s.mount + " did not come up";
        return false;
    }
    return true;
}

bool IcecastServer::setTitle(const std::string& mount, const std::string& title) {
    // Mount and title are percent-encoded: "/tone.mp3" becomes "mount=%2Ftone.mp3". Success needs
    // status 200.
    std::string target = "/admin/metadata?mount=" + encode(mount) + "&mode=updinfo&song=" + encode(title) +
                         "&charset=UTF-8";
    return httpGet(port_, target, "admin:" + adminPassword_) == 200;
}

void IcecastServer::stopSource(const std::string& mount) {
    auto it = sources_.find(mount);
    // A mount with no recorded source is ignored.
    if (it == sources_.end()) return;
    terminate(it->second);
    sources_.erase(it);
}

}  // namespace vantuo::test
