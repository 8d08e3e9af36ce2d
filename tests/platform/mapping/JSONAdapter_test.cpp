/*
 * Tests the JSON-to-model mapping through the testmodels Track and Artist types; decode parses a
 * JSON text and maps it with JSONAdapter::modelOfClass, optionally filling an error. The cases pin
 * down the rules a record follows. Absent keys keep initial values, and null clears object
 * properties but fails scalars. Converters and key paths feed single properties. A bad element
 * inside an array of models is dropped and logged, and any other bad value fails the whole record
 * with an error naming the property.
 */
#include "mapping/JSONAdapter.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestModels.h"
#include "foundation/Log.h"

using mapping::JSONAdapter;
using testmodels::Artist;
using testmodels::json;
using testmodels::Track;

namespace {

std::shared_ptr<Track> decode(std::string_view text, ns::Error* error = nullptr) {
    return JSONAdapter::modelOfClass<Track>(json(text), error);
}

TEST(JSONAdapter, FullRecordFillsEveryMappedProperty) {
    ns::Error error;
    // The number 80 in tags becomes the string "80", and raw keeps its JSON unchanged. The
    // "ignored" key is outside the mapping and has no effect.
    auto t = decode(R"({
        "title": "Song", "kind": "album", "link": "https://example.org/a?b=1",
        "flags": {"explicit": 1}, "stats": {"plays": 1200, "rating": 4.5},
        "tags": ["pop", 80], "artists": [{"name": "A", "rank": 1}, {"name": "B", "rank": 2}],
        "duration": "3:25", "raw": {"any": [1, "x"]}, "live": true, "offset": -12,
        "ignored": "keys outside the table are not read"})",
                    &error);
    ASSERT_TRUE(t) << error.localizedDescription();
    EXPECT_EQ(t->title, "Song");
    EXPECT_EQ(t->kind, testmodels::KindAlbum);
    ASSERT_TRUE(t->link);
    EXPECT_EQ(t->link->absoluteString(), "https://example.org/a?b=1");
    EXPECT_TRUE(t->explicitLyrics);
    EXPECT_EQ(t->plays, 1200u);
    EXPECT_DOUBLE_EQ(t->rating, 4.5);
    EXPECT_EQ(t->tags, (std::vector<std::string>{"pop", "80"}));
    ASSERT_EQ(t->artists.size(), 2u);
    EXPECT_EQ(t->artists[1].name, "B");
    // "3:25" passes through the duration converter as 3 × 60 + 25 = 205 seconds.
    EXPECT_EQ(t->seconds, 205);
    EXPECT_EQ(t->raw, json(R"({"any": [1, "x"]})"));
    EXPECT_TRUE(t->live);
    EXPECT_EQ(t->offset, -12);
}

TEST(JSONAdapter, AbsentKeysKeepInitialValuesAndNullClearsObjects) {
    auto empty = decode("{}");
    ASSERT_TRUE(empty);
    // plays keeps its initial 7 when stats is absent.
    EXPECT_EQ(empty->plays, 7u);
    EXPECT_FALSE(empty->title);
    EXPECT_TRUE(empty->raw.isNull());

    // JSON null: object properties become absent, converters get "no value".
    auto nulls = decode(R"({"title": null, "link": null, "tags": null, "artists": null, "raw": null,
                            "stats": {"plays": 3}})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->title);
    EXPECT_FALSE(nulls->link);
    EXPECT_TRUE(nulls->tags.empty());
    EXPECT_TRUE(nulls->artists.empty());
    // stats in the same record still feeds plays, even though every other listed key is null.
    EXPECT_EQ(nulls->plays, 3u);
}

// Each record must fail as a whole, with an error naming the key.
struct FailureCase {
    const char* name;
    const char* json;
    const char* property;
};

// Each FailureCase is decoded once. Its name becomes the generated test's suffix, and property is
// the model property the error must name. For converted or key-path values this differs from the
// JSON key: explicitLyrics for flags.explicit, seconds for duration.
class JSONAdapterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(JSONAdapterFailure, RecordIsUndecodableAndReported) {
    const auto& c = GetParam();
    ns::Error error;
    EXPECT_FALSE(decode(c.json, &error));
    // Every failure is reported in the mapping model domain, with the property in userInfo and in
    // the description.
    EXPECT_EQ(error.domain(), mapping::kModelErrorDomain);
    ASSERT_TRUE(error.userInfo().contains("property")) << error.localizedDescription();
    EXPECT_EQ(error.userInfo().at("property"), ns::Value(c.property));
    EXPECT_NE(error.localizedDescription().find(c.property), std::string::npos) << error.localizedDescription();
}

