#pragma once

#include <optional>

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

}  // namespace vantuo
