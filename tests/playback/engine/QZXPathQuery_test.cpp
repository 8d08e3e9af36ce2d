/*
 * Tests QZXMLXPathQuery, which parses XML bytes, runs an XPath query over them and returns each
 * matched element as a dictionary. Each dictionary holds nodeName, nodeContent, nodeAttributeArray
 * and nodeChildArray. The result is empty, not an empty list, when the query cannot give a node
 * set. The cases cover namespace prefixes bound through a QZNamespaceMap, recovery from sloppy
 * markup, and documents whose DOCTYPE declares entities, names an external definition or defaults
 * attributes. Some of these cases also check QZReadPlaylistXML, which refuses the same
 * declarations.
 */
#include "playback/engine/QZXPathQuery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PlaylistTestSupport.h"
#include "support/DefaultedPlaylist.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using playlist_test::bytes;

TEST(XPathQuery, NodeDictionariesFoldTextAndKeepAttributesAndChildren) {
    const auto doc = bytes(
        "<root><item kind=\"a\" id=\"1\">\n  first  <b>bold</b>  second\n</item><item/></root>");
    // Both item elements match, in document order, including the empty self-closing one.
    const auto nodes = QZXMLXPathQuery(doc, nullptr, "//item");
    ASSERT_TRUE(nodes);
    ASSERT_EQ(nodes->size(), 2u);

    // The text "bold" belongs to the child b entry only, so the parent's nodeContent is built from
    // "\n  first  " and "  second\n" alone, which gives "firstsecond".
    const ns::Value& item = (*nodes)[0];
    EXPECT_EQ(item.get("nodeName"), ns::Value("item"));
    // Text children are trimmed and joined without separator.
    EXPECT_EQ(item.get("nodeContent"), ns::Value("firstsecond"));
    // Attributes keep their order in the markup, each as an attributeName with its value under
    // nodeContent.
    const ns::Value attributes = item.get("nodeAttributeArray");
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[0].get("attributeName"), ns::Value("kind"));
    EXPECT_EQ(attributes[0].get("nodeContent"), ns::Value("a"));
    EXPECT_EQ(attributes[1].get("attributeName"), ns::Value("id"));
    const ns::Value children = item.get("nodeChildArray");
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].get("nodeName"), ns::Value("b"));
    EXPECT_EQ(children[0].get("nodeContent"), ns::Value("bold"));

    // An element without text, attributes or children leaves those keys out rather than holding
    // empty values.
    const ns::Value& empty = (*nodes)[1];
    EXPECT_FALSE(empty.contains("nodeContent"));
    EXPECT_FALSE(empty.contains("nodeAttributeArray"));
    EXPECT_FALSE(empty.contains("nodeChildArray"));
}

TEST(XPathQuery, NamespacesResultKindsAndFailures) {
    const auto doc = bytes("<p xmlns=\"urn:x\"><t>one</t><t>two</t></p>");
    const QZNamespaceMap map{{"x", "urn:x"}};

    // The document binds urn:x only as its default namespace; the map lends it the prefix x, which
    // is what lets the query name these elements.
    const auto prefixed = QZXMLXPathQuery(doc, &map, "//x:t");
    ASSERT_TRUE(prefixed);
    ASSERT_EQ(prefixed->size(), 2u);
    EXPECT_EQ((*prefixed)[1].get("nodeContent"), ns::Value("two"));

    // Unprefixed names match only elements without a namespace.
    const auto unprefixed = QZXMLXPathQuery(doc, nullptr, "//t");
    ASSERT_TRUE(unprefixed);
    EXPECT_TRUE(unprefixed->empty());

    // Each of these failures gives an empty result: a query whose value is a number, a prefix with
    // no map to bind it, a query that does not parse, and an empty document.
    EXPECT_FALSE(QZXMLXPathQuery(doc, nullptr, "count(//*)")) << "a number is not a node set";
    EXPECT_FALSE(QZXMLXPathQuery(doc, nullptr, "//x:t")) << "unregistered prefix";
    EXPECT_FALSE(QZXMLXPathQuery(doc, nullptr, "//[")) << "malformed query";
    EXPECT_FALSE(QZXMLXPathQuery(bytes(""), nullptr, "//t"));
}

TEST(XPathQuery, RecoversSloppyMarkup) {
    // The c element and the a root are never closed and /b closes across c, yet recovery still
    // reaches d.
    const auto doc = bytes("<a><b>kept<c></b><d>also</d>");
    const auto nodes = QZXMLXPathQuery(doc, nullptr, "//d");
    ASSERT_TRUE(nodes);
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ((*nodes)[0].get("nodeContent"), ns::Value("also"));
}

TEST(XPathQuery, NeverLoadsAnExternalDefinition) {
    vantuo::test::TempDir dir;
    const auto dtd = dir.path() / "leak.dtd";
    std::ofstream(dtd) << "<!ENTITY secret \"LEAKED\">\n";
    // The DTD defining secret is written to disk just before, but the expected content stops at
    // the slash: the reference is left empty rather than filled from that file.
    const std::string doc = "<!DOCTYPE p SYSTEM \"file://" + dtd.string() +
                            "\"><p><location>http://x.example.net/&secret;</location></p>";
    const auto nodes = QZXMLXPathQuery(bytes(doc), nullptr, "//location");
    ASSERT_TRUE(nodes);
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ((*nodes)[0].get("nodeContent"), ns::Value("http://x.example.net/"));
}

// libxml2 gives every element an internal subset's attribute-list
// declaration names the namespace declarations it defaults, whatever the
// parse options: 16,000 empty elements under 256 of them (72 KB) were read
// in 5 s of CPU and 539 MB, 62,000 (248 KB) in 22 s and 2 GB. Such a
// playlist is refused at its declaration; the same playlist without it
// plays.
TEST(XPathQuery, RefusesDocumentsWhoseDocumentTypeGivesDefaults) {
    using vantuo::test::defaultedPlaylist;
    const QZNamespaceMap map{{"x", "http://xspf.org/ns/0/"}};
    for (const int elements : {16'000, 62'000}) {
        // With the declaration the playlist is refused outright; the same element count without it
        // still parses, and the single location is found through the x prefix.
        EXPECT_FALSE(QZReadPlaylistXML(bytes(defaultedPlaylist(elements, true)))) << elements;
        const auto locations = QZXMLXPathQuery(bytes(defaultedPlaylist(elements, false)), &map, "//x:location");
        ASSERT_TRUE(locations) << elements;
        ASSERT_EQ(locations->size(), 1u);
        EXPECT_EQ((*locations)[0].get("nodeContent"), ns::Value("http://honest.example.net/live"));
    }
}

TEST(XPathQuery, RefusesDocumentsThatDeclareEntities) {
    // An internal entity declaration alone, even of plain text, makes both functions refuse the
    // document.
    const auto doc = bytes("<!DOCTYPE p [<!ENTITY e \"http://entity.example.net/\">]><p><t>&e;</t></p>");
    EXPECT_FALSE(QZXMLXPathQuery(doc, nullptr, "//t"));
    EXPECT_FALSE(QZReadPlaylistXML(doc));
}

}  // namespace
