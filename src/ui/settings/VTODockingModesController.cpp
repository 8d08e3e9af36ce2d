/*
 * Builds the docking-mode settings table from four switch cells and four delay cells, all created
 * once in viewDidLoad and handed back by cellForRowAtIndexPath rather than dequeued. Every switch
 * or delay tap writes user defaults at once. The section count is read from the master switch's
 * stored value, so a reload after that switch changes shows or hides the output and delay
 * sections. The checked delay row follows currentDelay_, compared with each cell's tag as it is
 * displayed.
 */
#include "ui/settings/VTODockingModesController.h"

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/UserDefaults.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {

// Seconds per delay row, in row order; each delay cell's tag holds its value.
constexpr int kDelays[4] = {5, 10, 20, 30};

// An absent key reads as false.
bool boolDefault(const char* key) {
    auto value = ns::UserDefaults::standard().objectForKey(key);
    return value && value->asBool();
}

// A multi-line label inset 10 points on every side, used as the header of sections 1 and 2.
ui::UIViewPtr hintView(const std::string& textKey) {
    auto view = ui::UIView::make<ui::UIView>();
    auto label = ui::UIView::make<ui::UILabel>();
    label->setText(ns::localized(textKey));
    label->setTextColor(vto_bodyTextColor());
    label->setFont(vto_bodyTextFont());
    label->setNumberOfLines(0);
    view->addSubview(label);
    ui::makeConstraints(*label, [&](ui::ConstraintMaker& make) { make.edges().equalTo(*view).inset(10); });
    return view;
}

}  // namespace

VTODockingModesController::VTODockingModesController() = default;

void VTODockingModesController::registerMissingDefaults() {
    auto& defaults = ns::UserDefaults::standard();
    const std::pair<const char*, ns::Value> values[] = {
        {kVTODockingModeSwitchKey, ns::Value(true)}, {kVTOCarAudioSwitchKey, ns::Value(true)},
        {kVTOLineInSwitchKey, ns::Value(true)},      {kVTOHeadSetSwitchKey, ns::Value(false)},
        {kVTODockingModeDelayKey, ns::Value(kDefaultDelay)},
    };
    // Only absent keys are written, so earlier choices survive: master, car audio and line output
    // default to on, headphones to off, the delay to 20 seconds.
    for (const auto& [key, value] : values)
        if (!defaults.objectForKey(key)) defaults.set(key, value);
    defaults.synchronize();
}

void VTODockingModesController::loadView() {
    auto table = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Grouped);
    table->setBackgroundColor(vto_viewBackgroundColor());
    // The table holds the controller as data source and delegate, while tableView_ holds the table
    // only weakly because the view keeps it.
    auto me = std::static_pointer_cast<VTODockingModesController>(shared_from_this());
    table->setDataSource(me);
    table->setDelegate(me);
    tableView_ = table;
    setView(table);
}

std::shared_ptr<VTOSwitchCell> VTODockingModesController::switchCell(const std::string& key,
                                                                      const std::string& textKey) {
    auto cell = ui::UIView::make<VTOSwitchCell>(ui::UITableViewCellStyle::Default, key);
    cell->infoText()->setText(ns::localized(textKey));
    cell->toggleSwitch()->setOn(boolDefault(key.c_str()));
    std::weak_ptr<VTODockingModesController> weak =
        std::static_pointer_cast<VTODockingModesController>(shared_from_this());
    // Only the master switch logs an analytics event and reloads the table; the reload matters
    // because numberOfSectionsInTableView reads the value written just before it.
    const bool master = key == kVTODockingModeSwitchKey;
    cell->toggleSwitch()->addTarget(
        [weak, key, master](ui::UIControl& sender, ui::UIEvent*) {
            const bool on = static_cast<ui::UISwitch&>(sender).isOn();
            auto& defaults = ns::UserDefaults::standard();
            if (master)
                VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(
                    3, on ? "dockingMode_on" : "dockingMode_off");
            defaults.set(key, ns::Value(on));
            defaults.synchronize();
            if (auto self = weak.lock(); self && master)
                if (auto table = self->tableView()) table->reloadData();
        },
        ui::UIControlEventValueChanged);
    return cell;
}

