/*
 * Builds and lays out message banner views from a JSON design that is read once and then cached.
 * The design is the bundle's design file, or the built-in text when that file is missing or
 * malformed, and each banner type reads one section of it. Missing keys fall back to empty
 * strings, zero numbers, null colours and default font sizes, so a partial section still yields a
 * usable banner. After building, a banner sizes itself from its text, icon and button, and starts
 * just outside its host's top or bottom edge. Taps, swipes and the button dismiss it through the
 * shared banner queue, always on the main queue.
 */
#include "ui/kit/MessageBannerView.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/MessageBannerNavigation.h"
#include "ui/kit/UIColor+Radio.h"

namespace vantuo {

namespace {

// The design the application ships; used when its file cannot be read.
constexpr const char* kBuiltInDesign = R"({
  "message": {"backgroundColor": "#292B2F", "textColor": "#FFFFFF", "titleFontSize": 15,
              "titleFontName": "RadioSans-Bold", "contentTextColor": "#EEEEEE", "contentFontSize": 13,
              "contentFontName": "RadioSans", "imageName": "NotificationMessageIcon",
              "buttonBackgroundImageName": "NotificationButtonBackground", "buttonTitleTextColor": "#FFFFFF"},
  "warning": {"backgroundColor": "#D98A00", "textColor": "#FFFFFF", "titleFontSize": 15,
              "titleFontName": "RadioSans-Bold", "contentTextColor": "#FFFFFF", "contentFontSize": 13,
              "contentFontName": "RadioSans", "imageName": "NotificationWarningIcon",
              "buttonBackgroundImageName": "NotificationButtonBackground", "buttonTitleTextColor": "#FFFFFF"},
  "error": {"backgroundColor": "#E14300", "textColor": "#FFFFFF", "titleFontSize": 15,
            "titleFontName": "RadioSans-Bold", "contentTextColor": "#FFFFFF", "contentFontSize": 13,
            "contentFontName": "RadioSans", "imageName": "NotificationErrorIcon",
            "buttonBackgroundImageName": "NotificationButtonBackground", "buttonTitleTextColor": "#FFFFFF"},
  "success": {"backgroundColor": "#43C61E", "textColor": "#FFFFFF", "titleFontSize": 15,
              "titleFontName": "RadioSans-Bold", "contentTextColor": "#FFFFFF", "contentFontSize": 13,
              "contentFontName": "RadioSans", "imageName": "NotificationSuccessIcon",
              "buttonBackgroundImageName": "NotificationButtonBackground", "buttonTitleTextColor": "#FFFFFF"}
})";

// A size the design leaves out (or sets to 0) would draw no text at all.
constexpr double kDefaultTitleFontSize = 15;
constexpr double kDefaultContentFontSize = 13;
// How far the background reaches past the banner: below it at the bottom position, and above it at
// the top position when no translucent bar is there.
constexpr double kBackgroundOverhang = 30;

// Stays nullopt until the first notificationDesign call. Resetting it makes the next call read the
// file again.
std::optional<nlohmann::json>& cachedDesign() {
    static std::optional<nlohmann::json> design;
    return design;
}

// Registered during static initialisation, so the shared singleton reset also drops the cached
// design.
[[maybe_unused]] const bool kBannerViewResetRegistered =
    ns::SingletonResets::add("MessageBannerView design", [] { MessageBannerView::resetNotificationDesignForTesting(); });

// An out-of-range type gives nullptr, and build then uses an empty section, so every value falls
// back to its default.
const char* sectionKey(MessageBannerType type) {
    switch (type) {
        case MessageBannerTypeMessage: return "message";
        case MessageBannerTypeWarning: return "warning";
        case MessageBannerTypeError: return "error";
        case MessageBannerTypeSuccess: return "success";
    }
    return nullptr;
}

