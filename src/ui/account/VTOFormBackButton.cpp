/*
 * Makes a custom back button from a pair of image names, normal and highlighted, with its image
 * centred.
 */
#include "ui/account/VTOFormBackButton.h"

namespace vantuo {

std::shared_ptr<ui::UIButton> makeButtonWithImages(const std::pair<std::string, std::string>& images) {
    auto button = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    auto normal = ui::UIImage::imageNamed(images.first);
    button->setImage(normal, ui::UIControlStateNormal);
    button->setImage(ui::UIImage::imageNamed(images.second), ui::UIControlStateHighlighted);
    button->setContentMode(ui::UIViewContentMode::Center);
    button->setAccessibilityLabel("back");
    // Without a normal image the bounds stay as created; otherwise only the size changes to the
    // image's and the origin is kept.
    if (normal) {
        ui::CGRect bounds = button->bounds();
        bounds.size = normal->size();
        button->setBounds(bounds);
    }
    return button;
}

}  // namespace vantuo
