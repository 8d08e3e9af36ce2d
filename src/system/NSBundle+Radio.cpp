/*
 * Reads the application's display name from a bundle's localized strings, from the main bundle by
 * default.
 */
#include "system/NSBundle+Radio.h"

namespace vantuo {

std::string vto_bundleName(const ns::Bundle& bundle) { return bundle.localizedString("Vantuo", "", ""); }

std::string vto_bundleName() { return vto_bundleName(ns::Bundle::main()); }

}  // namespace vantuo
