/*
 * Tests for the Value type: key-path reads that walk dictionaries, arrays and model objects, with
 * @count, @sum, @avg, @max and @min over the collection reached so far. Further tests cover
 * copy-on-write value semantics, and equality and hashing that treat bool, integer and double as
 * one numeric kind. Also checked are the lenient as* readers next to the strict get* ones, and
 * JSON reading and writing with its depth and size limits. A small Song object stands in for model
 * objects that answer key-value reads.
 */
#include "foundation/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>

#include "foundation/Archive.h"
#include "foundation/Object.h"

namespace {

using ns::Array;
using ns::Date;
using ns::Dictionary;
using ns::Value;

// A small model object that answers key-value reads, as model values do.
class Song : public ns::Object {
public:
    // Title and play count are the whole state; equality, hashing and key reads all come from
    // these two fields.
    Song(std::string title, int plays) : title_(std::move(title)), plays_(plays) {}
    std::string className() const override { return "Song"; }
    // The dynamic_cast makes any non-Song compare unequal instead of failing; two Songs are equal
    // only when both title and plays match.
    bool equals(const ns::Object& o) const override {
        auto* s = dynamic_cast<const Song*>(&o);
        return s && s->title_ == title_ && s->plays_ == plays_;
    }
    // Hashing the title alone keeps equal Songs hashing alike; Songs that differ only in plays may
    // collide, which a hash allows.
    std::size_t hash() const override { return std::hash<std::string>()(title_); }
    // Unknown keys answer nullopt, which a key path passes up as an absent result (see
    // "current.unknown" below).
    std::optional<Value> valueForKey(std::string_view key) const override {
        if (key == "title") return Value(title_);
        if (key == "plays") return Value(plays_);
        return std::nullopt;
    }

private:
    std::string title_;
    int plays_;
};

// Fixture shaped like a search reply: two categories, the first with three matches and the second
// empty, plus three stream entries whose bit rates mix integers (128, 320) with a double (64.5).
Value searchReply() {
    // A null nowPlaying leaves the key out entirely, so the path meets a missing key rather than a
    // stored null.
    auto match = [](const char* name, Value nowPlaying) {
        Value m = Value::dict({{"name", name}});
        if (!nowPlaying.isNull()) m.set("nowPlaying", nowPlaying);
        return m;
    };
    return Value::dict({
        {"categories",
         Value::array({
             Value::dict({{"numberMatches", 3},
                          {"matches", Value::array({match("A", Value::dict({{"title", "Song A"}})),
                                                    match("B", Value()),  // no now-playing record
                                                    match("C", Value::dict({{"title", "Song C"}}))})}}),
             Value::dict({{"numberMatches", 0}, {"matches", Value::array({})}}),
         })},
        {"streamURLs", Value::array({Value::dict({{"bitRate", 128}, {"url", "http://a"}}),
                                     Value::dict({{"bitRate", 320}, {"url", "http://b"}}),
                                     Value::dict({{"bitRate", 64.5}, {"url", "http://c"}})})},
    });
}

TEST(ValueTest, KeyPathOverArraysKeepsOnePlaceholderPerElement) {
    Value reply = searchReply();
    // Each array on the path maps the rest of the path over its elements, so the result nests one
    // array per array crossed.
    auto titles = reply.valueForKeyPath("categories.matches.nowPlaying.title");
    ASSERT_TRUE(titles);
    // One entry per category, each with one entry per match; the match
    // without a now-playing record answers null at its position.
    Value expected = Value::array({Value::array({"Song A", Value(), "Song C"}), Value::array({})});
    EXPECT_EQ(*titles, expected) << titles->description();

    // One number per category: 3 from the first, 0 from the empty one.
    auto numbers = reply.valueForKeyPath("categories.numberMatches");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(*numbers, Value::array({3, 0}));
}

// An expected nullopt means the path must give no result at all, which differs from a null Value.
TEST(ValueTest, KeyPathCollectionOperators) {
    Value reply = searchReply();
    struct Case {
        const char* path;
        std::optional<Value> expected;
    } cases[] = {
        {"streamURLs.@count", Value(3)},
        {"streamURLs.@max.bitRate", Value(320)},
        {"streamURLs.@min.bitRate", Value(64.5)},
        {"streamURLs.@sum.bitRate", Value(512.5)},
        {"streamURLs.@max.url", Value("http://c")},
        {"categories.@count", Value(2)},
        {"categories.matches.@count", Value(2)},  // the array reached so far: the categories
        {"@count", Value(2)},                     // a dictionary counts its keys
        {"missing.@count", std::nullopt},
        {"missing", std::nullopt},
        {"categories.numberMatches.@sum", Value(3)},
        {"categories.numberMatches.@avg", Value(1.5)},
    };
    // Presence is compared first so an absent result is never dereferenced.
    for (const auto& c : cases) {
        auto got = reply.valueForKeyPath(c.path);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.path;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.path << " gave " << got->description();
        }
    }
    // An empty array has no maximum, so @max gives null, while @sum starts from integer 0.
    EXPECT_TRUE(Value::array({}).valueForKeyPath("@max")->isNull());
    EXPECT_EQ(*Value::array({}).valueForKeyPath("@sum"), Value(0));
    // Integer sums stay integers.
    EXPECT_TRUE(Value::array({1, 2, 3}).valueForKeyPath("@sum")->isInteger());
}

