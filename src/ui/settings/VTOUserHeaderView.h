#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// Which small button the header shows.
enum VTOUserHeaderMode : unsigned {
    VTOUserHeaderModeCogwheel = 0,
    VTOUserHeaderModeCamera = 1,
    VTOUserHeaderModeFacebook = 2,
    VTOUserHeaderModeGoogle = 3,
    VTOUserHeaderModeNone = 4,
};

// The strip at the top of the settings screen: the listener's round avatar,
// the name beside it (two lines at most) and at most one small button. Its
// background is the avatar's average colour lifted by 15 percent, with a
// dark vignette around the avatar; the name turns dark on a light colour.
// The view reaches topBleed() points above its visible 105, so that pulling
// the table down never uncovers an empty area.
class VTOUserHeaderView : public ui::UIView {
public:
    static constexpr double kTopBleed = 600;
    static constexpr double kVisibleHeight = 105;
    static constexpr double kAvatarSize = 80;
    static constexpr double kLightTextBrightness = 0.7;
    static constexpr const char* kPlaceholderImage = "AvatarDefault";

    static double topBleed() { return kTopBleed; }
    static bool requiresConstraintBasedLayout() { return true; }

    explicit VTOUserHeaderView(VTOUserHeaderMode mode = VTOUserHeaderModeCogwheel);
    std::string className() const override { return "VTOUserHeaderView"; }
    // Loads the avatar (the placeholder until then); call once made.
    static std::shared_ptr<VTOUserHeaderView> initWithMode(VTOUserHeaderMode mode);

    VTOUserHeaderMode mode() const { return mode_; }
    ui::CGSize intrinsicContentSize() const override;

    const std::optional<ns::URL>& userLogoUrl() const { return userLogoUrl_; }
    void setUserLogoUrl(std::optional<ns::URL> url);
    const std::string& userName() const { return userName_; }
    void setUserName(std::string name);
    const ui::UIColorPtr& textColor() const { return textColor_; }
    void setTextColor(ui::UIColorPtr color);
    // Dark body text above kLightTextBrightness, light grey up to it.
    void updateTextColorFromBrightness(double brightness);

    VTORemoteImageView* logoImageView() const { return logo_.get(); }
    ui::UILabel* nameLabel() const { return name_.get(); }
    ui::UIButton* editButton() const { return mode_ == VTOUserHeaderModeCogwheel ? button_.get() : nullptr; }
    ui::UIButton* changePictureButton() const {
        return mode_ >= VTOUserHeaderModeCamera && mode_ <= VTOUserHeaderModeGoogle ? button_.get() : nullptr;
    }
    // Taps of the cogwheel; absent in the other modes.
    std::optional<rx::Signal<rx::Unit>> editButtonTapSignal() const;
    // Taps of the camera or badge; in mode 4 a signal that completes at
    // once; absent in mode 0.
    std::optional<rx::Signal<rx::Unit>> changePictureButtonTapSignal() const;

    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const ui::CGRect& rect) override;

private:
    void makeConstraints();
    void applyColorsFromImage(const ui::UIImage& image);

    VTOUserHeaderMode mode_;
    std::optional<ns::URL> userLogoUrl_;
    std::string userName_;
    ui::UIColorPtr textColor_;
    std::shared_ptr<VTORemoteImageView> logo_;
    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UIButton> button_;
    rx::Subject<rx::Unit> taps_;
};

}  // namespace vantuo
