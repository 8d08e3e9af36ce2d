#include "playback/engine/QZXSPFParser.h"

#include "playback/engine/QZPlaylistText.h"
#include "playback/engine/QZXPathQuery.h"

namespace vantuo {

namespace {

const QZNamespaceMap kNamespaces{{"xspf", kQZXSPFNamespace}};

}  // namespace

bool QZXSPFParser::forEachLocation(
    std::span<const std::uint8_t> bytes, const EntryFilter& accept,
    const std::function<bool(xmlDocPtr, const char*, std::size_t, std::string_view)>& found) const {
    const QZXMLDocument doc = QZReadPlaylistXML(bytes);
    if (!doc) return false;
    for (const char* query : {"//xspf:track/xspf:location", "//track/location"}) {
        const auto nodes = QZXPathQueryDocument(doc.get(), &kNamespaces, query);
        if (!nodes) continue;
        for (std::size_t i = 0; i < nodes->size(); ++i) {
            const std::string* location = QZNodeContent((*nodes)[i]);
            if (!location) continue;
            const std::string_view trimmed = qzplaylist::trim(*location);
            if (accept(trimmed) && found(doc.get(), query, i + 1, trimmed)) return true;
        }
    }
    return false;
}

std::optional<std::string> QZXSPFParser::firstEntry(std::span<const std::uint8_t> bytes,
                                                    const EntryFilter& accept) const {
    std::optional<std::string> entry;
    forEachLocation(bytes, accept, [&](xmlDocPtr, const char*, std::size_t, std::string_view location) {
        entry = std::string(location);
        return true;
    });
    return entry;
}

std::optional<ns::URL> QZXSPFParser::streamURL(std::span<const std::uint8_t> bytes,
                                               const ns::URL& playlistAddress) const {
    std::optional<ns::URL> result;
    const auto accept = [](std::string_view e) { return isAbsoluteOrRelativeEntry(qzplaylist::encodedAddress(e)); };
    forEachLocation(bytes, accept,
                    [&](xmlDocPtr doc, const char* query, std::size_t position, std::string_view location) {
                        // The xml:base of every ancestor, outermost first, each
                        // relative to the one before.
                        ns::URL base = playlistAddress;
                        const std::string bases = "(" + std::string(query) + ")[" + std::to_string(position) +
                                                  "]/ancestor-or-self::*[@xml:base]";
                        if (const auto elements = QZXPathQueryDocument(doc, &kNamespaces, bases)) {
                            for (const ns::Value& element : *elements) {
                                const std::string* value = QZNodeAttributeContent(element, "base");
                                if (!value) continue;
                                if (auto next = base.resolve(qzplaylist::encodedAddress(*value))) base = *next;
                            }
                        }
                        result = base.resolve(qzplaylist::encodedAddress(location));
                        return result.has_value();
                    });
    return result;
}

}  // namespace vantuo
