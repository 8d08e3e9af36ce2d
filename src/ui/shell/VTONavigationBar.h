#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/VTOUserStore.h"
#include "rx/Signal.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// The application's bar at the top of a screen: a back button or the
// listener's picture on the left, the logo in the middle, the cast button on
// the right. Black, opaque, 44 points high; the screen places it below the
// status bar and adds its own targets to backButton and infoButton.
class VTONavigationBar : public ui::UIView {
public:
    static double height() { return 44.0; }
    // Side of the listener's picture (a circle).
    static constexpr double kPictureSide = 30;
    static constexpr double kCastSide = 24;
    static constexpr double kSideMargin = 16;

    // Without the info button the left side is empty until showBackButton.
    static std::shared_ptr<VTONavigationBar> make(const ui::CGRect& frame, bool hideInfoButton);
    explicit VTONavigationBar(const ui::CGRect& frame);
    ~VTONavigationBar() override;
    std::string className() const override { return "VTONavigationBar"; }

    // A button with the first named image normal and the second highlighted,
    // sized to the first.
    static std::shared_ptr<ui::UIButton> makeButtonWithImages(const std::vector<std::string>& names);

    void showBackButton();
    // The info button (or nothing) on the left.
    void hideBackButton();
    // Puts the user's picture on the button: image cache, disk URL cache,
    // then a download; a user without one (or with the service's
    // placeholder folder) shows the default avatar.
    void infoButtonImage(const std::shared_ptr<ui::UIButton>& button, const VTOUserPtr& user);

    const std::shared_ptr<ui::UIBarButtonItem>& backButtonItem() const { return backButtonItem_; }
    const std::shared_ptr<ui::UIBarButtonItem>& infoButtonItem() const { return infoButtonItem_; }
    const std::shared_ptr<ui::UIBarButtonItem>& castButtonItem() const { return castButtonItem_; }
    std::shared_ptr<ui::UIButton> backButton() const { return backButton_.lock(); }
    std::shared_ptr<ui::UIButton> infoButton() const { return infoButton_.lock(); }
    std::shared_ptr<ui::UIButton> castButton() const { return castButton_.lock(); }
    // The bar's title view: the product logo.
    const std::shared_ptr<ui::UIImageView>& titleView() const { return titleView_; }
    // A text title in place of the logo; nullopt shows the logo again.
    void setTitleText(std::optional<std::string> title);
    const std::shared_ptr<ui::UILabel>& titleLabel() const { return titleLabel_; }
    // The picture shown on the info button (inside it; takes no touches).
    const std::shared_ptr<VTORemoteImageView>& pictureView() const { return pictureView_; }
    // The item on the left now (nullptr: empty).
    const std::shared_ptr<ui::UIBarButtonItem>& leftBarButtonItem() const { return leftItem_; }

protected:
    void layoutSubviews() override;
    // The items take the appearance set for items inside this bar once it
    // is in a window, as a navigation bar's items do.
    void didMoveToWindow() override;

private:
    void setup(bool hideInfoButton);
    void setLeftItem(std::shared_ptr<ui::UIBarButtonItem> item);
    void showDefaultAvatar();

    std::shared_ptr<ui::UIBarButtonItem> backButtonItem_;
    std::shared_ptr<ui::UIBarButtonItem> infoButtonItem_;
    std::shared_ptr<ui::UIBarButtonItem> castButtonItem_;
    std::shared_ptr<ui::UIBarButtonItem> leftItem_;
    std::weak_ptr<ui::UIButton> backButton_;
    std::weak_ptr<ui::UIButton> infoButton_;
    std::weak_ptr<ui::UIButton> castButton_;
    std::shared_ptr<ui::UIImageView> titleView_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<VTORemoteImageView> pictureView_;
    rx::ScopedDisposable userObservation_;
};

}  // namespace vantuo
