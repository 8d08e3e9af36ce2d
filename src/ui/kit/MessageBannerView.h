#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "foundation/RunLoop.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/kit/MessageBannerBlurView.h"

namespace vantuo {

// What a banner says; it picks the design file's section.
enum MessageBannerType : long {
    MessageBannerTypeMessage = 0,
    MessageBannerTypeWarning = 1,
    MessageBannerTypeError = 2,
    MessageBannerTypeSuccess = 3,
};

// Where a banner shows; any other value behaves as TopFlat.
enum MessageBannerPosition : long {
    MessageBannerPositionTop = 0,
    MessageBannerPositionNavBarOverlay = 1,
    MessageBannerPositionBottom = 2,
    MessageBannerPositionTopFlat = 3,
    MessageBannerPositionTopFlatNoStatusBarOffset = 4,
};

// Seconds a banner stays: computed from its height, or until dismissed.
inline constexpr double MessageBannerDurationAutomatic = 0;
inline constexpr double MessageBannerDurationEndless = -1;

inline constexpr const char* kMessageNotificationDesignFile = "VTOMessageNotificationDesign.json";
inline constexpr const char* kMessageBannersBundle = "MessageBanners";

using MessageBannerCallback = std::function<void()>;

// One in-app message banner: a full-width strip with a tinted blur behind a
// title, an optional subtitle, an optional icon on the left and an optional
// button on the right. Colours, fonts and images come from the design file,
// one section per type. It computes its own height, starts just outside
// its host's top (or, at the bottom position, bottom) edge, and turns taps
// and swipes into callbacks and dismissals through the banner queue.
class MessageBannerView : public ui::UIView, public ui::UIGestureRecognizerDelegate {
public:
    static std::shared_ptr<MessageBannerView> initWithTitle(
        std::optional<std::string> title, std::optional<std::string> subtitle, ui::UIImagePtr image,
        MessageBannerType type, double duration, ui::UIViewControllerPtr viewController,
        MessageBannerCallback callback, std::optional<std::string> buttonTitle, MessageBannerCallback buttonCallback,
        MessageBannerPosition position, bool canBeDismissedByUser);

    // The design (the file's top level: "message", "warning", "error",
    // "success" sections), read once. A missing or malformed file logs an
    // error and gives the built-in design.
    static const nlohmann::json& notificationDesign();
    // Reads a design file; nullopt (with the error logged) when it is
    // missing or is not a JSON object.
    static std::optional<nlohmann::json> readNotificationDesign(const std::filesystem::path& file);
    static const nlohmann::json& builtInNotificationDesign();
    static void resetNotificationDesignForTesting();

    std::string className() const override { return "MessageBannerView"; }

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    const std::optional<std::string>& buttonTitle() const { return buttonTitle_; }
    const ui::UIViewControllerPtr& viewController() const { return viewController_; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    MessageBannerPosition messagePosition() const { return position_; }
    bool messageIsFullyDisplayed() const { return fullyDisplayed_; }
    void setMessageIsFullyDisplayed(bool shown) { fullyDisplayed_ = shown; }

    const std::shared_ptr<ui::UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::UILabel>& contentLabel() const { return contentLabel_; }
    const std::shared_ptr<ui::UIImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<ui::UIButton>& button() const { return button_; }
    const std::shared_ptr<MessageBannerBlurView>& backgroundBlurView() const { return backgroundBlurView_; }
    double textSpaceLeft() const { return textSpaceLeft_; }
    double textSpaceRight() const { return textSpaceRight_; }

    // 25 over the navigation bar, else 15.
    double padding() const;
    // Lays the labels, icon, button and background out for the host's
    // width and returns the height (also set on the frame).
    double updateHeightOfMessageView();
    void layoutSubviews() override;

    // Slides the banner out through the queue, on the main queue.
    void fadeMeOut();
    void buttonTapped();
    void handleTap(ui::UIGestureRecognizer& recognizer);
    bool shouldReceiveTouch(ui::UIGestureRecognizer& recognizer, ui::UITouch& touch) override;
    void didMoveToWindow() override;

    // The queue's pending slide-out.
    ns::RunLoop::TimerId fadeOutTimer() const { return fadeOutTimer_; }
    void setFadeOutTimer(ns::RunLoop::TimerId id) { fadeOutTimer_ = id; }

    MessageBannerView() = default;

private:
    void build(ui::UIImagePtr image, MessageBannerType type, bool canBeDismissedByUser);

    std::optional<std::string> title_;
    std::optional<std::string> subtitle_;
    std::optional<std::string> buttonTitle_;
    ui::UIViewControllerPtr viewController_;
    double duration_ = 0;
    MessageBannerPosition position_ = MessageBannerPositionTop;
    bool fullyDisplayed_ = false;
    MessageBannerCallback callback_;
    MessageBannerCallback buttonCallback_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> contentLabel_;
    std::shared_ptr<ui::UIImageView> iconImageView_;
    std::shared_ptr<ui::UIButton> button_;
    std::shared_ptr<MessageBannerBlurView> backgroundBlurView_;
    double textSpaceLeft_ = 0;
    double textSpaceRight_ = 0;
    ns::RunLoop::TimerId fadeOutTimer_ = 0;
};

// An image of the banners' resource folder ("MessageBanners.bundle/<name>").
ui::UIImagePtr messageBannerImageNamed(const std::string& name);

}  // namespace vantuo
