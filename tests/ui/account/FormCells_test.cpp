// The form cells alone: widths by device, the text rows' input settings,
// the buttons' colours by state, the switch row's divider, the footer.
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/account/VTOFormBackButton.h"
#include "ui/account/VTOFormBooleanFieldCell.h"
#include "ui/account/VTOFormButtonCell.h"
#include "ui/account/VTOFormFooterView.h"
#include "ui/account/VTOFormTextFieldCell.h"
#include "ui/host/HeadlessHost.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/testing/TestDriver.h"

using namespace vantuo;

namespace vantuo {
namespace {

// Fixture for cells placed one at a time. Each place() call builds a new host, so only the cell
// placed last is in a live window.
class FormCellsTest : public test::Sandbox {
protected:
    // The host and its window are released before Sandbox::TearDown runs.
    void TearDown() override {
        host_.reset();
        Sandbox::TearDown();
    }
    // Lays the cell out in a window of the profile, as wide as the window.
    template <class Cell>
    std::shared_ptr<Cell> place(std::shared_ptr<Cell> cell, const std::string& profile, double height = 60) {
        // Replacing host_ destroys the previous window, and with it any cell placed earlier in the
        // same test. The profile name must be one that ui::Screen::named knows, since its result
        // is dereferenced without a check.
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        // Makes the new host's screen the main one, so code that asks for the main screen sees
        // this profile.
        ui::Screen::setMain(host_->screen());
        // The cell sits at y = 100 and spans the full window width. Height defaults to 60, and the
        // switch row is given 80.
        cell->setFrame({0, 100, host_->window().bounds().width(), height});
        host_->window().addSubview(cell);
        // Renders one frame so layout has run before any frame is read.
        host_->renderFrame();
        return cell;
    }
    std::unique_ptr<ui::HeadlessHost> host_;
};

// Each profile is paired with the expected width of the row's content. On the pad the row stops at
// 414; on the two phones the expected widths are narrower. The text container, the button and the
// switch container are all checked.
TEST_F(FormCellsTest, RowsAreAtMost414PointsWideAndCentred) {
    struct Case {
        const char* profile;
        double width;
    };
    for (const Case& c : {Case{"pad", 414}, Case{"phone-4", 300}, Case{"phone-4.7", 355}}) {
        SCOPED_TRACE(c.profile);
        auto text = place(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypeEmail), c.profile);
        // The bounds are converted into window coordinates (nullptr target), so width and centre
        // compare in the same space as the window's bounds.
        const ui::CGRect box = text->container()->convertRectToView(text->container()->bounds(), nullptr);
        EXPECT_DOUBLE_EQ(box.width(), c.width);
        EXPECT_DOUBLE_EQ(box.midX(), host_->window().bounds().midX());
        auto button = place(ui::UIView::make<VTOFormButtonCell>("Go", VTOFormButtonStyleFilled), c.profile);
        // The button's own frame width is compared directly, without conversion.
        EXPECT_DOUBLE_EQ(button->button()->frame().width(), c.width);
        // The switch row gets 80 points of height. Only an upper bound on its width and its
        // centring are checked.
        auto toggle = place(ui::UIView::make<VTOFormBooleanFieldCell>("I agree", false, false), c.profile, 80);
        EXPECT_LE(toggle->container()->frame().width(), 414);
        EXPECT_DOUBLE_EQ(toggle->container()->frame().midX(), host_->window().bounds().midX());
    }
}

// A long user name scrolls inside its field: the row keeps the screen's
// width, the icon stays where it was, drawn as before, and clearing the
// field puts the placeholder back where it started.
TEST_F(FormCellsTest, ALongEntryScrollsInsideTheRowAndLeavesTheIconAlone) {
    auto cell = place(ui::UIView::make<VTOFormTextFieldCell>(VTOFormTextFieldTypeUsername), "phone-4.7");
    ui::TestDriver driver(*host_);
    auto field = cell->textField();
    // frameInWindow gives every rectangle in window coordinates, so the frames taken before and
    // after typing are comparable.
    const auto frameOf = [&](ui::UIView& v) { return driver.frameInWindow(v); };
    // These rectangles are taken before any typing and serve as the reference after typing and
    // after clearing.
    const ui::CGRect box = frameOf(*cell->container()), icon = frameOf(*cell->iconView()), text = frameOf(*field);
    // Samples the icon's area at half-point steps, extended 4 points past its right edge, so text
    // drawn up against the icon changes the samples. For example, a 20×20 icon gives 40 rows of 48
    // samples.
    const auto iconPixels = [&] {
        std::vector<ui::Renderer::Pixel> pixels;
        for (double y = icon.minY(); y < icon.maxY(); y += 0.5)
            for (double x = icon.minX(); x < icon.maxX() + 4; x += 0.5) pixels.push_back(driver.pixelAt({x, y}));
        return pixels;
    };
    const auto iconBefore = iconPixels();
    driver.tap(*field);
    // The text is far longer than the field, so it must scroll within the field rather than widen
    // the row.
    driver.type("a.listener.with.a.remarkably.long.user.name.from.the.demo");
    // Renders again so the frames and pixels reflect the typed text.
    host_->renderFrame();
    EXPECT_EQ(frameOf(*cell->container()), box);
    EXPECT_EQ(frameOf(*cell->iconView()), icon);
    EXPECT_EQ(frameOf(*field), text);
    EXPECT_TRUE(iconPixels() == iconBefore) << "nothing typed is drawn over the icon";

    // Taps the centre of the clear button's rect, converted from field coordinates into the
    // window, where the driver taps.
    driver.tap(field->convertPointToView(field->clearButtonRectForBounds(field->bounds()).center(), nullptr));
    // ASSERT stops here if the clear tap missed, since the remaining checks assume an empty field.
    ASSERT_EQ(field->text(), "");
    host_->renderFrame();
    EXPECT_EQ(frameOf(*field), text) << "the placeholder is back in its place";
    EXPECT_TRUE(iconPixels() == iconBefore);
    // Gives up focus so the field is not left as first responder when the fixture tears down.
    field->resignFirstResponder();
}

TEST_F(FormCellsTest, TextRowsTakeTheSettingsOfTheirType) {
    struct Case {
        unsigned type;
        bool secure;
        ui::UIKeyboardType keyboard;
        ui::UITextAutocapitalizationType capitals;
        bool icon;
    };
    // Type 7 is none of the named types. Its row expects no icon, no placeholder, no secure entry
    // and the default keyboard and capitalisation.
    const Case cases[] = {
        {VTOFormTextFieldTypeEmail, false, ui::UIKeyboardType::EmailAddress, ui::UITextAutocapitalizationType::None,
         true},
        {VTOFormTextFieldTypeUsername, false, ui::UIKeyboardType::Default, ui::UITextAutocapitalizationType::None,
         true},
        {VTOFormTextFieldTypePassword, true, ui::UIKeyboardType::Default, ui::UITextAutocapitalizationType::Sentences,
         true},
        {VTOFormTextFieldTypePasswordConfirmation, true, ui::UIKeyboardType::Default,
         ui::UITextAutocapitalizationType::Sentences, true},
        {7, false, ui::UIKeyboardType::Default, ui::UITextAutocapitalizationType::Sentences, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // These cells are never placed, so only their configured properties are checked, not
        // layout.
        auto cell = ui::UIView::make<VTOFormTextFieldCell>(c.type);
        auto field = cell->textField();
        EXPECT_EQ(field->isSecureTextEntry(), c.secure);
        EXPECT_EQ(field->keyboardType(), c.keyboard);
        EXPECT_EQ(field->autocapitalizationType(), c.capitals);
        EXPECT_EQ(cell->iconView()->image() != nullptr, c.icon);
        // Following the table, a placeholder is present exactly when the icon is.
        EXPECT_EQ(field->placeholder().empty(), !c.icon);
        // Every row gets the same text, but it is checked only on secure rows. There, neither the
        // description nor the displayed text may contain it.
        field->setText("hunter22");
        if (c.secure) {
            EXPECT_EQ(field->description().find("hunter22"), std::string::npos);
            EXPECT_EQ(field->displayedText().find("hunter22"), std::string::npos);
        }
    }
}

TEST_F(FormCellsTest, ButtonsFollowTheirEnabledState) {
    auto filled = place(ui::UIView::make<VTOFormButtonCell>("Log in", VTOFormButtonStyleFilled), "phone-4.7");
    auto button = filled->button();
    // Turning the button off and then on checks that the background follows each change, not just
    // the initial state.
    button->setEnabled(false);
    EXPECT_EQ(*button->backgroundColor(), *vto_buttonDisabledBackgroundColor());
    button->setEnabled(true);
    EXPECT_EQ(*button->backgroundColor(), *vto_buttonEnabledBackgroundColor());
    // What is drawn follows too: the middle of the button is accent green.
    ui::TestDriver driver(*host_);
    host_->renderFrame();
    const ui::CGRect frame = driver.frameInWindow(*button);
    // Samples 4 points in from the top-left corner, after a render with the button enabled. Only
    // the green channel is compared below.
    const auto pixel = driver.pixelAt({frame.minX() + 4, frame.minY() + 4});
    EXPECT_EQ(pixel.g, 198);

    // This cell is not placed; only its button is kept, and its colours are read directly.
    auto link = ui::UIView::make<VTOFormButtonCell>("Forgot?", VTOFormButtonStyleLink)->button();
    EXPECT_EQ(*link->backgroundColor(), *ui::UIColor::clearColor());
    EXPECT_EQ(*link->currentTitleColor(), *vto_buttonEnabledBackgroundColor());
    link->setEnabled(false);
    // For the link style the title colour, not the background, carries the enabled and disabled
    // colours.
    EXPECT_EQ(*link->currentTitleColor(), *vto_buttonDisabledBackgroundColor());

    // Style 5 is none of the named styles, and such a cell has no button.
    EXPECT_FALSE(ui::UIView::make<VTOFormButtonCell>("None", 5)->button());
}

TEST_F(FormCellsTest, OnlyABorderedSwitchRowHasADividerAndTheSwitchStartsOff) {
    auto plain = ui::UIView::make<VTOFormBooleanFieldCell>("Terms", false, false);
    // The plain row passes false for both flags and the bordered row true for both. The checks
    // show only that the bordered row has a divider with an image.
    auto bordered = ui::UIView::make<VTOFormBooleanFieldCell>("Privacy", true, true);
    EXPECT_FALSE(plain->divider());
    ASSERT_TRUE(bordered->divider());
    EXPECT_TRUE(bordered->divider()->image());
    // Only the plain row's switch is checked for starting off.
    EXPECT_FALSE(plain->toggle()->isOn());
    EXPECT_EQ(bordered->captionButton()->currentTitle(), "Privacy");
}

TEST_F(FormCellsTest, TheFooterIs80PointsHighAndCutsALongerText) {
    // 40 x's, a space and 400 y's: far more text than fits in 80 points. The footer must keep its
    // 80-point height and clip the rest.
    auto footer = VTOFormFooterView::footerViewWithText(std::string(40, 'x') + " " + std::string(400, 'y'));
    EXPECT_DOUBLE_EQ(footer->intrinsicContentSize().height, 80);
    EXPECT_TRUE(footer->clipsToBounds());
    // The back button's bounds must equal its normal-state image's size, so the image sets the
    // button's size.
    auto back = makeButtonWithImages({"header_back", "header_back_pressed"});
    ASSERT_TRUE(back->imageForState(ui::UIControlStateNormal));
    EXPECT_EQ(back->bounds().size, back->imageForState(ui::UIControlStateNormal)->size());
}

}  // namespace
}  // namespace vantuo