// Empty when the key is missing or is not a string. Callers treat empty as absent.
std::string stringValue(const nlohmann::json& section, const char* key) {
    auto it = section.find(key);
    return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// 0 when the key is missing or is not a number. Shadow offsets therefore default to (0, 0), and
// font sizes fall back to their defaults.
double numberValue(const nlohmann::json& section, const char* key) {
    auto it = section.find(key);
    return it != section.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Null when the key is absent, so callers keep the label's own colour or use a fallback.
ui::UIColorPtr colorValue(const nlohmann::json& section, const char* key) {
    const std::string text = stringValue(section, key);
    return text.empty() ? nullptr : vto_colorWithHexString(text, 1.0);
}

// A size that is missing, zero or negative takes the fallback: "titleFontSize": 0 gives 15.
// Without a face name, the bold or the plain system font is used.
ui::UIFontPtr fontValue(const nlohmann::json& section, const char* nameKey, const char* sizeKey, double fallbackSize,
                        bool bold) {
    double size = numberValue(section, sizeKey);
    if (size <= 0) size = fallbackSize;
    const std::string name = stringValue(section, nameKey);
    if (name.empty()) return bold ? ui::UIFont::boldSystemFontOfSize(size) : ui::UIFont::systemFontOfSize(size);
    // An unknown face leaves the label's own font.
    return ui::UIFont::fontWithName(name, size);
}

// Without a host, the main screen's width stands in.
double hostWidth(const ui::UIViewControllerPtr& controller) {
    if (controller) return controller->view()->bounds().width();
    return ui::Screen::main().size().width;
}

}  // namespace

// An empty name gives nullptr without a lookup. Otherwise, "X" resolves to
// "MessageBanners.bundle/X".
ui::UIImagePtr messageBannerImageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    return ui::UIImage::imageNamed(std::string(kMessageBannersBundle) + ".bundle/" + name);
}

// The whole file is read, then parsed with exceptions off, so malformed text yields a discarded
// value instead of throwing. A top-level array or scalar is rejected as well.
std::optional<nlohmann::json> MessageBannerView::readNotificationDesign(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ns::Log::error("MessageBanner", "design file missing: " + file.string() + "; using the built-in design");
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto design = nlohmann::json::parse(text.str(), nullptr, false);
    if (design.is_discarded() || !design.is_object()) {
        ns::Log::error("MessageBanner", "design file unreadable: " + file.string() + "; using the built-in design");
        return std::nullopt;
    }
    return design;
}

// Parsed once, on the first call.
const nlohmann::json& MessageBannerView::builtInNotificationDesign() {
    static const nlohmann::json design = nlohmann::json::parse(kBuiltInDesign);
    return design;
}

// After a failed read, the built-in design fills the cache, so the file is not tried again until
// the cache is reset.
const nlohmann::json& MessageBannerView::notificationDesign() {
    auto& design = cachedDesign();
    if (!design) {
        design = readNotificationDesign(ns::Bundle::main().resourcePath() / kMessageNotificationDesignFile);
        if (!design) design = builtInNotificationDesign();
    }
    return *design;
}

void MessageBannerView::resetNotificationDesignForTesting() { cachedDesign().reset(); }

// Created through make so that the view is shared-owned before build calls shared_from_this. All
// fields are set first because build reads the host, position, texts and callback.
std::shared_ptr<MessageBannerView> MessageBannerView::initWithTitle(
    std::optional<std::string> title, std::optional<std::string> subtitle, ui::UIImagePtr image,
    MessageBannerType type, double duration, ui::UIViewControllerPtr viewController, MessageBannerCallback callback,
    std::optional<std::string> buttonTitle, MessageBannerCallback buttonCallback, MessageBannerPosition position,
    bool canBeDismissedByUser) {
    auto view = ui::UIView::make<MessageBannerView>();
    view->title_ = std::move(title);
    view->subtitle_ = std::move(subtitle);
    view->buttonTitle_ = std::move(buttonTitle);
    view->duration_ = duration;
    view->viewController_ = std::move(viewController);
    view->position_ = position;
    view->callback_ = std::move(callback);
    view->buttonCallback_ = std::move(buttonCallback);
    view->build(std::move(image), type, canBeDismissedByUser);
    return view;
}

double MessageBannerView::padding() const { return position_ == MessageBannerPositionNavBarOverlay ? 25 : 15; }

