#include "foundation/PluralFormat.h"

#include <cmath>
#include <functional>
#include <limits>

namespace ns {

namespace {

constexpr std::string_view kPluralFormatKey = "NSStringLocalizedFormatKey";
constexpr std::string_view kPluralSpecTypeKey = "NSStringFormatSpecTypeKey";
constexpr std::string_view kPluralRuleType = "NSStringPluralRuleType";
// The conversions the formatter fills (the others print as written and
// take no argument).
constexpr std::string_view kPluralKnownConversions = "@sdiuxXfFeEgGc";

// One conversion of a format: where it ends, its argument position (0 when
// it takes the next one) and, for "%#@name@", the variable's name.
struct PluralSpec {
    std::size_t end = 0;
    std::size_t position = 0;
    bool takesArgument = false;
    std::string variable;
};

// Reads the conversion that starts at fmt[start] == '%' (not "%%").
PluralSpec readPluralSpec(std::string_view fmt, std::size_t start) {
    PluralSpec spec;
    std::size_t i = start + 1;
    std::size_t j = i, n = 0;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && n < 1000) n = n * 10 + static_cast<std::size_t>(fmt[j++] - '0');
    if (j > i && j < fmt.size() && fmt[j] == '$' && n > 0) {
        spec.position = n;
        i = j + 1;
    }
    if (fmt.substr(i, 2) == "#@") {
        const std::size_t close = fmt.find('@', i + 2);
        if (close != std::string_view::npos) {
            spec.variable = std::string(fmt.substr(i + 2, close - i - 2));
            spec.takesArgument = true;
            spec.end = close + 1;
            return spec;
        }
    }
    while (i < fmt.size() && std::string_view("-+ 0#").find(fmt[i]) != std::string_view::npos) ++i;
    while (i < fmt.size() && ((fmt[i] >= '0' && fmt[i] <= '9') || fmt[i] == '.')) ++i;
    while (i < fmt.size() && std::string_view("lhzqjtL").find(fmt[i]) != std::string_view::npos) ++i;
    if (i >= fmt.size()) {
        spec.end = fmt.size();
        return spec;
    }
    spec.takesArgument = kPluralKnownConversions.find(fmt[i]) != std::string_view::npos;
    spec.end = i + 1;
    return spec;
}

std::int64_t pluralCountOf(const FormatArg& arg) {
    if (const auto* i = std::get_if<std::int64_t>(&arg)) return *i;
    if (const auto* d = std::get_if<double>(&arg)) {
        if (!std::isfinite(*d)) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(*d);
    }
    // A number given as text counts by its value.
    const auto& text = std::get<std::string>(arg);
    try {
        return static_cast<std::int64_t>(std::stoll(text));
    } catch (...) {
        return std::numeric_limits<std::int64_t>::max();
    }
}

// Copies a format, handing each conversion (not "%%") to `conversion`,
// which gives what stands in its place.
std::string rewritePluralConversions(std::string_view text,
                                     const std::function<std::string(std::string_view, const PluralSpec&)>& conversion) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        if (text.substr(i, 2) == "%%") {
            out += "%%";
            i += 2;
            continue;
        }
        const PluralSpec spec = readPluralSpec(text, i);
        out += conversion(text.substr(i, spec.end - i), spec);
        i = spec.end;
    }
    return out;
}

// "%d" as "%<position>$d".
std::string numberedPluralConversion(std::string_view whole, std::size_t position) {
    return "%" + std::to_string(position) + "$" + std::string(whole.substr(1));
}

// The form of a variable for a count, its conversions made to read the
// argument at `position` (1-based).
std::string pluralForm(const Value& variable, std::int64_t count, std::string_view language, std::size_t position) {
    if (!variable.isDictionary() || variable.get(kPluralSpecTypeKey).asString() != kPluralRuleType) return {};
    const std::string* form = nullptr;
    if (count == 0) form = variable.get("zero").getString();
    if (!form) form = variable.get(pluralCategory(language, count)).getString();
    if (!form) form = variable.get("other").getString();
    if (!form) return {};
    return rewritePluralConversions(*form, [position](std::string_view whole, const PluralSpec& spec) {
        // A form names no further variables.
        if (!spec.variable.empty()) return std::string();
        if (spec.takesArgument && !spec.position) return numberedPluralConversion(whole, position);
        return std::string(whole);
    });
}

}  // namespace

std::string_view pluralCategory(std::string_view language, std::int64_t count) {
    const std::string_view code = language.substr(0, language.find_first_of("_-"));
    if (code == "fr") return count == 0 || count == 1 ? "one" : "other";
    return count == 1 ? "one" : "other";
}

std::string pluralFormat(const Dictionary& rule, const std::vector<FormatArg>& args, std::string_view language) {
    const auto found = rule.find(kPluralFormatKey);
    const std::string* format = found == rule.end() ? nullptr : found->second.getString();
    if (!format) return {};
    std::size_t next = 0;  // the next sequential argument, as the formatter counts
    return rewritePluralConversions(*format, [&](std::string_view whole, const PluralSpec& spec) {
        if (spec.variable.empty()) {
            // Numbered, so that the numbered forms in between do not shift
            // the formatter's count.
            if (spec.takesArgument && !spec.position) return numberedPluralConversion(whole, ++next);
            return std::string(whole);
        }
        const std::size_t index = spec.position ? spec.position - 1 : next++;
        const auto variable = rule.find(spec.variable);
        // Without its argument or its rule the variable prints as nothing,
        // as a missing argument does.
        if (index >= args.size() || variable == rule.end()) return std::string();
        return pluralForm(variable->second, pluralCountOf(args[index]), language, index + 1);
    });
}

}  // namespace ns
