#include "foundation/XMLBuildBound.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/XMLAttributeBound.h"
#include "support/DefaultedPlaylist.h"

namespace {

using Subset = ns::XMLBuildBound::Subset;

struct Built {
    std::string refusal;
    std::size_t mostInScope = 0;
    bool document = false;
};

// The document read as the readers of XML from outside read it.
Built build(std::string_view text, Subset subset) {
    const ns::XMLFunctions* xml = ns::xmlFunctions();
    EXPECT_NE(xml, nullptr);
    if (!xml) return {};
    ns::quietXMLReportsOnThisThread();
    xmlParserCtxtPtr context = xml->newParserCtxt();
    Built built;
    {
        ns::XMLBuildBound bound(context, text.size(), subset);
        xmlDocPtr doc =
            xml->ctxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        built.refusal = bound.refusal();
        built.mostInScope = bound.mostNamespacesInScope();
        built.document = doc != nullptr;
        if (doc) xml->freeDoc(doc);
    }
    xml->freeParserCtxt(context);
    return built;
}

std::string declaring(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i)
        out += " xmlns:p" + std::to_string(i) + "='urn:example:" + std::to_string(i) + "'";
    return out;
}

const std::string kHonestPlaylist =
    "<playlist xmlns='http://xspf.org/ns/0/'><trackList><track><location>http://honest.example.net/live</location>"
    "</track></trackList></playlist>";

// libxml2 looks each name up through every declaration in scope: those of
// an element and its ancestors count together, and leave scope with their
// element, as the parser reports them, wherever they come from (written,
// defaulted by the document type, in an entity's text, past broken markup).
TEST(XMLBuildBoundTest, CountsTheNamespaceDeclarationsInScopeAsTheParserBuildsThem) {
    const std::string over = "an element has more than 256 namespace declarations in scope";
    std::string siblings = "<r>";
    for (int i = 0; i < 10; ++i) siblings += "<t" + declaring(0, 200) + "/><u" + declaring(0, 200) + "></u>";
    siblings += "</r>";
    std::string broken = "<r><? x ?>";
    for (int i = 0; i < 300; ++i) broken += "<t xmlns='urn:example'></t>";
    broken += "</r>";
    const struct {
        const char* what;
        std::string document;
        std::size_t mostInScope;  // or anything over the bound
    } cases[] = {
        {"nested elements", "<r" + declaring(0, 250) + "><s" + declaring(250, 250) + "/></r>", 500},
        {"siblings one after the other", siblings, 200},
        {"past an instruction of no target", broken, 1},
        {"behind a comment the count could not see past",
         "<r><? x ?><a" + declaring(0, 200) + "><!-- </a> --><b" + declaring(200, 200) + "/></a></r>", 400},
        {"in an entity's text",
         "<!DOCTYPE r [<!ENTITY e \"<b" + declaring(200, 200) + "/>\">]><r" + declaring(0, 200) + ">&e;</r>", 400},
        {"defaulted by the document type",
         "<!DOCTYPE r [<!ATTLIST b" +
             [] {
                 std::string s;
                 for (int i = 0; i < 200; ++i) s += " xmlns:q" + std::to_string(i) + " CDATA 'u'";
                 return s;
             }() +
             ">]><r" + declaring(0, 200) + "><b/></r>",
         400},
    };
    for (const auto& c : cases) {
        const Built built = build(c.document, Subset::CountDeclarations);
        if (c.mostInScope > ns::kMaxNamespacesInScope) {
            EXPECT_EQ(built.refusal, over) << c.what;
        } else {
            EXPECT_EQ(built.refusal, "") << c.what;
            EXPECT_EQ(built.mostInScope, c.mostInScope) << c.what;
        }
    }
}

// The defaults a document type gives are built into every element they
// name: 16,000 empty elements each given 256 declarations (72 KB) are four
// million, refused at the declaration where declarations are refused and
// at the first elements where they are counted; the same document without
// them is read either way.
TEST(XMLBuildBoundTest, RefusesWhatADocumentTypesDefaultsWouldBuild) {
    const std::string attack = vantuo::test::defaultedPlaylist(16'000, true);
    const std::string twin = vantuo::test::defaultedPlaylist(16'000, false);
    ASSERT_LT(attack.size(), 80'000u);
    EXPECT_EQ(build(attack, Subset::RefuseDeclarations).refusal, "its document type declares an attribute's default");
    // Counted: 256 defaults with the root's own declaration are over the
    // bound in scope; 200 each, within it, pass what the document's size
    // allows in all within the first hundred elements.
    EXPECT_EQ(build(attack, Subset::CountDeclarations).refusal,
              "an element has more than 256 namespace declarations in scope");
    std::string siblings = "<!DOCTYPE r [<!ATTLIST a";
    for (int i = 0; i < 200; ++i) siblings += " xmlns:p" + std::to_string(i) + " CDATA 'u'";
    siblings += ">]><r>";
    for (int i = 0; i < 16'000; ++i) siblings += "<a/>";
    EXPECT_EQ(build(siblings + "</r>", Subset::CountDeclarations).refusal,
              "its elements have more attributes in all than its size allows");
    for (const Subset subset : {Subset::RefuseDeclarations, Subset::CountDeclarations}) {
        const Built honest = build(twin, subset);
        EXPECT_EQ(honest.refusal, "");
        EXPECT_TRUE(honest.document);
    }
    EXPECT_EQ(build("<!DOCTYPE r [<!ENTITY e 'text'>]><r>&e;</r>", Subset::RefuseDeclarations).refusal,
              "its document type declares an entity");
    EXPECT_EQ(
        build("<!DOCTYPE r [<!ENTITY % p '<!ATTLIST r a CDATA \"v\">'>%p;]><r/>", Subset::RefuseDeclarations).refusal,
        "its document type declares an entity");
    // Declarations without a default, and a document type of no subset.
    EXPECT_EQ(
        build("<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED>]><r a='1'/>", Subset::RefuseDeclarations)
            .refusal,
        "");
    EXPECT_EQ(build("<!DOCTYPE r SYSTEM 'r.dtd'>" + kHonestPlaylist, Subset::RefuseDeclarations).refusal, "");
}

}  // namespace
