/*
 * Builds the sticky mini player bar on top of the shared station banner. The constructor adds the
 * background image and the arrow area, restyles the base's labels, drops the description line,
 * installs the tap filter and loads the equaliser frames. It then wires the signals and only after
 * that sets the constraints, which need every subview already in the tree. From then on the
 * playback session's radio changes set the station and rewire the title feed, and the play
 * button's state switches the bar between its playing and stopped looks.
 */
#include "ui/player/VTOStickyPlayerStationBannerView.h"

#include "device/Device.h"
#include "playback/VTOStreamerSession.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/core/UITouch.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {
constexpr const char* kBackgroundPlaying = "sticky_background";
constexpr const char* kBackgroundPaused = "sticky_background_paused";
constexpr const char* kArrowImage = "fullscreen_down";

// Any idiom other than phone gets the pad height.
bool isPhone() { return device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Phone; }
}  // namespace

// The base gets the sticky icon set at construction, so the play button never shows the base's
// default images.
VTOStickyPlayerStationBannerView::VTOStickyPlayerStationBannerView() : VTOStationBannerView(stickyIcons()) {
    // The bar starts in the paused look; applyPlayState swaps the image when playback starts.
    background_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed(kBackgroundPaused));
    background_->setContentMode(ui::UIViewContentMode::ScaleToFill);
    background_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(background_);
    // The base added its subviews first, so the background must be moved behind them or it would
    // cover the logo and labels.
    sendSubviewToBack(background_.get());

    // A clear view covering the left edge of the bar. A touch that lands on it has this view as
    // its view, not the banner, so shouldReceiveTouch turns it down as a banner tap.
    fspButtonView_ = ui::UIView::make<ui::UIView>();
    fspButtonView_->setBackgroundColor(ui::UIColor::clearColor());
    fspButtonView_->setAccessibilityIdentifier("fspButtonView");
    fspButtonView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(fspButtonView_);
    fspImage_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed(kArrowImage));
    fspImage_->setTranslatesAutoresizingMaskIntoConstraints(false);
    fspButtonView_->addSubview(fspImage_);

    // Tells the play button it lives in the sticky bar.
    playButton().setContainerType(VTOPlayButtonContainerTypeStickyPlayer);

    // Each font is replaced only when the helper returns one; otherwise the base's font stays.
    if (auto font = vto_headerTextFont()) stationLabel()->setFont(font);
    if (auto font = vto_bodyTextFont()) titleLabel()->setFont(font);
    stationLabel()->setTextColor(vto_headerTextColor());
    titleLabel()->setTextColor(vto_headerTextColor());

    // The bar has no description line; the base still writes it, unseen.
    descriptionLabel()->removeFromSuperview();

    // The recognizer holds its delegate weakly; the banner owns the one
    // that forwards to it.
    tapDelegate_ = std::make_shared<TapDelegate>(*this);
    // The delegate holds a plain reference to this banner, which is safe only because the banner
    // owns tapDelegate_ and so outlives it.
    bannerTapRecognizer().setDelegate(tapDelegate_);

    // Frames are looked up as audio_charts_1 through audio_charts_21. A missing image is skipped,
    // so the animation may run with fewer frames than kEqualizerFrames.
    std::vector<ui::UIImagePtr> frames;
    for (int i = 1; i <= kEqualizerFrames; ++i)
        if (auto frame = ui::UIImage::imageNamed("audio_charts_" + std::to_string(i))) frames.push_back(frame);
    // The still image is cleared so the equaliser shows only the animation frames.
    eqView().setImage(nullptr);
    eqView().setAnimationImages(std::move(frames));
    eqView().setAnimationDuration(kEqualizerDuration);
    // The equaliser moves only while a station plays (applyPlayState).

    setupSignals2();
    makeViewConstraints();
}

// Ends the current radio's title feed before the members go, since its closure captures this.
VTOStickyPlayerStationBannerView::~VTOStickyPlayerStationBannerView() { titleSubscription_.dispose(); }

double VTOStickyPlayerStationBannerView::barHeight() { return isPhone() ? kPhoneHeight : kPadHeight; }

ui::CGSize VTOStickyPlayerStationBannerView::intrinsicContentSize() const {
    // No width of its own: the host sets the width, and the bar asks only for its height.
    return {ui::UIViewNoIntrinsicMetric, barHeight()};
}

// These are positional values in the field order of VTOPlayButtonIcons; each icon override in the
// header reads one field from this list.
VTOPlayButtonIcons VTOStickyPlayerStationBannerView::stickyIcons() {
    return {"sticky_play",  "x_button",  "sticky_play_pressed", "sticky_loading", "sticky_pause",
            "sticky_pause_pressed", "sticky_error"};
}

bool VTOStickyPlayerStationBannerView::shouldReceiveTouch(ui::UIGestureRecognizer&, ui::UITouch& touch) {
    // Only a touch whose hit view is the banner itself passes. Touches on the play button or the
    // arrow area report those subviews and are refused.
    return touch.view() == this;
}

