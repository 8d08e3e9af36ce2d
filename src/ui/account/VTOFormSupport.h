#pragma once

#include <memory>
#include <string>

#include "foundation/Error.h"
#include "rx/Command.h"
#include "rx/Disposable.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// What the account forms share: their grouped table, the back button in
// the bar, and binding a form's command to its button.
namespace form {

// A grouped table with the form's background, no selection, no separators.
std::shared_ptr<ui::UITableView> makeFormTable();

// The back button ("header_back", "header_back_pressed") as the left bar
// item of `controller`; a tap runs `action`.
void installBackButton(ui::UIViewController& controller, std::function<void()> action);

// The sentence shown for a refused login. The service names an
// account by its user name or its e-mail address alike and answers both
// with the same codes; its sentences of an unknown account or wrong
// credentials speak of what the listener typed (`typedName`): a user name
// (no "@") or an e-mail address. Any other error, and a refusal that
// brought the service's own words, keeps its text.
std::string accountErrorText(const ns::Error& error, const std::string& typedName);

// The button is enabled exactly while the command is, and a tap executes
// it (a tap while it runs is refused by the command).
template <class Output>
void bindCommand(const rx::Command<Output>& command, const std::shared_ptr<ui::UIButton>& button,
                 rx::CompositeDisposable& subscriptions) {
    std::weak_ptr<ui::UIButton> weak = button;
    subscriptions.add(command.enabled().subscribe([weak](const bool& on) {
        if (auto b = weak.lock()) b->setEnabled(on);
    }));
    button->addTarget([command](ui::UIControl&, ui::UIEvent*) { command.execute(); },
                      ui::UIControlEventTouchUpInside);
}

}  // namespace form
}  // namespace vantuo
