#pragma once

#include <string>

#include "foundation/Bundle.h"

namespace vantuo {

// The application's display name: the bundle's localized text for the key
// "Vantuo" (the key itself when no table has it). It opens the User-Agent,
// is the artist of the lock-screen information and, with "." made "_",
// names the landing logo.
std::string vto_bundleName(const ns::Bundle& bundle);
std::string vto_bundleName();  // of the main bundle

}  // namespace vantuo
