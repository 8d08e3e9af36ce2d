/*
 * Builds a form's button row. The filled style uses a local button subclass whose background
 * tracks its enabled state. The link style is a clear system button whose title colour changes by
 * state. Any other style returns before anything is added, so the cell is empty. The button is
 * centred, capped at 414 points and inset 5 points above and below.
 */
#include "ui/account/VTOFormButtonCell.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {

// A filled button whose background follows its enabled state for as long
// as it lives, from the start.
class FilledFormButton : public ui::UIButton {
public:
    // Colouring in the constructor gives the button the right background before any setEnabled
    // call.
    FilledFormButton() : ui::UIButton(ui::UIButtonType::System) { applyBackground(); }
    void setEnabled(bool enabled) override {
        // The base call runs first so isEnabled already returns the new value when the colour is
        // chosen.
        ui::UIButton::setEnabled(enabled);
        applyBackground();
    }

private:
    void applyBackground() {
        setBackgroundColor(isEnabled() ? vto_buttonEnabledBackgroundColor() : vto_buttonDisabledBackgroundColor());
    }
};

}  // namespace

VTOFormButtonCell::VTOFormButtonCell(const std::string& title, int style) {
    setBackgroundColor(vto_viewBackgroundColor());
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    std::shared_ptr<ui::UIButton> button;
    if (style == VTOFormButtonStyleFilled) {
        button = ui::UIView::make<FilledFormButton>();
        button->setTitleColor(ui::UIColor::whiteColor(), ui::UIControlStateNormal);
        // A system button dims its title while disabled; the grey
        // background says it already.
        button->setTitleColor(ui::UIColor::whiteColor(), ui::UIControlStateDisabled);
    } else if (style == VTOFormButtonStyleLink) {
        button = ui::UIButton::buttonWithType(ui::UIButtonType::System);
        button->setBackgroundColor(ui::UIColor::clearColor());
        button->setTitleColor(vto_buttonEnabledBackgroundColor(), ui::UIControlStateNormal);
        button->setTitleColor(vto_buttonDisabledBackgroundColor(), ui::UIControlStateDisabled);
    }
    // An unknown style stops here: nothing is added, button_ stays empty and button() returns
    // null.
    if (!button) return;
    if (auto font = vto_headerTextFont()) button->titleLabel().setFont(font);
    button->setTitle(title, ui::UIControlStateNormal);
    contentView().addSubview(button);
    button_ = button;
    ui::UIView& content = contentView();
    ui::makeConstraints(*button, [&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(content);
        make.width().lessThanOrEqualTo(414);
        // At medium priority this gives way to the cap: with content 1024 wide the button is 414.
        make.width().equalTo(content).offset(-20).priorityMedium();
        make.top().equalTo(content).offset(5);
        make.bottom().equalTo(content).offset(-5);
    });
}

}  // namespace vantuo