// The cases contrast with decodable records. Null fails live and offset though it clears title,
// and "ALBUM" fails where "album" decodes, so enum names match case-sensitively. The string "1200"
// is not made a number, though the number 80 in tags is made a string. An array where stats should
// be a dictionary stops the key path.
INSTANTIATE_TEST_SUITE_P(
    Cases, JSONAdapterFailure,
    ::testing::Values(FailureCase{"null_for_flag", R"({"live": null})", "live"},
                      FailureCase{"null_for_number", R"({"offset": null})", "offset"},
                      FailureCase{"string_for_number", R"({"stats": {"plays": "1200"}})", "plays"},
                      FailureCase{"negative_for_unsigned", R"({"stats": {"plays": -1}})", "plays"},
                      FailureCase{"string_for_flag", R"({"live": "yes"})", "live"},
                      FailureCase{"unknown_enum_value", R"({"kind": "ALBUM"})", "kind"},
                      FailureCase{"null_enum_value", R"({"kind": null})", "kind"},
                      FailureCase{"boolean_converter_null", R"({"flags": {"explicit": null}})", "explicitLyrics"},
                      FailureCase{"boolean_converter_string", R"({"flags": {"explicit": "1"}})",
                                  "explicitLyrics"},
                      FailureCase{"key_path_through_non_dictionary", R"({"stats": [1, 2]})", "plays"},
                      FailureCase{"converter_gives_nothing_for_scalar", R"({"duration": "soon"})", "seconds"},
                      FailureCase{"array_of_models_not_an_array", R"({"artists": {"name": "A"}})", "artists"},
                      FailureCase{"string_list_with_object", R"({"tags": ["a", {}]})", "tags"},
                      FailureCase{"string_for_object_string", R"({"title": ["Song"]})", "title"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JSONAdapter, NullIntoScalarThroughConverterFails) {
    // "duration": null hands the converter no value; no value cannot be
    // stored in an int, so the record fails (unlike an object property).
    ns::Error error;
    EXPECT_FALSE(decode(R"({"duration": null})", &error));
}

TEST(JSONAdapter, NestedKeyPathMissingOrNullOnTheWay) {
    // A missing key at the end of a path leaves the property at its initial value: explicitLyrics
    // here, plays below.
    auto missing = decode(R"({"flags": {}})");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->explicitLyrics);
    // A null on the way ends the path in null, which a number cannot store.
    EXPECT_FALSE(decode(R"({"stats": null})"));
    auto absentStats = decode(R"({"stats": {"rating": 1}})");
    ASSERT_TRUE(absentStats);
    EXPECT_EQ(absentStats->plays, 7u);
}

TEST(JSONAdapter, InvalidAddressIsAbsentNotAFailure) {
    // A link that is not a usable address, including the number 42, leaves link absent while the
    // rest of the record still decodes.
    for (const char* text : {R"({"link": "not a url"})", R"({"link": ""})", R"({"link": 42})", R"({"link": "http://[x"})"}) {
        auto t = decode(text);
        ASSERT_TRUE(t) << text;
        EXPECT_FALSE(t->link) << text;
    }
}

TEST(JSONAdapter, ArrayOfModelsDropsElementsThatDoNotDecode) {
    std::vector<std::string> logged;
    // The sink captures logged by reference. Restoring the previous sink before any ASSERT means
    // an early return cannot leave it pointing at a destroyed vector.
    auto previous = ns::Log::setSink([&](ns::Log::Level, std::string_view, std::string_view m) { logged.emplace_back(m); });
    // Of five elements, B (rank "first"), null and 5 are dropped, one log line each. A and C,
    // which has no rank, remain in order.
    auto t = decode(R"({"artists": [{"name": "A", "rank": 1}, {"name": "B", "rank": "first"}, null, 5,
                                    {"name": "C"}]})");
    ns::Log::setSink(previous);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->artists.size(), 2u);
    EXPECT_EQ(t->artists[0].name, "A");
    EXPECT_EQ(t->artists[1].name, "C");
    EXPECT_EQ(logged.size(), 3u);  // each dropped element is reported
}

// Nonzero numbers count as true and zero as false, so 2 gives true.
TEST(JSONAdapter, BooleanConverterAcceptsNumbers) {
    for (auto [text, expected] : std::vector<std::pair<const char*, bool>>{
             {R"({"flags": {"explicit": true}})", true},
             {R"({"flags": {"explicit": 0}})", false},
             {R"({"flags": {"explicit": 2}})", true},
             {R"({"flags": {"explicit": false}})", false}}) {
        auto t = decode(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->explicitLyrics, expected) << text;
    }
}

