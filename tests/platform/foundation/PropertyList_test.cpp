#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Archive.h"
#include "foundation/Paths.h"
#include "support/ChildProcess.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

namespace {

using ns::Value;
namespace PropertyList = ns::PropertyList;

TEST(PropertyListTest, ReadsEveryElementType) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<!-- a comment -->
	<key>PreferenceSpecifiers</key>
	<array>
		<dict>
			<key>Key</key><string>use_beta_API</string>
			<key>DefaultValue</key><false/>
		</dict>
		<dict><key>Title</key><string>Group</string></dict>
	</array>
	<key>count</key><integer> -42 </integer>
	<key>hex</key><integer>0x1F</integer>
	<key>huge</key><integer>18446744073709551615</integer>
	<key>ratio</key><real>0.25</real>
	<key>whole</key><real>3</real>
	<key>yes</key><true/>
	<key>when</key><date>2017-05-12T10:20:30Z</date>
	<key>blob</key><data>
		AAEC
		/w==
	</data>
	<key>escaped</key><string>a &amp; b &lt;c&gt; &#233;</string>
	<key>cdata</key><string><![CDATA[<raw>]]></string>
	<key>empty</key><string/>
</dict>
</plist>)";
    std::string error;
    auto v = PropertyList::parseXML(xml, &error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(v->valueForKeyPath("PreferenceSpecifiers.Key"), Value::array({"use_beta_API", Value()}));
    EXPECT_EQ(v->get("count"), Value(-42));
    EXPECT_EQ(v->get("hex"), Value(31));
    EXPECT_TRUE(v->get("huge").isDouble());
    EXPECT_EQ(v->get("ratio"), Value(0.25));
    EXPECT_TRUE(v->get("whole").isDouble());
    EXPECT_EQ(v->get("yes"), Value(true));
    EXPECT_EQ(v->get("when"), Value(ns::Date(1494584430)));
    EXPECT_EQ(v->get("blob"), Value(ns::Data{0, 1, 2, 255}));
    EXPECT_EQ(v->get("escaped"), Value("a & b <c> \xC3\xA9"));
    EXPECT_EQ(v->get("cdata"), Value("<raw>"));
    EXPECT_EQ(v->get("empty"), Value(""));
}

TEST(PropertyListTest, WriteAndReadBack) {
    Value v = Value::dict({
        {"string", "line1\nline2\r\n\ttab <&> \"q\" 'a' \xE2\x82\xAC"},
        {"int", std::int64_t(-9223372036854775807LL - 1)},
        {"real", 0.1},
        {"tiny", 5e-324},
        {"inf", HUGE_VAL},
        {"flag", false},
        {"date", ns::Date(1765584000.5)},
        {"data", ns::Data{}},
        {"list", Value::array({1, Value::array({}), Value::dict({})})},
        {"k\xC3\xA9y <1>", "v"},
    });
    std::string xml = PropertyList::toXML(v);
    ASSERT_FALSE(xml.empty());
    EXPECT_NE(xml.find("<plist version=\"1.0\">"), std::string::npos);
    std::string error;
    auto back = PropertyList::parseXML(xml, &error);
    ASSERT_TRUE(back) << error << "\n" << xml;
    // Dates are written in whole seconds.
    v.set("date", ns::Date(1765584000));
    EXPECT_EQ(*back, v) << xml;
    EXPECT_TRUE(back->get("real").isDouble());
    EXPECT_TRUE(back->get("int").isInteger());
}

