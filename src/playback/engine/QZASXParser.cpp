#include "playback/engine/QZASXParser.h"

#include "playback/engine/QZPlaylistText.h"
#include "playback/engine/QZXPathQuery.h"

namespace vantuo {

namespace {

bool isASXAddress(std::string_view text) {
    return qzplaylist::isStreamAddress(text) || qzplaylist::startsWithIgnoringCase(text, "mms://") ||
           qzplaylist::startsWithIgnoringCase(text, "mmsh://");
}

std::string withMMSScheme(std::string address) {
    if (!qzplaylist::startsWithIgnoringCase(address, "http://")) return address;
    address.replace(0, 7, "mms://");
    for (auto at = address.find("http://"); at != std::string::npos; at = address.find("http://", at + 6))
        address.replace(at, 7, "mms://");
    return address;
}

// A reference under an entry, both names in any letter case.
constexpr const char* kReferenceQuery =
    "//*[translate(local-name(),'ENTRY','entry')='entry']"
    "/*[translate(local-name(),'REF','ref')='ref']";

}  // namespace

bool QZASXParser::isInPLSFormat(std::span<const std::uint8_t> bytes) const {
    const auto text = qzplaylist::decodeText(bytes);
    return text && qzplaylist::startsWithIgnoringCase(qzplaylist::trim(*text), "[Reference]");
}

std::optional<std::string> QZASXParser::parseStreamUrl(std::span<const std::uint8_t> bytes) const {
    std::optional<std::string> address;
    if (isInPLSFormat(bytes)) {
        const auto text = qzplaylist::decodeText(bytes);
        // In the text form, the Ref entries are filtered by isASXAddress.
        address = qzplaylist::lowestNumberedEntry(*text, "Ref", isASXAddress);
    } else if (const QZXMLDocument doc = QZReadPlaylistXML(bytes)) {
        // Only a reference's attributes count: its children, however many,
        // are never looked at.
        QZXPathVisitNodes(doc.get(), nullptr, kReferenceQuery, [&](xmlNodePtr node) {
            const ns::Value attributes = QZAttributesOfXMLNode(node);
            const std::string* href = QZNodeAttributeContent(attributes, "href");
            if (!href) return false;
            const std::string_view trimmed = qzplaylist::trim(*href);
            if (isASXAddress(trimmed)) address = std::string(trimmed);
            // The callback answers true once an acceptable href has been taken; an href of any
            // other scheme leaves address unset.
            return address.has_value();
        });
    }
    if (!address) return std::nullopt;
    return withMMSScheme(std::move(*address));
}

}  // namespace vantuo
