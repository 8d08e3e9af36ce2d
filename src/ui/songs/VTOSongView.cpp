/*
 * A view showing a song's name above its artist, an optional playing icon before the artist and a
 * buy button at the trailing edge. setSongInfo fills the labels and shows the button only when the
 * song has a non-empty store search string; setShowPlayingIcon collapses or restores the icon
 * through a stored width constraint. shoppingSignal_ does its work per subscription: each
 * subscriber adds its own target to the buy button, logs a click and receives true on each tap,
 * and removes that target when disposed.
 */
#include "ui/songs/VTOSongView.h"

#include <atomic>

#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

std::shared_ptr<VTOSongView> VTOSongView::view() { return ui::UIView::make<VTOSongView>(); }

VTOSongView::VTOSongView() {
    setClipsToBounds(true);
    setBackgroundColor(vto_itemBackgroundColor());

    playingIcon_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("list_station_playing"));
    // Bottom-left content with clipping means a zero-width icon shows nothing.
    playingIcon_->setContentMode(ui::UIViewContentMode::BottomLeft);
    playingIcon_->setClipsToBounds(true);
    addSubview(playingIcon_);

    songLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_stationTextFont()) songLabel_->setFont(font);
    songLabel_->setTextColor(vto_nameTitleTextColor());
    // The low compression resistance of 250 lets long names be truncated rather than stretch the
    // row.
    songLabel_->setContentCompressionResistancePriority(250, ui::UILayoutConstraintAxis::Horizontal);
    addSubview(songLabel_);

    artistLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_descriptionTextFont()) artistLabel_->setFont(font);
    artistLabel_->setTextColor(vto_bodyTextColor());
    artistLabel_->setContentCompressionResistancePriority(250, ui::UILayoutConstraintAxis::Horizontal);
    addSubview(artistLabel_);

    buyButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    buyButton_->setImage(ui::UIImage::imageNamed("list_buy_song"), ui::UIControlStateNormal);
    buyButton_->setImage(ui::UIImage::imageNamed("list_buy_song_pressed"), ui::UIControlStateHighlighted);
    buyButton_->setAdjustsImageWhenHighlighted(false);
    buyButton_->setAccessibilityLabel("buySong");
    // Hidden until a song with a store search string is set.
    buyButton_->setHidden(true);
    addSubview(buyButton_);

    ui::UIView& self = *this;
    ui::makeConstraints(*buyButton_, [&](ui::ConstraintMaker& make) {
        make.width().equalTo(kBuyButtonWidth);
        make.centerY().equalTo(self);
        // The button is centred vertically, 5 points in from the trailing edge.
        make.trailing().equalTo(self).offset(-5);
    });
    ui::makeConstraints(*songLabel_, [&](ui::ConstraintMaker& make) {
        // The song name ends at the vertical centre and the artist starts there, splitting the
        // view into two lines.
        make.bottom().equalTo(self.centerYAnchor());
        make.leading().equalTo(self).offset(10);
        make.trailing().equalTo(buyButton_->leadingAnchor()).offset(5);
    });
    ui::makeConstraints(*playingIcon_, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(songLabel_->leadingAnchor());
        make.bottom().equalTo(buyButton_->bottomAnchor()).offset(1.5);
    });
    // The width constraint is kept so setShowPlayingIcon can change its constant; the artist label
    // starts at the icon's trailing edge, so at width 0 it lines up with the song name.
    iconWidth_ = playingIcon_->widthAnchor().constraintEqualToConstant(kPlayingIconWidth);
    iconWidth_->setActive(true);
    ui::makeConstraints(*artistLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(songLabel_->bottomAnchor());
        make.leading().equalTo(playingIcon_->trailingAnchor());
        make.trailing().equalTo(songLabel_->trailingAnchor());
    });

    // Each subscriber watches the taps on its own and reports its own click.
    std::weak_ptr<ui::UIButton> weakButton = buyButton_;
    // The button is captured weakly so the signal does not keep it alive; if it is gone, a
    // subscription gets an empty disposable and no taps.
    shoppingSignal_ = rx::Signal<bool>::create([weakButton](rx::Subscriber<bool> subscriber) -> rx::Disposable {
        auto button = weakButton.lock();
        if (!button) return rx::Disposable();
        // A key of this subscription's own for the button's targets.
        auto key = std::make_shared<char>(0);
        button->addTarget(
            key.get(),
            [subscriber](ui::UIControl&, ui::UIEvent*) {
                VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementButton,
                                                                               "buySong");
                subscriber.sendNext(true);
            },
            ui::UIControlEventTouchUpInside);
        // Disposal removes only this subscription's target; if the button is already gone there is
        // nothing to remove.
        return rx::Disposable([weakButton, key] {
            if (auto b = weakButton.lock()) b->removeTarget(key.get());
        });
    });
}

void VTOSongView::setSongInfo(std::optional<VTOSongInfo> song) {
    // Compared before the move, while both the old and the new song can still be read.
    const bool changed = !(songInfo_ == song);
    songInfo_ = std::move(song);
    // An absent song, name or artist leaves its label empty.
    songLabel_->setText(songInfo_ ? songInfo_->songNameOrStreamTitle().value_or("") : "");
    artistLabel_->setText(songInfo_ ? songInfo_->artistNameFromRawInfoIfNecessary().value_or("") : "");
    const auto search = songInfo_ ? songInfo_->iTunesSearchString() : std::nullopt;
    // No song, no search string or an empty one hides the button.
    buyButton_->setHidden(!search || search->empty());
    // Constraints are updated only when the song actually differs.
    if (changed) setNeedsUpdateConstraints();
}

void VTOSongView::setShowPlayingIcon(bool show) {
    showPlayingIcon_ = show;
    // The width goes to kPlayingIconWidth or to 0, which moves the artist label to the song name's
    // leading edge.
    iconWidth_->setConstant(show ? kPlayingIconWidth : 0);
}

}  // namespace vantuo
