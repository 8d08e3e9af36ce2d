// vantuo-demo-service [--catalogue DIR] [--hostile KIND] [--home DIR] [--exec PROGRAM [ARGS...]]
//
// The services a demo of the application talks to, on this machine: the
// web service (HTTPS on a loopback port, with a certificate authority made
// at start) answering from the demo catalogue, the tone station that the
// catalogue's streams point at, and a cast receiver ("Vantuo Demo
// Receiver") that takes what the application casts and plays nothing. Without --exec it prints the
// environment a client needs and serves until Ctrl-C; with --exec it runs
// the program with that environment and ends with it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/HomeLock.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"
#include "demo-service/DemoService.h"
#include "support/castreceiver/FakeCastReceiver.h"
#include "support/fakeservice/DemoCatalogue.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kProgram = "vantuo-demo-service";

void usage(std::ostream& out) {
    out << "usage: " << kProgram
        << " [--catalogue DIR] [--hostile KIND] [--receiver KIND] [--home DIR] [--exec PROGRAM [ARGS...]]\n"
        << "  Starts the demo web service, the demo station and a cast receiver on loopback ports.\n"
        << "  --catalogue: the folder of the catalogue's JSON files (default: the one in the source tree).\n"
        << "  --hostile: replies a hostile service could give, of one kind (scripts/hostile-replies).\n"
        << "  --receiver: how the demo receiver behaves: normal, refuse-pause, ignore-later-loads,\n"
        << "    refuse-later-loads, late-loads, very-late-loads, pause-plays-on, late-pause, misnumber or\n"
        << "    short-episodes, with no-custom-data after a comma or alone (see README.md).\n"
        << "  --home: the client's home, kept between runs (made when missing; default: a new, empty one).\n"
        << "  Without --exec: prints the environment a client needs and serves until Ctrl-C.\n"
        << "  With --exec: runs PROGRAM with that environment and exits with its status.\n";
}

// A folder only this user can read, for the CA bundle and the client's home.
struct PrivateFolder {
    fs::path path;
    bool make(std::string& error) {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "vantuo-demo-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
            return false;
        }
        path = pattern;
        return true;
    }
    ~PrivateFolder() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Copies the service's authority into a new file of mode 0600.
bool writePrivateCopy(const fs::path& from, const fs::path& to, std::string& error) {
    std::ifstream in(from, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        error = "cannot read " + from.string();
        return false;
    }
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + to.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += std::size_t(n);
    }
    const bool ok = ::close(fd) == 0 && written == bytes.size();
    if (!ok) error = "cannot write " + to.string();
    return ok;
}

// The child's environment: ours, with the demo's settings in place of any
// the caller had.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : settings) replaced = replaced || key == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [key, value] : settings) out.push_back(key + "=" + value);
    return out;
}

// A closed terminal (SIGHUP) stops the service as Ctrl-C and TERM do, so
// that its folders (with the test authority's private key) are removed.
bool isStopSignal(int signal) { return signal == SIGINT || signal == SIGTERM || signal == SIGHUP; }

int exitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Runs the program and waits for it. SIGINT, SIGTERM and SIGHUP sent to
// this process by another one are passed on; Ctrl-C at the terminal already
// reaches the child, which shares our process group. A child that has not
// ended thirty seconds after a stop request is killed: a sanitized program
// on a crowded machine was seen to take more than ten to write its
// picture and save, and a kill then loses the last saves.
constexpr std::time_t kStopGraceSeconds = 30;

int runChild(const std::vector<std::string>& command, const std::vector<std::string>& environment,
             const sigset_t& watched) {
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int failed = ::posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        std::cerr << kProgram << ": cannot run " << command.front() << ": " << std::strerror(failed) << "\n";
        return 127;
    }

    std::time_t killAt = 0;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return exitStatusOf(status);
        if (ended < 0 && errno != EINTR) return 1;
        if (killAt && std::time(nullptr) >= killAt) {
            std::cerr << kProgram << ": " << command.front() << " did not stop; killing it\n";
            ::kill(child, SIGKILL);
            killAt = 0;
        }
        siginfo_t info{};
        const timespec second{1, 0};
        const int signal = ::sigtimedwait(&watched, &info, &second);
        if (isStopSignal(signal)) {
            if (info.si_code == SI_USER || info.si_code == SI_QUEUE) ::kill(child, signal);
            if (!killAt) killAt = std::time(nullptr) + kStopGraceSeconds;
        }
    }
}

// What the command line asks for.
struct Options {
    fs::path catalogue = vantuo::demo::DemoService::defaultCatalogue();
    std::optional<vantuo::demo::HostileReplies> hostile;
    vantuo::test::FakeCastReceiver::Options receiver{"Vantuo Demo Receiver"};
    // The client's home when the caller keeps one (what the listener sets
    // outlives the run); empty: a new one in the private folder.
    fs::path home;
    // The program to run with the demo's environment; empty: serve until
    // stopped.
    std::vector<std::string> command;
};