void VTOStickyPlayerStationBannerView::setupSignals2() {
    radioSubscription_ = VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [this](const VTOStreamerSession::RadioPtr& radio) {
            // A null radio is ignored, so the bar keeps showing the last station.
            if (!radio) return;
            playButton().setPodcastEpisode(radio->podcastEpisode());
            setStation(radio->station());
            // The old radio's titles end here: the new station never shows
            // them.
            titleLabel()->setText("");
            // Setting the serial disposable ends the previous radio's title subscription. A title
            // with no value clears the label.
            titleSubscription_.set(radio->titleSignal().subscribe([this](const std::optional<std::string>& title) {
                titleLabel()->setText(title.value_or(""));
            }));
        });
    // With no radio at setup there is no feed yet, so the title starts empty rather than holding
    // whatever the base wrote.
    if (!VTOStreamerSession::sharedInstance()->radio()) titleLabel()->setText("");
    // Every play-state change goes through applyPlayState; the observation lives as long as the
    // banner's member does.
    playStateObservation_ = playButton().playStateObservable().observe([this](const int& state) { applyPlayState(state); });
}

void VTOStickyPlayerStationBannerView::applyPlayState(int state) {
    const auto& name = stationLabel();
    // Only the alpha of the name colour changes, taken from the label's current colour or the
    // header colour when the label has none. For example, stopped gives alpha 0.6 and playing
    // gives 1.0.
    const auto current = name->textColor() ? name->textColor() : vto_headerTextColor();
    // Only the playing and stopped states change the look. Connecting, buffering and error fall
    // through both branches and keep whichever look was last set.
    if (state == kPlayStatePlaying) {
        eqView().startAnimating();
        background_->setImage(ui::UIImage::imageNamed(kBackgroundPlaying));
        eqView().setHidden(false);
        titleLabel()->setHidden(false);
        name->setTextColor(current->colorWithAlphaComponent(1.0));
    } else if (state == kPlayStateStopped) {
        background_->setImage(ui::UIImage::imageNamed(kBackgroundPaused));
        name->setTextColor(current->colorWithAlphaComponent(kStoppedNameAlpha));
        eqView().stopAnimating();
        eqView().setHidden(true);
        titleLabel()->setHidden(true);
    }
}

void VTOStickyPlayerStationBannerView::restoreLabelColors() {
    // Unlike applyPlayState, this rebuilds the name colour from the header colour, keeping only
    // the dim that matches the current play state.
    const bool playing = playButton().playState() == kPlayStatePlaying;
    stationLabel()->setTextColor(vto_headerTextColor()->colorWithAlphaComponent(playing ? 1.0 : kStoppedNameAlpha));
    titleLabel()->setTextColor(vto_headerTextColor());
    descriptionLabel()->setTextColor(vto_headerTextColor());
}

void VTOStickyPlayerStationBannerView::makeViewConstraints() {
    // Every size here derives from the bar height. On a phone (55) the arrow area is 22.5 wide,
    // the logo 41 square and the play button 55 by 51; on a pad (66) these are 28, 52 and 66 by
    // 62.
    const double h = barHeight();
    ui::makeConstraints(*background_, [&](ui::ConstraintMaker& make) { make.edges().equalTo(*this); });
    ui::makeConstraints(*fspButtonView_, [&](ui::ConstraintMaker& make) {
        make.leading().top().bottom().equalTo(*this);
        // Half the bar height less 5.
        make.width().equalTo(h * 0.5 - 5);
    });
    ui::makeConstraints(*fspImage_, [&](ui::ConstraintMaker& make) {
        // The arrow image sits 3 points right of the area's centre.
        make.centerX().equalTo(*fspButtonView_).offset(3);
        make.centerY().equalTo(*fspButtonView_);
    });
    ui::makeConstraints(stationLogo(), [&](ui::ConstraintMaker& make) {
        make.width().height().equalTo(h - 14);
        // The logo starts 5 points after the arrow area and is vertically centred.
        make.leading().equalTo(fspButtonView_->trailingAnchor()).offset(5);
        make.centerY().equalTo(*this);
    });
    // The bar gives the button a fixed width, on the pad wider than its
    // image: the button's own wish to hug the image gives way here instead
    // of fighting the width.
    playButton().setContentHuggingPriority(ui::UILayoutPriorityDefaultHigh, ui::UILayoutConstraintAxis::Horizontal);
    ui::makeConstraints(playButton(), [&](ui::ConstraintMaker& make) {
        make.height().equalTo(h);
        make.width().equalTo(h - 4);
        // The play button is pinned 5 points from the right edge and fills the bar's height.
        make.trailing().equalTo(*this).offset(-5);
        make.centerY().equalTo(*this);
    });
    // The station name sits 6 points from the top, with 7 points of space between the logo on its
    // left and the play button on its right.
    ui::makeConstraints(*stationLabel(), [&](ui::ConstraintMaker& make) {
        make.top().equalTo(*this).offset(6);
        make.leading().equalTo(stationLogo().trailingAnchor()).offset(7);
        make.trailing().equalTo(playButton().leadingAnchor()).offset(-7);
    });
    ui::makeConstraints(eqView(), [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(stationLabel()->leadingAnchor());
        // The equaliser rests on the bottom: 11 points up on a phone, 12 on a pad.
        make.bottom().equalTo(*this).offset(isPhone() ? -11 : -12);
    });
    // The title follows the equaliser 4 points to its right and ends where the station name ends,
    // 8 points above the bottom.
    ui::makeConstraints(*titleLabel(), [&](ui::ConstraintMaker& make) {
        make.bottom().equalTo(*this).offset(-8);
        make.leading().equalTo(eqView().trailingAnchor()).offset(4);
        make.trailing().equalTo(stationLabel()->trailingAnchor());
    });
}

}  // namespace vantuo
