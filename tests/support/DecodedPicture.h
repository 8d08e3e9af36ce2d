#pragma once

// A picture from outside, decoded for a test that needs what the decode
// gives (its pixels, or its refusal). The main thread waits for a decode only
// a moment and then draws on without the picture: on a busy machine the
// worker's start or the decode itself outlasts that moment, and a test that
// asked on the main thread got nothing for a picture that was fine. Asked as
// a list's fetch asks (off the main thread), the decode's outcome is waited
// for, so a busy machine only makes the test slower.

#include <filesystem>
#include <thread>
#include <utility>

#include "foundation/Value.h"
#include "ui/core/UIImage.h"

namespace vantuo::test {

// What `decode` (a call of the picture roads) gives, asked off the main thread.
template <class Decode>
ui::UIImagePtr askedOffTheMainThread(Decode&& decode) {
    ui::UIImagePtr image;
    std::thread fetch([&] { image = decode(); });
    fetch.join();
    return image;
}

inline ui::UIImagePtr pictureOffTheMainThread(const ns::Data& bytes, double scale = 1.0, int shownPixels = 0) {
    return askedOffTheMainThread([&] { return ui::UIImage::imageWithData(bytes, scale, shownPixels); });
}

inline ui::UIImagePtr pictureOffTheMainThread(const std::filesystem::path& file) {
    return askedOffTheMainThread([&] { return ui::UIImage::imageWithContentsOfFile(file); });
}

}  // namespace vantuo::test