// The null among the dates is skipped: @max and @min compare only the three dates.
TEST(ValueTest, MaxAndMinOfDatesAndStrings) {
    Value dates = Value::array({Date(100), Value(), Date(300), Date(200)});
    EXPECT_EQ(*dates.valueForKeyPath("@max"), Value(Date(300)));
    EXPECT_EQ(*dates.valueForKeyPath("@min"), Value(Date(100)));
    Value words = Value::array({"pear", "apple", "zucchini"});
    EXPECT_EQ(*words.valueForKeyPath("@max"), Value("zucchini"));
    EXPECT_EQ(*words.valueForKeyPath("@min"), Value("apple"));
}

TEST(ValueTest, KeyPathsReachIntoObjects) {
    // Each Song is wrapped as an object Value, so key reads go through Song::valueForKey.
    Value list = Value::array({Value(std::make_shared<Song>("One", 4)), Value(std::make_shared<Song>("Two", 9))});
    Value holder = Value::dict({{"songs", list}, {"current", Value(std::make_shared<Song>("Now", 1))}});
    EXPECT_EQ(*holder.valueForKeyPath("current.title"), Value("Now"));
    EXPECT_FALSE(holder.valueForKeyPath("current.unknown"));
    // Over an array of objects the key is read from each element in order; @max.plays then
    // compares 4 with 9.
    EXPECT_EQ(*holder.valueForKeyPath("songs.title"), Value::array({"One", "Two"}));
    EXPECT_EQ(*holder.valueForKeyPath("songs.@max.plays"), Value(9));
    // A null object pointer is a null value, not an object.
    EXPECT_TRUE(Value(std::shared_ptr<Song>()).isNull());
}

// Copies share nothing visible: changes through set, mutableDictionary or remove on the copy leave
// the original as it was.
TEST(ValueTest, CopiesNeverAlias) {
    Value a = Value::dict({{"list", Value::array({1, 2})}, {"name", "x"}});
    Value b = a;
    b.set("name", "y");
    b.mutableDictionary()["list"].push_back(3);
    EXPECT_EQ(a.get("name"), Value("x"));
    EXPECT_EQ(a.get("list").size(), 2u);
    EXPECT_EQ(b.get("list").size(), 3u);

    Value c = a;
    c.remove("name");
    EXPECT_TRUE(a.contains("name"));
    EXPECT_FALSE(c.contains("name"));

    // Both arrays grow after the copy, each on its own: arr ends [1, 5], arr2 ends [1, 2].
    Value arr = Value::array({1});
    Value arr2 = arr;
    arr2.mutableArray().push_back(2);
    arr.push_back(5);
    EXPECT_EQ(arr, Value::array({1, 5}));
    EXPECT_EQ(arr2, Value::array({1, 2}));

    // Null turns into the container the call asks for.
    Value n;
    // set on a null Value makes it a dictionary first; push_back below makes one an array.
    n.set("k", 1);
    EXPECT_TRUE(n.isDictionary());
    Value m;
    m.push_back("e");
    EXPECT_TRUE(m.isArray());
}

