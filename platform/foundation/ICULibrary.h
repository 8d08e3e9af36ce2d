#pragma once

#include <unicode/uvernum.h>

// ICU opened when first needed (ns::SystemLibrary) rather than loaded at
// every start: the terminal program's `--version` and a play of an address
// use none of it. ICU's C functions carry its major version in their names
// (`ucol_open` is `ucol_open_72`); VANTUO_ICU_SYMBOL gives the name to bind.
#define VANTUO_ICU_STRINGIFY_(x) #x
#define VANTUO_ICU_STRINGIFY(x) VANTUO_ICU_STRINGIFY_(x)
#define VANTUO_ICU_SYMBOL(function) VANTUO_ICU_STRINGIFY(function)

namespace ns {

inline constexpr const char* kICUCommonLibrary = "libicuuc.so." VANTUO_ICU_STRINGIFY(U_ICU_VERSION_MAJOR_NUM);
inline constexpr const char* kICUCollationLibrary = "libicui18n.so." VANTUO_ICU_STRINGIFY(U_ICU_VERSION_MAJOR_NUM);

}  // namespace ns
