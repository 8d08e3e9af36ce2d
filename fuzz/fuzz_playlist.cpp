// Every playlist parser over the same bytes: a server decides the content
// type, so any parser can meet any body. A parser gives the same entry, and
// the same resolved address, every time it reads the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "playback/engine/QZASXParser.h"
#include "playback/engine/QZM3UParser.h"
#include "playback/engine/QZPLSParser.h"
#include "playback/engine/QZPlaylistText.h"
#include "playback/engine/QZXSPFParser.h"
#include "foundation/Log.h"

using namespace vantuo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    const QZM3UParser m3u;
    const QZPLSParser pls;
    const QZXSPFParser xspf;
    const QZASXParser asx;
    for (const QZPlaylistParserProtocol* parser : {static_cast<const QZPlaylistParserProtocol*>(&m3u),
                                                   static_cast<const QZPlaylistParserProtocol*>(&pls),
                                                   static_cast<const QZPlaylistParserProtocol*>(&xspf)}) {
        const auto url = parser->parseStreamUrl(bytes);
        if (url) {
            // Whatever a parser gives is an address the engine may request.
            if (!qzplaylist::isStreamAddress(*url)) __builtin_trap();
        }
        // Parsers keep no state: the same bytes give the same entry again.
        if (parser->parseStreamUrl(bytes) != url) __builtin_trap();
        // What the reader plays, relative entries resolved: the same twice,
        // and a URL that reads back as itself.
        static const ns::URL base = *ns::URL::parse("http://radio.example:8000/lists/a%20b/list");
        const auto resolved = parser->streamURL(bytes, base);
        const auto again = parser->streamURL(bytes, base);
        if (resolved.has_value() != again.has_value()) __builtin_trap();
        if (resolved) {
            if (resolved->absoluteString() != again->absoluteString()) __builtin_trap();
            const auto reread = ns::URL::parse(resolved->absoluteString());
            if (!reread || reread->absoluteString() != resolved->absoluteString()) __builtin_trap();
        }
    }
    // ASX is only classified, never played: https, mms or mmsh (http comes
    // back as mms), never another scheme (file:, javascript:). A bare
    // "mms://" is fine: it is reported as an MMS stream all the same.
    if (auto url = asx.parseStreamUrl(bytes)) {
        bool known = false;
        for (const char* scheme : {"https://", "mms://", "mmsh://"})
            known = known || qzplaylist::startsWithIgnoringCase(*url, scheme);
        if (!known) __builtin_trap();
    }
    if (auto text = qzplaylist::decodeText(bytes)) {
        if (!qzplaylist::isValidUTF8({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()}))
            __builtin_trap();
    }
    return 0;
}