// Numbers compare by value across kinds, so true equals 1 and false equals 0.0. The int64 maximum
// is unequal to 9223372036854775807.0 because that double rounds to 2^63, one past the integer.
// Strings, null and dates never equal numbers.
TEST(ValueTest, EqualityAndHashAcrossNumberKinds) {
    struct Case {
        Value a, b;
        bool equal;
    } cases[] = {
        {Value(1), Value(1.0), true},
        {Value(true), Value(1), true},
        {Value(false), Value(0.0), true},
        {Value(1), Value(1.5), false},
        {Value(std::numeric_limits<std::int64_t>::max()), Value(9223372036854775807.0), false},
        {Value("1"), Value(1), false},
        {Value(), Value(0), false},
        {Value(), Value(), true},
        {Value::dict({{"a", 1}}), Value::dict({{"a", 1.0}}), true},
        {Value::array({1, "x"}), Value::array({1, "x"}), true},
        {Value::array({1, "x"}), Value::array({"x", 1}), false},
        {Value(ns::Data{1, 2}), Value(ns::Data{1, 2}), true},
        {Value(Date(5)), Value(5), false},
        {Value(std::make_shared<Song>("a", 1)), Value(std::make_shared<Song>("a", 1)), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();
        if (c.equal) {
            // Equal values must hash alike, or an unordered_set would keep both.
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.a.description();
        }
    }
    // 2 and 2.0 fold into one element, true and 1 into another, leaving two.
    std::unordered_set<Value> set{Value(2), Value(2.0), Value(true), Value(1)};
    EXPECT_EQ(set.size(), 2u);
}

// asInt skips leading spaces and stops at the first non-digit, so "  -7 apples" gives -7. A string
// with no digits gives 0 rather than the fallback; only null gives the fallback 9. Doubles
// truncate, 3.9 to 3, and a value past the range clamps to the int64 maximum.
TEST(ValueTest, LenientReaders) {
    EXPECT_EQ(Value("12").asInt(), 12);
    EXPECT_EQ(Value("  -7 apples").asInt(), -7);
    EXPECT_EQ(Value("abc").asInt(9), 0);  // a string always reads, as the platform's integerValue
    EXPECT_EQ(Value().asInt(9), 9);
    EXPECT_EQ(Value(3.9).asInt(), 3);
    EXPECT_EQ(Value("99999999999999999999").asInt(), std::numeric_limits<std::int64_t>::max());
    EXPECT_DOUBLE_EQ(Value("2.5").asDouble(), 2.5);
    // Each listed spelling reads true; the listed false spellings win even over a fallback of
    // true.
    for (const char* yes : {"YES", "yes", "true", "T", "1", "007"}) EXPECT_TRUE(Value(yes).asBool()) << yes;
    for (const char* no : {"NO", "false", "0", "", "nope"}) EXPECT_FALSE(Value(no).asBool(true)) << no;
    EXPECT_EQ(Value(42).asString(), "42");
    EXPECT_EQ(Value(2.5).asString(), "2.5");
    EXPECT_EQ(Value(3.0).asString(), "3");
    EXPECT_EQ(Value(true).asString(), "1");
    EXPECT_EQ(Value::array({}).asString("fb"), "fb");
    // Strict getters refuse other types.
    EXPECT_FALSE(Value("12").getInt());
    EXPECT_EQ(Value(2.0).getInt(), 2);
    EXPECT_EQ(Value(7).getDouble(), 7.0);
    EXPECT_EQ(Value::array({}).getString(), nullptr);
    // The uint64 maximum converts to double without wrapping to a negative value.
    EXPECT_DOUBLE_EQ(Value(std::numeric_limits<std::uint64_t>::max()).asDouble(), 18446744073709551615.0);
    EXPECT_TRUE(Value::array({1})[5].isNull());
}

// The text mixes integers, doubles, escapes, null and the int64 minimum; 1.0 must come back as a
// double, so writing keeps the kind.
TEST(ValueTest, JSONRoundTrip) {
    const char* text =
        R"({"a":1,"b":2.5,"c":"h\u00e9\n\"q\"","d":[true,false,null],"e":{"f":-9223372036854775808},"g":1.0})";
    std::string error;
    auto v = Value::fromJSON(text, &error);
    ASSERT_TRUE(v) << error;
    EXPECT_TRUE(v->get("a").isInteger());
    EXPECT_TRUE(v->get("b").isDouble());
    EXPECT_TRUE(v->get("g").isDouble());
    EXPECT_EQ(v->get("c"), Value("h\xC3\xA9\n\"q\""));
    EXPECT_TRUE(v->get("d")[2].isNull());
    EXPECT_EQ(v->valueForKeyPath("e.f")->asInt(), std::numeric_limits<std::int64_t>::min());
    auto again = Value::fromJSON(v->toJSON());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *v);
    EXPECT_TRUE(again->get("g").isDouble());  // 1.0 stays a double
    auto pretty = Value::fromJSON(v->toJSON(true));
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, *v);
}

