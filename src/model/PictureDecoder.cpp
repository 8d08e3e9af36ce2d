#include "model/PictureDecoder.h"

#include <mutex>
#include <utility>

#include "foundation/SingletonResets.h"

namespace vantuo::model {

namespace {

std::mutex gPictureDecoderMutex;
PictureDecoder gPictureDecoder;

PictureDecoder installedPictureDecoder() {
    std::lock_guard lock(gPictureDecoderMutex);
    return gPictureDecoder;
}

// Tests start without a decoder; the application delegate of a test
// installs its own.
[[maybe_unused]] const bool kPictureDecoderResetRegistered =
    ns::SingletonResets::add("model::PictureDecoder", [] { installPictureDecoder({}); });

}  // namespace

void installPictureDecoder(PictureDecoder decoder) {
    std::lock_guard lock(gPictureDecoderMutex);
    gPictureDecoder = std::move(decoder);
}

bool hasPictureDecoder() { return static_cast<bool>(installedPictureDecoder()); }

ui::UIImagePtr decodePicture(const ns::Data& bytes) {
    // Decoded outside the lock: it takes a while.
    const PictureDecoder decoder = installedPictureDecoder();
    return decoder ? decoder(bytes) : nullptr;
}

}  // namespace vantuo::model
