#include "OnePicture.h"

#include <cstdint>
#include <vector>

#include <unistd.h>

#include "CPUAllowance.h"
#include "Picture.h"
#include "Socket.h"

namespace vantuo::worker {

bool prepareForPicture(pw::Kind kind, const ProcessBounds& bounds, confinement::Layers layers) {
    // Timers and bounds first: neither call is among those it keeps.
    if (!cpu_allowance::prepare()) return false;
    if (!confinement::bound(bounds.addressSpace, bounds.cpuSeconds)) return false;
    return confinement::confine(layers, kind == pw::Kind::SVG ? startSVGThreads : nullptr);
}

void answerOnePicture() {
    const int fd = STDIN_FILENO;
    if (!writeAll(fd, &pw::kReadyMagic, sizeof pw::kReadyMagic)) _exit(0);
    pw::Request request;
    if (!readAll(fd, &request, sizeof request)) _exit(0);  // the program is done with it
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
    if (writeAll(fd, &reply, sizeof reply) && picture.status == pw::Status::Decoded)
        writeAll(fd, picture.rgba.data(), picture.rgba.size());
    _exit(0);
}

}  // namespace vantuo::worker
