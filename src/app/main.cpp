#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "foundation/TerminalText.h"
#include "app/PlayCommand.h"
#include "app/PlayConsole.h"
#include "app/WindowApp.h"
#include "net/CurlEngine.h"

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
        std::cerr << "vantuo play: " << ns::terminalSafe(error) << "\n";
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

int windowCommand(const std::vector<std::string>& args) {
    blockStopSignals();
    std::string error;
    auto options = vantuo::app::parseWindowArguments(args, error);
    if (!options) {
        std::cerr << "vantuo: " << ns::terminalSafe(error) << "\n";
        usage(std::cerr);
        return 2;
    }
    net::CurlEngine::shared();
    const int status = options->screenshot ? vantuo::app::runScreenshot(*options, std::cerr)
                                           : vantuo::app::runWindow(*options, std::cerr);
    // Network and disk workers may still be finishing what the run began.
    vantuo::app::exitWhenBackgroundWorkIsDone(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string command = argv[1];
        if (command == "play") return playCommand({argv + 2, argv + argc});
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (vantuo::app::isWindowCommand(args)) return windowCommand(args);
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
        std::cerr << "vantuo: unknown argument '" << ns::terminalSafe(arg) << "'\n";
        usage(std::cerr);
        return 2;
    }
    std::cout << "vantuo " << VANTUO_VERSION << "\n";
    usage(std::cout);
    return 0;
}
