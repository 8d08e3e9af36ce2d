#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ns {

// The process log. Lines go to stderr when VANTUO_LOG is set (or to the sink
// a test installs). Callers never pass secrets; network loggers redact before
// they log.
namespace Log {
enum class Level { Debug, Info, Warning, Error };
void write(Level level, std::string_view category, std::string_view message);
inline void debug(std::string_view c, std::string_view m) { write(Level::Debug, c, m); }
inline void info(std::string_view c, std::string_view m) { write(Level::Info, c, m); }
inline void warning(std::string_view c, std::string_view m) { write(Level::Warning, c, m); }
inline void error(std::string_view c, std::string_view m) { write(Level::Error, c, m); }
// Installs a sink that receives every line regardless of VANTUO_LOG (nullptr
// removes it). Returns the previous sink. The sink is called for one line at
// a time, whatever thread logs.
using Sink = std::function<void(Level, std::string_view category, std::string_view message)>;
Sink setSink(Sink sink);
}  // namespace Log

}  // namespace ns