void VTODockingModesController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    registerMissingDefaults();
    dockingMode_ = switchCell(kVTODockingModeSwitchKey, "vto_pref_label_dockingMode");
    carAudio_ = switchCell(kVTOCarAudioSwitchKey, "vto_pref_label_carAudio");
    lineIn_ = switchCell(kVTOLineInSwitchKey, "vto_pref_label_lineIn");
    headSet_ = switchCell(kVTOHeadSetSwitchKey, "vto_pref_label_headSet");
    auto delay = ns::UserDefaults::standard().objectForKey(kVTODockingModeDelayKey);
    // Falls back to kDefaultDelay when no value is stored.
    currentDelay_ = delay ? static_cast<int>(delay->asInt()) : kDefaultDelay;
    for (int i = 0; i < 4; ++i) {
        auto cell = ui::UIView::make<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, kVTODockingModeDelayKey);
        // For the first row the text is "5 " followed by the localized word for seconds.
        cell->textLabel().setText(ns::formatv("%d %@", kDelays[i], ns::localized("vto_label_seconds")));
        // The tag carries the seconds for willDisplayCell and didSelectRowAtIndexPath, and the
        // reuse identifier kVTODockingModeDelayKey tells delay cells from switch cells.
        cell->setTag(kDelays[i]);
        delays_[i] = cell;
    }
}

ui::UITableViewCell* VTODockingModesController::delayCell(int index) const {
    // Any index outside 0 to 3 gives null.
    return index >= 0 && index < 4 ? delays_[index].get() : nullptr;
}

int VTODockingModesController::numberOfSectionsInTableView(ui::UITableView&) {
    // Read from defaults on every call: 3 sections with the master switch on, else only the master
    // switch's section.
    return boolDefault(kVTODockingModeSwitchKey) ? 3 : 1;
}

int VTODockingModesController::numberOfRowsInSection(ui::UITableView&, int section) {
    switch (section) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 4;
    default: return 0;
    }
}

ui::UITableViewCellPtr VTODockingModesController::cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) {
    if (indexPath.section == 0) return dockingMode_;
    if (indexPath.section == 1) {
        switch (indexPath.row) {
        // The outputs show as headphones, line output, car audio, not in the order they were
        // created.
        case 0: return headSet_;
        case 1: return lineIn_;
        case 2: return carAudio_;
        default: break;
        }
    }
    if (indexPath.section == 2 && indexPath.row >= 0 && indexPath.row < 4) return delays_[indexPath.row];
    // Any other index path gets the 30-second cell.
    return delays_[3];
}

double VTODockingModesController::heightForHeaderInSection(ui::UITableView&, int section) {
    // Section 0 has no header view but a 44-point gap; the hint headers get 90.
    return section == 0 ? 44 : 90;
}

ui::UIViewPtr VTODockingModesController::viewForHeaderInSection(ui::UITableView&, int section) {
    if (section == 1) return viewForHeadersDockingModes();
    if (section == 2) return viewForHeadersDockingDelay();
    return nullptr;
}

ui::UIViewPtr VTODockingModesController::viewForHeadersDockingModes() const {
    return hintView("vto_pref_hint_dockingModes");
}

ui::UIViewPtr VTODockingModesController::viewForHeadersDockingDelay() const {
    return hintView("vto_pref_hint_dockingDelay");
}

void VTODockingModesController::willDisplayCell(ui::UITableView&, ui::UITableViewCell& cell, ui::NSIndexPath) {
    if (cell.reuseIdentifier() != kVTODockingModeDelayKey) return;
    // If the stored delay is none of 5, 10, 20 or 30, no row shows a check.
    cell.setAccessoryType(cell.tag() == currentDelay_ ? ui::UITableViewCellAccessoryType::Checkmark
                                                      : ui::UITableViewCellAccessoryType::None);
}

void VTODockingModesController::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    // The tapped cell is matched by identity against the four delay cells; a tap on a switch row
    // matches none and changes nothing.
    auto cell = table.cellForRowAtIndexPath(indexPath);
    for (const auto& delay : delays_) {
        if (cell != delay) continue;
        currentDelay_ = static_cast<int>(delay->tag());
        auto& defaults = ns::UserDefaults::standard();
        defaults.set(kVTODockingModeDelayKey, ns::Value(currentDelay_));
        defaults.synchronize();
        // Tapping the second delay row stores 10, and the reload moves the check to it through
        // willDisplayCell.
        table.reloadData();
        return;
    }
}

}  // namespace vantuo
