#include "playback/engine/QZXSPFParser.h"

#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "playback/engine/QZPlaylistText.h"
#include "playback/engine/QZXPathQuery.h"

namespace vantuo {

namespace {

const QZNamespaceMap kNamespaces{{"xspf", kQZXSPFNamespace}};

// An xml:base attribute (in the XML namespace, as "@xml:base" matches it).
bool hasXSPFBaseAttribute(xmlNodePtr element) {
    for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
        if (attr->name && std::strcmp(reinterpret_cast<const char*>(attr->name), "base") == 0 && attr->ns &&
            attr->ns->href &&
            std::strcmp(reinterpret_cast<const char*>(attr->ns->href),
                        reinterpret_cast<const char*>(XML_XML_NAMESPACE)) == 0)
            return true;
    }
    return false;
}

}  // namespace

// The base address of each element: the playlist's address, then the
// xml:base of every ancestor and of the element itself, outermost first,
// each relative to the one before (one that does not resolve is passed
// over). Kept per element, so a document of many locations under the same
// ancestors is walked once, not once per location; an element without
// xml:base shares its parent's address.
class QZXSPFParser::Bases {
public:
    explicit Bases(const ns::URL& playlistAddress) { addresses_.push_back(playlistAddress); }

    const ns::URL& of(xmlNodePtr node) {
        std::vector<xmlNodePtr> unknown;
        const ns::URL* base = &addresses_.front();
        for (; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
            if (auto it = known_.find(node); it != known_.end()) {
                base = it->second;
                break;
            }
            unknown.push_back(node);
        }
        for (auto it = unknown.rbegin(); it != unknown.rend(); ++it) {
            if (hasXSPFBaseAttribute(*it)) {
                const ns::Value attributes = QZAttributesOfXMLNode(*it);
                if (const std::string* value = QZNodeAttributeContent(attributes, "base")) {
                    if (auto resolved = base->resolve(qzplaylist::encodedAddress(*value))) {
                        addresses_.push_back(std::move(*resolved));
                        base = &addresses_.back();
                    }
                }
            }
            known_.emplace(*it, base);
        }
        return *base;
    }

private:
    std::deque<ns::URL> addresses_;  // stable: elements point into it
    std::unordered_map<xmlNodePtr, const ns::URL*> known_;
};

bool QZXSPFParser::forEachLocation(std::span<const std::uint8_t> bytes, const EntryFilter& accept,
                                   const std::function<bool(xmlNodePtr, std::string_view)>& found) const {
    const QZXMLDocument doc = QZReadPlaylistXML(bytes);
    if (!doc) return false;
    for (const char* query : {"//xspf:track/xspf:location", "//track/location"}) {
        bool done = false;
        QZXPathVisitNodes(doc.get(), &kNamespaces, query, [&](xmlNodePtr node) {
            const auto location = QZContentOfXMLNode(node);
            if (!location) return false;
            const std::string_view trimmed = qzplaylist::trim(*location);
            done = accept(trimmed) && found(node, trimmed);
            return done;
        });
        if (done) return true;
    }
    return false;
}

std::optional<std::string> QZXSPFParser::firstEntry(std::span<const std::uint8_t> bytes,
                                                    const EntryFilter& accept) const {
    std::optional<std::string> entry;
    forEachLocation(bytes, accept, [&](xmlNodePtr, std::string_view location) {
        entry = std::string(location);
        return true;
    });
    return entry;
}

std::optional<ns::URL> QZXSPFParser::streamURL(std::span<const std::uint8_t> bytes,
                                               const ns::URL& playlistAddress) const {
    std::optional<ns::URL> result;
    Bases bases(playlistAddress);
    const auto accept = [](std::string_view e) { return isAbsoluteOrRelativeEntry(qzplaylist::encodedAddress(e)); };
    forEachLocation(bytes, accept, [&](xmlNodePtr location, std::string_view address) {
        result = bases.of(location).resolve(qzplaylist::encodedAddress(address));
        return result.has_value();
    });
    return result;
}

}  // namespace vantuo
