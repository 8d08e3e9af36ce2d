#include "ui/kit/VTOSwitchCell.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

VTOSwitchCell::VTOSwitchCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    auto toggle = ui::UIView::make<ui::UISwitch>();
    // Not translating from the start: a view added with its frame pins and
    // switched over later keeps the stale pins for that first pass.
    toggle->setTranslatesAutoresizingMaskIntoConstraints(false);
    toggle->setOnTintColor(vto_highlightTextColor());
    contentView().addSubview(toggle);
    toggleSwitch_ = toggle;

    auto label = ui::UIView::make<ui::UILabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setTextColor(vto_bodyTextColor());
    if (auto font = vto_tableCellFont()) label->setFont(font);
    contentView().addSubview(label);
    infoText_ = label;

    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    // The caption starts where the texts of the plain rows around it start.
    setLayoutMargins(contentView().layoutMargins());
    makeLayoutConstraints();
}

void VTOSwitchCell::makeLayoutConstraints() {
    auto toggle = toggleSwitch_.lock();
    auto label = infoText_.lock();
    if (!toggle || !label) return;
    ui::UIView& content = contentView();
    // Layout margins exist on every system this runs on, so the fixed
    // insets of systems without them are not needed.
    const double right = layoutMargins().right;
    const double left = layoutMargins().left;
    const double widest = ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Pad ? 330 : 220;
    ui::remakeConstraints(*toggle, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(content);
        make.trailing().equalTo(content).offset(-right);
    });
    ui::remakeConstraints(*label, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(content);
        make.leading().equalTo(content).offset(left);
        make.width().lessThanOrEqualTo(widest);
    });
}

void VTOSwitchCell::layoutMarginsDidChange() {
    ui::UITableViewCell::layoutMarginsDidChange();
    makeLayoutConstraints();
}

}  // namespace vantuo
