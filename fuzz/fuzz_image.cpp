// A picture from outside (a station's logo, a cover): PNG, JPEG, GIF or an
// SVG document, as the program hands it to its picture worker. The bytes go
// to the worker as the kind their signature says, or, when they have none,
// as the kind their first byte picks, so each decoder also meets bytes of
// another kind. A decoder of ours that crashes or fails a check on them is
// a finding; an SVG that aborts the SVG library, or a picture that runs the
// worker out of its CPU time or memory, is what the worker is there to
// contain, and is not. What comes back keeps to the box and the bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "foundation/Value.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/PictureWorker.h"
#include "ui/core/UIImage.h"

// SVG weighing reads through libxml2, whose process-wide state is never
// freed; our own objects are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libxml2.so\n"; }

namespace pw = ui::picture_worker;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool located = [] {
        // The harness runs from build-test/fuzz/, the worker sits at the top
        // of the build.
        if (!std::getenv("VANTUO_PICTURE_WORKER")) {
            std::error_code ec;
            const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (!ec) pw::setProgram(self.parent_path().parent_path() / "vantuo-picture-worker");
        }
        return true;
    }();
    (void)located;
    if (size == 0 || size > ui::ImageBounds::kMaxBytes) return 0;
    const ns::Data bytes(data, data + size);
    // The weighing alone: linear, and the same answer twice.
    const std::string first = ui::svgOverBounds(bytes);
    if (ui::svgOverBounds(bytes) != first) __builtin_trap();

    pw::Kind kind = pw::kindOf(data, size);
    if (kind == pw::Kind::None) kind = static_cast<pw::Kind>(1 + data[0] % 4);
    // What the program refuses before a decoder sees it does not go.
    if (kind == pw::Kind::SVG && !first.empty()) return 0;
    if (kind == pw::Kind::JPEG && !ui::jpegOverBounds(bytes).empty()) return 0;

    pw::Request request;
    request.kind = kind;
    request.boxPixels = 256;
    request.maxDimension = ui::UIImage::kMaxDimension;
    request.maxPixels = ui::UIImage::kMaxPixels;
    request.maxSVGPixels = ui::ImageBounds::kMaxSVGPixels;
    request.maxJPEGScans = ui::ImageBounds::kMaxJPEGScans;
    request.length = static_cast<std::uint32_t>(size);
    // The worker of the sanitized build checks undefined behaviour as it
    // goes: the program's allowance, twice.
    static const double base = [] {
        const char* env = std::getenv("FUZZ_IMAGE_BUDGET");
        return env ? std::atof(env) : pw::kCPUBaseMillis / 1e3 * 2;
    }();
    request.cpuBaseMillis = static_cast<std::uint32_t>(base * 1000);
    request.cpuNanosPerPixel = pw::kCPUNanosPerPixel * 2;
    const pw::Result result = pw::decode(request, data, size);
    if (result.outcome == pw::Outcome::Unavailable) __builtin_trap();  // no worker to fuzz
    if (result.outcome == pw::Outcome::Killed && result.crashed && kind != pw::Kind::SVG) __builtin_trap();
    if (result.outcome == pw::Outcome::Decoded) {
        if (result.width <= 0 || result.height <= 0) __builtin_trap();
        if (result.width > result.sourceWidth || result.height > result.sourceHeight) __builtin_trap();
        // Brought down to cover the box, never beyond it on both sides.
        if (result.width > 256 && result.height > 256 && kind != pw::Kind::SVG) __builtin_trap();
        if (result.rgba.size() != std::size_t(result.width) * result.height * 4) __builtin_trap();
    }
    return 0;
}
