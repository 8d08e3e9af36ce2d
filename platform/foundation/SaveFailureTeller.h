#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace ns {

// Tells whoever shows the listener what went wrong that a store's file
// could not be written: once for a run of failed saves (the next failure
// after a save that succeeded is told again), and a failure met before a
// handler was installed as soon as one is (a store written early in the
// launch, before the application has a window to tell it in).
class SaveFailureTeller {
public:
    using Handler = std::function<void(const std::filesystem::path& file)>;

    // Null: none. A failure not told yet is told to the new handler, on
    // this thread.
    void setHandler(Handler handler);
    // After every save of `file`; the handler runs on this thread, outside
    // the teller's lock.
    void saved(const std::filesystem::path& file, bool succeeded);

private:
    std::mutex mutex_;
    Handler handler_;
    bool told_ = false;
    std::optional<std::filesystem::path> untold_;
};

}  // namespace ns
