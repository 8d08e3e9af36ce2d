// Addresses from playlists, redirects and service responses: parsing, the
// parts, resolving a reference against a base, and query rewriting.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(512);
    const std::string reference = in.ConsumeRandomLengthString(256);
    const std::string encoded = in.ConsumeRemainingBytesAsString();

    (void)ns::percentDecode(encoded);
    (void)ns::percentEncode(encoded, ns::CharacterSet::URLQueryAllowed);
    auto url = ns::URL::parse(text);
    if (!url) return 0;
    (void)url->scheme(), (void)url->host(), (void)url->port(), (void)url->user(), (void)url->password();
    (void)url->path(), (void)url->query(), (void)url->fragment(), (void)url->pathExtension();
    const auto items = url->queryItems();
    if (auto resolved = url->resolve(reference)) {
        // A resolved address is itself a parsable address.
        if (!ns::URL::parse(resolved->absoluteString())) __builtin_trap();
    }
    (void)url->appendingPathComponent(reference);
    // Items written into a query read back as the same items.
    const ns::URL rewritten = url->withQueryItems(items);
    // (A lone item with an empty name and no value is a bare "?", which
    // holds no items.)
    const bool loneEmpty = items.size() == 1 && items[0].name.empty() && !items[0].value;
    if (!loneEmpty && rewritten.queryItems() != items) __builtin_trap();
    return 0;
}
