/*
 * A grouped table menu whose rows are fixed in viewDidLoad: about, terms, privacy and feedback.
 * When the installed test-device check returns true, a fifth row shows the API environment and
 * user. A selection pushes a page by row index, while the fifth row opens an action sheet whose
 * actions switch the API mode. The controller serves as the table's data source and delegate.
 */
#include "ui/settings/VTOInfoScreenViewController.h"

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "model/EntityManager.h"
#include "service/VTOAPI.h"
#include "ui/AlertPresenter.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/settings/VTOFeedbackViewController.h"
#include "ui/settings/VTOInfoAboutViewController.h"
#include "ui/settings/VTOLegalDocumentViewController.h"

namespace vantuo {

namespace {

// Function-local static, shared by every instance; it stays empty until setTestDeviceCheck
// installs a check.
std::function<bool()>& testDeviceCheck() {
    static std::function<bool()> check;
    return check;
}

// The text a missing value prints as.
constexpr const char* kNoUserText = "(null)";

}  // namespace

void VTOInfoScreenViewController::setTestDeviceCheck(std::function<bool()> check) {
    testDeviceCheck() = std::move(check);
}

VTOInfoScreenViewController::VTOInfoScreenViewController() = default;

// A string id is used as is, and a number goes through std::to_string, so id 42 gives "API
// (<mode>), user 42". Any other value, or no entity manager, gives "(null)".
std::string VTOInfoScreenViewController::environmentRowText() {
    std::string user = kNoUserText;
    if (auto em = EntityManager::sharedInstance()) {
        const ns::Value id = em->currentUserId();
        if (const auto* text = id.getString()) user = *text;
        else if (id.isNumber()) user = std::to_string(id.asInt());
    }
    return ns::formatv("API (%@), user %@", VTOAPI::currentAPIMode(), user);
}

// The table is held weakly in tableView_ because setView makes it the controller's view.
// shared_from_this requires the controller to be shared-owned.
void VTOInfoScreenViewController::loadView() {
    auto table = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Grouped);
    table->setBackgroundColor(vto_viewBackgroundColor());
    auto me = std::static_pointer_cast<VTOInfoScreenViewController>(shared_from_this());
    table->setDataSource(me);
    table->setDelegate(me);
    tableView_ = table;
    setView(table);
}

void VTOInfoScreenViewController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    // An empty check counts as false; the check runs once, so a later change shows only when the
    // view loads again.
    const bool testDevice = testDeviceCheck() && testDeviceCheck()();
    setTitle(ns::localized("vto_pref_label_acknowledgements"));
    // The order must match the row cases in didSelectRowAtIndexPath.
    items_ = {ns::localized("vto_menu_about"), ns::localized("vto_text_signup_terms"),
              ns::localized("vto_text_signup_privacy"), ns::localized("vto_menu_feedbackFaq")};
    if (testDevice) items_.push_back(environmentRowText());
    if (auto table = tableView()) table->reloadData();
}

void VTOInfoScreenViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // Back from a pushed page, its row is no longer marked.
    if (auto* table = tableView())
        for (const auto& path : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(path, animated);
}

// Each call builds a new cell; a row outside items_ gets a cell with no text.
ui::UITableViewCellPtr VTOInfoScreenViewController::cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) {
    auto cell = ui::UIView::make<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, "MenuCell");
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(items_.size()))
        cell->textLabel().setText(items_[static_cast<std::size_t>(indexPath.row)]);
    cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    cell->textLabel().setTextColor(vto_bodyTextColor());
    if (auto font = vto_tableCellFont()) cell->textLabel().setFont(font);
    return cell;
}

// Rows 0 to 3 create the pushed page, and the push happens only inside a navigation controller.
void VTOInfoScreenViewController::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    auto* nav = navigationController();
    ui::UIViewControllerPtr next;
    switch (indexPath.row) {
    case 0: next = ui::UIViewController::make<VTOInfoAboutViewController>(); break;
    case 1:
        next = VTOLegalDocumentViewController::initWithType(VTOLegalDocumentTypeTermsOfUse,
                                                            VTOLegalDocumentPresentationStylePushed);
        break;
    case 2:
        next = VTOLegalDocumentViewController::initWithType(VTOLegalDocumentTypePrivacyPolicy,
                                                            VTOLegalDocumentPresentationStylePushed);
        break;
    case 3: next = ui::UIViewController::make<VTOFeedbackViewController>(); break;
    case 4:
        // Row 4 acts only when the environment row exists, and pushes nothing; the cell anchors
        // the sheet's popover.
        if (items_.size() > 4) showEnvironmentChooser(table.cellForRowAtIndexPath(indexPath).get());
        return;
    default: return;
    }
    if (nav && next) nav->pushViewController(next, true);
}

// Each environment adds one action that calls VTOAPI::setAPIMode; cancel only closes the sheet.
void VTOInfoScreenViewController::showEnvironmentChooser(ui::UITableViewCell* cell) {
    auto sheet = ui::UIAlertController::alertControllerWithTitle(ns::localized("Choose API"), std::nullopt,
                                                                 ui::UIAlertControllerStyle::ActionSheet);
    sheet.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_cancel"), ui::UIAlertActionStyle::Cancel));
    const std::pair<const char*, VTOAPIEnvironment> environments[] = {
        {"Production", VTOAPIEnvironmentProduction}, {"Radio Beta", VTOAPIEnvironmentBeta},
        {"Radio Labs", VTOAPIEnvironmentLabs},       {"Radio Test", VTOAPIEnvironmentTest},
        {"Radio Dev", VTOAPIEnvironmentDev},
    };
    for (const auto& [name, environment] : environments) {
        // Copied so each action's closure holds its own environment, not a binding to the loop
        // element.
        const VTOAPIEnvironment chosen = environment;
        sheet.addAction(ui::UIAlertAction::actionWithTitle(ns::localized(name), ui::UIAlertActionStyle::Default,
                                                           [chosen](const ui::UIAlertAction&) { VTOAPI::setAPIMode(chosen); }));
    }
    // When the sheet presents as a popover, it points at the tapped cell's bounds; without a
    // popover or cell, it is presented plainly.
    if (auto* popover = sheet.popoverPresentationController(); popover && cell) {
        popover->sourceView = std::static_pointer_cast<ui::UIView>(cell->shared_from_this());
        popover->sourceRect = cell->bounds();
        popover->permittedArrowDirections = ui::UIPopoverArrowDirectionAny;
    }
    presentViewController(sheet, true);
}

}  // namespace vantuo
