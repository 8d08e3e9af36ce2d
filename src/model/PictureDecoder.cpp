/*
 * Holds the process-wide picture decoder and PNG encoder behind one mutex. Each accessor copies
 * the std::function under the lock and calls it after the lock is released, so a slow decode never
 * holds up installation or other threads.
 */
#include "model/PictureDecoder.h"

#include <mutex>
#include <utility>

#include "foundation/SingletonResets.h"
#include "ui/core/OutsidePictures.h"

namespace vantuo::model {

namespace {

std::mutex gPictureDecoderMutex;
PictureDecoder gPictureDecoder;
PictureEncoder gPictureEncoder;

PictureDecoder installedPictureDecoder() {
    std::lock_guard lock(gPictureDecoderMutex);
    return gPictureDecoder;
}

PictureEncoder installedPictureEncoder() {
    std::lock_guard lock(gPictureDecoderMutex);
    return gPictureEncoder;
}

// Tests start without a decoder; the application delegate of a test
// installs its own.
[[maybe_unused]] const bool kPictureDecoderResetRegistered =
    ns::SingletonResets::add("model::PictureDecoder", [] { installPictureDecoder({}); });

}  // namespace

void installPictureDecoder(PictureDecoder decoder, PictureEncoder pngEncoder) {
    std::lock_guard lock(gPictureDecoderMutex);
    gPictureDecoder = std::move(decoder);
    // The decoder and encoder change under the same lock that both accessors take.
    gPictureEncoder = gPictureDecoder ? std::move(pngEncoder) : PictureEncoder();
}

bool hasPictureDecoder() { return static_cast<bool>(installedPictureDecoder()); }

ui::UIImagePtr decodePicture(const ns::Data& bytes, double shownPoints) {
    // Decoded outside the lock: it takes a while.
    const PictureDecoder decoder = installedPictureDecoder();
    return decoder ? decoder(bytes, shownPoints) : nullptr;
}

bool mayKeepPicture(const ns::Data& bytes) {
    // Without a decoder nothing is kept, whatever the bytes hold.
    return hasPictureDecoder() && ui::OutsidePictures::mayHoldPicture(bytes);
}

bool isRefusedPicture(const std::string& digest) {
    return hasPictureDecoder() && ui::OutsidePictures::refuses(digest);
}

ns::Data pictureAsPNG(const ns::Data& bytes, double shownPoints) {
    const PictureEncoder encoder = installedPictureEncoder();
    // The encoder is checked first, so without one the bytes are never decoded. Empty data means
    // either that no encoder is installed or that no picture was decoded.
    if (!encoder) return {};
    const auto picture = decodePicture(bytes, shownPoints);
    return picture ? encoder(*picture) : ns::Data();
}

}  // namespace vantuo::model
