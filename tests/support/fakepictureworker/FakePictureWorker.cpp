// A picture worker that decodes nothing of its own: the worker's zygote
// (tools/picture-worker/Zygote.h) forking processes that answer each
// request with a picture of one colour, or a PNG's own pixels, and
// misbehave as their plan says; or a zygote that misbehaves itself.
//
// The plans are files beside the path it was started as (a link the test
// makes in a folder of its own). Line N of `plan` is what the N-th process
// forked there does (from 0; past the last line, `honest`); each takes its
// number by creating `started.N`, with its pid in it. The file `zygote`, if
// there, holds what the zygote does.
//
// A picture's bytes are its "source" size and colour: width and height as
// 32-bit numbers, then red, green and blue; or a PNG, decoded. The answer
// just covers the box for that size: every pixel the colour, or the PNG's
// pixel nearest it.
//
// What a process does:
//   honest             answers its request, and ends
//   wrong-id           answers with another request's id
//   oversized          answers 4096 x 4096 whatever the box
//   extra-answer       its answer comes twice
//   stray-bytes        64 bytes of nothing before its request
//   die-idle           dies of SIGSEGV after its ready word, before its request
//   hang-start         never says it is ready
//   hang-decode        on a request, writes `decoding.<pid>` and waits forever
//   hang-answer        writes half its answer, `decoding.<pid>`, and waits forever
//   die-decode         dies of SIGSEGV on a request
//   spin-decode        spins on a request, its CPU allowance unheeded
//   linger             answers, then waits forever, whatever its socket does
//   forge-after-first  answers its first request, and every later one it is
//                      given in magenta (as code a picture took over would)
//
// What the zygote does:
//   honest             as the worker's
//   ignore-end         never rests, outlives the end of its socket and of
//                      the program (no parent-death signal), ignores SIGTERM

#include <png.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Zygote.h"
#include "ui/core/PictureWorkerProtocol.h"

namespace pw = ui::picture_worker;

namespace {

std::string gFolder;

// The socket is its standard input, read and written through a stream
// each way.
std::FILE* gIn = nullptr;
std::FILE* gOut = nullptr;

bool readAll(void* buffer, std::size_t size) { return std::fread(buffer, 1, size, gIn) == size; }

bool writeAll(const void* buffer, std::size_t size) {
    return std::fwrite(buffer, 1, size, gOut) == size && std::fflush(gOut) == 0;
}

std::string lineOf(const std::string& file, std::size_t n) {
    std::ifstream in(gFolder + "/" + file);
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i)
        if (i == n) return line;
    return "honest";
}

// This process's line of the plan, and its number.
std::string behaviour() {
    // Its pid written first, then linked in as the first number free: a
    // number is never seen without its pid.
    const std::string pid = std::to_string(getpid()), mine = gFolder + "/pid." + pid;
    std::ofstream(mine) << pid;
    for (std::size_t n = 0;; ++n) {
        if (link(mine.c_str(), (gFolder + "/started." + std::to_string(n)).c_str()) != 0) {
            if (errno == EEXIST) continue;
            return "honest";
        }
        unlink(mine.c_str());
        return lineOf("plan", n);
    }
}

// A PNG's pixels as straight RGBA; empty when it is none.
std::vector<unsigned char> pngPixels(const std::vector<unsigned char>& bytes, std::uint32_t& w, std::uint32_t& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    w = image.width;
    h = image.height;
    return pixels;
}

