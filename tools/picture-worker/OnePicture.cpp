/*
 * Runs a forked process's life for one picture. prepareForPicture must come first: it sets the CPU
 * allowance timer and the address-space and CPU bounds, then confines the process, starting the
 * SVG thread beforehand only for SVG. answerOnePicture then trades over standard input: a ready
 * word, one request header and its bytes, the decode, a reply carrying CPU timings, and pixels
 * only on success, then _exit.
 */
#include "OnePicture.h"

#include <cstdint>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "CPUAllowance.h"
#include "Picture.h"
#include "Socket.h"

namespace vantuo::worker {

namespace {

// The process's own CPU time in microseconds, cut to 32 bits. In a forked child it counts from the
// fork.
std::uint32_t cpuMicrosSinceFork() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1'000'000u + std::uint64_t(t.tv_nsec) / 1000u);
}

}  // namespace

bool prepareForPicture(pw::Kind kind, const ProcessBounds& bounds, confinement::Layers layers) {
    // Timers and bounds first: neither call is among those it keeps.
    if (!cpu_allowance::prepare()) return false;
    if (!confinement::bound(bounds.addressSpace, bounds.cpuSeconds)) return false;
    return confinement::confine(layers, kind == pw::Kind::SVG ? startSVGThreads : nullptr);
}

void answerOnePicture() {
    const int fd = STDIN_FILENO;
    if (!writeAll(fd, &pw::kReadyMagic, sizeof pw::kReadyMagic)) _exit(0);
    // The CPU spent before the request arrives. decodeMicros below is whatever follows it.
    const std::uint32_t ready = cpuMicrosSinceFork();
    pw::Request request;
    if (!readAll(fd, &request, sizeof request)) _exit(0);  // the program is done with it
    // A wrong magic exits with kBadRequest. A closed peer exits with 0.
    if (request.magic != pw::kRequestMagic) _exit(pw::kBadRequest);
    std::vector<unsigned char> bytes(request.length);
    if (!readAll(fd, bytes.data(), bytes.size())) _exit(0);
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
    reply.lifeMicros = cpuMicrosSinceFork();
    reply.decodeMicros = reply.lifeMicros - ready;
    // The pixels follow only when the reply header was written and the status is Decoded.
    if (writeAll(fd, &reply, sizeof reply) && picture.status == pw::Status::Decoded)
        writeAll(fd, picture.rgba.data(), picture.rgba.size());
    _exit(0);
}

}  // namespace vantuo::worker
