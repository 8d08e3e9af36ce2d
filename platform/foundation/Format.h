#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace ns {

// One argument of a format.
using FormatArg = std::variant<std::string, std::int64_t, double>;

// Fills a format in the platform's style: "%@" and "%s" take a string (a
// number prints as text), "%d", "%i", "%ld", "%zd", "%lu", "%u" an integer,
// "%f" and "%.Nf" a double, "%%" a percent sign; positional forms "%1$@".
// Flags, width and precision work as in printf ("%05.1f", "%-8@"). Outside
// text is never handed to printf: a missing argument prints as nothing, an
// unknown specifier prints as written. A string given for "%d" reads as its
// leading integer, a number given for "%@" as its shortest text.
std::string format(std::string_view fmt, const std::vector<FormatArg>& args);

inline FormatArg toFormatArg(const std::string& s) { return s; }
inline FormatArg toFormatArg(std::string_view s) { return std::string(s); }
inline FormatArg toFormatArg(const char* s) { return std::string(s ? s : ""); }
inline FormatArg toFormatArg(double d) { return d; }
inline FormatArg toFormatArg(float d) { return static_cast<double>(d); }
template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
FormatArg toFormatArg(T i) { return static_cast<std::int64_t>(i); }

template <class... Args>
std::string formatv(std::string_view fmt, Args&&... args) {
    std::vector<FormatArg> v;
    (v.push_back(toFormatArg(std::forward<Args>(args))), ...);
    return format(fmt, v);
}

}  // namespace ns
