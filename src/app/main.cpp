// The two programs: `vantuo` (the terminal program: `play` with an address
// or a station, `--version`, `--help`) and `vantuo-window` (every command,
// the window too), built from this file with VANTUO_WINDOW_PROGRAM defined
// for the second. The terminal program hands the window's commands to
// `vantuo-window` beside it by exec, so it links none of the toolkit's
// libraries (Cairo, Pango, librsvg, SDL2 and theirs) and a play starts
// without loading them. See docs/building.md, "Two programs".
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/TerminalText.h"
#include "app/PlayCommand.h"
#include "app/PlayConsole.h"
#include "app/WindowApp.h"
#include "net/CurlEngine.h"

#ifndef VANTUO_WINDOW_PROGRAM
// libcurl's packaged dependencies bring GnuTLS along (for RTMP and LDAP),
// and GnuTLS sets itself up in full as it loads, before main: about a tenth
// of this program's start-up. This program never uses it (its transfers are
// http and https only, over OpenSSL), and a library that does calls
// gnutls_global_init itself; GnuTLS asks this hook, exported from the
// program (CMakeLists.txt), whether to skip the set-up at load.
extern "C" int _gnutls_global_init_skip() {
    return 1;
}
#endif

namespace {

void usage(std::ostream& out) {
    out << "usage: vantuo [--version] [--help]\n" << vantuo::app::windowUsage() << vantuo::app::playUsage();
}

// Ctrl-C, TERM or a closed terminal while the program is still starting
// waits for the run's signal watch (which takes what is pending) instead of
// killing the process half set up.
void blockStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

int playCommand(const std::vector<std::string>& args) {
    blockStopSignals();
    std::string error;
    auto options = vantuo::app::parsePlayArguments(args, error);
    if (!options) {
        std::cerr << ns::terminalLine("vantuo play: " + error) << "\n";
        usage(std::cerr);
        return 2;
    }
    // libcurl and OpenSSL set themselves up once per process, and want that
    // done on the main thread before other threads run: set up on a worker
    // that later ends, OpenSSL keeps that thread's error state for good.
    net::CurlEngine::shared();
    const int status = vantuo::app::runPlay(*options, std::cout, std::cerr);
    // Every way out of a play (end of stream, time limit, signal, error)
    // ends here, with workers that may still be running.
    vantuo::app::exitWhenBackgroundWorkIsDone(status);
}

#ifdef VANTUO_WINDOW_PROGRAM
int windowCommand(const std::vector<std::string>& args, char** /*argv*/) {
    blockStopSignals();
    std::string error;
    auto options = vantuo::app::parseWindowArguments(args, error);
    if (!options) {
        std::cerr << ns::terminalLine("vantuo: " + error) << "\n";
        usage(std::cerr);
        return 2;
    }
    net::CurlEngine::shared();
    const int status = options->screenshot ? vantuo::app::runScreenshot(*options, std::cerr)
                                           : vantuo::app::runWindow(*options, std::cerr);
    // Network and disk workers may still be finishing what the run began.
    vantuo::app::exitWhenBackgroundWorkIsDone(status);
}
#else
// The window program is installed beside this one; exec keeps the process
// (its id, its signals, its exit status) for whoever started `vantuo`.
int windowCommand(const std::vector<std::string>& /*args*/, char** argv) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto program = (ec ? std::filesystem::path(argv[0]) : self).parent_path() / "vantuo-window";
    std::string path = program.string();
    argv[0] = path.data();
    execv(path.c_str(), argv);
    std::cerr << "vantuo: cannot start the window program " << path << ": " << std::strerror(errno) << "\n";
    return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string command = argv[1];
        if (command == "play") return playCommand({argv + 2, argv + argc});
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (vantuo::app::isWindowCommand(args)) return windowCommand(args, argv);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--version" || arg == "version") {
            std::cout << "vantuo " << VANTUO_VERSION << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h" || arg == "help") {
            usage(std::cout);
            return 0;
        }
        std::cerr << "vantuo: unknown argument '" << ns::quotedInLog(arg) << "'\n";
        usage(std::cerr);
        return 2;
    }
    std::cout << "vantuo " << VANTUO_VERSION << "\n";
    usage(std::cout);
    return 0;
}
