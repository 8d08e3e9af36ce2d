#pragma once

#include <functional>
#include <string>

#include "ui/controllers/UIAlertController.h"

namespace vantuo {

// The alerts of the alarm clock and the sleep timer: one message and an
// "Ok" that only closes it, shown through the presenter the application
// installed, else through the shared alert presenter.
class VTOTimerAlert {
public:
    using Handler = std::function<void(ui::UIAlertController)>;
    static void show(const std::string& message, const Handler& handler);
};

}  // namespace vantuo
