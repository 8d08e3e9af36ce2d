/*
 * Routes alerts to one process-wide handler guarded by a mutex. When no handler is set, it falls
 * back to the shared AlertPresenter on the main queue, presenting over "root".
 */
#include "ui/AlertHandler.h"

#include <mutex>
#include <utility>

#include "foundation/DispatchQueue.h"

namespace ui {

namespace {

std::mutex g_mutex;
AlertHandler g_handler;

}  // namespace

void setAlertHandler(AlertHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = std::move(handler);
}

void presentAlert(UIAlertController alert) {
    AlertHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The handler is copied under the lock and called outside it, so it may call
        // setAlertHandler or presentAlert itself without deadlocking.
        handler = g_handler;
    }
    if (handler) {
        handler(std::move(alert));
        return;
    }
    ns::DispatchQueue::main()->async(
        [alert = std::move(alert)]() mutable { AlertPresenter::shared().present(std::move(alert), "root"); });
}

}  // namespace ui
