#pragma once

// Internal to the net layer: not part of its interface.

#include <exception>
#include <string>

#include "foundation/Log.h"

namespace net::detail {

// Runs a callback the layer's user supplied (delegate method, completion
// handler, serializer) on a queue or run loop that must not unwind: whatever
// it throws is logged under "net" and goes no further. The log line reads
// `before + what + after`, then ": " and the exception's text when it has one;
// it is put together only when something was thrown.
template <class F>
void guarded(const char* before, const char* what, const char* after, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ns::Log::error("net", std::string(before) + what + after + ": " + e.what());
    } catch (...) {
        ns::Log::error("net", std::string(before) + what + after);
    }
}

}  // namespace net::detail