// The fallback section is static, so the reference held in section stays valid for the whole
// build.
void MessageBannerView::build(ui::UIImagePtr image, MessageBannerType type, bool canBeDismissedByUser) {
    const double width = hostWidth(viewController_);
    const double p = padding();
    static const nlohmann::json kNoSection = nlohmann::json::object();
    const char* key = sectionKey(type);
    const nlohmann::json& design = notificationDesign();
    const nlohmann::json& section =
        key && design.contains(key) && design[key].is_object() ? design[key] : kNoSection;

    // A passed image wins over the design's imageName.
    if (!image) image = messageBannerImageNamed(stringValue(section, "imageName"));

    backgroundBlurView_ = ui::UIView::make<MessageBannerBlurView>();
    backgroundBlurView_->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth);
    backgroundBlurView_->setBlurTintColor(vto_colorWithHexString(stringValue(section, "backgroundColor")));
    addSubview(backgroundBlurView_);

    const ui::UIColorPtr titleColor = colorValue(section, "textColor");
    // Text starts at 2p, or with an icon after 2p + icon width + 2p. With p = 15 and a 30-point
    // icon, that is 90.
    textSpaceLeft_ = 2 * p;
    if (image) textSpaceLeft_ += 2 * p + image->pointWidth();

    titleLabel_ = ui::UIView::make<ui::UILabel>();
    titleLabel_->setText(title_.value_or(""));
    if (titleColor) titleLabel_->setTextColor(titleColor);
    titleLabel_->setBackgroundColor(ui::UIColor::clearColor());
    if (auto font = fontValue(section, "titleFontName", "titleFontSize", kDefaultTitleFontSize, true))
        titleLabel_->setFont(font);
    // A null shadow colour is passed through as it is. The offset comes from the two numbers,
    // defaulting to (0, 0).
    titleLabel_->setShadowColor(colorValue(section, "shadowColor"));
    titleLabel_->setShadowOffset({numberValue(section, "shadowOffsetX"), numberValue(section, "shadowOffsetY")});
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);
    addSubview(titleLabel_);

    // An empty subtitle counts as none, so no content label is made.
    if (subtitle_ && !subtitle_->empty()) {
        contentLabel_ = ui::UIView::make<ui::UILabel>();
        contentLabel_->setText(*subtitle_);
        auto contentColor = colorValue(section, "contentTextColor");
        // Without its own colour, the content takes the title colour.
        if (!contentColor) contentColor = titleColor;
        if (contentColor) contentLabel_->setTextColor(contentColor);
        contentLabel_->setBackgroundColor(ui::UIColor::clearColor());
        if (auto font = fontValue(section, "contentFontName", "contentFontSize", kDefaultContentFontSize, false))
            contentLabel_->setFont(font);
        // The content label copies the title's shadow and wrapping, so both labels match.
        contentLabel_->setShadowColor(titleLabel_->shadowColor());
        contentLabel_->setShadowOffset(titleLabel_->shadowOffset());
        contentLabel_->setLineBreakMode(titleLabel_->lineBreakMode());
        contentLabel_->setNumberOfLines(0);
        addSubview(contentLabel_);
    }

    if (image) {
        iconImageView_ = ui::UIView::make<ui::UIImageView>(image);
        // The icon sits at (2p, p) at its point size. updateHeightOfMessageView may re-centre it
        // vertically.
        iconImageView_->setFrame({2 * p, p, image->pointWidth(), image->pointHeight()});
        addSubview(iconImageView_);
    }

    // An empty button title counts as none.
    if (buttonTitle_ && !buttonTitle_->empty()) {
        button_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
        std::string backgroundName = stringValue(section, "buttonBackgroundImageName");
        if (backgroundName.empty()) backgroundName = stringValue(section, "NotificationButtonBackground");
        if (auto background = messageBannerImageNamed(backgroundName))
            button_->setBackgroundImage(background->resizableImageWithCapInsets({15, 12, 15, 11}),
                                        ui::UIControlStateNormal);
        button_->setTitle(*buttonTitle_, ui::UIControlStateNormal);
        auto shadow = colorValue(section, "buttonTitleShadowColor");
        button_->setTitleShadowColor(shadow ? shadow : titleLabel_->shadowColor(), ui::UIControlStateNormal);
        auto buttonColor = colorValue(section, "buttonTitleTextColor");
        if (!buttonColor) buttonColor = titleColor;
        if (buttonColor) button_->setTitleColor(buttonColor, ui::UIControlStateNormal);
        // The button font is fixed at bold 14 whatever the design says.
        button_->titleLabel().setFont(ui::UIFont::boldSystemFontOfSize(14));
        button_->titleLabel().setShadowOffset(
            {numberValue(section, "buttonTitleShadowOffsetX"), numberValue(section, "buttonTitleShadowOffsetY")});
        // A weak capture, so the button's target, which the banner owns through button_, does not
        // keep the banner alive.
        std::weak_ptr<MessageBannerView> weak = std::static_pointer_cast<MessageBannerView>(shared_from_this());
        button_->addTarget(
            [weak](ui::UIControl&, ui::UIEvent*) {
                if (auto self = weak.lock()) self->buttonTapped();
            },
            ui::UIControlEventTouchUpInside);
        button_->setContentEdgeInsets({0, 5, 0, 5});
        // Sized after the insets are set, so the 5-point side margins count in its width.
        button_->sizeToFit();
        const double buttonWidth = button_->bounds().width();
        // Right-aligned with a margin of p, 31 points tall. With a host width of 375, p = 15 and a
        // 60-point button, x = 300 and textSpaceRight_ = 75.
        button_->setFrame({width - p - buttonWidth, 0, buttonWidth, 31});
        addSubview(button_);
        textSpaceRight_ = buttonWidth + p;
    }

    // The button is placed from the view's width: give it the host's first.
    setFrame({0, 0, width, 0});
    // Starts off screen: at the host's height for the bottom position, otherwise at -height. A
    // 70-point banner starts at y = -70.
    const double height = updateHeightOfMessageView();
    const double y = position_ == MessageBannerPositionBottom
                         ? (viewController_ ? viewController_->view()->bounds().height() : ui::Screen::main().size().height)
                         : -height;
    setFrame({0, y, width, height});

    // Only top banners keep a fixed top margin. Every other position lets both vertical margins
    // stretch.
    setAutoresizingMask(position_ == MessageBannerPositionTop
                            ? ui::UIViewAutoresizingFlexibleWidth
                            : ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleTopMargin |
                                  ui::UIViewAutoresizingFlexibleBottomMargin);

    std::weak_ptr<MessageBannerView> weak = std::static_pointer_cast<MessageBannerView>(shared_from_this());
    // The swipe points back toward the banner's own edge: up for top, down for every other
    // position. A plain tap also dismisses.
    if (canBeDismissedByUser) {
        auto swipe = std::make_shared<ui::UISwipeGestureRecognizer>([weak](ui::UIGestureRecognizer&) {
            if (auto self = weak.lock()) self->fadeMeOut();
        });
        swipe->setDirection(position_ == MessageBannerPositionTop ? ui::UISwipeGestureRecognizerDirectionUp
                                                                  : ui::UISwipeGestureRecognizerDirectionDown);
        addGestureRecognizer(swipe);
        auto tap = std::make_shared<ui::UITapGestureRecognizer>([weak](ui::UIGestureRecognizer&) {
            if (auto self = weak.lock()) self->fadeMeOut();
        });
        addGestureRecognizer(tap);
    }
    if (callback_) {
        auto tap = std::make_shared<ui::UITapGestureRecognizer>([weak](ui::UIGestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->handleTap(recognizer);
        });
        // The delegate is the banner itself, through an aliasing pointer that shares the banner's
        // ownership, so shouldReceiveTouch filters this recognizer's touches.
        tap->setDelegate(std::shared_ptr<ui::UIGestureRecognizerDelegate>(
            shared_from_this(), static_cast<ui::UIGestureRecognizerDelegate*>(this)));
        addGestureRecognizer(tap);
    }
}

