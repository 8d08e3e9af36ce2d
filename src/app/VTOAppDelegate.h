#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "data/ManagedObjectContext.h"
#include "data/Model.h"
#include "data/PersistentStoreCoordinator.h"
#include "foundation/Error.h"
#include "foundation/URL.h"
#include "model/StoreStack.h"
#include "ui/UIAlertController.h"

// Posted (by the application delegate) when a save of the main context
// failed because another process is writing to the store.
inline constexpr const char* kLocalStoreBusyNotification = "VTOLocalStoreBusyNotification";

// The application delegate: the process's service locator. It owns the one
// SQLite-backed Core Data stack ("Model.sqlite" in the Documents folder).
// Everything here runs on the main thread. Made, it installs itself as the
// process's store stack (the entity manager's coordinator and save) and as
// the presenter of the alerts that the lower folders raise.
class VTOAppDelegate : public model::StoreStack, public std::enable_shared_from_this<VTOAppDelegate> {
public:
    static constexpr const char* kStoreFileName = "Model.sqlite";
    static constexpr const char* kDamagedStoreInfix = ".damaged-";
    // How long a write waits for a store another process is writing to.
    static constexpr int kStoreBusyTimeoutMilliseconds = 250;

    static constexpr const char* kRemainingPushFreeAppStartsKey = "VTORemainingPushFreeAppStarts";
    static constexpr const char* kRemainingPushFreeStreamStartsKey = "VTORemainingPushFreeStreamStarts";
    static constexpr const char* kRemainingPushFreeStreamingSecondsKey = "VTORemainingPushFreeStreamingSeconds";
    static constexpr const char* kDefaultPushFreeAppStartsKey = "VTODefaultPushFreeAppStarts";
    static constexpr const char* kDefaultPushFreeStreamStartsKey = "VTODefaultPushFreeStreamStarts";
    static constexpr const char* kDefaultPushFreeStreamingSecondsKey = "VTODefaultPushFreeStreamingSeconds";

    // The shared application's delegate, made on first use.
    static std::shared_ptr<VTOAppDelegate> shared();
    // Tests: drops the delegate (and with it the stack); the next shared()
    // makes a new one.
    static void resetSharedForTesting();

    // --- Core Data stack --------------------------------------------------------
    // The model "Model", loaded once.
    cd::ManagedObjectModelPtr managedObjectModel();
    // Builds a new coordinator and adds the store with automatic lightweight
    // migration. A store file that is damaged, not a database or of a model
    // that cannot be migrated is deleted (with its companion files) and
    // created anew, since everything in it can be fetched again; a store
    // that is busy, read-only, on a full disk or not permitted is left as it
    // is and the coordinator stays without a store for this run.
    void setupPersistentStoreCoordinator();
    // The coordinator; set up on first use.
    cd::PersistentStoreCoordinatorPtr persistentStoreCoordinator() override;
    // The main context (main queue, in-memory values win on merge), made on
    // first use; nullptr only when no coordinator can be had.
    cd::ManagedObjectContextPtr managedObjectContext();
    // Saves the main context when the coordinator has a store; errors are
    // logged only.
    void saveContext() override;
    // Deletes every file of the Documents folder whose name begins with
    // "Model.sqlite", except the kept copies of damaged stores; errors are
    // ignored.
    void removeSqliteFiles();
    // Why the store could not be added by the last setup, if it could not.
    const std::optional<ns::Error>& storeError() const { return storeError_; }
    // Where the last setup kept the damaged store it replaced
    // ("Model.sqlite.damaged-<UTC time>", with its journals), if it did.
    const std::optional<std::filesystem::path>& damagedStoreCopy() const { return damagedStoreCopy_; }

    // --- services ---------------------------------------------------------------
    // The Documents folder, computed on the first call and kept.
    ns::URL applicationDocumentsDirectory();
    // "VTORemainingPushFreeAppStarts" minus one while it is a number above 0.
    void decreaseNumberOfPushFreeAppStarts();
    // Copies the three "VTODefaultPushFree..." defaults to the
    // "VTORemainingPushFree..." ones and synchronizes.
    void resetPushTriggerValues();

    // --- alerts (VTOAppDelegate+Alerts.cpp) ------------------------------------
    // Shows the alert over whatever is on screen, later on the main queue;
    // callable from any thread. Until the screens exist the headless
    // presenter (ui::AlertPresenter) records it.
    void presentAlertController(ui::UIAlertController alert);
    // An alert with the title, the message and one "vto_btn_ok" button.
    void showAlertWithTitle(std::optional<std::string> title, std::optional<std::string> text);

    VTOAppDelegate() = default;

private:
    std::optional<std::filesystem::path> keepDamagedStore();

    cd::ManagedObjectModelPtr model_;
    cd::PersistentStoreCoordinatorPtr coordinator_;
    cd::ManagedObjectContextPtr context_;
    std::optional<ns::URL> documents_;
    std::optional<ns::Error> storeError_;
    std::optional<std::filesystem::path> damagedStoreCopy_;
};
