#include "ui/player/VTOLikeSongButton.h"

namespace vantuo {

VTOLikeSongButton::VTOLikeSongButton(std::string normal, std::string pressed, std::string selected,
                                     unsigned long type)
    : type_(type) {
    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    icons_ = {{0, normal}, {1, pressed}, {2, selected}, {3, kLoadingIcon}};
}
std::shared_ptr<VTOLikeSongButton> VTOLikeSongButton::initWithIconsNormal(std::string normal, std::string pressed,
                                                                          std::string selected, unsigned long type) {
    return ui::UIView::make<VTOLikeSongButton>(std::move(normal), std::move(pressed), std::move(selected), type);
}
VTOLikeSongButton::~VTOLikeSongButton() { subscriptions_.dispose(); }
void VTOLikeSongButton::setVisible(bool visible) { visible_.set(visible); }
void VTOLikeSongButton::setTitle(std::optional<std::string> title) { title_.set(std::move(title)); }
rx::Signal<bool> VTOLikeSongButton::isSongBookmarked(const std::optional<std::string>&) { return rx::Signal<bool>::just(false); }
rx::Signal<bool> VTOLikeSongButton::addSongBookmark() { return rx::Signal<bool>::empty(); }
rx::Signal<bool> VTOLikeSongButton::removeSongBookmark() { return rx::Signal<bool>::empty(); }

}  // namespace vantuo
