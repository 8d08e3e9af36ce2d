/*
 * Builds the station page's control row and keeps its play button in step with the shared streamer
 * session. The constructor creates the play and favourite buttons, then three image buttons
 * through makeButton, each adding a caption under itself and sending its taps into its own
 * subject. Hidden spacer views make the gaps between the five controls equal. A radio-change
 * subscription made in the constructor and setStation both go through followRadio, which passes a
 * radio's episode and station to the play button only when its uid matches the row's station.
 */
#include "ui/station/VTOStationControlsView.h"

#include "foundation/Bundle.h"
#include "playback/VTORadioStreamer.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

std::shared_ptr<VTOStationControlsView> VTOStationControlsView::controlsView() {
    return ui::UIView::make<VTOStationControlsView>();
}

VTOStationControlsView::VTOStationControlsView() {
    setBackgroundColor(ui::UIColor::clearColor());
    setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::UIView& self = *this;

    playButton_ = VTOPlayButton::initWithIconsPlay("details_play", "x_button", "details_play_pressed",
                                                   "details_loading", "details_pause", "details_pause_pressed",
                                                   "details_error");
    playButton_->setAccessibilityLabel("play");
    playButton_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    // The row fixes the button's size; its pictures differ in size by
    // state, so its own hugging must give way to that size.
    playButton_->setContentHuggingPriority(ui::UILayoutPriorityDefaultHigh, ui::UILayoutConstraintAxis::Horizontal);
    addSubview(playButton_);
    ui::makeConstraints(*playButton_, [&](ui::ConstraintMaker& make) {
        // Inside the row's 48 points, so every control stays within the
        // row and can be tapped whole.
        make.width().height().equalTo(kPlayButtonSize);
        make.centerY().equalTo(self);
        // Held a little below required: the row stays valid should the
        // side controls ever differ in width.
        make.centerX().equalTo(self).priority(990);
    });

    addRemoveButton_ = VTOUtilityButton::initWithUtilityType(VTOUtilityButtonTypeFavorite);
    addRemoveButton_->setBackgroundColor(ui::UIColor::clearColor());
    addSubview(addRemoveButton_);
    ui::makeConstraints(*addRemoveButton_, [&](ui::ConstraintMaker& make) {
        // The favourite button runs from 2 points above the play button's top to 1 point above the
        // row's bottom, so its height follows the row rather than a constant.
        make.left().equalTo(self).offset(kMargin);
        make.top().equalTo(playButton_->topAnchor()).offset(-2);
        make.bottom().equalTo(self).offset(-1);
    });

    // Only the share button gets a horizontal rule of its own, 15 points from the right edge; the
    // timer and alarm buttons are placed sideways by the spacers alone.
    timerButton_ = makeButton("timer", "timer-neg", "vto_btn_timer", timerTaps_);
    alarmButton_ = makeButton("alarm", "alarm-neg", "vto_btn_alarm", alarmTaps_);
    shareButton_ = makeButton("details_share", "details_share_pressed", "vto_btn_share", shareTaps_);
    ui::makeConstraints(*shareButton_, [&](ui::ConstraintMaker& make) { make.right().equalTo(self).offset(-kMargin); });

    // Four equal gaps between the five controls.
    ui::UIView* controls[] = {addRemoveButton_.get(), timerButton_.get(), playButton_.get(), alarmButton_.get(),
                              shareButton_.get()};
    std::shared_ptr<ui::UIView> first;
    // Each spacer spans from one control's right edge to the next one's left edge, and every
    // spacer after the first takes the first one's width, so the four gaps come out equal. For
    // example, in a 320-point row the 15-point margins leave 290; if the controls take 230 of
    // that, each gap is (290 - 230) / 4 = 15. The height and top rules only fix the spacer's
    // frame.
    for (int i = 0; i < 4; ++i) {
        auto spacer = ui::UIView::make<ui::UIView>();
        spacer->setHidden(true);
        addSubview(spacer);
        ui::makeConstraints(*spacer, [&](ui::ConstraintMaker& make) {
            make.left().equalTo(controls[i]->rightAnchor());
            make.right().equalTo(controls[i + 1]->leftAnchor());
            make.height().equalTo(1);
            make.top().equalTo(self);
            if (first) make.width().equalTo(*first);
        });
        if (!first) first = spacer;
    }

    // Held by the row in radioChanges_; the callback reaches this row through a raw pointer.
    radioChanges_ = VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [this](const VTOStreamerSession::RadioPtr& radio) { followRadio(radio); });
}

VTOStationControlsView::~VTOStationControlsView() = default;

std::shared_ptr<ui::UIButton> VTOStationControlsView::makeButton(const char* image, const char* highlighted,
                                                                 const char* title,
                                                                 rx::Subject<std::shared_ptr<ui::UIButton>>& taps) {
    auto button = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    button->setImage(ui::UIImage::imageNamed(image), ui::UIControlStateNormal);
    button->setImage(ui::UIImage::imageNamed(highlighted), ui::UIControlStateHighlighted);
    button->setAccessibilityLabel(ns::localized(title));
    addSubview(button);
    // The handler captures the button only weakly, so it holds no owning reference to the button
    // it is attached to; a tap after the button is gone sends nothing.
    std::weak_ptr<ui::UIButton> weak = button;
    auto subject = taps;
    button->addTarget(
        this,
        [weak, subject](ui::UIControl&, ui::UIEvent*) {
            if (auto b = weak.lock()) subject.sendNext(b);
        },
        ui::UIControlEventTouchUpInside);

    auto label = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_tinyTextFont()) label->setFont(font);
    label->setTextColor(vto_boxTextColor());
    label->setText(ns::localized(title));
    addSubview(label);

    // Top-aligned with the play button while the caption's baseline sits on its bottom edge, so
    // icon and caption together span the play button's height.
    ui::makeConstraints(*button, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(playButton_->topAnchor());
        // As wide as the favourite button, so the row is symmetric about
        // the play button.
        make.width().equalTo(VTOUtilityButton::kWidth);
    });
    ui::makeConstraints(*label, [&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*button);
        make.lastBaseline().equalTo(playButton_->bottomAnchor());
    });
    return button;
}

// No width of its own; 48 high, so the centred 44-point play button leaves 2 points above and
// below.
ui::CGSize VTOStationControlsView::intrinsicContentSize() const { return {ui::UIViewNoIntrinsicMetric, kHeight}; }

void VTOStationControlsView::setStation(ns::Value station) {
    station_ = std::move(station);
    playButton_->setLinkedStation(station_);
    addRemoveButton_->setStation(station_);
    // A radio of this station already playing (an episode of this podcast)
    // is followed at once.
    followRadio(VTOStreamerSession::sharedInstance()->radio());
}

// Returns without a radio, while the row has no station, or when the uids differ, so a radio of
// another station leaves the play button untouched. On a match the episode is set first, then the
// linked station becomes the radio's own station value.
void VTOStationControlsView::followRadio(const VTOStreamerSession::RadioPtr& radio) {
    if (!radio || station_.isNull()) return;
    if (!VTOPlayButton::isSameStationUid(player::valueOf(station_, "uid"), player::valueOf(radio->station(), "uid")))
        return;
    playButton_->setPodcastEpisode(radio->podcastEpisode());
    playButton_->setLinkedStation(radio->station());
}

}  // namespace vantuo
