// vantuo-picture-worker-trials: the worker's test build, never installed.
// It starts as the zygote does (settled, warmed up, one thread left), forks
// a process that prepares for a picture as a decoding process does
// (OnePicture.h) and then, in place of a picture, makes what code a picture
// took over would try (Escapes.h), one line each on standard output. Its
// exit status is that process's (128 + the signal when one ended it).
//
//   --kind png|svg         the picture it prepares for (png)
//   --landlock-only        Landlock without the seccomp filter
//   --escape-folder DIR    --escape-pid PID    --escape-shm ID
//   --threads N            the threads it tries to start (1000)

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "Confinement.h"
#include "Escapes.h"
#include "OnePicture.h"
#include "Picture.h"

using namespace vantuo::worker;

namespace {

const char* trialText(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

bool trialFlag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    EscapeTargets targets;
    targets.folder = trialText(argc, argv, "--escape-folder", targets.folder);
    targets.pid = std::strtol(trialText(argc, argv, "--escape-pid", "1"), nullptr, 10);
    targets.sharedMemory = std::strtol(trialText(argc, argv, "--escape-shm", "-1"), nullptr, 10);
    targets.threads = std::strtoul(trialText(argc, argv, "--threads", "1000"), nullptr, 10);
    const pw::Kind kind =
        std::strcmp(trialText(argc, argv, "--kind", "png"), "svg") == 0 ? pw::Kind::SVG : pw::Kind::PNG;
    const auto layers =
        trialFlag(argc, argv, "--landlock-only") ? confinement::Layers::LandlockOnly : confinement::Layers::All;
    if (!confinement::settle()) return pw::kCannotConfine;
    warmUp();
    if (!confinement::singleThreaded()) return pw::kCannotConfine;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return pw::kCannotConfine;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (!prepareForPicture(kind, ProcessBounds{}, layers)) _exit(pw::kCannotConfine);
        _exit(tryEscapes(targets));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
