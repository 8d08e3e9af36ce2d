// vantuo-picture-worker: decodes pictures that come from outside (logos,
// covers, what an SVG embeds) away from the program. The program starts it
// with a socket on its standard input and talks over that socket
// (ui/core/PictureWorkerProtocol.h); the worker answers one picture after
// another until the socket closes or it retires.
//
// Everything that could hurt is kept in here: a decoder's crash or abort
// (an SVG library panic aborts the process), an allocation of gigabytes, a
// picture that costs minutes. Before the first picture is read the worker
// bounds its own address space and CPU time and gives up its rights
// (Confinement.h), and each picture gets a CPU allowance of its own
// (CPUAllowance.h), so whatever a picture makes a decoder do ends here, and
// the program only sees the worker die.
//
// It hands back each picture just covering the box it is shown in
// (Resample.h); the decoders are one file a kind (Picture.h).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "CPUAllowance.h"
#include "Confinement.h"
#include "Escapes.h"
#include "Picture.h"
#include "Socket.h"

using namespace vantuo::worker;

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

const char* text(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

unsigned long argument(int argc, char** argv, const char* name, unsigned long fallback) {
    const char* value = text(argc, argv, name, nullptr);
    return value ? std::strtoul(value, nullptr, 10) : fallback;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

int cannotConfine(const char* what) {
    std::fprintf(stderr, "vantuo-picture-worker: cannot confine itself (%s)\n", what);
    return pw::kCannotConfine;
}

}  // namespace

int main(int argc, char** argv) {
    // --parent PID: the program that starts it, which it ends with.
    // --address-space BYTES  --cpu-seconds S  --retire-after S  --rest-seconds S
    // --try-escapes [--landlock-only] [--escape-folder DIR] [--escape-pid PID]
    // [--escape-shm ID]: once confined, make what taken-over code would
    // try, one line each on standard output, and end (tests; Escapes.h).
    if (!confinement::followParent(long(argument(argc, argv, "--parent", 0)))) return 0;
    const unsigned long addressSpace = argument(argc, argv, "--address-space", pw::kAddressSpace);
    const unsigned long cpuLimit = argument(argc, argv, "--cpu-seconds", pw::kLifetimeCPUSeconds);
    const double retireAfter = double(argument(argc, argv, "--retire-after", pw::kRetireAfterCPUSeconds));
    const unsigned long restSeconds = argument(argc, argv, "--rest-seconds", pw::kRestSeconds);
    if (!confinement::settle()) return cannotConfine("its start");
    // The warm-up is the worker's start, not a picture: no allowance holds
    // it (the program bounds a start itself).
    warmUp();
    if (!cpu_allowance::prepare()) return cannotConfine("a CPU-time timer");
    if (!confinement::bound(addressSpace, cpuLimit)) return cannotConfine("its bounds");
    const bool landlockOnly = flag(argc, argv, "--landlock-only");
    if (!confinement::confine(landlockOnly ? confinement::Layers::LandlockOnly : confinement::Layers::All))
        return cannotConfine("seccomp or Landlock");
    if (flag(argc, argv, "--try-escapes")) {
        EscapeTargets targets;
        targets.folder = text(argc, argv, "--escape-folder", targets.folder);
        targets.pid = long(argument(argc, argv, "--escape-pid", std::uint64_t(targets.pid)));
        targets.sharedMemory = std::strtol(text(argc, argv, "--escape-shm", "-1"), nullptr, 10);
        return tryEscapes(targets);
    }
    if (landlockOnly) return 2;  // never a worker
    const int fd = STDIN_FILENO;
    if (!writeAll(fd, &pw::kReadyMagic, sizeof pw::kReadyMagic)) return 0;
    for (;;) {
        // A worker with no picture for its rest time ends: the program
        // starts another when one comes.
        if (restSeconds > 0) {
            pollfd next{fd, POLLIN, 0};
            int ready;
            while ((ready = poll(&next, 1, int(std::min(restSeconds, 86400ul) * 1000))) < 0 && errno == EINTR) {}
            if (ready == 0) return 0;
        }
        pw::Request request;
        if (!readAll(fd, &request, sizeof request)) return 0;  // the program is done with us
        if (request.magic != pw::kRequestMagic) return pw::kBadRequest;
        std::vector<unsigned char> bytes(request.length);
        if (!readAll(fd, bytes.data(), bytes.size())) return 0;
        const Picture picture = decode(request, bytes);
        pw::Reply reply;
        reply.id = request.id;
        reply.status = picture.status;
        if (picture.status == pw::Status::Decoded) {
            reply.width = std::uint32_t(picture.width);
            reply.height = std::uint32_t(picture.height);
            reply.sourceWidth = std::uint32_t(picture.sourceWidth);
            reply.sourceHeight = std::uint32_t(picture.sourceHeight);
        }
        reply.retiring = cpuSeconds() > retireAfter ? 1 : 0;
        if (!writeAll(fd, &reply, sizeof reply)) return 0;
        if (picture.status == pw::Status::Decoded && !writeAll(fd, picture.rgba.data(), picture.rgba.size()))
            return 0;
        if (reply.retiring) return 0;
    }
}
