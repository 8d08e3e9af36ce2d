// vantuo-picture-worker: decodes pictures that come from outside (logos,
// covers, what an SVG embeds) away from the program. The program starts it
// with a socket on its standard input (ui/core/PictureWorkerProtocol.h).
//
// What the program starts is a zygote (Zygote.h): it loads the decoders,
// fonts and their configuration once and then forks a process for each
// picture, which bounds its own address space and CPU time, gives up its
// rights (Confinement.h) and starts its CPU allowance (CPUAllowance.h)
// before it reads a byte of the picture, and ends after its one answer
// (OnePicture.h). Whatever a picture makes a decoder do (a crash, an abort
// of the SVG library, gigabytes asked for, minutes spent, code taken over)
// stays in that process and touches no other picture; the program sees the
// process end and hears from the zygote how.
//
// It hands back each picture just covering the box it is shown in
// (Resample.h); the decoders are one file a kind (Picture.h).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "Confinement.h"
#include "OnePicture.h"
#include "Picture.h"
#include "Zygote.h"

using namespace vantuo::worker;

namespace {

ProcessBounds gBounds;

unsigned long argument(int argc, char** argv, const char* name, unsigned long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtoul(argv[i + 1], nullptr, 10);
    return fallback;
}

[[noreturn]] void decodeOnePicture(pw::Kind kind) {
    if (!prepareForPicture(kind, gBounds)) _exit(pw::kCannotConfine);
    answerOnePicture();
}

int cannotStart(const char* what) {
    std::fprintf(stderr, "vantuo-picture-worker: cannot start (%s)\n", what);
    return pw::kCannotConfine;
}

}  // namespace

int main(int argc, char** argv) {
    // --parent PID: the program that starts it, which it ends with.
    // --address-space BYTES  --cpu-seconds S: each decoding process's bounds.
    // --rest-seconds S: how long it waits for a picture before it ends.
    if (!confinement::followParent(long(argument(argc, argv, "--parent", 0)))) return 0;
    gBounds.addressSpace = argument(argc, argv, "--address-space", pw::kAddressSpace);
    gBounds.cpuSeconds = argument(argc, argv, "--cpu-seconds", pw::kLifetimeCPUSeconds);
    const unsigned long restSeconds = argument(argc, argv, "--rest-seconds", pw::kRestSeconds);
    if (!confinement::settle()) return cannotStart("its start");
    // The warm-up is the zygote's start, not a picture: no allowance holds
    // it (the program bounds a start itself).
    warmUp();
    if (!confinement::singleThreaded()) return cannotStart("threads of its warm-up run on");
    return zygote::serve(STDIN_FILENO, unsigned(restSeconds), decodeOnePicture);
}
