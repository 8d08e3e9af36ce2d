/*
 * Builds the full-screen player's views and lays them out by constraints, for the controller
 * defined alongside. buildViewTree makes the background shading, the list title band, the station
 * labels, the carousel, the lower panel with its five-slot button row and volume slider, and the
 * close strip, in drawing order; makeViewConstraints then ties them together, so it must run after
 * them. The row's slots live in buttonContainers_, whose last slot createMenuButtonWithImage fills
 * first. updateViewConstraints and setAirplayAvailable later widen or collapse the first slot as
 * the route button shows or hides. Closures hold a raw this and act only while the shared alive_
 * flag is true.
 */
#include "ui/player/VTOFullscreenPlayerController.h"

#include <algorithm>
#include <cmath>

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "media/MPVolumeView.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/EntityManager.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "model/VTOImageCache.h"
#include "net/URLCache.h"
#include "net/URLSession.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/GoogleCastManager.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "sdk/EventAnalytics.h"
#include "sdk/views/CastViews.h"
#include "service/DiskURLCache.h"
#include "service/VTOStationStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UIAlertController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UILayoutGuide.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIDevice+VTODeviceModel.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/player/VTOAddRemoveButton.h"
#include "ui/player/VTOLikeSongButton.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

// Returns the view it was given, so a caller can add, keep and go on configuring it in one
// expression.
template <class T = ui::UIView>
std::shared_ptr<T> addTo(ui::UIView& parent, std::shared_ptr<T> view) {
    // Placed by constraints only: a frame kept from before the constraints
    // are made would contradict them.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent.addSubview(view);
    return view;
}

ui::UIColorPtr blackWithAlpha(double a) { return ui::UIColor::colorWithRGBA(0, 0, 0, a); }

}  // namespace

void VTOFullscreenPlayerController::buildViewTree() {
    // The order of making is the order of drawing.
    buildPanels();
    buildLabels();
    buildButtonRow();
    buildVolumeSlider();
}

void VTOFullscreenPlayerController::buildPanels() {
    ui::UIView& root = contentRoot();
    // The flag is shared with the destructor, which sets it false; each closure below captures a
    // raw this, so it checks the flag before touching any member.
    auto alive = alive_;
    // Made first, so drawn behind every other panel; its edges are pinned to the root, so it
    // shades the whole screen.
    shaderOverlay_ = addTo(root, ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("full_background")));
    shaderOverlay_->setContentMode(ui::UIViewContentMode::ScaleToFill);
    shaderOverlay_->setAlpha(0.9);
    listTitleView_ = addTo(root, ui::UIView::make());
    listTitleView_->setBackgroundColor(blackWithAlpha(0.1));
    infoView_ = addTo(root, ui::UIView::make());
    innerInfoView_ = addTo(*infoView_, ui::UIView::make());
    bottomView_ = addTo(root, ui::UIView::make());
    bottomView_->setBackgroundColor(blackWithAlpha(0.1));

    // Made after the info panel and before the close strip, so the close strip draws over the
    // carousel's lower edge.
    carouselView_ = addTo(root, ui::UIView::make<ui::CarouselView>());
    carouselView_->setType(ui::CarouselType::Rotary);
    carouselView_->setScrollSpeed(0.4);
    carouselView_->setBackgroundColor(ui::UIColor::clearColor());
    carouselView_->setClipsToBounds(true);
    // The carousel asks the controller for its items and reports moves back to it, through the
    // controller's own type.
    auto self = std::dynamic_pointer_cast<VTOFullscreenPlayerController>(shared_from_this());
    carouselView_->setDataSource(self);
    carouselView_->setDelegate(self);
    carouselView_->setAccessibilityIdentifier("carousel");

    bottomHideView_ = addTo(root, ui::UIView::make());
    bottomHideView_->setBackgroundColor(blackWithAlpha(0.15));
    bottomHideView_->setUserInteractionEnabled(true);
    bottomHideView_->setAccessibilityLabel("Close player");
    // Acts only once the tap has ended, so one tap closes the player once.
    bottomHideView_->addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>([this, alive](ui::UIGestureRecognizer& g) {
        if (*alive && g.state() == ui::UIGestureRecognizerState::Ended) hidePlayer();
    }));
    // Only the full player carries the full-screen icon; in the sticky layout fscImage_ stays
    // null, and makeViewConstraints skips its rule.
    if (!stickyPlayer_)
        fscImage_ = addTo(*bottomHideView_, ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("fullscreen")));

    buttonContainer_ = addTo(*bottomView_, ui::UIView::make());
    // Also makes the fifth slot and adds it to buttonContainer_ before any other slot, which
    // buildButtonRow relies on when it inserts the rest.
    menuButton_ = createMenuButtonWithImage("full_options", "full_options_pressed");
    menuButton_->setAccessibilityLabel("Station menu");
    menuButton_->addTarget([this, alive](ui::UIControl&, ui::UIEvent*) {
        if (*alive) showStationMenu();
    }, ui::UIControlEventTouchUpInside);
}

