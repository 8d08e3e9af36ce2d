/*
 * Builds a switch row: a caption button, a switch and an optional divider inside a container view
 * placed in the content view. The view tree keeps these views alive, and the cell holds only weak
 * references to them. The constructor stores those references and then calls
 * makeLayoutConstraints, which reads them back through the accessors.
 */
#include "ui/account/VTOFormBooleanFieldCell.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

VTOFormBooleanFieldCell::VTOFormBooleanFieldCell(const std::string& caption, bool border, bool bold) {
    setBackgroundColor(vto_viewBackgroundColor());
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);

    auto button = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    // Bold picks the medium bold font; a null font leaves the button's default font in place.
    if (auto font = bold ? vto_mediumBoldTextFont() : vto_mediumTextFont()) button->titleLabel().setFont(font);
    button->titleLabel().setNumberOfLines(0);
    button->setContentHorizontalAlignment(ui::UIControlContentHorizontalAlignment::Left);
    button->setTitleColor(vto_bodyTextColor(), ui::UIControlStateNormal);
    button->setTitle(caption, ui::UIControlStateNormal);

    auto toggle = ui::UIView::make<ui::UISwitch>();
    toggle->setOnTintColor(vto_highlightTextColor());

    auto box = ui::UIView::make<ui::UIView>();
    box->addSubview(button);
    box->addSubview(toggle);
    if (border) {
        auto divider = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("list_divider"));
        box->addSubview(divider);
        // Without a border this stays empty, so divider() returns null and no divider constraints
        // are made.
        divider_ = divider;
    }
    contentView().addSubview(box);
    container_ = box;
    captionButton_ = button;
    toggle_ = toggle;
    // The weak fields must be set before this call, since the layout locks them through the
    // accessors.
    makeLayoutConstraints();
}

void VTOFormBooleanFieldCell::makeLayoutConstraints() {
    auto box = container();
    auto button = captionButton();
    auto toggle = this->toggle();
    ui::UIView& content = contentView();
    ui::makeConstraints(*box, [&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(content);
        make.width().lessThanOrEqualTo(414);
        // The 414 cap is required and this high-priority width gives way to it: with content 375
        // wide the box is 355, with content 768 it is 414.
        make.width().equalTo(content).offset(-20).priorityHigh();
        make.top().equalTo(content).offset(10);
        make.bottom().equalTo(content).offset(-10);
    });
    // On a phone the caption takes 70% of the content width; elsewhere a fixed 0.8 × 414 = 331.2
    // points.
    const bool phone = ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone;
    ui::makeConstraints(*button, [&](ui::ConstraintMaker& make) {
        make.top().leading().bottom().equalTo(*box);
        if (phone)
            make.width().equalTo(content).multipliedBy(0.7);
        else
            make.width().equalTo(0.8 * 414);
    });
    ui::makeConstraints(*toggle, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*box);
        make.trailing().equalTo(*box);
    });
    if (auto divider = this->divider()) {
        ui::makeConstraints(*divider, [&](ui::ConstraintMaker& make) {
            // The caption's bottom is the box's bottom, so the divider lies 10 points below the
            // box, in the bottom margin the box leaves.
            make.top().equalTo(button->bottomAnchor()).offset(10);
            make.leading().trailing().equalTo(*box);
        });
    }
}

}  // namespace vantuo
