#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

// Posted on the default centre, on the thread that set it, each time the
// device's output volume takes another value (the system's volume views
// follow it).
inline constexpr const char* kSystemVolumeDidChangeNotification = "SystemVolumeDidChangeNotification";

// The device's output volume, 0 to 1, shared by the whole system: every
// audio queue's output is scaled by it, as the device's mixer would (the
// desktop's own mixer is left alone). Thread-safe.
class SystemVolume {
public:
    static float outputVolume();
    static void setOutputVolume(float volume);
    // Back to full volume.
    static void resetForTesting();
};

class MPVolumeSubview {
public:
    virtual ~MPVolumeSubview() = default;
    virtual std::string className() const = 0;
};

// The volume view's slider. Its value shows the device volume until it is
// moved; a touch-up-inside applies the moved value to the device.
class MPVolumeSlider : public MPVolumeSubview {
public:
    std::string className() const override { return "MPVolumeSlider"; }
    float value() const;
    void setValue(float value, bool animated);
    // The actions of a touch-up-inside: the device volume follows the slider.
    void sendTouchUpInsideActions();

private:
    std::optional<float> moved_;
};

// A volume view kept off screen: its subviews are a route button and, while
// the device's volume can be set, the volume slider.
class MPVolumeView {
public:
    MPVolumeView();
    const std::vector<std::shared_ptr<MPVolumeSubview>>& subviews() const { return subviews_; }

    // Tests: volume views made afterwards have no slider (a route whose
    // volume the device does not control).
    static void setSliderAvailableForTesting(bool available);

private:
    std::vector<std::shared_ptr<MPVolumeSubview>> subviews_;
};

}  // namespace media
