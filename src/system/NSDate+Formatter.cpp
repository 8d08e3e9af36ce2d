/*
 * Turns dates and duration strings into text in the listener's language, and reads the service's
 * date strings back into dates. Each formatting call picks a row of the built-in language table by
 * the locale's language code and lays dates out from local calendar components. Relative day names
 * count local days through daysWithinEraFromDate. Durations are parsed into seconds and rounded to
 * whole minutes. Last-Modified text is tried as ISO 8601 first, then in one repaired form.
 */
#include "system/NSDate+Formatter.h"

#include <cstdio>

#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "system/NSCalendar+Calculation.h"

namespace vantuo {

namespace {

// The words and date layouts of the languages the application ships. The
// medium date layout: %d day, %D two-digit day, %M two-digit month, %b the
// month's abbreviation, %y the year.
struct LanguageWords {
    const char* language;
    const char* today;
    const char* yesterday;
    const char* dayBeforeYesterday;  // nullptr where the language has no word
    const char* weekdays[7];         // Sunday first
    const char* months[12];
    const char* mediumDate;
    const char* hourUnit;
    const char* minuteUnit;
};

// The first row, English, is also the fallback for any language not listed, so it must stay first.
constexpr LanguageWords kLanguages[] = {
    {"en", "Today", "Yesterday", nullptr,
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     "%d %b %y", "hr", "min"},
    {"de", "Heute", "Gestern", "Vorgestern",
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."},
     "%D.%M.%y", "Std.", "Min."},
    {"da", "I dag", "I går", "I forgårs",
     {"søndag", "mandag", "tirsdag", "onsdag", "torsdag", "fredag", "lørdag"},
     {"jan.", "feb.", "mar.", "apr.", "maj", "jun.", "jul.", "aug.", "sep.", "okt.", "nov.", "dec."},
     "%d. %b %y", "t.", "min."},
    {"es", "Hoy", "Ayer", "Anteayer",
     {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
     {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"},
     "%d %b %y", "h", "min"},
    {"fr", "Aujourd’hui", "Hier", "Avant-hier",
     {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
     "%d %b %y", "h", "min"},
    {"it", "Oggi", "Ieri", "L’altro ieri",
     {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
     "%d %b %y", "h", "min"},
    {"pl", "Dzisiaj", "Wczoraj", "Przedwczoraj",
     {"niedziela", "poniedziałek", "wtorek", "środa", "czwartek", "piątek", "sobota"},
     {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"},
     "%d %b %y", "godz.", "min"},
    {"pt", "Hoje", "Ontem", "Anteontem",
     {"domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"},
     {"jan.", "fev.", "mar.", "abr.", "mai.", "jun.", "jul.", "ago.", "set.", "out.", "nov.", "dez."},
     "%d de %b de %y", "h", "min"},
    {"sv", "I dag", "I går", "I förrgår",
     {"söndag", "måndag", "tisdag", "onsdag", "torsdag", "fredag", "lördag"},
     {"jan.", "feb.", "mars", "apr.", "maj", "juni", "juli", "aug.", "sep.", "okt.", "nov.", "dec."},
     "%d %b %y", "tim", "min"},
};

// Matches on the language code only; a code with no row gets kLanguages[0].
const LanguageWords& wordsForUser() {
    std::string language = ns::Locale::languageCode();
    for (const auto& words : kLanguages)
        if (language == words.language) return words;
    return kLanguages[0];
}

// Pads to at least two digits, so 5 gives "05"; larger numbers keep all their digits.
std::string twoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Expands the layout one character at a time. Each directive becomes a date part, a '%' as the
// last character is copied as is, and an unknown directive yields just its letter. %y writes the
// year in full, not as two digits; in German, day 5 of March starts "05.03.".
std::string mediumDate(ns::Date date, const LanguageWords& words) {
    ns::DateComponents c = ns::Calendar::components(date);
    std::string_view layout = words.mediumDate;
    // American English puts the month first.
    if (std::string_view(words.language) == "en" && ns::Locale::countryCode() == "US") layout = "%b %d, %y";
    std::string out;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] != '%' || i + 1 == layout.size()) {
            out += layout[i];
            continue;
        }
        switch (layout[++i]) {
            case 'd': out += std::to_string(c.day); break;
            case 'D': out += twoDigits(c.day); break;
            case 'M': out += twoDigits(c.month); break;
            case 'b': out += words.months[c.month - 1]; break;
            case 'y': out += std::to_string(c.year); break;
            default: out += layout[i]; break;
        }
    }
    return out;
}

// One or two decimal digits at the scanner's position.
std::optional<int> readNumber(std::string_view text, std::size_t& i, std::size_t minDigits, std::size_t maxDigits) {
    // Reads digits while they last, up to maxDigits, and moves i past them; fewer than minDigits
    // gives nothing, with i left after the digits it did read.
    int n = 0;
    std::size_t digits = 0;
    while (i < text.size() && digits < maxDigits && text[i] >= '0' && text[i] <= '9') {
        n = n * 10 + (text[i] - '0');
        ++i;
        ++digits;
    }
    if (digits < minDigits) return std::nullopt;
    return n;
}

// Seconds of "m:ss"/"mm:ss" (minutes 0 to 99) or "h:mm:ss"/"hh:mm:ss"
// (hours 0 to 99). A duration is not a time of day: hours are not folded
// onto a 12-hour clock and minutes of the short form may exceed an hour.
// Feeds write the hour with one digit as often as with two.
std::optional<long> durationSeconds(std::string_view text) {
    std::size_t i = 0;
    long hours = 0;
    std::optional<int> minutes;
    // Seven or eight characters select the hour form, whose hour then has the length minus six
    // digits: "1:02:03" reads hour 1 and comes to 3723 seconds.
    const bool longForm = text.size() == 7 || text.size() == 8;
    if (longForm) {
        auto h = readNumber(text, i, text.size() - 6, text.size() - 6);
        if (!h || i >= text.size() || text[i++] != ':') return std::nullopt;
        minutes = readNumber(text, i, 2, 2);
        if (!minutes || *minutes > 59) return std::nullopt;
        hours = *h;
    } else {
        // The short form takes one or two minute digits and, below, one or two second digits, so
        // "75:30" is 4530 seconds.
        minutes = readNumber(text, i, 1, 2);
        if (!minutes) return std::nullopt;
    }
    if (i >= text.size() || text[i++] != ':') return std::nullopt;
    auto seconds = readNumber(text, i, longForm ? 2 : 1, 2);
    // Any characters after the seconds reject the whole text.
    if (!seconds || *seconds > 59 || i != text.size()) return std::nullopt;
    return hours * 3600 + *minutes * 60L + *seconds;
}

std::optional<ns::Date> parseLastModified(std::string_view text) {
    // Plain ISO 8601 text is tried first; only its failure leads to the repair below.
    if (auto date = ns::DateFormat::parseISO8601(text)) return date;
    // "...Z+0100": a literal "Z" that a numeric zone follows.
    auto z = text.find_last_of("Zz");
    if (z != std::string_view::npos && z + 1 < text.size() && (text[z + 1] == '+' || text[z + 1] == '-')) {
        // Drops the Z and keeps the offset, so "10:00:00Z+0100" is parsed as "10:00:00+0100".
        std::string joined(text.substr(0, z));
        joined += text.substr(z + 1);
        return ns::DateFormat::parseISO8601(joined);
    }
    return std::nullopt;
}

}  // namespace

// Reads RFC 1123 text such as an HTTP date header; gives nothing when it does not parse.
std::optional<ns::Date> dateForRFC12234String(std::string_view text) { return ns::DateFormat::parseRFC1123(text); }

std::optional<ns::Date> dateForLastModifiedString(std::string_view text) { return parseLastModified(text); }

// Missing or unparsable text gives the start of the current local day rather than nothing, so
// callers always get a date.
ns::Date dateForLastModifiedStringWithZeros(std::optional<std::string_view> text) {
    if (text) {
        if (auto date = parseLastModified(*text)) return *date;
    }
    return ns::Calendar::startOfDay(ns::Date::now());
}

// Any value that does not hold a string takes the same start-of-today fallback.
ns::Date dateForLastModifiedStringWithZeros(const ns::Value& text) {
    if (const std::string* s = text.getString()) return dateForLastModifiedStringWithZeros(std::string_view(*s));
    return dateForLastModifiedStringWithZeros(std::nullopt);
}

std::string durationsForDurationString(std::string_view text) {
    // Lengths that neither form can have are turned away before parsing; a failure of either kind
    // gives a single space.
    if (text.size() > 8 || text.size() == 6) return " ";
    auto seconds = durationSeconds(text);
    if (!seconds) return " ";
    // Rounds to the nearest minute: 89 seconds gives 1, and 90 gives 2.
    long minutes = (*seconds + 30) / 60;  // 30 seconds or more round up
    long hours = minutes / 60;
    minutes %= 60;
    const LanguageWords& words = wordsForUser();
    std::string out;
    // Zero hours drop the hour part, and zero minutes drop the minute part after hours, but a
    // total of zero still reads "0 min" in English; 3723 seconds gives "1 hr, 2 min".
    if (hours > 0) out = std::to_string(hours) + " " + words.hourUnit;
    if (minutes > 0 || hours == 0) {
        if (!out.empty()) out += ", ";
        out += std::to_string(minutes) + " " + words.minuteUnit;
    }
    return out;
}

std::string dayNameRelative(ns::Date date) {
    const LanguageWords& words = wordsForUser();
    // Counts local calendar days from the date to now; a date later than now wraps to a huge count
    // and falls through to the medium date.
    std::uint64_t days = daysWithinEraFromDate(date, ns::Date::now());
    if (days == 0) return words.today;
    if (days == 1) return words.yesterday;
    // English has no word for two days ago, so that day falls through to the medium date.
    if (days == 2 && words.dayBeforeYesterday) return words.dayBeforeYesterday;
    // Three to six days back show the weekday name, indexing the Sunday-first table with the
    // calendar's weekday minus one.
    if (days >= 3 && days <= 6) return words.weekdays[ns::Calendar::weekday(date) - 1];
    return mediumDate(date, words);
}

std::string mediumDateString(ns::Date date) { return mediumDate(date, wordsForUser()); }

// Local year, month and day, zero-padded to four, two and two digits.
std::string extendedISODate(ns::Date date) {
    ns::DateComponents c = ns::Calendar::components(date);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

}  // namespace vantuo
