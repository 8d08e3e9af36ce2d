/*
 * Wraps an inner UIButton and an activity spinner in a container view, keeping seven icon names.
 * The methods shown give neutral answers: an empty dictionary for the notification user info,
 * false for any station comparison, no colour from an image, and nothing on reuse.
 */
#include "ui/player/VTOPlayButton.h"

namespace vantuo {

VTOPlayButton::VTOPlayButton(VTOPlayButtonIcons icons) : icons_(std::move(icons)) {
    button_ = ui::UIView::make<ui::UIButton>();
    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    addSubview(button_);
    // The spinner is added after the button, so it draws over it.
    addSubview(spinner_);
}

std::shared_ptr<VTOPlayButton> VTOPlayButton::initWithIconsPlay(std::string play, std::string blackListed,
                                                                std::string playPressed, std::string loading,
                                                                std::string pause, std::string pausePressed,
                                                                std::string error) {
    // The seven names go into VTOPlayButtonIcons in parameter order.
    return ui::UIView::make<VTOPlayButton>(VTOPlayButtonIcons{std::move(play), std::move(blackListed),
                                                              std::move(playPressed), std::move(loading),
                                                              std::move(pause), std::move(pausePressed),
                                                              std::move(error)});
}

VTOPlayButton::~VTOPlayButton() { playStateSubscriptions_.dispose(); }

void VTOPlayButton::setLinkedStation(ns::Value station) { linkedStation_ = std::move(station); }
void VTOPlayButton::setPodcastEpisode(std::int64_t episode) { podcastEpisode_ = episode; }
ns::Value VTOPlayButton::notificationUserInfo() const { return ns::Value(ns::Dictionary{}); }
void VTOPlayButton::prepareForReuse() {}
bool VTOPlayButton::isSameStationUid(const ns::Value&, const ns::Value&) { return false; }
ui::UIColorPtr VTOPlayButton::centerColorFromImage(const ui::UIImage&) { return nullptr; }
// The container's natural size is taken from the inner button.
ui::CGSize VTOPlayButton::intrinsicContentSize() const { return button_->intrinsicContentSize(); }

}  // namespace vantuo
