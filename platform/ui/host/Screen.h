#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/Geometry.h"

namespace ui {

enum class UIUserInterfaceIdiom { Phone, Pad };
enum class UIInterfaceOrientation { Portrait, Landscape };

// The device the window stands for: its size in points, pixels per point,
// idiom and orientation, and what the system reserves at the edges. Profiles
// are drawn at scale 2 (tests and screenshots); a window draws at the
// density of the display it is on (withScale), the sizes in points stay.
class Screen {
public:
    // Profile names: "phone-4", "phone-4.7", "phone-5.5", "pad"; a
    // "-landscape" suffix turns the profile. Unknown names give none.
    static std::optional<Screen> named(std::string_view name);
    static Screen profile(std::string_view model, UIInterfaceOrientation orientation);
    // Every profile, portrait then landscape, smallest phone first.
    static std::vector<Screen> allProfiles();
    // The default device (the 4.7 inch phone, portrait).
    static Screen defaultProfile();

    // The screen the process shows (the host sets it); the default profile
    // until one is set.
    static const Screen& main();
    static void setMain(const Screen& screen);

    const std::string& name() const { return name_; }
    const std::string& model() const { return model_; }
    CGRect bounds() const { return {0, 0, size_.width, size_.height}; }
    CGSize size() const { return size_; }
    double scale() const { return scale_; }
    // Size in pixels (points times scale).
    int pixelWidth() const;
    int pixelHeight() const;
    UIUserInterfaceIdiom idiom() const { return idiom_; }
    UIInterfaceOrientation orientation() const { return orientation_; }
    bool isLandscape() const { return orientation_ == UIInterfaceOrientation::Landscape; }
    // The status bar stays 20 points high in both orientations.
    double statusBarHeight() const { return 20; }
    // These devices have no rounded corners or sensor housing: only the
    // status bar is kept free.
    UIEdgeInsets safeAreaInsets() const { return {statusBarHeight(), 0, 0, 0}; }

    // The same device turned.
    Screen withOrientation(UIInterfaceOrientation orientation) const;
    // The same device drawn at another number of pixels per point.
    Screen withScale(double scale) const {
        Screen s = *this;
        if (scale > 0) s.scale_ = scale;
        return s;
    }

    bool operator==(const Screen& o) const { return name_ == o.name_; }

private:
    Screen(std::string model, CGSize portrait, UIUserInterfaceIdiom idiom, UIInterfaceOrientation orientation);

    std::string model_;
    std::string name_;
    CGSize size_;
    double scale_ = 2;
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiom::Phone;
    UIInterfaceOrientation orientation_ = UIInterfaceOrientation::Portrait;
};

}  // namespace ui
