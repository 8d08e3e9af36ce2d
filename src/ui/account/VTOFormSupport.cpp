#include "ui/account/VTOFormSupport.h"

#include "ui/account/VTOFormBackButton.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/kit/UIColor+Radio.h"

namespace vantuo::form {

std::shared_ptr<ui::UITableView> makeFormTable() {
    auto table = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Grouped);
    table->setBackgroundColor(vto_viewBackgroundColor());
    table->setAllowsSelection(false);
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    return table;
}

void installBackButton(ui::UIViewController& controller, std::function<void()> action) {
    auto back = makeButtonWithImages({"header_back", "header_back_pressed"});
    back->addTarget([action](ui::UIControl&, ui::UIEvent*) { action(); }, ui::UIControlEventTouchUpInside);
    controller.navigationItem().setLeftBarButtonItem(std::make_shared<ui::UIBarButtonItem>(back));
}

}  // namespace vantuo::form