TEST(ValueTest, JSONSpecialValues) {
    // 2^64-1 does not fit int64 and becomes a double; the int64 maximum stays an integer; the
    // 30-digit number is a double.
    auto big = Value::fromJSON("[18446744073709551615, 9223372036854775807, 123456789012345678901234567890]");
    ASSERT_TRUE(big);
    EXPECT_TRUE((*big)[0].isDouble());
    EXPECT_DOUBLE_EQ((*big)[0].asDouble(), 18446744073709551615.0);
    EXPECT_TRUE((*big)[1].isInteger());
    EXPECT_TRUE((*big)[2].isDouble());
    std::string error;
    // An exponent beyond the double range is reported through the error string, not thrown.
    EXPECT_FALSE(Value::fromJSON("1e400000000", &error));  // beyond any double: an error, not a throw
    EXPECT_FALSE(error.empty());

    // JSON has no date or byte types, so both are written as strings and read back as strings, not
    // as Date or Data.
    Value v = Value::dict({{"when", Date(1700000000.5)}, {"bytes", ns::Data{0, 255, 16}}});
    auto json = Value::fromJSON(v.toJSON());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->get("when"), Value("2023-11-14T22:13:20.500Z"));
    EXPECT_EQ(json->get("bytes"), Value("AP8Q"));
    // Malformed UTF-8 is replaced, never thrown.
    EXPECT_EQ(Value(std::string("a\xFF")).toJSON(), "\"a\xEF\xBF\xBD\"");
}

// Whatever the JSON reader takes can be saved: the deepest text it reads,
// held inside as many levels of the application's own (a list, a station,
// its fields), archives and reads back whole.
TEST(ValueTest, TheDeepestJSONReadIsArchivedInsideAsManyLevelsOfItsOwn) {
    // Builds kMaxJSONDepth levels, alternating array (even i) and one-key dictionary (odd i)
    // around the number 1.
    std::string text = "1";
    for (int i = 0; i < Value::kMaxJSONDepth; ++i) text = i % 2 ? "{\"k\":" + text + "}" : "[" + text + "]";
    auto read = Value::fromJSON(text);
    ASSERT_TRUE(read);
    Value kept = *read;
    // Wrapping the parsed value in as many levels again doubles the depth; the archive must encode
    // it and decode an equal value.
    for (int i = 0; i < Value::kMaxJSONDepth; ++i) kept = i % 2 ? Value::dict({{"fields", kept}}) : Value::array({kept});
    const std::string archive = ns::Archive::encode(kept);
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(ns::Archive::decode(archive), kept);
}

TEST(ValueTest, MalformedJSONReportsAnError) {
    // Each string breaks one rule: emptiness, an unclosed brace, a trailing comma, a missing
    // colon, a cut-off literal, trailing text, a lone surrogate escape, an invalid UTF-8 byte, a
    // leading zero.
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "[1] x", "\"\\ud800\"", "{\"a\":\"\xFF\"}", "01"}) {
        std::string error;
        EXPECT_FALSE(Value::fromJSON(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // One level past kMaxJSONDepth is refused with an error mentioning depth, while exactly
    // kMaxJSONDepth levels parse.
    std::string deep(Value::kMaxJSONDepth + 1, '[');
    deep += std::string(Value::kMaxJSONDepth + 1, ']');
    std::string error;
    EXPECT_FALSE(Value::fromJSON(deep, &error));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
    std::string ok(Value::kMaxJSONDepth, '[');
    ok += std::string(Value::kMaxJSONDepth, ']');
    EXPECT_TRUE(Value::fromJSON(ok));
    // A very deep document is refused without exhausting the stack.
    std::string huge(1'000'000, '[');
    EXPECT_FALSE(Value::fromJSON(huge));
    // A station with 100,000 stream addresses: refused whole, not built.
    std::string streams = "{\"streamUrls\":[";
    for (int i = 0; i < 100000; ++i)
        streams += std::string(i ? "," : "") + "{\"url\":\"http://s/" + std::to_string(i) +
                   "\",\"contentFormat\":\"audio/mpeg\",\"bitRate\":128,\"status\":\"VALID\",\"type\":\"STREAM\"}";
    streams += "]}";
    EXPECT_FALSE(Value::fromJSON(streams, &error));
    EXPECT_NE(error.find("too many values"), std::string::npos) << error;
}

// Containers print with quoted keys and strings, parentheses for arrays, null for null, Data as
// hex in angle brackets; a top-level string prints bare and an object as its class name in angle
// brackets.
TEST(ValueTest, Description) {
    Value v = Value::dict({{"a", Value::array({1, "two", Value()})}, {"d", ns::Data{0xde, 0xad}}});
    EXPECT_EQ(v.description(), R"({"a" = (1, "two", null), "d" = <dead>})");
    EXPECT_EQ(Value("plain").description(), "plain");
    EXPECT_EQ(Value(std::make_shared<Song>("x", 1)).description(), "<Song>");
}

}  // namespace
