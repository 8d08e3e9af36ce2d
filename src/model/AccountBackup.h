#pragma once

#include <optional>
#include <string>
#include <utility>

#include "foundation/Value.h"

namespace vantuo {

// The backup of the last account reply ("VTOUserBackup", a keyed archive)
// holds account data, so it lives in the keychain string store (a file of
// mode 0600), not in the plain user defaults. A copy that an earlier
// version left in the defaults is newer than any protected one: reading
// moves it into the keychain and removes it from the defaults (a value
// that is not data is dropped).

// The archived reply; absent when there is none.
std::optional<ns::Data> storedAccountBackup();
void storeAccountBackup(const ns::Data& archive);
// The keychain item that holds `archive` (none: the item goes), for a
// change of several items in one write (a change of account writes the
// backup with the account's credentials and login cookie). A copy an
// earlier version left in the defaults goes first, or it would be read
// back over the change.
std::pair<std::string, std::optional<ns::Value>> accountBackupChange(const std::optional<ns::Data>& archive);

}  // namespace vantuo
