/*
 * Answers locale questions for the alarm and timer screens from ICU data. Each entry point turns
 * the identifier into an ICU locale name, asks ICU, and falls back to a fixed answer when ICU
 * fails or gives nothing. vto_shortTimeString combines the other two: it picks the 24-hour or
 * 12-hour form with vto_uses24HourClock and the markers with vto_amPmSymbols. So it builds a
 * pattern generator on every call, and a symbol table as well on 12-hour locales.
 */
#include "system/NSLocale+Radio.h"

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

#include "foundation/Bundle.h"
#include "foundation/Calendar.h"

namespace vantuo {

namespace {

// "en_US.UTF-8@euro" or "zh-Hant-TW" -> an ICU locale name.
std::string icuLocaleName(std::string_view identifier) {
    // Everything from the first '.' or '@' on is cut, and npos keeps the whole text, so
    // "en_US.UTF-8@euro" becomes "en_US".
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
        // The first unquoted hour letter decides: "h:mm a" gives false and "HH:mm" gives true; a
        // pattern with no hour letter counts as 12-hour.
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
    // When ICU cannot build a generator or a pattern, the 24-hour form is assumed.
    if (U_FAILURE(status) || !generator) return true;
    // "j" is the locale's preferred hour field.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"j"), status);
    if (U_FAILURE(status)) return true;
    return patternHas24HourField(pattern);
}

bool vto_uses24HourClock() { return vto_uses24HourClock(ns::Locale::currentIdentifier()); }

std::pair<std::string, std::string> vto_amPmSymbols(std::string_view identifier) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(icuLocaleName(identifier).c_str());
    icu::DateFormatSymbols symbols(locale, status);
    int32_t count = 0;
    const icu::UnicodeString* strings = U_SUCCESS(status) ? symbols.getAmPmStrings(count) : nullptr;
    if (!strings || count < 2) return {"AM", "PM"};
    std::string am, pm;
    strings[0].toUTF8String(am);
    strings[1].toUTF8String(pm);
    if (am.empty() || pm.empty()) return {"AM", "PM"};
    return {am, pm};
}

std::pair<std::string, std::string> vto_amPmSymbols() { return vto_amPmSymbols(ns::Locale::currentIdentifier()); }

std::string vto_shortTimeString(ns::Date date, std::string_view identifier) {
    const ns::DateComponents c = ns::Calendar::components(date);
    char text[16];
    if (vto_uses24HourClock(identifier)) {
        std::snprintf(text, sizeof text, "%02d:%02d", c.hour, c.minute);
        return text;
    }
    const auto [am, pm] = vto_amPmSymbols(identifier);
    // Hours 0 and 12 show as 12: hour 0, minute 5 gives "12:05" with the AM symbol, and hour 13
    // gives "1:05" with the PM symbol.
    const int hour = c.hour % 12 == 0 ? 12 : c.hour % 12;
    std::snprintf(text, sizeof text, "%d:%02d", hour, c.minute);
    return std::string(text) + " " + (c.hour < 12 ? am : pm);
}

std::string vto_shortTimeString(ns::Date date) { return vto_shortTimeString(date, ns::Locale::currentIdentifier()); }

}  // namespace vantuo
