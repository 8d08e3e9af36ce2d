#pragma once

namespace vantuo::test {

// How long a test waits, in real time, for what happens on another thread or
// in another process: a loopback server's answer, a background import, a
// child program. A wait ends as soon as its condition holds, so the bound
// costs a passing test nothing; it only has to outlast the slowest run the
// suite meets. Eight sanitized copies of the suite on two busy cores stretch
// a step that takes a tenth of a second alone past ten seconds, so a bound
// sized to a quiet machine fails there on nothing but load. ctest's limit
// per program stays the last resort for a wait that never ends.
inline constexpr double kRealTimeBound = 120;

}  // namespace vantuo::test