// Reads the command line into `options`. Returns the exit status when the
// program ends here (help, or an argument it cannot take), nothing when it
// goes on.
std::optional<int> parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--catalogue") {
            if (i + 1 >= argc) {
                std::cerr << kProgram << ": --catalogue needs a folder\n";
                usage(std::cerr);
                return 2;
            }
            options.catalogue = argv[++i];
            continue;
        }
        if (arg == "--home") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::cerr << kProgram << ": --home needs a folder\n";
                usage(std::cerr);
                return 2;
            }
            options.home = argv[++i];
            continue;
        }
        if (arg == "--hostile") {
            options.hostile = i + 1 < argc ? vantuo::demo::HostileReplies::named(argv[++i]) : std::nullopt;
            if (!options.hostile) {
                std::cerr << kProgram << ": --hostile needs one of:";
                for (const auto& k : vantuo::demo::HostileReplies::kinds()) std::cerr << " " << k;
                std::cerr << "\n";
                return 2;
            }
            continue;
        }
        if (arg == "--receiver") {
            using Behaviour = vantuo::test::FakeCastReceiver::Behaviour;
            const std::pair<const char*, Behaviour> kinds[] = {{"normal", Behaviour::Normal},
                                                               {"refuse-pause", Behaviour::RefusePause},
                                                               {"ignore-later-loads", Behaviour::IgnoreLaterLoads},
                                                               {"refuse-later-loads", Behaviour::RefuseLaterLoads},
                                                               {"late-loads", Behaviour::LateLaterLoads},
                                                               {"very-late-loads", Behaviour::LaterLoadsPastBound},
                                                               {"pause-plays-on", Behaviour::PausePlaysOn},
                                                               {"late-pause", Behaviour::LatePause},
                                                               {"misnumber", Behaviour::MisnumberAnswers},
                                                               {"short-episodes", Behaviour::ShortEpisodes}};
            constexpr const char* kNoCustomData = "no-custom-data";
            // A behaviour, the custom data dropped, or both: "refuse-later-loads,no-custom-data".
            const std::string list = i + 1 < argc ? argv[++i] : "";
            int behaviours = 0;
            bool known = !list.empty();
            for (std::size_t start = 0; known && start <= list.size();) {
                const std::size_t end = std::min(list.find(',', start), list.size());
                const std::string kind = list.substr(start, end - start);
                start = end + 1;
                if (kind == kNoCustomData) {
                    options.receiver.keepsCustomData = false;
                    continue;
                }
                const auto found = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return kind == k.first; });
                known = found != std::end(kinds) && ++behaviours == 1;
                if (known) options.receiver.behaviour = found->second;
            }
            if (!known) {
                std::cerr << kProgram << ": --receiver needs one of:";
                for (const auto& k : kinds) std::cerr << " " << k.first;
                std::cerr << ", or " << kNoCustomData << " (alone, or with one of them after a comma)\n";
                return 2;
            }
            continue;
        }
        if (arg == "--exec") {
            options.command.assign(argv + i + 1, argv + argc);
            if (options.command.empty()) {
                std::cerr << kProgram << ": --exec needs a program to run\n";
                usage(std::cerr);
                return 2;
            }
            break;
        }
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        }
        std::cerr << kProgram << ": unknown argument '" << ns::quotedInLog(arg) << "'\n";
        usage(std::cerr);
        return 2;
    }
    return std::nullopt;
}

// Blocks the stop signals and SIGCHLD, before any thread starts, so that
// only sigtimedwait and sigwaitinfo take them; returns that set.
sigset_t blockWatchedSignals() {
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGHUP);
    sigaddset(&watched, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return watched;
}

// A kept home is one demo service's at a time: a second one would serve
// the home's client on the first one's ports as well (both listening) and
// write its own ports and accounts over the first one's files. Its lock is
// the application's kind (ns::HomeLock) in a file of its own: the program a
// demo runs takes the home's own lock.
constexpr const char* kDemoLockFileName = ".demo-service.lock";
// The status the application's programs end with on a home they cannot
// have to themselves.
constexpr int kHomeInUseStatus = 3;

