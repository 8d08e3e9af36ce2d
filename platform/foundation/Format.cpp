/*
 * Implements a printf-like formatter over arguments that are each a string, a 64-bit integer or a
 * double. format walks the pattern, copying plain text and parsing each specifier's position,
 * flags, width, precision and length. The argument is then coerced to what the conversion needs
 * through argAsText, argAsInt or argAsDouble, so a mismatched argument is converted rather than
 * misread. Text conversions are padded by hand; numeric ones are rebuilt as a fresh format with a
 * 64-bit length and passed to snprintf.
 */
#include "foundation/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ns {

namespace {

std::string argAsText(const FormatArg& a) {
    if (auto* s = std::get_if<std::string>(&a)) return *s;
    if (auto* i = std::get_if<std::int64_t>(&a)) return std::to_string(*i);
    double d = std::get<double>(a);
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Whole doubles below 1e15 print without a fraction: 3.0 gives "3", while 2.5 takes the
    // shortest to_chars form "2.5".
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Doubles truncate toward zero, NaN gives 0 and out-of-range values clamp to the int64 limits. A
// string skips leading blanks and tabs, takes an optional sign, then digits: " -42abc" gives -42,
// "abc" gives 0.
std::int64_t argAsInt(const FormatArg& a) {
    if (auto* i = std::get_if<std::int64_t>(&a)) return *i;
    if (auto* d = std::get_if<double>(&a)) {
        if (std::isnan(*d)) return 0;
        if (*d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*d);
    }
    // A string reads as its leading integer, as the platform's integerValue.
    const std::string& s = std::get<std::string>(a);
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::int64_t v = 0;
    bool neg = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (r.ec != std::errc()) return 0;
    return neg ? -v : v;
}

// Parses strings as argAsInt does: " -2.5x" gives -2.5, and text with no leading number gives 0.
double argAsDouble(const FormatArg& a) {
    if (auto* d = std::get_if<double>(&a)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&a)) return static_cast<double>(*i);
    const std::string& s = std::get<std::string>(a);
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    double v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (r.ec != std::errc()) return 0;
    return neg ? -v : v;
}

// Pads text to a width (strings and %@): left-aligned with '-'.
std::string pad(std::string s, int width, bool left) {
    // Width counts bytes, not characters.
    if (width <= 0 || s.size() >= static_cast<std::size_t>(width)) return s;
    std::string fill(static_cast<std::size_t>(width) - s.size(), ' ');
    return left ? s + fill : fill + s;
}

}  // namespace

std::string format(std::string_view fmt, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(fmt.size() + 16);
    std::size_t next = 0;  // the next sequential argument
    std::size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        std::size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[n$][flags][width][.precision][length]conversion
        std::size_t position = 0;
        {
            // Digits followed by '$' select a one-based argument ("%2$d" uses args[1]); otherwise
            // i is left alone and the same digits are read again below as the width. "%0$" is not
            // positional.
            std::size_t j = i, n = 0;
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && n < 1000) n = n * 10 + (fmt[j++] - '0');
            if (j > i && j < fmt.size() && fmt[j] == '$' && n > 0) {
                position = n;
                i = j + 1;
            }
        }
        std::string flags;
        while (i < fmt.size() && (fmt[i] == '-' || fmt[i] == '+' || fmt[i] == ' ' || fmt[i] == '0' || fmt[i] == '#')) {
            // Repeated flags are kept once.
            if (flags.find(fmt[i]) == std::string::npos) flags += fmt[i];
            ++i;
        }
        int width = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = std::min(width * 10 + (fmt[i++] - '0'), 4096);
        int precision = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            precision = 0;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                precision = std::min(precision * 10 + (fmt[i++] - '0'), 100);
        }
        // Length modifiers are skipped; the argument's type is set by the coercion chosen for the
        // conversion.
        while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h' || fmt[i] == 'z' || fmt[i] == 'q' || fmt[i] == 'j' ||
                                  fmt[i] == 't' || fmt[i] == 'L'))
            ++i;
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));  // a dangling specifier prints as written
            break;
        }
        char conv = fmt[i++];
        static const std::string_view kKnown = "@sdiuxXfFeEgGc";
        if (kKnown.find(conv) == std::string_view::npos) {
            // An unknown conversion is copied as written, flags and width included: "%5k" stays
            // "%5k".
            out.append(fmt.substr(start, i - start));
            continue;
        }
        const FormatArg* arg = nullptr;
        // A positional spec does not advance next: in "%2$s %s" the second spec uses args[0].
        std::size_t index = position ? position - 1 : next++;
        if (index < args.size()) arg = &args[index];
        if (!arg) continue;  // a missing argument prints as nothing

        bool left = flags.find('-') != std::string::npos;
        // The printf call below only ever sees a format built here from
        // checked pieces, never text from outside.
        std::string spec = "%" + flags + (width ? std::to_string(width) : "");
        // Formats into a 128-byte buffer, and when snprintf reports a longer result, formats again
        // into a string of exactly that size; a negative result appends nothing.
        auto printed = [&](auto value) {
            char small[128];
            int n = std::snprintf(small, sizeof small, spec.c_str(), value);
            if (n < 0) return;
            if (static_cast<std::size_t>(n) < sizeof small) {
                out.append(small, static_cast<std::size_t>(n));
                return;
            }
            std::string big(static_cast<std::size_t>(n) + 1, '\0');
            std::snprintf(big.data(), big.size(), spec.c_str(), value);
            big.resize(static_cast<std::size_t>(n));
            out += big;
        };
        switch (conv) {
            case '@':
            case 's': {
                std::string text = argAsText(*arg);
                // Precision truncates only %s, in bytes; %@ ignores it.
                if (precision >= 0 && conv == 's' && text.size() > static_cast<std::size_t>(precision))
                    text.resize(static_cast<std::size_t>(precision));
                out += pad(std::move(text), width, left);
                break;
            }
            case 'c': {
                std::int64_t v = argAsInt(*arg);
                std::string text;
                // Only values 1 to 127 become a character; anything else yields empty text, still
                // padded.
                if (v > 0 && v < 0x80) text = std::string(1, static_cast<char>(v));
                out += pad(std::move(text), width, left);
                break;
            }
            case 'd':
            case 'i': {
                if (precision >= 0) spec += "." + std::to_string(precision);
                spec += "lld";
                printed(static_cast<long long>(argAsInt(*arg)));
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                if (precision >= 0) spec += "." + std::to_string(precision);
                spec += "ll";
                spec += conv;
                // A negative integer converts modulo 2^64: -1 with %x prints ffffffffffffffff.
                printed(static_cast<unsigned long long>(argAsInt(*arg)));
                break;
            }
            default: {  // f F e E g G
                if (precision >= 0) spec += "." + std::to_string(precision);
                spec += conv;
                printed(argAsDouble(*arg));
                break;
            }
        }
    }
    return out;
}

}  // namespace ns
