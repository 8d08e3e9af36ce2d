/*
 * Builds the rows of the timer settings table. The base cell lays out a container inset in the
 * content view, a one-point divider along the container's bottom edge and a vertically centred
 * title. Each subclass adds at most one control: a switch as accessory view, a disclosure arrow,
 * or a slider across the content view. The switch and slider are made lazily by setup(), once per
 * cell, so a reused cell keeps its control; the owner replaces only the stored value and the
 * change handler before each setup() call.
 */
#include "ui/timer/VTOTimerSettingsCell.h"

#include "media/MPVolumeView.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIImageView.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

double VTOTimerSettingsCell::cellHeight() {
    // Every idiom other than the phone, the pad included, gets the taller row.
    return ui::Screen::main().idiom() != ui::UIUserInterfaceIdiom::Phone ? 60 : 50;
}

VTOTimerSettingsCell::VTOTimerSettingsCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    setBackgroundColor(ui::UIColor::clearColor());
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    ui::UIView& content = contentView();

    auto container = ui::UIView::make<ui::UIView>();
    content.addSubview(container);
    // The insets are top 3, left 10, bottom 2, right 10.
    ui::makeConstraints(*container,
                        [&](ui::ConstraintMaker& make) { make.edges().equalTo(content).insets({3, 10, 2, 10}); });

    auto divider = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("list_divider"));
    content.addSubview(divider);
    ui::makeConstraints(*divider, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(*container);
        // The right end follows the cell, not the container, so it ends 10 points from the cell's
        // edge whatever the content view's width.
        make.trailing().equalTo(*this).offset(-10);
        // Starting a point above the container's bottom, the divider covers the container's last
        // point instead of sitting below it.
        make.top().equalTo(container->bottomAnchor()).offset(-1);
        make.height().equalTo(1);
    });

    auto title = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_headerTextFont()) title->setFont(font);
    title->setTextColor(vto_bodyTextColor());
    // As strong as a wish gets without being required: a row narrower than
    // its title (a new row before its first layout, a long station name)
    // cuts the title instead of leaving the layout without a solution.
    title->setContentCompressionResistancePriority(ui::UILayoutPriorityRequired - 1,
                                                   ui::UILayoutConstraintAxis::Horizontal);
    container->addSubview(title);
    ui::makeConstraints(*title, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*container);
        make.leading().equalTo(*container).offset(5);
        // A short title keeps its own width; a long one stops 5 points short of the right edge.
        make.trailing().lessThanOrEqualTo(*container).offset(-5);
    });
    titleLabel_ = title;
}

void VTOTimerSettingsCell::configureWithData(const ns::Value& data, long) {
    auto label = titleLabel_.lock();
    if (!label) return;
    auto name = data.valueForKey("name");
    // A missing or non-text name leaves the title empty; the row number is not used.
    label->setText(name && name->getString() ? *name->getString() : std::string());
}

VTOTimerSettingsSwitchCell::VTOTimerSettingsSwitchCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : VTOTimerSettingsCell(style, std::move(reuseIdentifier)) {
    setAccessoryType(ui::UITableViewCellAccessoryType::None);
}

void VTOTimerSettingsSwitchCell::setup() {
    // Later calls keep the existing switch, so an `on` set after the first setup() does not reach
    // it; the owner then sets the switch directly.
    if (toggle_) return;
    toggle_ = ui::UIView::make<ui::UISwitch>();
    // No animation: the switch shows the stored state instead of flipping into it.
    toggle_->setOn(on_, false);
    toggle_->addTarget(
        this,
        [this](ui::UIControl& sender, ui::UIEvent*) {
            on_ = static_cast<ui::UISwitch&>(sender).isOn();
            // on_ already holds the new state when the handler runs, so on() agrees with the value
            // passed.
            if (onChange_) onChange_(on_);
        },
        ui::UIControlEventValueChanged);
    setAccessoryView(toggle_);
}

VTOTimerSettingsPresentCell::VTOTimerSettingsPresentCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : VTOTimerSettingsCell(style, std::move(reuseIdentifier)) {
    setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
}

VTOTimerSettingsVolumeCell::VTOTimerSettingsVolumeCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : VTOTimerSettingsCell(style, std::move(reuseIdentifier)) {
    setAccessoryType(ui::UITableViewCellAccessoryType::None);
}

void VTOTimerSettingsVolumeCell::setup() {
    // The slider is made and constrained once; later calls only refresh its value.
    if (!volumeSlider_.lock()) {
        auto slider = ui::UIView::make<ui::UISlider>();
        // The slider reports volumes from 0 to 1.
        slider->setMinimumValue(0);
        slider->setMaximumValue(1);
        slider->addTarget(
            this,
            [this](ui::UIControl& sender, ui::UIEvent*) {
                volume_ = static_cast<ui::UISlider&>(sender).value();
                if (onChange_) onChange_(volume_);
            },
            ui::UIControlEventValueChanged);
        contentView().addSubview(slider);
        volumeSlider_ = slider;
        setupConstraints();
    }
    // Any volume not above zero, NaN included, is replaced by the device's output volume, which
    // volume() then returns: a cell given 0 while the output is at 0.6 shows and reports 0.6.
    if (!(volume_ > 0)) volume_ = media::SystemVolume::outputVolume();
    if (auto slider = volumeSlider_.lock()) slider->setValue(volume_);
}

void VTOTimerSettingsVolumeCell::setupConstraints() {
    auto slider = volumeSlider_.lock();
    if (!slider) return;
    ui::UIView& content = contentView();
    // The slider lies centred vertically, 20 points in from both sides of the content view, over
    // the title.
    ui::makeConstraints(*slider, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(content);
        make.leading().equalTo(content).offset(20);
        make.trailing().equalTo(content).offset(-20);
    });
}

}  // namespace vantuo