// Reads the host's width on each call, not the banner's own bounds.
double MessageBannerView::updateHeightOfMessageView() {
    const double width = hostWidth(viewController_);
    const double p = padding();
    // For example, 375 − 15 − 90 − 75 leaves 195 points for text.
    const double textWidth = width - p - textSpaceLeft_ - textSpaceRight_;

    titleLabel_->setFrame({textSpaceLeft_, p, textWidth, 0});
    titleLabel_->sizeToFit();
    // The title sits at y = p, and the content 5 points below it. The height is the lower label's
    // bottom plus p.
    ui::UILabel* last = titleLabel_.get();
    if (contentLabel_) {
        contentLabel_->setFrame({textSpaceLeft_, titleLabel_->frame().maxY() + 5, textWidth, 0});
        contentLabel_->sizeToFit();
        last = contentLabel_.get();
    }
    double height = last->frame().maxY() + p;

    // An icon taller than the text grows the banner to p + icon bottom. A 30-point icon at y = 15
    // needs 60. Otherwise the icon is centred vertically.
    if (iconImageView_) {
        const double iconBottom = iconImageView_->frame().maxY();
        if (p + iconBottom > height) {
            height = p + iconBottom;
        } else {
            auto c = iconImageView_->center();
            iconImageView_->setCenter({c.x, std::round(height / 2)});
        }
    }
    if (button_) {
        auto c = button_->center();
        button_->setCenter({c.x, std::round(height / 2)});
    }

    // Only the height changes, so the origin an animation sets is kept.
    const ui::CGRect f = frame();
    setFrame({f.origin.x, f.origin.y, f.size.width, height});

    // Re-placed from the right edge using textSpaceRight_ and centred. For a height of 60 and a
    // 31-point button, y = round(14.5) = 15.
    if (button_) {
        const ui::CGSize s = button_->bounds().size;
        button_->setFrame({bounds().width() - textSpaceRight_, std::round(height / 2 - s.height / 2), s.width, s.height});
    }

    switch (position_) {
        case MessageBannerPositionBottom:
            // At the bottom, the background reaches 30 points below the banner.
            backgroundBlurView_->setFrame({0, 0, width, height + kBackgroundOverhang});
            break;
        case MessageBannerPositionTop:
            // Under a status bar with no, a hidden or an opaque navigation
            // bar the tint reaches up behind it.
            if (!viewController_ || navigationBarHiddenOrOpaque(*viewController_))
                backgroundBlurView_->setFrame({0, -kBackgroundOverhang, width, height + kBackgroundOverhang});
            else
                backgroundBlurView_->setFrame({0, 0, width, height});
            break;
        // The other positions get a background flush with the banner.
        default:
            backgroundBlurView_->setFrame({0, 0, width, height});
            break;
    }
    return height;
}