// Makes the kept home when it is missing (private) and claims it for this
// run. Returns the exit status when the service ends here (said on stderr),
// nothing when it holds the home.
std::optional<int> claimKeptHome(const fs::path& keptHome) {
    const fs::path home = fs::absolute(keptHome);
    const std::string shown = ns::terminalQuoted(home.string());
    std::error_code ec;
    if (!fs::is_directory(home, ec) && (!fs::create_directories(home, ec) || ::chmod(home.c_str(), 0700) != 0)) {
        std::cerr << kProgram << ": cannot make the client's home " << shown << "\n";
        return 1;
    }
    ns::HomeLock::Holder holder;
    ns::HomeLock::Failure failure;
    switch (ns::HomeLock::acquireFile(home / kDemoLockFileName, kProgram, &holder, &failure)) {
        case ns::HomeLock::Result::Acquired: return std::nullopt;
        case ns::HomeLock::Result::Held:
            std::cerr << kProgram << ": a demo service is already running on this home"
                      << (holder.pid > 0 ? " (process " + std::to_string(holder.pid) + ")" : std::string()) << ": "
                      << shown
                      << ". Two would serve its client on one port and write over each other's files. Stop the other "
                         "one first, or give this one another --home.\n";
            return kHomeInUseStatus;
        case ns::HomeLock::Result::Unavailable:
            std::cerr << kProgram << ": cannot lock the home " << shown << ": " << ns::terminalSafe(failure.reason)
                      << ". Without the lock a second demo service could run on it unseen. "
                      << (failure.remedy.empty() ? "Give" : ns::terminalSafe(failure.remedy) + ", or give")
                      << " this one another --home.\n";
            return kHomeInUseStatus;
    }
    return 1;
}

// The client's own files: a copy of the service's authority in the private
// folder, and the client's home (a new, empty one there, or the caller's).
struct ClientFiles {
    fs::path caBundle;
    fs::path home;
};

bool makeClientFiles(const PrivateFolder& folder, const fs::path& authority, const fs::path& keptHome,
                     ClientFiles& files) {
    files.caBundle = folder.path / "ca.pem";
    files.home = keptHome.empty() ? folder.path / "home" : fs::absolute(keptHome);
    std::string error;
    std::error_code ec;
    // A home made here is private; a kept one that exists keeps its modes.
    const bool existed = !keptHome.empty() && fs::is_directory(files.home, ec);
    const bool made = existed || (keptHome.empty() ? fs::create_directory(files.home, ec)
                                                   : (fs::create_directories(files.home, ec), !ec));
    if (!writePrivateCopy(authority, files.caBundle, error) || !made ||
        (!existed && ::chmod(files.home.c_str(), 0700) != 0)) {
        std::cerr << kProgram << ": " << (error.empty() ? "cannot make the client's home" : error) << "\n";
        return false;
    }
    return true;
}

// The ports a kept home's last run served on: the client stores the
// stations' stream addresses and the logos' (its favourites, its timers,
// its cached lists), so the demo takes the same ports again when they are
// free. A file the demo writes into the kept home; absent or unreadable,
// any free ports.
struct DemoPorts {
    int web = 0;
    int station = 0;
};

fs::path demoPortsFile(const fs::path& home) { return home / ".demo-ports"; }

DemoPorts readDemoPorts(const fs::path& keptHome) {
    DemoPorts ports;
    if (keptHome.empty()) return ports;
    // A file of the home: a pipe or a link in its place is not read.
    std::istringstream in(ns::readHomeFile(demoPortsFile(fs::absolute(keptHome)), 64).value_or(""));
    if (!(in >> ports.web >> ports.station)) return {};
    return ports;
}

void writeDemoPorts(const fs::path& home, const DemoPorts& ports) {
    ns::writeFileAtomically(demoPortsFile(home), std::to_string(ports.web) + " " + std::to_string(ports.station) + "\n");
}

// The listener's accounts, favourites and liked songs live in the web
// service, so with a kept home the service keeps them there too: the
// client keeps its login cookie, and a second run would otherwise answer
// it with an empty My stuff.
void keepAccounts(vantuo::demo::DemoService& demo, const fs::path& home) {
    std::string problem;
    demo.web().keepStateIn(home / ".demo-accounts.json", problem);
    if (!problem.empty()) std::cerr << ns::terminalLine(std::string(kProgram) + ": " + problem) << std::endl;
}

// The demo's cast receiver, started and saying what it is given; false
// (said) when it cannot start.
bool startReceiver(vantuo::test::FakeCastReceiver& receiver) {
    std::string error;
    if (!receiver.start(error)) {
        std::cerr << kProgram << ": the demo receiver cannot start: " << error << "\n";
        return false;
    }
    receiver.setEventHandler(
        [](const std::string& event) { std::cerr << ns::terminalLine("Demo receiver: " + event) << std::endl; });
    return true;
}

