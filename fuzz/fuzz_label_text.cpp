// Texts from the web shown on labels: podcast descriptions read as HTML,
// rich text, and control characters stripped from JSON strings. Every
// result stays within its bound and is well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Codec.h"
#include "ui/kit/NSString+JsonSanitizer.h"
#include "ui/kit/UILabel+Radio.h"

using namespace vantuo;

namespace {
void requireUTF8(const std::string& text) {
    if (!ns::Codec::isValidUTF8(text)) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto html = vantuo::attributedStringFromHTML(text, nullptr)) {
        if (html->length() > vantuo::kMaxHtmlTextBytes + 3) __builtin_trap();
        requireUTF8(html->string());
        for (const auto& run : html->runs())
            if (run.range.end() > html->length()) __builtin_trap();
    }
    if (auto rtf = vantuo::plainTextFromRTF(text)) {
        if (rtf->size() > vantuo::kMaxHtmlTextBytes + 3) __builtin_trap();
        requireUTF8(*rtf);
    }
    const std::string clean = vantuo::stringByRemovingControlCharacters(text);
    if (clean.size() > text.size()) __builtin_trap();
    requireUTF8(clean);
    return 0;
}