// The answer to `request`: the picture brought to just cover its box.
std::vector<unsigned char> answer(const pw::Request& request, const std::vector<unsigned char>& bytes) {
    pw::Reply reply;
    reply.id = request.id;
    std::uint32_t size[2] = {0, 0};
    std::vector<unsigned char> source;
    if (pw::kindOf(bytes.data(), bytes.size()) == pw::Kind::PNG) {
        source = pngPixels(bytes, size[0], size[1]);
    } else if (bytes.size() >= 11) {
        std::memcpy(size, bytes.data(), sizeof size);
        source = {bytes[8], bytes[9], bytes[10], 255};
    }
    std::vector<unsigned char> pixels;
    if (!source.empty()) {
        const double f = pw::coverFactor(size[0], size[1], request.boxPixels);
        reply.status = pw::Status::Decoded;
        reply.sourceWidth = size[0];
        reply.sourceHeight = size[1];
        reply.width = pw::coveredSide(size[0], f);
        reply.height = pw::coveredSide(size[1], f);
        const bool one = source.size() == 4;
        for (std::uint32_t y = 0; y < reply.height; ++y)
            for (std::uint32_t x = 0; x < reply.width; ++x) {
                const std::size_t sx = std::min<std::size_t>(size[0] - 1, std::size_t(x / f));
                const std::size_t sy = std::min<std::size_t>(size[1] - 1, std::size_t(y / f));
                const unsigned char* p = one ? source.data() : &source[(sy * size[0] + sx) * 4];
                pixels.insert(pixels.end(), p, p + 4);
            }
    }
    std::vector<unsigned char> out(sizeof reply);
    std::memcpy(out.data(), &reply, sizeof reply);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Every pixel of an answer made magenta.
void forge(std::vector<unsigned char>& out) {
    for (std::size_t i = sizeof(pw::Reply); i + 4 <= out.size(); i += 4) {
        out[i] = 255, out[i + 1] = 0, out[i + 2] = 255, out[i + 3] = 255;
    }
}

// 4096 x 4096 pixels (64 MB), row by row.
bool answerOversized(const pw::Request& request) {
    pw::Reply reply;
    reply.id = request.id;
    reply.status = pw::Status::Decoded;
    reply.width = reply.height = reply.sourceWidth = reply.sourceHeight = 4096;
    if (!writeAll(&reply, sizeof reply)) return false;
    const std::vector<unsigned char> row(4096 * 4, 0x80);
    for (int y = 0; y < 4096; ++y)
        if (!writeAll(row.data(), row.size())) return false;
    return true;
}

[[noreturn]] void waitForever() {
    for (;;) pause();
}

void markDecoding(const pw::Request& request) {
    std::ofstream(gFolder + "/decoding." + std::to_string(getpid())) << request.id;
}

// Answers requests until its socket closes, as its plan says.
void serveRequests(const std::string& plan) {
    for (int served = 0;; ++served) {
        pw::Request request;
        if (!readAll(&request, sizeof request)) return;
        if (request.magic != pw::kRequestMagic) _exit(pw::kBadRequest);
        std::vector<unsigned char> bytes(request.length);
        if (!readAll(bytes.data(), bytes.size())) return;
        if (plan == "hang-decode") {
            markDecoding(request);
            waitForever();
        }
        if (plan == "die-decode") raise(SIGSEGV);
        if (plan == "spin-decode") {
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        if (plan == "oversized") {
            if (!answerOversized(request)) return;
            continue;
        }
        std::vector<unsigned char> out = answer(request, bytes);
        if (plan == "wrong-id") reinterpret_cast<pw::Reply*>(out.data())->id = request.id + 1;
        if (plan == "forge-after-first" && served > 0) forge(out);
        if (plan == "extra-answer") {
            const std::vector<unsigned char> again = out;
            out.insert(out.end(), again.begin(), again.end());
        }
        if (plan == "hang-answer") {
            writeAll(out.data(), out.size() / 2);
            markDecoding(request);
            waitForever();
        }
        if (!writeAll(out.data(), out.size())) return;
        if (plan == "linger") {
            std::signal(SIGTERM, SIG_IGN);
            waitForever();
        }
    }
}

[[noreturn]] void fakeProcess(pw::Kind) {
    const std::string plan = behaviour();
    gIn = fdopen(STDIN_FILENO, "r");
    gOut = fdopen(dup(STDIN_FILENO), "w");
    if (!gIn || !gOut) _exit(1);
    if (plan == "hang-start") waitForever();
    if (!writeAll(&pw::kReadyMagic, sizeof pw::kReadyMagic)) _exit(0);
    if (plan == "stray-bytes") {
        const std::vector<unsigned char> stray(64, 0x5a);
        writeAll(stray.data(), stray.size());
    }
    if (plan == "die-idle") raise(SIGSEGV);
    serveRequests(plan);
    _exit(0);
}

unsigned restArgument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rest-seconds") == 0) return unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    return pw::kRestSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    gFolder = argv[0];
    gFolder = gFolder.substr(0, gFolder.rfind('/'));
    const std::string zygote = lineOf("zygote", 0);
    if (zygote == "ignore-end") {
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        std::ofstream(gFolder + "/zygote." + std::to_string(getpid())) << getpid();
        vantuo::worker::zygote::serve(STDIN_FILENO, 0, fakeProcess);
        waitForever();
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    return vantuo::worker::zygote::serve(STDIN_FILENO, restArgument(argc, argv), fakeProcess);
}