// The environment a client of the demo needs.
std::vector<std::pair<std::string, std::string>> clientSettings(vantuo::demo::DemoService& demo,
                                                                const ClientFiles& files,
                                                                const vantuo::test::FakeCastReceiver& receiver) {
    const vantuo::test::FakeWebService& service = demo.web();
    // The demo's receiver is named in the receivers list next to any the
    // caller's environment already names.
    std::string receivers = receiver.configuredEntry();
    if (const char* named = std::getenv("VANTUO_CAST_RECEIVERS"); named && *named) receivers = std::string(named) + "," + receivers;

    // The listener stands in the demo's own city unless the caller's
    // environment places them elsewhere.
    std::string position = "52.52,13.405,Berlin";
    if (const char* named = std::getenv("VANTUO_LOCATION"); named && *named) position = named;

    const std::string port = std::to_string(service.port());
    return {
        {"VANTUO_API_HOST", "vantuo.test:" + port},
        {"VANTUO_WEB_HOST", std::string(vantuo::test::FakeWebService::kWebHost) + ":" + port},
        {"VANTUO_HOSTS_MAP", service.hostsMap()},
        {"VANTUO_CA_BUNDLE", files.caBundle.string()},
        // The demo's data stays out of the listener's own home.
        {"VANTUO_HOME", files.home.string()},
        {"VANTUO_DEMO_STATION", std::to_string(vantuo::test::DemoCatalogue::kStationID)},
        // The station's own address, for `vantuo play URL`.
        {"VANTUO_DEMO_STATION_URL", demo.station().url()},
        {"VANTUO_CAST_RECEIVERS", receivers},
        {"VANTUO_LOCATION", position},
        // The song store's search and pages, on the web host.
        {"VANTUO_SONG_STORE_ENDPOINT", service.webBaseURL() + "/store/"},
        {"VANTUO_SONG_STORE_HOST", vantuo::test::FakeWebService::kWebHost},
    };
}

// Without a program to run: prints the settings for another shell and
// serves until a stop signal.
void serveUntilStopped(vantuo::demo::DemoService& demo, const vantuo::test::FakeCastReceiver& receiver,
                       const std::vector<std::pair<std::string, std::string>>& settings, const sigset_t& watched) {
    std::cout << "# Vantuo demo service: web service " << demo.web().apiBaseURL() << " (on 127.0.0.1), demo station "
              << demo.station().url() << ", cast receiver 127.0.0.1:" << receiver.port() << "\n"
              << "# In another shell, set these and play the demo station:\n";
    for (const auto& [key, value] : settings) std::cout << "export " << key << "='" << value << "'\n";
    std::cout << "# vantuo play --station " << vantuo::test::DemoCatalogue::kStationID << "\n"
              << "# Ctrl-C stops the service." << std::endl;
    for (;;) {
        const int signal = ::sigwaitinfo(&watched, nullptr);
        if (isStopSignal(signal)) break;
    }
}

// With a program to run: runs it with the demo's environment and returns
// its exit status.
int runWithDemo(const std::vector<std::string>& command, vantuo::demo::DemoService& demo,
                const vantuo::test::FakeCastReceiver& receiver,
                const std::vector<std::pair<std::string, std::string>>& settings, const sigset_t& watched) {
    std::cerr << "Demo service: web service on 127.0.0.1:" << demo.web().port() << ", demo station "
              << demo.station().url() << ", cast receiver on 127.0.0.1:" << receiver.port() << "; running "
              << command.front() << std::endl;
    return runChild(command, childEnvironment(settings), watched);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto ended = parseArguments(argc, argv, options)) return *ended;
    // Before anything of the home is read or a port taken.
    if (!options.home.empty())
        if (const auto ended = claimKeptHome(options.home)) return *ended;
    const sigset_t watched = blockWatchedSignals();

    // The catalogue's web service and the demo station.
    std::string error;
    PrivateFolder folder;
    if (!folder.make(error)) {
        std::cerr << ns::terminalLine(std::string(kProgram) + ": " + error) << "\n";
        return 1;
    }
    vantuo::demo::DemoService demo(options.catalogue);
    demo.setHostile(options.hostile);
    const DemoPorts lastPorts = readDemoPorts(options.home);
    demo.web().setPreferredPort(lastPorts.web);
    demo.station().setPreferredPort(lastPorts.station);
    if (!demo.start(error)) {
        std::cerr << ns::terminalLine(std::string(kProgram) + ": the demo cannot start: " + error) << "\n";
        return 1;
    }
    ClientFiles files;
    if (!makeClientFiles(folder, demo.web().caBundlePath(), options.home, files)) return 1;
    if (!options.home.empty()) {
        writeDemoPorts(files.home, {demo.web().port(), demo.station().port()});
        keepAccounts(demo, files.home);
    }

    // The cast receiver.
    vantuo::test::FakeCastReceiver receiver(options.receiver);
    if (!startReceiver(receiver)) return 1;

    const auto settings = clientSettings(demo, files, receiver);
    int status = 0;
    if (options.command.empty())
        serveUntilStopped(demo, receiver, settings, watched);
    else
        status = runWithDemo(options.command, demo, receiver, settings, watched);
    receiver.stop();
    demo.stop();
    return status;
}
