#include "ui/kit/system/NSLocale+Radio.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "foundation/Bundle.h"

namespace vantuo {

namespace {

// "en_US.UTF-8@euro" or "zh-Hant-TW" -> an ICU locale name.
std::string icuLocaleName(std::string_view identifier) {
    const auto end = identifier.find_first_of(".@");
    std::string name(identifier.substr(0, end));
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// Whether an ICU date pattern shows hours 0-23 or 1-24. Quoted literal text
// ('h' in "'h'") is skipped.
bool patternHas24HourField(const icu::UnicodeString& pattern) {
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == u'H' || c == u'k') return true;
        if (c == u'h' || c == u'K') return false;
    }
    return false;
}

}  // namespace

bool vto_uses24HourClock(std::string_view identifier) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(icuLocaleName(identifier).c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return true;
    // "j" is the locale's preferred hour field.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"j"), status);
    if (U_FAILURE(status)) return true;
    return patternHas24HourField(pattern);
}

bool vto_uses24HourClock() { return vto_uses24HourClock(ns::Locale::currentIdentifier()); }

}  // namespace vantuo
