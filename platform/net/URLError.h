#pragma once

// Internal to the net layer: not part of its interface.

#include <string>

#include "foundation/Error.h"
#include "foundation/URL.h"

namespace net::detail {

// A URL-loading error as the layer reports it: the code, a message, and the
// failing address under "NSErrorFailingURLStringKey".
inline ns::Error urlError(long code, std::string text, const ns::URL& url) {
    return ns::Error(ns::kURLErrorDomain, code,
                     ns::Dictionary{{ns::kLocalizedDescriptionKey, ns::Value(std::move(text))},
                                    {"NSErrorFailingURLStringKey", ns::Value(url.absoluteString())}});
}

}  // namespace net::detail
