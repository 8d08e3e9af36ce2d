// A picture worker that decodes nothing: it answers each request with a
// picture of one colour, and misbehaves as its plan says.
//
// The plan is the file `plan` beside the path it was started as (a link the
// test makes in a folder of its own): line N is what the N-th fake started
// does (from 0; past the last line, `honest`). Each fake takes its number
// by creating `started.N` there, with its pid in it.
//
// A picture's bytes are its "source" size and colour: width and height as
// 32-bit numbers, then red, green and blue; or a PNG, whose size its header
// gives (and its colour is its width and height, modulo 256, and 66). The
// answer just covers the box for that size, filled with that colour.
//
//   honest        answers every request
//   extra-answer  its first answer comes twice
//   stale-id      from the second request on, answers with the answer before
//   oversized     answers 4096 x 4096 whatever the box
//   stray-bytes   64 bytes of nothing after its first answer
//   die-idle      dies of SIGSEGV after its first answer, before a request
//   hang-start    never says it is ready
//   hang-decode   on a request, writes `decoding.<pid>` and waits forever
//   die-decode    dies of SIGSEGV on a request
//   spin-decode   spins on a request, its CPU allowance unheeded

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ui/core/PictureWorkerProtocol.h"

namespace pw = ui::picture_worker;

namespace {

// The socket is its standard input, read and written through a stream
// each way.
std::FILE* gIn = nullptr;
std::FILE* gOut = nullptr;

bool readAll(void* buffer, std::size_t size) { return std::fread(buffer, 1, size, gIn) == size; }

bool writeAll(const void* buffer, std::size_t size) {
    return std::fwrite(buffer, 1, size, gOut) == size && std::fflush(gOut) == 0;
}

// This fake's line of the plan, and its number.
std::string behaviour(const std::string& folder) {
    std::vector<std::string> lines;
    std::ifstream plan(folder + "/plan");
    for (std::string line; std::getline(plan, line);) lines.push_back(line);
    // Its pid written first, then linked in as the first number free: a
    // number is never seen without its pid.
    const std::string pid = std::to_string(getpid()), mine = folder + "/pid." + pid;
    std::ofstream(mine) << pid;
    for (std::size_t n = 0;; ++n) {
        if (link(mine.c_str(), (folder + "/started." + std::to_string(n)).c_str()) != 0) {
            if (errno == EEXIST) continue;
            return "honest";
        }
        unlink(mine.c_str());
        return n < lines.size() ? lines[n] : "honest";
    }
}

// The answer to `request`: one colour over the size that covers its box.
std::vector<unsigned char> answer(const pw::Request& request, const std::vector<unsigned char>& bytes) {
    pw::Reply reply;
    reply.id = request.id;
    std::vector<unsigned char> pixels;
    std::uint32_t size[2];
    unsigned char colour[3];
    const bool png = pw::kindOf(bytes.data(), bytes.size()) == pw::Kind::PNG && bytes.size() >= 24;
    if (png) {
        auto be32 = [&](std::size_t at) {
            return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
                   std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        };
        size[0] = be32(16), size[1] = be32(20);
        colour[0] = size[0] & 255, colour[1] = size[1] & 255, colour[2] = 66;
    } else if (bytes.size() >= 11) {
        std::memcpy(size, bytes.data(), sizeof size);
        std::memcpy(colour, bytes.data() + 8, 3);
    }
    if (png || bytes.size() >= 11) {
        const double f = pw::coverFactor(size[0], size[1], request.boxPixels);
        reply.status = pw::Status::Decoded;
        reply.sourceWidth = size[0];
        reply.sourceHeight = size[1];
        reply.width = pw::coveredSide(size[0], f);
        reply.height = pw::coveredSide(size[1], f);
        for (std::size_t i = 0; i < std::size_t(reply.width) * reply.height; ++i)
            pixels.insert(pixels.end(), {colour[0], colour[1], colour[2], 255});
    }
    std::vector<unsigned char> out(sizeof reply);
    std::memcpy(out.data(), &reply, sizeof reply);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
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

}  // namespace

int main(int, char** argv) {
    std::string folder = argv[0];
    folder = folder.substr(0, folder.rfind('/'));
    const std::string plan = behaviour(folder);
    gIn = fdopen(STDIN_FILENO, "r");
    gOut = fdopen(dup(STDIN_FILENO), "w");
    if (!gIn || !gOut) return 1;
    if (plan == "hang-start")
        for (;;) pause();
    if (!writeAll(&pw::kReadyMagic, sizeof pw::kReadyMagic)) return 0;
    std::vector<unsigned char> previous;
    for (int served = 0;; ++served) {
        pw::Request request;
        if (!readAll(&request, sizeof request)) return 0;
        if (request.magic != pw::kRequestMagic) return pw::kBadRequest;
        std::vector<unsigned char> bytes(request.length);
        if (!readAll(bytes.data(), bytes.size())) return 0;
        if (plan == "hang-decode") {
            std::ofstream(folder + "/decoding." + std::to_string(getpid())) << request.id;
            for (;;) pause();
        }
        if (plan == "die-decode") raise(SIGSEGV);
        if (plan == "spin-decode") {
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        if (plan == "oversized") {
            if (!answerOversized(request)) return 0;
            continue;
        }
        std::vector<unsigned char> out = answer(request, bytes);
        if (plan == "stale-id" && served > 0) std::swap(out, previous);
        else previous = out;
        if (plan == "extra-answer" && served == 0) {
            const std::vector<unsigned char> again = out;
            out.insert(out.end(), again.begin(), again.end());
        }
        if (plan == "stray-bytes" && served == 0) out.insert(out.end(), 64, 0x5a);
        if (!writeAll(out.data(), out.size())) return 0;
        if (plan == "die-idle") raise(SIGSEGV);
    }
}