void VTOFullscreenPlayerController::buildLabels() {
    stationListLabel_ = addTo(*listTitleView_, ui::UIView::make<ui::UILabel>());
    stationListLabel_->setFont(vto_headerTextFont());
    stationListLabel_->setTextColor(vto_boxTextColor());
    stationListLabel_->setTextAlignment(ui::NSTextAlignment::Center);
    // The sticky layout's lower title band (64 points) leaves room for one line only.
    stationListLabel_->setNumberOfLines(stickyPlayer_ ? 1 : 2);
    stationListLabel_->setContentHuggingPriority(1000, ui::UILayoutConstraintAxis::Vertical);

    titleLabel_ = addTo(*bottomView_, ui::UIView::make<ui::UILabel>());
    // The smallest phones get the body font for the song title, which then may shrink to 70% to
    // fit two lines.
    titleLabel_->setFont(isIphone4(deviceBounds()) ? vto_bodyTextFont() : vto_headerTextFont());
    titleLabel_->setTextColor(vto_boxTextColor());
    titleLabel_->setTextAlignment(ui::NSTextAlignment::Center);
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumScaleFactor(0.7);
    titleLabel_->setContentHuggingPriority(1000, ui::UILayoutConstraintAxis::Vertical);

    // The four labels stack in innerInfoView_ in the order made here; makeViewConstraints chains
    // them in that same order.
    auto label = [&](ui::UIFontPtr font) {
        auto l = addTo(*innerInfoView_, ui::UIView::make<ui::UILabel>());
        l->setFont(std::move(font));
        l->setTextColor(vto_boxTextColor());
        l->setTextAlignment(ui::NSTextAlignment::Center);
        return l;
    };
    name_ = label(vto_headerTextFont());
    location_ = label(vto_bodyTextFont());
    info_ = label(vto_bodyTextFont());
    datarate_ = label(vto_bodyTextFont());
}

