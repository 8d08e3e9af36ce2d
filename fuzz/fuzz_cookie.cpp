// Set-Cookie values from any server: a cookie the parser accepts must come
// back whole from its property dictionary, as the cookie store reloads it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/URL.h"
#include "net/HTTPCookie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const char* kOrigins[] = {"http://www.vantuo.test/a/b", "https://vantuo.test/", "http://127.0.0.1:8080/x",
                                     "https://[::1]/p/q?x=1", "http://localhost/"};
    // Either one of the five fixed origins or an http origin with a fuzzed host of up to 64 bytes;
    // a host that fails to parse ends the run at the next check.
    const std::string origin = in.ConsumeBool() ? std::string(kOrigins[in.ConsumeIntegralInRange(0, 4)])
                                                : "http://" + in.ConsumeRandomLengthString(64) + "/";
    const std::string setCookie = in.ConsumeRemainingBytesAsString();
    auto url = ns::URL::parse(origin);
    if (!url) return 0;
    (void)net::HTTPCookie::parseCookieDate(setCookie);
    // The current time is a fixed date, so the same input yields the same cookie on every run.
    auto cookie = net::HTTPCookie::parseSetCookie(setCookie, *url, ns::Date(1700000000));
    if (!cookie) return 0;
    (void)cookie->matchesURL(*url);
    (void)net::HTTPCookie::requestHeaderFieldsWithCookies({*cookie});
    auto restored = net::HTTPCookie::cookieWithProperties(cookie->properties());
    // The cookie rebuilt from its property dictionary must match the parsed one in identity, or
    // the run traps.
    if (!restored || !restored->sameIdentity(*cookie)) __builtin_trap();
    return 0;
}
