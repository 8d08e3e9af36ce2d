/*
 * Checks ImagePickerScreen presented over a root view controller. The picture library is set
 * through VANTUO_PHOTO_LIBRARY to a Pictures folder under the fixture home. The screen shows it as
 * a grid of PhotoTile views, hands a tapped picture to the delegate, and reports Cancel. SetUp
 * creates the folder, installs the root controller and builds the picker with a Recorder delegate.
 * Tests add pictures before calling present(), which advances the driver 0.4 so the presentation
 * can finish. snapshot() saves an image only when VANTUO_SNAPSHOTS names a folder.
 */
#include "device/views/ImagePickerScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Paths.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIImageView.h"

namespace {

using device::ImagePickerController;
using device::ImagePickerScreen;
using device::PhotoTile;

class Recorder : public device::ImagePickerControllerDelegate {
public:
    std::vector<device::PickedMedia> picked;
    int cancelled = 0;
    void didFinishPickingMediaWithInfo(ImagePickerController&, const device::PickedMedia& m) override {
        picked.push_back(m);
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancelled; }
};

class PickerScreen : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        library = home() / "Pictures";
        std::filesystem::create_directories(library);
        ::setenv("VANTUO_PHOTO_LIBRARY", library.c_str(), 1);
        root = ui::UIViewController::make();
        host->window().setRootViewController(root);
        picker = std::make_shared<ImagePickerController>();
        picker->setDelegate(delegate);
    }
    void TearDown() override {
        ::unsetenv("VANTUO_PHOTO_LIBRARY");
        UIHostFixture::TearDown();
    }
    void addPicture(const std::string& name, const ui::UIColor& colour) {
        // Writes a solid-colour 40 by 30 PNG, so the centre pixel of its tile shows that colour.
        ASSERT_TRUE(ui::UIImage::imageWithColor(colour, {40, 30})->writePNG(library / name));
    }
    void present() {
        root->presentViewController(std::make_shared<ImagePickerScreen>(picker), true);
        driver->advance(0.4);
    }
    std::vector<PhotoTile*> tiles() {
        std::vector<PhotoTile*> out;
        for (auto* v : driver->findAll([](const ui::UIView& v) { return v.className() == "PhotoTile"; }))
            out.push_back(static_cast<PhotoTile*>(v));
        return out;
    }
    void snapshot(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::string(dir) + "/" + name + ".png");
    }

    std::filesystem::path library;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<ImagePickerController> picker;
    // Initialised at its declaration so it already exists when SetUp passes it to the picker.
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
};

TEST_F(PickerScreen, TheLibraryShowsAsAGridAndATappedPictureIsHandedOver) {
    addPicture("a-red.png", *ui::UIColor::colorWithRGBA(1, 0, 0, 1));
    addPicture("b-green.png", *ui::UIColor::colorWithRGBA(0, 0.8, 0, 1));
    // The names c-blue0 to c-blue4 sort after a-red and b-green, giving seven tiles in total;
    // notes.txt is not counted.
    for (int i = 0; i < 5; ++i) addPicture("c-blue" + std::to_string(i) + ".png", *ui::UIColor::colorWithRGBA(0, 0, 1, 1));
    ASSERT_TRUE(ns::writeFileAtomically(library / "notes.txt", "not a picture"));
    present();
    snapshot("image-picker");

    auto grid = tiles();
    ASSERT_EQ(grid.size(), 7u);
    EXPECT_EQ(grid[0]->name(), "a-red.png");
    // Four square thumbnails to a row on the phone, under the bar.
    const ui::CGRect first = driver->frameInWindow(*grid[0]), fifth = driver->frameInWindow(*grid[4]);
    // Four tiles and three 2-point gaps across a width of 375: (375 - 6) / 4 = 92.25.
    EXPECT_NEAR(first.width(), (375 - 3 * 2) / 4.0, 0.01);
    EXPECT_DOUBLE_EQ(first.width(), first.height());
    EXPECT_GE(first.minY(), 64);
    // The fifth tile starts the second row at the left edge.
    EXPECT_DOUBLE_EQ(fifth.minX(), 0);
    EXPECT_GT(fifth.minY(), first.maxY());
    auto red = driver->pixelAt({first.midX(), first.midY()});
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 50);

    // A tap dismisses the screen and hands over the file's URL, its MIME type and its exact bytes.
    driver->tap(*driver->findByLabel("b-green.png"));
    driver->advance(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(delegate->picked.size(), 1u);
    EXPECT_EQ(delegate->picked[0].url, library / "b-green.png");
    EXPECT_EQ(delegate->picked[0].mimeType, "image/png");
    auto bytes = ns::readFile(library / "b-green.png");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(delegate->picked[0].originalImage, ns::Data(bytes->begin(), bytes->end()));
    EXPECT_EQ(delegate->cancelled, 0);
}

TEST_F(PickerScreen, AnEmptyLibrarySaysSoAndCancelTellsTheDelegate) {
    present();
    EXPECT_TRUE(tiles().empty());
    ASSERT_NE(driver->findByText(ImagePickerScreen::kEmptyText), nullptr);
    EXPECT_TRUE(driver->isVisible(*driver->findByText(ImagePickerScreen::kEmptyText)));
    // Cancel dismisses the screen and reports exactly one cancel, with nothing picked.
    driver->tap(*driver->findByLabel("Cancel"));
    driver->advance(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(delegate->cancelled, 1);
    EXPECT_TRUE(delegate->picked.empty());
}

}  // namespace