void VTOFullscreenPlayerController::buildButtonRow() {
    auto alive = alive_;
    // The fifth slot already exists from createMenuButtonWithImage and is kept; any other empty
    // slot is made here.
    for (auto& c : buttonContainers_) {
        if (!c) c = ui::UIView::make();
        c->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    // Containers 1 to 4 join the row before 5 in the order they are made;
    // the menu's container (5) was added first by createMenuButton.
    buttonContainer_->insertSubviewAtIndex(buttonContainers_[1], 0);
    addRemoveButton_ = addTo(*buttonContainers_[1], VTOAddRemoveButton::initWithIconsAddNormal("add", "add", "remove", "remove"));
    addRemoveButton_->setBackgroundColor(ui::UIColor::clearColor());
    buttonContainer_->insertSubviewAtIndex(buttonContainers_[2], 1);
    likeButton_ = addTo(*buttonContainers_[2],
                        VTOLikeSongButton::initWithIconsNormal("full_like", "full_like_pressed", "full_liked", 0));
    // Just below required, as for the menu button, so the 30 or 40 point square given later wins
    // over the icon's own size.
    likeButton_->setContentHuggingPriority(999, ui::UILayoutConstraintAxis::Horizontal);
    likeButton_->setContentHuggingPriority(999, ui::UILayoutConstraintAxis::Vertical);
    likeButton_->setContentCompressionResistancePriority(999, ui::UILayoutConstraintAxis::Horizontal);
    likeButton_->setContentCompressionResistancePriority(999, ui::UILayoutConstraintAxis::Vertical);

    // The route button shows no routes on this machine: the system keeps
    // it transparent, and its slot in the row collapses.
    buttonContainer_->insertSubviewAtIndex(buttonContainers_[0], 0);
    airplayButton_ = addTo(*buttonContainers_[0], ui::UIView::make());
    // The two smallest phone classes use the 30-point artwork.
    const bool smallIcons = isIphone4(deviceBounds()) || isIphone5(deviceBounds());
    airplayBTN_ = addTo(*airplayButton_, ui::UIButton::buttonWithType(ui::UIButtonType::Custom));
    airplayBTN_->setImage(ui::UIImage::imageNamed(smallIcons ? "full_airplay-30x30" : "full_airplay"),
                          ui::UIControlStateNormal);
    airplayBTN_->setImage(ui::UIImage::imageNamed(smallIcons ? "full_airplay_pressed-30x30" : "full_airplay_pressed"),
                          ui::UIControlStateHighlighted);
    airplayBTN_->setAlpha(0);
    // Placed by its frame inside airplayButton_, not by constraints, at 30 by 30 from the top
    // left.
    airplayBTN_->setTranslatesAutoresizingMaskIntoConstraints(true);
    airplayBTN_->setFrame({0, 0, 30, 30});

    buttonContainer_->insertSubviewAtIndex(buttonContainers_[3], 3);
    sleepTimerButton_ = addTo(*buttonContainers_[3], ui::UIButton::buttonWithType(ui::UIButtonType::Custom));
    sleepTimerButton_->setBackgroundColor(ui::UIColor::clearColor());
    sleepTimerButton_->setImage(ui::UIImage::imageNamed("sleep-timer"), ui::UIControlStateNormal);
    // The 40-point artwork fits the 30-point button of the narrow phones.
    sleepTimerButton_->imageView().setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    sleepTimerButton_->setAccessibilityLabel("Sleep timer");
    sleepTimerButton_->addTarget([this, alive](ui::UIControl&, ui::UIEvent*) {
        if (*alive) timerTapSignal_.sendNext(rx::Unit{});
    }, ui::UIControlEventTouchUpInside);
    for (auto& c : buttonContainers_) c->setBackgroundColor(ui::UIColor::clearColor());
    buttonContainer_->setBackgroundColor(ui::UIColor::clearColor());
}

void VTOFullscreenPlayerController::buildVolumeSlider() {
    // The device's output volume, as the system's volume view shows it: it
    // follows a change made elsewhere (casting turns it to 0 while the
    // receiver plays, and back when the session ends), and moving it sets
    // the device's volume.
    volumeSlider_ = addTo(*bottomView_, ui::UIView::make<ui::UISlider>());
    volumeSlider_->setTintColor(ui::UIColor::whiteColor());
    volumeSlider_->setMinimumTrackTintColor(ui::UIColor::whiteColor());
    // Starts at the current output volume; the observer below keeps it in step from then on.
    volumeSlider_->setValue(media::SystemVolume::outputVolume());
    volumeSlider_->setContentHuggingPriority(1000, ui::UILayoutConstraintAxis::Vertical);
    volumeSlider_->setAccessibilityLabel("Volume");
    // Writes every value change straight to the device volume, with no throttling.
    volumeSlider_->addTarget([](ui::UIControl& sender, ui::UIEvent*) {
        media::SystemVolume::setOutputVolume(static_cast<ui::UISlider&>(sender).value());
    }, ui::UIControlEventValueChanged);
    auto alive = alive_;
    deviceVolumeToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        media::kSystemVolumeDidChangeNotification, nullptr, ns::DispatchQueue::main(), [this, alive](const ns::Notification&) {
            // A finger on the slider has the last word while it moves.
            if (*alive && !volumeSlider_->isTracking()) volumeSlider_->setValue(media::SystemVolume::outputVolume());
        });
}

