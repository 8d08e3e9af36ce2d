// A picture from outside (a station's logo, a cover): PNG, JPEG, GIF or an
// SVG document, decoded within the image bounds. A document the weighing
// lets through must render within the decode budget: an input that takes
// longer is a finding (the weighing missed a cost), not a slow run.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <thread>

#include "foundation/Value.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/UIImage.h"

// SVG text lays out through fontconfig and Pango, whose process-wide caches
// are never freed; our own objects are still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
           "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libharfbuzz.so\nleak:librsvg-2.so\n";
}

namespace {
std::size_t threadCount() {
    std::error_code ec;
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task", ec),
                                     std::filesystem::directory_iterator()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ns::Data bytes(data, data + size);
    // The weighing alone: linear, and the same answer twice.
    const std::string first = ui::svgOverBounds(bytes);
    if (ui::svgOverBounds(bytes) != first) __builtin_trap();
    // A budget of its own for the harness: a sanitized build is several
    // times slower than the program, so the program's budget times four.
    static const double budget = [] {
        const char* env = std::getenv("FUZZ_IMAGE_BUDGET");
        return env ? std::atof(env) : ui::UIImage::kDefaultDecodeBudget * 4;
    }();
    ui::UIImage::setDecodeBudget(budget);
    const std::size_t threads = threadCount();
    const auto start = std::chrono::steady_clock::now();
    auto image = ui::UIImage::imageWithData(bytes);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // imageWithData gives up at the budget and leaves the decode running:
    // reaching it means the bounds let something too costly through.
    if (took >= budget) __builtin_trap();
    // The decode thread hands over its picture before it ends; its libxml2
    // state is freed as it exits. Leaks are checked once it is gone, not
    // while it is on its way out.
    for (int i = 0; i < 2000 && threadCount() > threads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (image) {
        if (image->width() <= 0 || image->height() <= 0) __builtin_trap();
        if (static_cast<long>(image->width()) * image->height() > ui::UIImage::kMaxPixels) __builtin_trap();
    }
    return 0;
}
