#include "playback/engine/QZXSPFParser.h"

#include <cstring>
#include <deque>
#include <optional>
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

// The longest base address kept: a request line longer than 8 KiB is one a
// server turns away anyway. A base that would be longer is passed over like
// one that does not resolve, so a chain of nested bases, each its parent's
// address plus its own, costs at most this much a level, not the sum of the
// levels above it.
constexpr std::size_t kMaxBaseLength = 8 * 1024;

// The address an element's own xml:base gives against its parent's, or none
// when it has none, or one that does not resolve or is too long.
std::optional<ns::URL> ownBase(xmlNodePtr element, const ns::URL& parent) {
    if (!hasXSPFBaseAttribute(element)) return std::nullopt;
    const ns::Value attributes = QZAttributesOfXMLNode(element);
    const std::string* value = QZNodeAttributeContent(attributes, "base");
    if (!value) return std::nullopt;
    auto resolved = parent.resolve(qzplaylist::encodedAddress(*value));
    if (!resolved || resolved->absoluteString().size() > kMaxBaseLength) return std::nullopt;
    return resolved;
}

// An address of the scheme of `address` and nothing else ("http:"): what a
// reference that names its own host takes from its base.
ns::URL schemeOnly(const ns::URL& address) {
    const std::string& text = address.absoluteString();
    return ns::URL::parse(text.substr(0, text.find(':') + 1)).value_or(ns::URL());
}

}  // namespace

// The base address of an element is the playlist's address, then the
// xml:base of every ancestor and of the element itself, outermost first,
// each relative to the one before (one that does not resolve is passed
// over). A location takes of it only what its own form leaves open: one with
// a scheme takes nothing, one that names its host ("//host/x") the scheme
// alone, and only a path, a query or a fragment the whole address. The
// scheme is kept per element, shared with the parent where it is the same;
// the whole address is built only for a location that needs it, and such a
// location always resolves, which ends the reading: it is built once.
class QZXSPFParser::Bases {
public:
    explicit Bases(const ns::URL& playlistAddress) : playlist_(playlistAddress) {
        schemes_.push_back(schemeOnly(playlistAddress));
    }

    std::optional<ns::URL> resolve(xmlNodePtr location, const std::string& reference) {
        const auto parsed = ns::URL::parse(reference);
        if (!parsed) return std::nullopt;
        if (!parsed->scheme().empty()) return playlist_.resolve(reference);
        if (reference.starts_with("//")) return schemeOf(location).resolve(reference);
        return wholeBaseOf(location).resolve(reference);
    }

private:
    const ns::URL& schemeOf(xmlNodePtr node) {
        std::vector<xmlNodePtr> unknown;
        const ns::URL* scheme = &schemes_.front();
        for (; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
            if (auto it = known_.find(node); it != known_.end()) {
                scheme = it->second;
                break;
            }
            unknown.push_back(node);
        }
        for (auto it = unknown.rbegin(); it != unknown.rend(); ++it) {
            if (const auto own = ownBase(*it, *scheme)) {
                ns::URL changed = schemeOnly(*own);
                if (!(changed == *scheme)) {
                    schemes_.push_back(std::move(changed));
                    scheme = &schemes_.back();
                }
            }
            known_.emplace(*it, scheme);
        }
        return *scheme;
    }

    ns::URL wholeBaseOf(xmlNodePtr node) const {
        std::vector<xmlNodePtr> chain;
        for (; node && node->type == XML_ELEMENT_NODE; node = node->parent)
            if (hasXSPFBaseAttribute(node)) chain.push_back(node);
        ns::URL base = playlist_;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (auto own = ownBase(*it, base)) base = std::move(*own);
        return base;
    }

    const ns::URL& playlist_;
    std::deque<ns::URL> schemes_;  // stable: elements point into it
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
        result = bases.resolve(location, qzplaylist::encodedAddress(address));
        return result.has_value();
    });
    return result;
}

}  // namespace vantuo
