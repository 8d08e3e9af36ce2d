#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/Error.h"

namespace vantuo {
class VTOAdScheduler;
}  // namespace vantuo

namespace vantuo::app {

class AppStoreStack;

// The process-wide services one play request travels through, wired as the
// launch wires them: a Core Data stack of its own (AppStoreStack: the
// "Model.sqlite" store in the home's Documents folder, as the application
// delegate has it), installed as the process's store stack, the REST client with
// the network monitor, the entity manager with the main context and the REST
// client, the streamer session and the play-request router (made as the
// portrait controller makes it, with no tab interface). The web service is
// the one the environment names (VANTUO_API_HOST, VANTUO_HOSTS_MAP,
// VANTUO_CA_BUNDLE), reached through the shared session manager and the
// stores. Nothing here reaches the window or the toolkit's drawing: the
// terminal program plays a station with it. Main thread only; one at a time.
class AppServices {
public:
    AppServices();
    // Stops the current radio and drops the router; the singletons stay for
    // the process.
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    VTOAdScheduler& router() { return *router_; }
    // Why the local store could not be opened; playback works without it,
    // but play statuses are not kept.
    const std::optional<ns::Error>& storeError() const { return storeError_; }
    // Whether a damaged store was replaced (at this start, or at one that
    // ended before the listener was told), and where it is kept, if it is.
    bool replacedDamagedStore() const { return replacedDamagedStore_; }
    const std::optional<std::filesystem::path>& damagedStoreCopy() const { return damagedStoreCopy_; }
    // The listener has been told of the replacement.
    void markReplacementTold();
    // Whether saves behind a link in the store's log place were set aside
    // unread (until told), and where the link is kept, if it is.
    bool setAsideSaves() const { return setAsideSaves_; }
    const std::optional<std::filesystem::path>& setAsideSavesCopy() const { return setAsideSavesCopy_; }
    void markSetAsideSavesTold();

private:
    std::shared_ptr<AppStoreStack> store_;
    std::unique_ptr<VTOAdScheduler> router_;
    std::optional<ns::Error> storeError_;
    std::optional<std::filesystem::path> damagedStoreCopy_;
    bool replacedDamagedStore_ = false;
    std::optional<std::filesystem::path> setAsideSavesCopy_;
    bool setAsideSaves_ = false;
};

}  // namespace vantuo::app
