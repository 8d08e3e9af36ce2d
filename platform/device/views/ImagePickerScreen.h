#pragma once

#include <memory>
#include <string>

#include "device/ImagePickerController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controls/UIControl.h"

namespace ui {
class UIImageView;
}

namespace device {

// One picture of the library grid, found by its file name.
class PhotoTile : public ui::UIControl {
public:
    explicit PhotoTile(std::string name);
    std::string className() const override { return "PhotoTile"; }
    const std::string& name() const { return name_; }
    ui::UIImageView& imageView() const { return *image_; }
    void layoutSubviews() override;
    void setHighlighted(bool highlighted) override;

private:
    std::string name_;
    std::shared_ptr<ui::UIImageView> image_;
};

// The image picker on screen: a navigation bar titled "Photos" with
// "Cancel", and the library folder's pictures as square thumbnails, four
// to a row on a phone (more on wider screens), scrolling; "No Photos or
// Videos" when there are none. A tapped picture closes the screen and is
// then handed to the picker's delegate; Cancel closes it and tells the
// delegate. Pictures that cannot be decoded show as grey squares and can
// still be picked (the delegate gets the file's bytes).
class ImagePickerScreen : public ui::UINavigationController {
public:
    static constexpr const char* kTitle = "Photos";
    static constexpr const char* kEmptyText = "No Photos or Videos";

    explicit ImagePickerScreen(std::shared_ptr<ImagePickerController> picker);
    ~ImagePickerScreen() override;

    const std::shared_ptr<ImagePickerController>& picker() const { return picker_; }

private:
    std::shared_ptr<ImagePickerController> picker_;
};

}  // namespace device
