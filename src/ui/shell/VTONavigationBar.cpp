/*
 * Builds the application's top bar as a plain view: a back button and an info button carrying the
 * listener's round picture share the left side, the cast button sits on the right and the logo in
 * the middle, which a text title can replace. make runs setup only after the shared pointer
 * exists, because setup subscribes to the user store through a weak pointer taken from
 * shared_from_this. Each new current user then puts either a downloaded picture or the default
 * avatar on the info button. setLeftItem decides whether back or info shows, and layoutSubviews
 * places every piece by hand within at most 44 points of height.
 */
#include "ui/shell/VTONavigationBar.h"

#include "playback/GoogleCastManager.h"
#include "sdk/views/CastViews.h"
#include "service/VTOUserStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"
#include "ui/kit/UIImageView+Radio.h"

namespace vantuo {

namespace {

// The service names a user without a picture by its picture folder.
constexpr std::string_view kPlaceholderFolder = "userimages/";

// Compares the tail only when the text is at least as long as the suffix, so a text shorter than
// "userimages/" is false without calling compare.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Keeps the view's own size and puts it at x with equal space above and below; e.g. a 30-point
// picture in a 44-point bar gets y = (44 - 30) / 2 = 7.
void centreVertically(ui::UIView& view, double x, double barHeight) {
    const auto size = view.bounds().size;
    view.setFrame({x, (barHeight - size.height) / 2, size.width, size.height});
}

}  // namespace

// setup has to come after construction: shared_from_this inside it needs an owning shared pointer
// that the constructor cannot yet have.
std::shared_ptr<VTONavigationBar> VTONavigationBar::make(const ui::CGRect& frame, bool hideInfoButton) {
    auto bar = std::make_shared<VTONavigationBar>(frame);
    bar->setup(hideInfoButton);
    return bar;
}

VTONavigationBar::VTONavigationBar(const ui::CGRect& frame) : ui::UIView(frame) {}

VTONavigationBar::~VTONavigationBar() = default;

// The normal image is optional: with no names the button has no image and keeps its bounds. With
// an image, the bounds take its size so that centreVertically has a real size to place.
std::shared_ptr<ui::UIButton> VTONavigationBar::makeButtonWithImages(const std::vector<std::string>& names) {
    auto button = ui::UIView::make<ui::UIButton>();
    auto normal = names.empty() ? nullptr : ui::UIImage::imageNamed(names[0]);
    button->setImage(normal, ui::UIControlStateNormal);
    if (names.size() > 1) button->setImage(ui::UIImage::imageNamed(names[1]), ui::UIControlStateHighlighted);
    button->setContentMode(ui::UIViewContentMode::Center);
    if (normal) {
        auto bounds = button->bounds();
        bounds.size = normal->size();
        button->setBounds(bounds);
    }
    return button;
}

void VTONavigationBar::setup(bool hideInfoButton) {
    setBackgroundColor(ui::UIColor::blackColor());
    setAccessibilityLabel("navigation bar");

    // The back button starts hidden; setLeftItem shows it only while the back item is the left
    // item.
    auto back = makeButtonWithImages({"header_back", "header_back_pressed"});
    back->setAccessibilityLabel("back");
    back->setHidden(true);
    addSubview(back);
    // The bar keeps only a weak pointer; the subview list and the bar item hold the button.
    backButton_ = back;
    backButtonItem_ = std::make_shared<ui::UIBarButtonItem>(back);

    // The cast layer's button: it shows the cast state and opens the device
    // chooser or the expanded controls itself.
    std::shared_ptr<ui::UIButton> cast = ui::UIView::make<sdk::CastButton>(ui::CGRect{0, 0, kCastSide, kCastSide});
    cast->setTintColor(ui::UIColor::whiteColor());
    cast->setAccessibilityLabel("cast");
    // This target only reports analytics; the cast button's own handling stays in place beside it.
    cast->addTarget(
        [](ui::UIControl&, ui::UIEvent*) { GoogleCastManager::sharedInstance()->reportCastButtonAnalytics(); },
        ui::UIControlEventTouchUpInside);
    addSubview(cast);
    castButton_ = cast;
    castButtonItem_ = std::make_shared<ui::UIBarButtonItem>(cast);

    titleView_ = ui::UIView::make<ui::UIImageView>(localizedLogo());
    titleView_->setContentMode(ui::UIViewContentMode::Center);
    titleView_->setAccessibilityLabel("logo");
    addSubview(titleView_);

    // Without the info button, infoButtonItem_ and pictureView_ stay null, no user is observed and
    // the left side stays empty.
    if (!hideInfoButton) {
        auto info = makeButtonWithImages({"AvatarDefault", "header_info_pressed"});
        info->setAccessibilityLabel("info");
        // Only the analytics click is recorded here; the screen adds the target that acts on the
        // tap.
        info->addTarget([](ui::UIControl&, ui::UIEvent*) {
            VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(0, "infos");
        }, ui::UIControlEventTouchUpInside);
        // The picture lies on the button and follows its highlight.
        pictureView_ = ui::UIView::make<VTORemoteImageView>();
        pictureView_->setUserInteractionEnabled(false);
        pictureView_->setContentMode(ui::UIViewContentMode::ScaleAspectFill);
        pictureView_->setClipsToBounds(true);
        pictureView_->layer().setCornerRadius(kPictureSide / 2);
        pictureView_->setFrame({0, 0, kPictureSide, kPictureSide});
        info->addSubview(pictureView_);
        std::weak_ptr<ui::UIImageView> weakPicture = pictureView_;
        // The grey copy is made from the picture on each touch, so it always matches the latest
        // picture; with no picture yet nothing is highlighted.
        info->addTarget([weakPicture](ui::UIControl&, ui::UIEvent*) {
            auto picture = weakPicture.lock();
            if (!picture || !picture->image()) return;
            picture->setHighlightedImage(convertToGrayscale(*picture->image()));
            picture->setHighlighted(true);
        }, ui::UIControlEventTouchDown | ui::UIControlEventTouchDragEnter);
        // Every way a touch can end or leave the button clears the highlight set above.
        info->addTarget([weakPicture](ui::UIControl&, ui::UIEvent*) {
            if (auto picture = weakPicture.lock()) picture->setHighlighted(false);
        }, ui::UIControlEventTouchUpInside | ui::UIControlEventTouchUpOutside | ui::UIControlEventTouchCancel |
               ui::UIControlEventTouchDragExit);
        addSubview(info);
        infoButton_ = info;
        infoButtonItem_ = std::make_shared<ui::UIBarButtonItem>(info);
        // Runs after pictureView_ and infoButton_ are both set, since showDefaultAvatar returns
        // early without either.
        showDefaultAvatar();

        // The subscription holds the bar only weakly, so it does not keep the bar alive, and
        // userObservation_ ends it together with the bar.
        std::weak_ptr<VTONavigationBar> weak = std::static_pointer_cast<VTONavigationBar>(shared_from_this());
        userObservation_ = VTOUserStore::sharedStore()->currentUserSignal().deliverOnMain().subscribe(
            [weak](const VTOUserPtr& user) {
                auto self = weak.lock();
                if (!self) return;
                auto button = self->infoButton();
                if (!button) return;
                // A picture address ending in the placeholder folder means no real picture:
                // ".../userimages/" shows the default avatar, while ".../userimages/42.jpg" is
                // loaded.
                if (user && user->pictureUrl() && !endsWith(user->pictureUrl()->absoluteString(), kPlaceholderFolder))
                    self->infoButtonImage(button, user);
                else
                    self->showDefaultAvatar();
            });
        // The info item is the left item from the start; showBackButton and hideBackButton swap it
        // later.
        setLeftItem(infoButtonItem_);
    }
    setNeedsLayout();
}

// Resizes the button to the picture's side first, so the default avatar and a loaded picture take
// the same place.
void VTONavigationBar::showDefaultAvatar() {
    auto button = infoButton();
    if (!button || !pictureView_) return;
    auto frame = button->frame();
    frame.size = {kPictureSide, kPictureSide};
    button->setFrame(frame);
    auto avatar = ui::UIImage::imageNamed("AvatarDefault");
    // An empty address: any picture still on its way is dropped.
    setVTOImageWithURL(pictureView_, std::nullopt, avatar ? imageForLength(*avatar, kPictureSide) : nullptr);
}

void VTONavigationBar::infoButtonImage(const std::shared_ptr<ui::UIButton>& button, const VTOUserPtr& user) {
    // Acts only while the picture view still sits inside this very button; any other button is
    // ignored.
    if (!button || !pictureView_ || pictureView_->superview() != button.get()) return;
    auto frame = button->frame();
    frame.size = {kPictureSide, kPictureSide};
    button->setFrame(frame);
    if (!user || !user->pictureUrl()) {
        showDefaultAvatar();
        return;
    }
    // The default avatar stays until the picture arrives; a picture that
    // cannot be loaded leaves it.
    setVTOImageWithURL(pictureView_, user->pictureUrl());
}

// The label is made on first use and reused afterwards; nullopt removes and releases it, so
// layoutSubviews skips it and the logo shows again.
void VTONavigationBar::setTitleText(std::optional<std::string> title) {
    if (!title) {
        if (titleLabel_) titleLabel_->removeFromSuperview();
        titleLabel_.reset();
        if (titleView_) titleView_->setHidden(false);
        setNeedsLayout();
        return;
    }
    if (!titleLabel_) {
        titleLabel_ = ui::UIView::make<ui::UILabel>();
        titleLabel_->setTextColor(ui::UIColor::whiteColor());
        titleLabel_->setFont(vto_headerTextFont());
        titleLabel_->setTextAlignment(ui::NSTextAlignment::Center);
        addSubview(titleLabel_);
    }
    titleLabel_->setText(*title);
    if (titleView_) titleView_->setHidden(true);
    setNeedsLayout();
}

void VTONavigationBar::showBackButton() { setLeftItem(backButtonItem_); }

void VTONavigationBar::hideBackButton() { setLeftItem(infoButtonItem_); }

// Visibility follows which item is on the left. With hideInfoButton, hideBackButton passes the
// null info item and leaves the left side empty.
void VTONavigationBar::setLeftItem(std::shared_ptr<ui::UIBarButtonItem> item) {
    leftItem_ = std::move(item);
    if (auto back = backButton()) back->setHidden(leftItem_ != backButtonItem_);
    if (auto info = infoButton()) info->setHidden(!leftItem_ || leftItem_ != infoButtonItem_);
    setNeedsLayout();
}

// Appearance is applied each time the bar enters a window; on removal, when window() is null,
// nothing is done.
void VTONavigationBar::didMoveToWindow() {
    ui::UIView::didMoveToWindow();
    if (!window()) return;
    for (const auto* item : {&backButtonItem_, &infoButtonItem_, &castButtonItem_})
        if (*item) (*item)->applyAppearanceIn(*this);
}

void VTONavigationBar::layoutSubviews() {
    ui::UIView::layoutSubviews();
    const auto bounds = this->bounds();
    // A frame taller than 44 points still centres the items within the top 44 points, while a
    // shorter frame uses its own height.
    const double barHeight = std::min(bounds.height(), height());
    if (auto back = backButton()) centreVertically(*back, kSideMargin, barHeight);
    // Back and info share the same x; setLeftItem keeps at most one of them visible.
    if (auto info = infoButton()) centreVertically(*info, kSideMargin, barHeight);
    if (auto cast = castButton()) centreVertically(*cast, bounds.width() - kSideMargin - kCastSide, barHeight);
    if (titleView_) {
        auto logo = titleView_->image();
        // Leaves 60 points (margin plus 44) free on each side for the buttons; e.g. a 320-wide bar
        // gives the logo at most 200 points. Without an image the frame is empty.
        const double w = logo ? std::min(logo->size().width, bounds.width() - 2 * (kSideMargin + 44)) : 0;
        const double h = logo ? std::min(logo->size().height, barHeight) : 0;
        titleView_->setFrame({(bounds.width() - w) / 2, (barHeight - h) / 2, w, h});
    }
    if (titleLabel_) {
        const double side = kSideMargin + 44;
        // The label spans between the same 60-point reserves, and its width never goes below zero.
        titleLabel_->setFrame({side, 0, std::max(0.0, bounds.width() - 2 * side), barHeight});
    }
}

}  // namespace vantuo