std::shared_ptr<ui::UIButton> VTOFullscreenPlayerController::createMenuButtonWithImage(const std::string& image,
                                                                                       const std::string& imagePressed) {
    // The fifth slot goes in as the row's first child, since buildPanels runs before
    // buildButtonRow.
    buttonContainers_[4] = addTo(*buttonContainer_, ui::UIView::make());
    auto button = addTo(*buttonContainers_[4], ui::UIButton::buttonWithType(ui::UIButtonType::Custom));
    button->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    button->imageView().setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    // Just below required: the icon's own size gives way to the slot's
    // 30 or 40 points without a contradiction.
    button->setContentHuggingPriority(999, ui::UILayoutConstraintAxis::Horizontal);
    button->setContentHuggingPriority(999, ui::UILayoutConstraintAxis::Vertical);
    button->setContentCompressionResistancePriority(999, ui::UILayoutConstraintAxis::Horizontal);
    button->setContentCompressionResistancePriority(999, ui::UILayoutConstraintAxis::Vertical);
    button->setImage(ui::UIImage::imageNamed(image), ui::UIControlStateNormal);
    button->setImage(ui::UIImage::imageNamed(imagePressed), ui::UIControlStateHighlighted);
    return button;
}

// 1 while the route button exists and is visible, else 0; the first slot's width is this times the
// second slot's width.
double VTOFullscreenPlayerController::airplaySlotWidthMultiplier() const {
    return airplayBTN_ && airplayBTN_->alpha() > 0 ? 1.0 : 0.0;
}