void MessageBannerView::layoutSubviews() {
    ui::UIView::layoutSubviews();
    // Reruns the layout on each pass, so a host width change reflows the text, icon and button.
    updateHeightOfMessageView();
}

// Deferred to the main queue so the slide-out starts after the current gesture or button handler
// returns. A banner released by then is skipped.
void MessageBannerView::fadeMeOut() {
    std::weak_ptr<MessageBannerView> weak = std::static_pointer_cast<MessageBannerView>(shared_from_this());
    ns::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) MessageBanner::sharedMessage().fadeOutNotification(self);
    });
}

void MessageBannerView::buttonTapped() {
    // The button's own callback runs before the dismissal.
    if (buttonCallback_) buttonCallback_();
    fadeMeOut();
}

void MessageBannerView::handleTap(ui::UIGestureRecognizer& recognizer) {
    // Only a recognised tap runs the callback.
    if (recognizer.state() == ui::UIGestureRecognizerStateRecognized && callback_) callback_();
}

bool MessageBannerView::shouldReceiveTouch(ui::UIGestureRecognizer&, ui::UITouch& touch) {
    // A touch on the button is the button's, never a banner tap.
    for (ui::UIView* v = touch.view(); v && v != this; v = v->superview())
        if (dynamic_cast<ui::UIControl*>(v)) return false;
    // Touches outside any control, including touches without a view, are accepted.
    return true;
}

void MessageBannerView::didMoveToWindow() {
    ui::UIView::didMoveToWindow();
    // An endless banner whose screen went away would hold the queue forever.
    if (duration_ == MessageBannerDurationEndless && superview() && !window()) fadeMeOut();
}

}  // namespace vantuo
