#include "playback/engine/QZXSPFParser.h"

#include "playback/engine/QZPlaylistText.h"
#include "playback/engine/QZXPathQuery.h"

std::optional<std::string> QZXSPFParser::parseStreamUrl(std::span<const std::uint8_t> bytes) const {
    const QZXMLDocument doc = QZReadPlaylistXML(bytes);
    if (!doc) return std::nullopt;
    const QZNamespaceMap namespaces{{"xspf", kQZXSPFNamespace}};
    for (const char* query : {"//xspf:track/xspf:location", "//track/location"}) {
        const auto nodes = QZXPathQueryDocument(doc.get(), &namespaces, query);
        if (!nodes) continue;
        for (const ns::Value& node : *nodes) {
            const std::string* location = QZNodeContent(node);
            if (!location) continue;
            const std::string_view trimmed = qzplaylist::trim(*location);
            if (qzplaylist::isStreamAddress(trimmed)) return std::string(trimmed);
        }
    }
    return std::nullopt;
}