TEST(PropertyListTest, ValuesAPropertyListCannotHold) {
    class Thing : public ns::Object {
        std::string className() const override { return "Thing"; }
    };
    // Nulls inside a dictionary are left out; elsewhere they make the value unwritable.
    auto back = PropertyList::parseXML(PropertyList::toXML(Value::dict({{"a", 1}, {"gone", Value()}})));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Value::dict({{"a", 1}}));
    for (const Value& bad : {Value(), Value::array({Value()}), Value(std::make_shared<Thing>()),
                             Value::dict({{"o", Value(std::make_shared<Thing>())}})}) {
        EXPECT_FALSE(PropertyList::isValid(bad)) << bad.description();
        EXPECT_EQ(PropertyList::toXML(bad), "");
    }
    // Control characters XML cannot carry and broken UTF-8 are replaced, so
    // the file stays readable.
    auto odd = PropertyList::parseXML(PropertyList::toXML(Value(std::string("a\x01" "b\xFF"))));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->asString(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(PropertyListTest, MalformedDocumentsAreAbsentWithAReason) {
    const char* cases[] = {
        "",
        "not xml",
        "<plist><dict><key>a</key></dict></plist>",                       // key without value
        "<plist><dict><string>a</string><string>b</string></dict></plist>",  // value without key
        "<plist><integer>12abc</integer></plist>",
        "<plist><integer>99999999999999999999999</integer></plist>",
        "<plist><real>fast</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><date>2017-02-30T00:00:00Z</date></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><unknown/></plist>",
        "<plist><string>a</string><string>b</string></plist>",  // two roots
        "<plist><array>stray text<true/></array></plist>",
        "<plist><string><b>bold</b></string></plist>",
        "<plist><dict><key>a</key><string>unterminated</dict></plist>",
    };
    for (const char* xml : cases) {
        std::string error;
        EXPECT_FALSE(PropertyList::parseXML(xml, &error)) << xml;
        EXPECT_FALSE(error.empty()) << xml;
    }
}

TEST(PropertyListTest, LoadsNothingFromOutside) {
    vantuo::test::TempDir tmp;
    auto secret = tmp.path() / "secret.txt";
    ASSERT_TRUE(ns::writeFileAtomically(secret, "TOP-SECRET"));
    // An external entity must neither be loaded nor leak into a value.
    std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" + secret.string() +
                      "\">]><plist><string>&x;</string></plist>";
    auto v = PropertyList::parseXML(xxe);
    EXPECT_FALSE(v && v->asString().find("TOP-SECRET") != std::string::npos);
    // Internal entities are not expanded either (no "billion laughs").
    std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><plist><string>&c;&c;&c;</string></plist>";
    EXPECT_FALSE(PropertyList::parseXML(laughs));
    // Oversized documents are refused before parsing.
    std::string big = "<plist><string>" + std::string(33u << 20, 'x') + "</string></plist>";
    std::string error;
    EXPECT_FALSE(PropertyList::parseXML(big, &error));
    EXPECT_NE(error.find("large"), std::string::npos);
}

// libxml2 checks each attribute of an element against every other: an
// element of thousands is refused before it is parsed, with the reason.
TEST(PropertyListTest, AnElementOfThousandsOfAttributesIsRefused) {
    std::string many = "<plist version='1.0'><dict";
    for (int i = 0; i < 60'000; ++i) many += " a" + std::to_string(i) + "=''";
    many += "><key>k</key><string>v</string></dict></plist>";
    std::string error;
    EXPECT_FALSE(PropertyList::parseXML(many, &error));
    EXPECT_EQ(error, "property list refused: an element has more than 256 attributes");
    auto few = PropertyList::parseXML("<plist version='1.0'><dict><key>k</key><string>v</string></dict></plist>");
    ASSERT_TRUE(few);
    EXPECT_EQ(few->get("k").asString(), "v");
}

// A document type's defaults are built into every element they name: a
// property list that declares any is refused at the declaration.
TEST(PropertyListTest, ADocumentTypeThatGivesDefaultsIsRefused) {
    std::string list = "<!DOCTYPE plist [<!ATTLIST string";
    for (int i = 0; i < 256; ++i) list += " xmlns:p" + std::to_string(i) + " CDATA 'u'";
    list += ">]><plist version='1.0'><array>";
    for (int i = 0; i < 2000; ++i) list += "<string>v</string>";
    list += "</array></plist>";
    std::string error;
    EXPECT_FALSE(PropertyList::parseXML(list, &error));
    EXPECT_EQ(error, "property list refused: its document type declares an attribute's default");
    const auto twin = PropertyList::parseXML(list.substr(list.find("]>") + 2));
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->size(), 2000u);
}

TEST(PropertyListTest, DeepNestingIsRefused) {
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<array>";
    for (int i = 0; i < 300; ++i) deep += "</array>";
    EXPECT_FALSE(PropertyList::parseXML("<plist>" + deep + "</plist>"));
}

class PropertyListFileTest : public vantuo::test::Sandbox {};

// The settings file is a property list that standard readers take: Python's
// reader refuses a date with a fraction of a second, which older versions
// wrote, and which is still read.
TEST_F(PropertyListFileTest, AWrittenFileIsReadByAStandardReaderAndTheOldDatesStillRead) {
    const auto path = home() / "Preferences.plist";
    const Value settings = Value::dict({
        {"VTODateOfLatestRateThisAppAlert", ns::Date(1797332483.914)},
        {"VTOStreamerBufferSize", 3},
        {"volume", 0.75},
        {"flag", true},
        {"name", "Radio <1> & \xE2\x82\xAC"},
        {"cookie", ns::Data{0, 1, 255}},
        {"list", Value::array({"a", Value::dict({{"when", ns::Date(-0.5)}})})},
    });
    ASSERT_TRUE(PropertyList::writeFile(path, settings));
    testsupport::ChildProcess python(
        {"/usr/bin/python3", "-c",
         "import plistlib, sys\n"
         "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
         "print('read', d['VTODateOfLatestRateThisAppAlert'].isoformat(), d['list'][1]['when'].isoformat(), len(d))",
         path.string()},
        {}, {.captureStdout = true});
    ASSERT_TRUE(python.started());
    ASSERT_TRUE(python.waitForEnd(vantuo::test::kRealTimeBound)) << python.output();
    EXPECT_EQ(python.status(), 0) << python.output();
    EXPECT_NE(python.output().find("read 2026-12-15T11:01:23 1969-12-31T23:59:59 7"), std::string::npos)
        << python.output();
    EXPECT_EQ(PropertyList::readFile(path)->get("VTODateOfLatestRateThisAppAlert"), Value(ns::Date(1797332483)));

    const auto old = PropertyList::parseXML(
        "<plist version=\"1.0\"><dict><key>d</key><date>2026-12-15T11:01:23.414Z</date></dict></plist>");
    ASSERT_TRUE(old);
    EXPECT_NEAR(old->get("d").getDate()->timeIntervalSince1970(), 1797332483.414, 1e-6);
}

TEST_F(PropertyListFileTest, FilesRoundTrip) {
    auto path = home() / "DefaultPreferences.plist";
    EXPECT_FALSE(PropertyList::readFile(path));
    ASSERT_TRUE(PropertyList::writeFile(path, Value::dict({{"VTOStreamerBufferSize", 3}})));
    EXPECT_EQ(PropertyList::readFile(path), Value::dict({{"VTOStreamerBufferSize", 3}}));
    EXPECT_FALSE(PropertyList::writeFile(path, Value()));
    EXPECT_TRUE(PropertyList::readFile(path));  // a refused write leaves the file alone
}

}  // namespace

