/*
 * Simulates the device volume with two process-wide atomics: the output volume that SystemVolume
 * reads and writes, and whether new volume views get a slider. A slider holds a pending moved
 * value that reaches SystemVolume only on touch-up-inside. The test reset registered here restores
 * both atomics.
 */
#include "media/MPVolumeView.h"

#include <algorithm>
#include <atomic>

#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"

namespace media {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("media::SystemVolume", [] { SystemVolume::resetForTesting(); });

}  // namespace

namespace {
std::atomic<float> gOutputVolume{1.0f};
std::atomic<bool> gSliderAvailable{true};

class MPVolumeRouteButton : public MPVolumeSubview {
public:
    std::string className() const override { return "MPButton"; }
};
}  // namespace

float SystemVolume::outputVolume() { return gOutputVolume.load(); }

void SystemVolume::setOutputVolume(float volume) {
    const float clamped = std::clamp(volume, 0.0f, 1.0f);
    // exchange returns the previous value atomically, so setting an equal value posts nothing: 1.7
    // clamps to 1, and if the volume is already 1, no notification is posted.
    if (gOutputVolume.exchange(clamped) != clamped)
        ns::NotificationCenter::defaultCenter().post(kSystemVolumeDidChangeNotification);
}

void SystemVolume::resetForTesting() {
    gOutputVolume.store(1.0f);
    gSliderAvailable.store(true);
}

float MPVolumeSlider::value() const { return moved_ ? *moved_ : SystemVolume::outputVolume(); }

void MPVolumeSlider::setValue(float value, bool /*animated*/) { moved_ = std::clamp(value, 0.0f, 1.0f); }

void MPVolumeSlider::sendTouchUpInsideActions() {
    // Without a pending move the touch leaves the device volume alone. After applying it, the
    // slider shows the live volume again.
    if (!moved_) return;
    SystemVolume::setOutputVolume(*moved_);
    moved_.reset();
}

MPVolumeView::MPVolumeView() {
    subviews_.push_back(std::make_shared<MPVolumeRouteButton>());
    // The flag is read at construction, so changing it affects only views made later.
    if (gSliderAvailable.load()) subviews_.push_back(std::make_shared<MPVolumeSlider>());
}

void MPVolumeView::setSliderAvailableForTesting(bool available) { gSliderAvailable.store(available); }

}  // namespace media