// Needs every view from buildViewTree; the rules refer to one another, so all must exist first.
void VTOFullscreenPlayerController::makeViewConstraints() {
    ui::UIView& root = contentRoot();
    // The tall iPad layout applies only to the full player, never to the sticky one.
    const bool padPortrait = padInPortrait() && !stickyPlayer_;
    ui::makeConstraints(*shaderOverlay_, [&](ui::ConstraintMaker& make) { make.edges().equalTo(root); });
    ui::makeConstraints(*listTitleView_, [&](ui::ConstraintMaker& make) {
        if (stickyPlayer_)
            make.top().equalTo(root);
        else
            make.top().equalTo(root.safeAreaLayoutGuide().topAnchor());
        make.leading().trailing().equalTo(root);
        // A full player on an iPhone 5 class screen gets 70 points; iPhone 4 class or sticky gets
        // 64; any larger screen gets 80.
        make.height().equalTo(isIphone4(deviceBounds()) || stickyPlayer_ ? 64 : (isIphone5(deviceBounds()) ? 70 : 80));
    });
    ui::makeConstraints(*stationListLabel_, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(listTitleView_).offset(20);
        make.trailing().equalTo(listTitleView_).offset(-20);
        make.centerY().equalTo(listTitleView_);
    });
    ui::makeConstraints(*infoView_, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(root);
        make.top().equalTo(listTitleView_->bottomAnchor());
        make.bottom().equalTo(carouselView_->topAnchor());
        // The info panel spans from the title band's bottom to the carousel's top, so its fixed
        // height also fixes where the carousel starts.
        make.height().equalTo(bySize(90, 110, 130));
    });
    ui::makeConstraints(*innerInfoView_, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(infoView_);
        make.leading().trailing().equalTo(infoView_);
    });
    ui::makeConstraints(*name_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(innerInfoView_);
        make.centerX().equalTo(innerInfoView_);
        make.left().equalTo(innerInfoView_).offset(20);
        make.right().equalTo(innerInfoView_).offset(-20);
    });
    // Each label's top follows the label above; the last one's bottom closes innerInfoView_, so
    // that view's height is the four labels' and it sits centred in infoView_.
    ui::UILabel* above = name_.get();
    for (ui::UILabel* l : {location_.get(), info_.get(), datarate_.get()}) {
        ui::makeConstraints(*l, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(above->bottomAnchor());
            make.centerX().equalTo(innerInfoView_);
            make.left().right().equalTo(name_);
            if (l == datarate_.get()) make.bottom().equalTo(innerInfoView_);
        });
        above = l;
    }
    ui::makeConstraints(*carouselView_, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(root);
        // 340 points on an iPad in portrait, else 150, 175 or 200 by screen class, while items are
        // 340 or 130, 150, 180 (carouselItemSize).
        make.height().equalTo(padPortrait ? 340 : bySize(150, 175, 200));
    });
    if (fscImage_)
        ui::makeConstraints(*fscImage_, [&](ui::ConstraintMaker& make) { make.center().equalTo(bottomHideView_); });
    ui::makeConstraints(*bottomView_, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(root);
        make.bottom().equalTo(bottomHideView_->topAnchor());
        // The negative offset lets the lower panel overlap the carousel's bottom by 30, 40 or 50
        // points.
        make.top().equalTo(carouselView_->bottomAnchor()).offset(-bySize(30, 40, 50));
    });
    ui::makeConstraints(*bottomHideView_, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(root);
        // Above whatever covers the screen's bottom edge (the safe area).
        make.bottom().equalTo(root.safeAreaLayoutGuide().bottomAnchor());
        // The sticky layout's strip takes 49 points on a screen of scale 2 and 55 on any other
        // scale.
        if (stickyPlayer_)
            make.height().equalTo(ui::Screen::main().scale() == 2 ? 49 : 55);
        else
            make.height().equalTo(bySize(30, 35, 40));
    });
    ui::makeConstraints(*buttonContainer_, [&](ui::ConstraintMaker& make) {
        make.top().bottom().equalTo(bottomView_);
        make.leading().equalTo(bottomView_).offset(10);
        make.trailing().equalTo(bottomView_).offset(-10);
    });
    // The slots chain edge to edge from the row's leading to its trailing edge, so their widths
    // add up to the row's.
    for (int i = 0; i < 5; ++i) {
        ui::UIView& c = *buttonContainers_[i];
        ui::makeConstraints(c, [&](ui::ConstraintMaker& make) {
            make.top().bottom().equalTo(buttonContainer_);
            if (i == 0)
                make.leading().equalTo(buttonContainer_);
            else
                make.leading().equalTo(buttonContainers_[i - 1]->trailingAnchor());
            if (i == 4) make.trailing().equalTo(buttonContainer_);
            // Slots 1 to 4 are held equal (1 to 4, 2 to 1, 3 to 2, 4 to 3) at priority 950, so
            // they can yield when the layout conflicts.
            if (i == 1) make.width().equalTo(buttonContainers_[4]).priority(950);
            if (i >= 2 && i <= 4) make.width().equalTo(buttonContainers_[i - 1]).priority(950);
        });
    }
    // Slot 0 is multiplier times slot 1: with the route button hidden it is 0 wide and four slots
    // share the row, e.g. 300 points give 75 each; shown, five slots get 60 each.
    airplayWidth_ = ui::NSLayoutConstraint::constraintWithItem(
        buttonContainers_[0].get(), ui::NSLayoutAttribute::Width, ui::NSLayoutRelation::Equal, buttonContainers_[1].get(),
        ui::NSLayoutAttribute::Width, airplaySlotWidthMultiplier(), 0);
    airplayWidth_->setPriority(950);
    airplayWidth_->setActive(true);
    // Each control is a square of 40 points on wide screens and 30 elsewhere, centred in its slot,
    // 15 points above the slot's bottom.
    const double control = isWideScreen(deviceBounds()) ? 40 : 30;
    ui::UIView* controls[5] = {airplayButton_.get(), addRemoveButton_.get(), likeButton_.get(), sleepTimerButton_.get(),
                               menuButton_.get()};
    for (int i = 0; i < 5; ++i) {
        ui::makeConstraints(*controls[i], [&](ui::ConstraintMaker& make) {
            make.bottom().equalTo(buttonContainers_[i]).offset(-15);
            make.centerX().equalTo(buttonContainers_[i]);
            make.width().height().equalTo(control);
        });
    }
    ui::updateConstraints(*volumeSlider_, [&](ui::ConstraintMaker& make) {
        make.height().equalTo(20);
        // Sits 15, 22.5 or 35 points above the menu icon by screen class, 30 points in from each
        // side of the lower panel.
        make.bottom().equalTo(menuButton_->topAnchor()).offset(-bySize(15, 22.5, 35));
        make.left().equalTo(bottomView_).offset(30);
        make.right().equalTo(bottomView_).offset(-30);
    });
    ui::makeConstraints(*titleLabel_, [&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(bottomView_);
        make.leading().equalTo(bottomView_).offset(30);
        make.trailing().equalTo(bottomView_).offset(-30);
        // In the tall iPad layout the title stands 100 points above the slider, leaving room under
        // the larger carousel.
        make.bottom().equalTo(volumeSlider_->topAnchor()).offset(padPortrait ? -100 : -bySize(10, 15, 20));
    });
}

