#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Value.h"

namespace ns {

// The plural category of a count in a language (an identifier such as
// "en", "fr_FR" or "pt-BR"): "one" for a single thing as that language
// counts it, else "other". French counts 0 as one; the other languages of
// the bundle count only 1.
std::string_view pluralCategory(std::string_view language, std::int64_t count);

// The platform's plural rules (one entry of a ".stringsdict" table): the
// dictionary's "NSStringLocalizedFormatKey" is a format in which each
// "%#@name@" (or "%N$#@name@") stands for the form of the variable `name`
// that the count in its argument asks for. A variable is a dictionary with
// "NSStringFormatSpecTypeKey" = "NSStringPluralRuleType" and a format for
// each category ("zero" is taken for 0 when given, then the category,
// then "other"). The conversions inside a form read the variable's own
// argument. Returns the plain format, to be filled with `format` and the
// same arguments; an entry without a format key gives the empty string.
std::string pluralFormat(const Dictionary& rule, const std::vector<FormatArg>& args, std::string_view language);

}  // namespace ns
