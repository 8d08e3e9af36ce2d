/*
 * Shows a footer hint: the constructor builds a grey, centred, wrapping label and requests a
 * constraint pass. updateConstraints then pins the label once, 10 points from the top and 20 from
 * each side, with no bottom constraint.
 */
#include "ui/account/VTOFormFooterView.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

std::shared_ptr<VTOFormFooterView> VTOFormFooterView::footerViewWithText(const std::string& text) {
    return ui::UIView::make<VTOFormFooterView>(text);
}

VTOFormFooterView::VTOFormFooterView(const std::string& text) {
    setOpaque(true);
    setClipsToBounds(true);
    setBackgroundColor(ui::UIColor::clearColor());
    auto label = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) label->setFont(font);
    label->setTextColor(vto_secondaryBodyTextColor());
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::NSTextAlignment::Center);
    label->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);
    label->setText(text);
    addSubview(label);
    textLabel_ = label;
    // This requests the pass in which updateConstraints installs the label's constraints.
    setNeedsUpdateConstraints();
}

void VTOFormFooterView::updateConstraints() {
    auto label = textLabel();
    // A missing label installs nothing, and the flag keeps a later pass from adding the
    // constraints again.
    if (!constraintsInstalled_ && label) {
        constraintsInstalled_ = true;
        ui::makeConstraints(*label, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(*this).offset(10);
        make.leading().equalTo(*this).offset(20);
        make.trailing().equalTo(*this).offset(-20);
        });
    }
    ui::UIView::updateConstraints();
}

}  // namespace vantuo