// Runs on every constraint pass; a rule whose multiplier already matches is left in place, so only
// a change of the route button's visibility rebuilds it.
void VTOFullscreenPlayerController::updateViewConstraints() {
    ui::UIViewController::updateViewConstraints();
    if (!airplayWidth_) return;
    const double multiplier = airplaySlotWidthMultiplier();
    // Exact comparison holds, as the multiplier is only ever 0.0 or 1.0.
    if (airplayWidth_->multiplier() == multiplier) return;
    // The multiplier is fixed once made: the rule is made again.
    airplayWidth_->setActive(false);
    airplayWidth_ = ui::NSLayoutConstraint::constraintWithItem(
        buttonContainers_[0].get(), ui::NSLayoutAttribute::Width, ui::NSLayoutRelation::Equal, buttonContainers_[1].get(),
        ui::NSLayoutAttribute::Width, multiplier, 0);
    airplayWidth_->setPriority(950);
    airplayWidth_->setActive(true);
}

// Changes the route button's alpha, rebuilds the slot rule, and lays the view out at once so the
// row's widths change without waiting for the next pass.
void VTOFullscreenPlayerController::setAirplayAvailable(bool available) {
    if (!airplayBTN_) return;
    airplayBTN_->setAlpha(available ? 1 : 0);
    updateViewConstraints();
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

// Does nothing once the cast button exists; else adds it at the root's top right, 18 points in
// from the trailing edge and 11 below the safe area, at 29 by 22.
void VTOFullscreenPlayerController::initCastButton() {
    if (castIconButton_) return;
    castIconButton_ = ui::UIView::make<sdk::CastButton>(ui::CGRect{0, 0, 29, 22});
    castIconButton_->setTintColor(ui::UIColor::whiteColor());
    castIconButton_->setAccessibilityLabel("Cast");
    castIconButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    castIconButton_->addTarget([](ui::UIControl&, ui::UIEvent*) {
        GoogleCastManager::sharedInstance()->reportCastButtonAnalytics();
    }, ui::UIControlEventTouchUpInside);
    ui::UIView& root = contentRoot();
    root.addSubview(castIconButton_);
    ui::makeConstraints(*castIconButton_, [&](ui::ConstraintMaker& make) {
        make.trailing().equalTo(root).offset(-18);
        make.top().equalTo(root.safeAreaLayoutGuide().topAnchor()).offset(11);
        make.width().equalTo(29);
        make.height().equalTo(22);
    });
}

}  // namespace vantuo
