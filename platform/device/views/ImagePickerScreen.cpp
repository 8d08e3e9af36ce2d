/*
 * Shows the image picker as a navigation controller whose root is a PhotoGrid. On load, the grid
 * makes one PhotoTile per library item, or a centred empty label when there are none. On layout,
 * it arranges the tiles in a square grid inside a scroll view. A tile tap or Cancel reaches
 * finish(), which dismisses the screen and only then calls pick() or cancel() on the shared
 * picker. PhotoTile is a control that fills itself with its thumbnail and dims while highlighted.
 */
#include "device/views/ImagePickerScreen.h"

#include <cmath>
#include <vector>

#include "ui/controls/UIBarButtonItem.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIScrollView.h"

namespace device {

namespace {

// Spacing between tiles, in points; it also sits above the first row.
constexpr double kGap = 2;
// Smallest tile side used when deciding how many columns fit.
constexpr double kMinimumTile = 78;

class PhotoGrid : public ui::UIViewController {
public:
    explicit PhotoGrid(std::shared_ptr<ImagePickerController> picker) : picker_(std::move(picker)) {
        setTitle(ImagePickerScreen::kTitle);
    }

protected:
    void viewDidLoad() override {
        ui::UIViewController::viewDidLoad();
        auto& root = *view();
        root.setBackgroundColor(ui::UIColor::whiteColor());
        navigationItem().setRightBarButtonItem(std::make_shared<ui::UIBarButtonItem>(
            "Cancel", ui::UIBarButtonItemStyle::Plain, [this](ui::UIBarButtonItem&) { finish(std::nullopt); }));

        scroll_ = ui::UIView::make<ui::UIScrollView>();
        scroll_->setAlwaysBounceVertical(true);
        root.addSubview(scroll_);
        const auto folder = ImagePickerController::libraryFolder();
        for (const auto& name : picker_->libraryItems()) {
            auto tile = ui::UIView::make<PhotoTile>(name);
            // Each thumbnail is loaded from the same folder the names came from. An image that
            // loads nothing leaves the tile's grey background showing.
            tile->imageView().setImage(ui::UIImage::imageWithContentsOfFile(folder / name));
            tile->addTarget([this, name](ui::UIControl&, ui::UIEvent*) { finish(name); },
                            ui::UIControlEventTouchUpInside);
            scroll_->addSubview(tile);
            tiles_.push_back(tile);
        }
        // The empty label exists only when there are no tiles; otherwise empty_ stays null and
        // layout skips it.
        if (tiles_.empty()) {
            empty_ = ui::UIView::make<ui::UILabel>();
            empty_->setText(ImagePickerScreen::kEmptyText);
            empty_->setFont(ui::UIFont::systemFontOfSize(20));
            empty_->setTextColor(ui::UIColor::colorWithWhite(0.55, 1));
            empty_->setTextAlignment(ui::NSTextAlignment::Center);
            root.addSubview(empty_);
        }
    }

    void viewWillLayoutSubviews() override {
        ui::UIViewController::viewWillLayoutSubviews();
        const ui::CGRect bounds = view()->bounds();
        scroll_->setFrame(bounds);
        // Fits as many minimum-size tiles as possible, with at least 4. For width 390: 392/80
        // gives 4 columns and side (390 - 6)/4 = 96. For width 1024: 12 columns, side (1024 -
        // 22)/12 = 83.5.
        const int columns = std::max(4, static_cast<int>((bounds.width() + kGap) / (kMinimumTile + kGap)));
        const double side = (bounds.width() - kGap * (columns - 1)) / columns;
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            // Tiles fill row by row; x starts at 0 and y at kGap. With 4 columns, tile 5 lands in
            // column 1, row 1.
            const double x = (i % columns) * (side + kGap), y = kGap + (i / columns) * (side + kGap);
            tiles_[i]->setFrame({x, y, side, side});
        }
        // Rows are rounded up: 9 tiles in 4 columns give 3 rows, and with side 96 the content
        // height is 2 + 3 × 98 = 296.
        const std::size_t rows = (tiles_.size() + columns - 1) / columns;
        scroll_->setContentSize({bounds.width(), kGap + rows * (side + kGap)});
        // The label is 30 points tall and sits 40 points above the vertical centre.
        if (empty_) empty_->setFrame({0, bounds.height() / 2 - 40, bounds.width(), 30});
    }

private:
    // done_ makes a second tap or a Cancel after a tap do nothing, so the delegate hears one
    // outcome. If the name has vanished or cannot be read, pick fails and cancel is sent instead.
    // The picker pointer is copied so the completion does not depend on this grid.
    void finish(std::optional<std::string> name) {
        if (done_) return;
        done_ = true;
        // The screen goes first; the delegate hears the choice once it has.
        auto picker = picker_;
        navigationController()->dismissViewControllerAnimated(true, [picker, name] {
            if (!name || !picker->pick(*name)) picker->cancel();
        });
    }

    std::shared_ptr<ImagePickerController> picker_;
    std::shared_ptr<ui::UIScrollView> scroll_;
    std::vector<std::shared_ptr<PhotoTile>> tiles_;
    std::shared_ptr<ui::UILabel> empty_;
    bool done_ = false;
};

}  // namespace

// The image view takes no touches, so they reach the control. Clipping keeps the aspect-fill image
// inside the square.
PhotoTile::PhotoTile(std::string name) : name_(std::move(name)) {
    setAccessibilityLabel(name_);
    setClipsToBounds(true);
    image_ = ui::UIView::make<ui::UIImageView>();
    image_->setContentMode(ui::UIViewContentMode::ScaleAspectFill);
    image_->setBackgroundColor(ui::UIColor::colorWithWhite(0.9, 1));
    image_->setUserInteractionEnabled(false);
    addSubview(image_);
}

void PhotoTile::layoutSubviews() {
    ui::UIControl::layoutSubviews();
    image_->setFrame(bounds());
}

void PhotoTile::setHighlighted(bool highlighted) {
    ui::UIControl::setHighlighted(highlighted);
    image_->setAlpha(highlighted ? 0.6 : 1);
}

// The grid and the screen each hold the same picker.
ImagePickerScreen::ImagePickerScreen(std::shared_ptr<ImagePickerController> picker)
    : ui::UINavigationController(std::make_shared<PhotoGrid>(picker)), picker_(std::move(picker)) {}

ImagePickerScreen::~ImagePickerScreen() = default;

}  // namespace device