TEST(JSONAdapter, NumbersConvertBetweenKinds) {
    // 12.9 is truncated to 12, the integer 3 widens to 3.0, 1 counts as true for live, and 2.0
    // narrows to 2.
    auto t = decode(R"({"stats": {"plays": 12.9, "rating": 3}, "live": 1, "offset": 2.0})");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->plays, 12u);  // a fraction is cut off
    EXPECT_DOUBLE_EQ(t->rating, 3.0);
    EXPECT_TRUE(t->live);
    EXPECT_EQ(t->offset, 2);
    EXPECT_FALSE(decode(R"({"stats": {"plays": 1e30}})"));  // out of range
}

TEST(JSONAdapter, InputThatIsNotADictionary) {
    // A top-level value that is not a dictionary fails with kModelErrorInvalidJSON rather than a
    // property error.
    for (const char* text : {"null", "[]", "\"x\"", "3"}) {
        ns::Error error;
        EXPECT_FALSE(JSONAdapter::modelOfClass<Track>(json(text), &error)) << text;
        EXPECT_EQ(error.code(), mapping::kModelErrorInvalidJSON) << text;
    }
}

TEST(JSONAdapter, ListDecodesAsAWholeOrNotAtAll) {
    // modelsOfClass gives every model of the list or none.
    auto all = JSONAdapter::modelsOfClass<Artist>(json(R"([{"name": "A"}, {"name": "B", "rank": 3}])"));
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[1]->rank, 3u);

    ns::Error error;
    // The failing element is reported by index, here 1 for {"rank": null}, both in userInfo and as
    // "element 1" in the description.
    EXPECT_FALSE(JSONAdapter::modelsOfClass<Artist>(json(R"([{"name": "A"}, {"rank": null}, {"name": "C"}])"), &error));
    EXPECT_EQ(error.userInfo().at("index"), ns::Value(1));
    EXPECT_NE(error.localizedDescription().find("element 1"), std::string::npos);

    // Unlike the artists property, a list decode fails on a null element instead of dropping it. A
    // dictionary where a list is expected fails with kModelErrorInvalidJSON.
    EXPECT_FALSE(JSONAdapter::modelsOfClass<Artist>(json(R"([{"name": "A"}, null])"), &error));
    EXPECT_FALSE(JSONAdapter::modelsOfClass<Artist>(json(R"({"name": "A"})"), &error));
    EXPECT_EQ(error.code(), mapping::kModelErrorInvalidJSON);

    // An empty array gives an empty list, not a failure.
    auto none = JSONAdapter::modelsOfClass<Artist>(json("[]"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(JSONAdapter, TableNamingAnUnknownPropertyIsReported) {
    ns::Error error;
    // A fault in Broken's mapping table is reported as kModelErrorInvalidMapping, not as the
    // failure of one property.
    EXPECT_FALSE(JSONAdapter::modelOfClass<testmodels::Broken>(json(R"({"x": 1})"), &error));
    EXPECT_EQ(error.code(), mapping::kModelErrorInvalidMapping);
}

TEST(JSONAdapter, ThrowingConverterFailsItsRecordOnly) {
    // std::stoi throws on "x": the record fails with an error, nothing escapes.
    ns::Error error;
    EXPECT_FALSE(decode(R"({"duration": "x:10"})", &error));
    // The error names the model property, seconds, not the JSON key duration.
    EXPECT_EQ(error.userInfo().at("property"), ns::Value("seconds"));
}

TEST(JSONAdapter, ValueForJSONKeyPath) {
    auto doc = json(R"({"a": {"b": {"c": 5}, "n": null, "s": "text"}})");
    std::optional<ns::Value> out;
    // A full path yields the value at its end.
    ASSERT_TRUE(JSONAdapter::valueForJSONKeyPath(doc, "a.b.c", out, nullptr));
    EXPECT_EQ(out, ns::Value(5));
    // A missing step succeeds with no value, and a null step succeeds with null. Stepping into a
    // string fails, and the error names the path up to it, "a.s".
    ASSERT_TRUE(JSONAdapter::valueForJSONKeyPath(doc, "a.x.c", out, nullptr));
    EXPECT_FALSE(out);
    ASSERT_TRUE(JSONAdapter::valueForJSONKeyPath(doc, "a.n.c", out, nullptr));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->isNull());
    ns::Error error;
    EXPECT_FALSE(JSONAdapter::valueForJSONKeyPath(doc, "a.s.c", out, &error));
    EXPECT_NE(error.localizedDescription().find("a.s"), std::string::npos) << error.localizedDescription();
}

}  // namespace
