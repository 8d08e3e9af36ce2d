#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace vantuo {

// XPath queries over playlist XML, with each result node turned into a
// dictionary:
//   "nodeName"           the node's name
//   "nodeContent"        the node's own content, or the text of its text
//                        children, each trimmed and joined without separator
//   "nodeAttributeArray" attribute dictionaries ("attributeName", the value
//                        under "nodeContent", "attributeContent" for a child
//                        that is not plain text), when there are attributes
//   "nodeChildArray"     dictionaries of the children, when there are any

// Prefix -> namespace address, for prefixed names in a query.
using QZNamespaceMap = std::map<std::string, std::string, std::less<>>;

struct QZXMLDocumentFree {
    void operator()(xmlDocPtr doc) const;
};
using QZXMLDocument = std::unique_ptr<xmlDoc, QZXMLDocumentFree>;

// Reads playlist XML from outside. Sloppy markup is recovered (mismatched
// tags, a bare "&" in an address); the network is never touched, no external
// DTD or entity is loaded, and a document that declares entities of its own
// is refused, since a playlist has no use for them and they are the way to
// blow up memory. Input over kQZPlaylistMaxBytes is refused. Text that is
// not UTF-8 and declares no encoding is read as ISO-8859-1.
QZXMLDocument QZReadPlaylistXML(std::span<const std::uint8_t> bytes);

// Parses the bytes (as QZReadPlaylistXML) and runs the query on the result.
// Absent when the bytes make no document or the query fails.
std::optional<ns::Array> QZXMLXPathQuery(std::span<const std::uint8_t> bytes, const QZNamespaceMap* namespaces,
                                         std::string_view query);

// Runs the query on a parsed document: one dictionary per node of the
// resulting node set, in document order (empty for an empty set); absent when
// the query fails or does not give a node set.
std::optional<ns::Array> QZXPathQueryDocument(xmlDocPtr document, const QZNamespaceMap* namespaces,
                                              std::string_view query);

// Runs the query on a parsed document and hands each node of the resulting
// node set to `visit`, in document order, until `visit` returns true. The
// nodes belong to the document. False when the query fails or does not give
// a node set. For a reader that wants only the first node that serves, or
// that needs the node itself (its ancestors), without a dictionary for every
// node of the set.
bool QZXPathVisitNodes(xmlDocPtr document, const QZNamespaceMap* namespaces, std::string_view query,
                       const std::function<bool(xmlNodePtr)>& visit);

// The dictionary of one node. Given a parent dictionary, a text node is folded
// into the parent's "nodeContent" instead and gives nothing; so does content
// that is not valid UTF-8. Entity references are never expanded.
std::optional<ns::Value> QZDictionaryForXMLNode(xmlNodePtr node, ns::Value* parent);

// What QZNodeContent gives for the node's dictionary, without making the
// dictionaries of its children: for an element, the text of its text
// children, each trimmed, joined. A location or reference holds a line of
// text, but may hold a deep tree too.
std::optional<std::string> QZContentOfXMLNode(xmlNodePtr node);

// The attributes of an element as its dictionary holds them (only
// "nodeAttributeArray", absent when it has none), for
// QZNodeAttributeContent, without the element's children.
ns::Value QZAttributesOfXMLNode(xmlNodePtr node);

// The first "nodeContent" string of a node dictionary, or of the first
// attribute of the node whose name matches ignoring case.
const std::string* QZNodeContent(const ns::Value& node);
const std::string* QZNodeAttributeContent(const ns::Value& node, std::string_view attributeName);

}  // namespace vantuo
