/*
 * Gathers helpers the account forms share: a styled grouped table, a back button installed as the
 * left bar item, and the rewording of a refused login for a typed user name.
 */
#include "ui/account/VTOFormSupport.h"

#include "foundation/Bundle.h"
#include "service/NSError+Radio.h"
#include "ui/account/VTOFormBackButton.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/kit/UIColor+Radio.h"

namespace vantuo::form {

std::shared_ptr<ui::UITableView> makeFormTable() {
    auto table = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Grouped);
    table->setBackgroundColor(vto_viewBackgroundColor());
    // The form rows take input through their own controls, so row selection is turned off.
    table->setAllowsSelection(false);
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    return table;
}

void installBackButton(ui::UIViewController& controller, std::function<void()> action) {
    auto back = makeButtonWithImages({"header_back", "header_back_pressed"});
    // The action is captured by value, so it lives for as long as the button's target does.
    back->addTarget([action](ui::UIControl&, ui::UIEvent*) { action(); }, ui::UIControlEventTouchUpInside);
    controller.navigationItem().setLeftBarButtonItem(std::make_shared<ui::UIBarButtonItem>(back));
}

std::string accountErrorText(const ns::Error& error, const std::string& typedName) {
    std::string text = error.localizedDescription();
    const bool userName = !typedName.empty() && typedName.find('@') == std::string::npos;
    // An e-mail address, an empty name or an error from another domain keeps the service's text
    // unchanged.
    if (!userName || error.domain() != VTOErrorDomain) return text;
    // Only our own sentences of those codes are reworded; a refusal that
    // brought its own words keeps them.
    if (error.code() == VTOErrorCodeAccountDoesNotExist && text == ns::localized("vto_error_accountDoesNotExist"))
        return ns::localized("vto_error_accountDoesNotExistForUsername");
    if (error.code() == VTOErrorCodeInvalidCredentials && text == ns::localized("vto_error_invalidCredentials"))
        return ns::localized("vto_error_invalidCredentialsForUsername");
    return text;
}

}  // namespace vantuo::form