namespace {

// Each character XML 1.0 refuses, and malformed UTF-8, in a text as the
// service may send it: what a file written with it reads back as, by this
// reader and by Python's. Those XML takes stay as they are.
struct RefusedText {
    const char* what;
    std::string text;
    std::string readBack;
};

const std::vector<RefusedText>& refusedTexts() {
    static const std::vector<RefusedText> cases = [] {
        std::vector<RefusedText> all = {
            {"U+FFFF", "Blues\xEF\xBF\xBF", "Blues\xEF\xBF\xBD"},
            {"U+FFFE", "\xEF\xBF\xBE" "Jazz", "\xEF\xBF\xBD" "Jazz"},
            {"a lone byte 0xFF", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
            {"a surrogate in UTF-8", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
            {"an overlong NUL", "\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
            {"a cut sequence", "end\xE2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD"},
            {"allowed at the edges", "\t\n\r\x7F\xC2\x85\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF",
             "\t\n\r\x7F\xC2\x85\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
        };
        for (char c = 0; c < 0x20; ++c) {
            if (c == '\t' || c == '\n' || c == '\r') continue;
            all.push_back({"a control character", std::string("x") + c, "x\xEF\xBF\xBD"});
        }
        return all;
    }();
    return cases;
}

}  // namespace

// A genre's name holding U+FFFF went into the settings as it came: the file,
// and at the next write its copy, were then refused by every reader, and the
// next start lost every setting. Written in values and in keys, each reads
// back with U+FFFD in its place, here and in Python.
TEST_F(PropertyListFileTest, TextXMLRefusesIsWrittenSoEveryReaderTakesTheFile) {
    const auto path = home() / "com.vantuo.app.plist";
    ns::Dictionary written, expected;
    for (std::size_t i = 0; i < refusedTexts().size(); ++i) {
        const auto& c = refusedTexts()[i];
        written["v" + std::to_string(i)] = Value::array({Value::dict({{"localized", c.text}})});
        expected["v" + std::to_string(i)] = Value::array({Value::dict({{"localized", c.readBack}})});
    }
    written["key " + refusedTexts()[0].text] = 1;
    expected["key " + refusedTexts()[0].readBack] = 1;
    ASSERT_TRUE(PropertyList::writeFile(path, Value(written)));
    const auto back = PropertyList::readFile(path);
    ASSERT_TRUE(back);
    for (std::size_t i = 0; i < refusedTexts().size(); ++i) {
        SCOPED_TRACE(refusedTexts()[i].what);
        const std::string key = "v" + std::to_string(i);
        EXPECT_EQ(back->get(key), expected[key]);
    }
    EXPECT_EQ(back->get("key " + refusedTexts()[0].readBack), Value(1));

    const auto expectedFile = home() / "expected.json";
    ASSERT_TRUE(ns::writeFileAtomically(expectedFile, Value(expected).toJSON()));
    testsupport::ChildProcess python(
        {"/usr/bin/python3", "-c",
         "import json, plistlib, sys\n"
         "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
         "e = json.load(open(sys.argv[2], encoding='utf-8'))\n"
         "print('differ:', sorted(k for k in e if d.get(k) != e[k]), len(d) == len(e))",
         path.string(), expectedFile.string()},
        {}, {.captureStdout = true});
    ASSERT_TRUE(python.started());
    ASSERT_TRUE(python.waitForEnd(vantuo::test::kRealTimeBound)) << python.output();
    EXPECT_EQ(python.status(), 0) << python.output();
    EXPECT_NE(python.output().find("differ: [] True"), std::string::npos) << python.output();
}

// What a file that older versions wrote with U+FFFF holds still reads, with
// U+FFFD in its place; a file damaged otherwise does not.
TEST_F(PropertyListFileTest, AFileOlderVersionsWroteWithNoncharactersStillReads) {
    const auto path = home() / "old.plist";
    const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                            "\t<key>genres</key>\n\t<string>Blues\xEF\xBF\xBF \xEF\xBF\xBE</string>\n</dict>\n</plist>\n";
    ASSERT_FALSE(PropertyList::parseXML(old));
    ASSERT_TRUE(ns::writeFileAtomically(path, old));
    bool repaired = false;
    const auto read = PropertyList::readFile(path, &repaired);
    ASSERT_TRUE(read);
    EXPECT_TRUE(repaired);
    EXPECT_EQ(read->get("genres"), Value("Blues\xEF\xBF\xBD \xEF\xBF\xBD"));

    ASSERT_TRUE(ns::writeFileAtomically(path, old.substr(0, old.size() / 2)));
    EXPECT_FALSE(PropertyList::readFile(path, &repaired));
    EXPECT_FALSE(repaired);
}

// Nothing is written that the reader refuses: a document past the size the
// reader takes leaves the file as it was.
TEST_F(PropertyListFileTest, AFileTheReaderWouldRefuseIsNotWritten) {
    const auto path = home() / "big.plist";
    ASSERT_TRUE(PropertyList::writeFile(path, Value::dict({{"kept", 1}})));
    EXPECT_FALSE(PropertyList::writeFile(path, Value::dict({{"huge", std::string(33u << 20, 'x')}})));
    EXPECT_EQ(PropertyList::readFile(path), Value::dict({{"kept", 1}}));
}
