#include <signal.h>

#include <iostream>
#include <string>

#include "demo-service/DemoStation.h"

int main() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);

    vantuo::demo::DemoStation station;
    std::string error;
    if (!station.start(error)) {
        std::cerr << "vantuo-demo-service: the demo station cannot start: " << error << "\n";
        return 1;
    }
    std::cout << "Demo station: " << station.url() << " (Ctrl-C stops)" << std::endl;
    int signal = 0;
    sigwait(&mask, &signal);
    station.stop();
    return 0;
}
