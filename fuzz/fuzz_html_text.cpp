// A web page as readable text: any bytes as HTML, with or without a charset
// from the response, and the plain-text form of the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Codec.h"
#include "foundation/URL.h"
#include "web/ReadableText.h"

namespace {

void check(const web::ReadableText& page) {
    if (!ns::Codec::isValidUTF8(page.title)) __builtin_trap();
    if (page.title.find('\n') != std::string::npos) __builtin_trap();
    for (const auto& block : page.blocks)
        for (const auto& run : block.runs)
            if (!ns::Codec::isValidUTF8(run.text)) __builtin_trap();
    for (const auto& link : page.links()) {
        // Links are absolute, and a script address is never offered.
        auto url = ns::URL::parse(link.url);
        if (!url || url->scheme().empty() || url->scheme() == "javascript") __builtin_trap();
    }
    (void)page.plainText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const auto base = *ns::URL::parse("https://example.org/dir/page.html");
    // The first byte picks the charset the response named, if any.
    static const char* const kCharsets[] = {"", "utf-8", "iso-8859-1", "windows-1252", "utf-16", "x-unknown"};
    std::string charset;
    if (!bytes.empty()) charset = kCharsets[static_cast<unsigned char>(bytes[0]) % 6];
    check(web::readableTextFromHTML(bytes, base, charset));
    auto plain = web::readableTextFromPlainText(bytes);
    (void)plain.plainText();
    return 0;
}
