/*
 * Keeps the archived account reply in the keychain store under the key "VTOUserBackup", and
 * empties the user defaults of any copy under that key. storedAccountBackup first moves a defaults
 * copy into the keychain, then reads the keychain. storeAccountBackup writes the keychain
 * directly. accountBackupChange writes nothing to the keychain: it clears the defaults and hands
 * back the key and value for the caller's batched write.
 */
#include "model/AccountBackup.h"

#include "foundation/UserDefaults.h"
#include "sdk/Keychain.h"

namespace vantuo {

namespace {
constexpr const char* kBackupKey = "VTOUserBackup";
}  // namespace

std::optional<ns::Data> storedAccountBackup() {
    auto& defaults = ns::UserDefaults::standard();
    // A defaults copy wins over the keychain one, and a value there that is not data deletes the
    // keychain item rather than keeping it.
    if (auto plain = defaults.objectForKey(kBackupKey)) {
        auto keychain = sdk::Keychain::shared();
        if (const ns::Data* data = plain->getData())
            keychain.setData(*data, kBackupKey);
        else
            keychain.removeItemForKey(kBackupKey);
        defaults.removeObjectForKey(kBackupKey);
        defaults.synchronize();
    }
    return sdk::Keychain::shared().dataForKey(kBackupKey);
}

void storeAccountBackup(const ns::Data& archive) {
    // The same reply again leaves the file as it is (every account read
    // would otherwise rewrite it).
    auto keychain = sdk::Keychain::shared();
    if (keychain.dataForKey(kBackupKey) != archive) keychain.setData(archive, kBackupKey);
    auto& defaults = ns::UserDefaults::standard();
    if (defaults.objectForKey(kBackupKey)) {
        defaults.removeObjectForKey(kBackupKey);
        defaults.synchronize();
    }
}

std::pair<std::string, std::optional<ns::Value>> accountBackupChange(const std::optional<ns::Data>& archive) {
    auto& defaults = ns::UserDefaults::standard();
    if (defaults.objectForKey(kBackupKey)) {
        defaults.removeObjectForKey(kBackupKey);
        defaults.synchronize();
    }
    // A null value in the pair tells the batched write to remove the item.
    if (!archive) return {kBackupKey, std::nullopt};
    return {kBackupKey, ns::Value(*archive)};
}

}  // namespace vantuo
