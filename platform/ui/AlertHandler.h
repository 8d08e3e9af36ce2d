#pragma once

#include <functional>

#include "ui/AlertPresenter.h"

namespace ui {

// Where an alert raised below the screens goes: the application installs
// its handler at launch (it shows the alert over whatever is on screen).
// Until it does, an alert is recorded by the headless presenter over the
// root on the main queue.
using AlertHandler = std::function<void(UIAlertController)>;

// Installs the handler; an empty one restores the headless presenter.
void setAlertHandler(AlertHandler handler);

// Shows the alert through the installed handler; callable from any thread.
void presentAlert(UIAlertController alert);

}  // namespace ui
