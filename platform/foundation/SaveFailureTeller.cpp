/*
 * Reports a failed save at most once per run of failures, under one mutex. A success clears the
 * told flag and any held failure, and a failure met with no handler is held until setHandler
 * installs one.
 */
#include "foundation/SaveFailureTeller.h"

#include <utility>

namespace ns {

void SaveFailureTeller::setHandler(Handler handler) {
    std::optional<std::filesystem::path> untold;
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        if (!handler_ || !untold_) return;
        untold = std::exchange(untold_, std::nullopt);
        told_ = true;
        handler = handler_;
    }
    // Called unlocked, so the handler can call saved() without blocking on mutex_.
    handler(*untold);
}

void SaveFailureTeller::saved(const std::filesystem::path& file, bool succeeded) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (succeeded) {
            told_ = false;
            untold_.reset();
            return;
        }
        if (told_) return;
        if (!handler_) {
            untold_ = file;
            return;
        }
        told_ = true;
        handler = handler_;
    }
    handler(file);
}

}  // namespace ns
