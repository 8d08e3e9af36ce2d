/*
 * Tests the ModelObject behaviour the test models share: property-wise equality and hashing, deep
 * copies, and conversion to and from dictionaries. It also covers key-value reading and archiving
 * through ns::Archive after registration. sampleTrack builds a fully populated Track from JSON,
 * then sets released and cover, which that JSON does not supply. Each call makes a new cover
 * object, so two samples are equal tracks with distinct cover pointers.
 */
#include "mapping/ModelObject.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "TestModels.h"
#include "foundation/Archive.h"

using testmodels::Artist;
using testmodels::json;
using testmodels::OtherArtist;
using testmodels::Track;

namespace {

Track sampleTrack() {
    auto t = mapping::JSONAdapter::modelOfClass<Track>(json(R"({
        "title": "Song", "kind": "album", "link": "https://example.org/a",
        "flags": {"explicit": true}, "stats": {"plays": 5, "rating": 2.5},
        "tags": ["a", "b"], "artists": [{"name": "A", "rank": 1}], "duration": "1:05",
        "raw": {"k": [1, 2]}, "live": true, "offset": -3})"));
    EXPECT_TRUE(t);
    Track track = *t;
    track.released = ns::Date(1500000000);
    auto cover = std::make_shared<Artist>();
    cover->name = "Cover";
    track.cover = cover;
    return track;
}

TEST(ModelObject, EqualityIsPropertyWise) {
    Track a = sampleTrack();
    Track b = sampleTrack();
    EXPECT_EQ(a, b);
    // Equal tracks must hash equally for use in unordered containers.
    EXPECT_EQ(std::hash<Track>()(a), std::hash<Track>()(b));

    // Each property takes part: change one at a time.
    std::vector<std::function<void(Track&)>> changes = {
        [](Track& t) { t.title = "Other"; },
        [](Track& t) { t.title.reset(); },
        [](Track& t) { t.kind = testmodels::KindSingle; },
        [](Track& t) { t.link = ns::URL::parse("https://example.org/b"); },
        [](Track& t) { t.plays = 6; },
        [](Track& t) { t.rating = 2.25; },
        [](Track& t) { t.tags.push_back("c"); },
        [](Track& t) { t.artists[0].rank = 2; },
        [](Track& t) { t.raw = ns::Value(1); },
        [](Track& t) { t.released.reset(); },
        [](Track& t) {
            auto c = std::make_shared<Artist>();
            c->name = "Other cover";
            t.cover = c;
        },
        [](Track& t) { t.cover.reset(); },
    };
    // Each change is applied to a fresh sample. The index in the message identifies a change that
    // left the track still equal.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Track changed = sampleTrack();
        changes[i](changed);
        EXPECT_FALSE(changed == a) << "change " << i;
    }
}

TEST(ModelObject, EqualNestedObjectsCompareByValueNotAddress) {
    Track a = sampleTrack();
    Track b = sampleTrack();
    // The two covers are distinct objects, so equality must compare the covers' contents.
    ASSERT_NE(a.cover.get(), b.cover.get());
    EXPECT_TRUE(a.equals(b));
}

TEST(ModelObject, ObjectsOfAnotherClassAreNeverEqual) {
    Artist a;
    a.name = "Same";
    OtherArtist b;
    b.name = "Same";
    // Equal fields are not enough when the classes differ, in either direction; an object still
    // equals itself.
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(b.equals(a));
    EXPECT_TRUE(a.equals(a));
}

TEST(ModelObject, HashWorksInSets) {
    std::unordered_set<Artist> set;
    Artist a;
    a.name = "A";
    Artist b = a;
    Artist c;
    c.name = "C";
    set.insert(a);
    set.insert(b);
    set.insert(c);
    // b is a copy of a, so the set keeps only a and c.
    EXPECT_EQ(set.size(), 2u);
}

TEST(ModelObject, CopyIsIndependentAndEqual) {
    Track a = sampleTrack();
    // copy returns a ModelObject pointer; the cast recovers the Track. Appending to the copy's
    // tags leaves the original's two.
    auto copy = std::dynamic_pointer_cast<Track>(a.copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->equals(a));
    copy->tags.push_back("x");
    EXPECT_EQ(a.tags.size(), 2u);
}

TEST(ModelObject, DictionaryValueLeavesOutAbsentProperties) {
    Track t;
    auto d = t.dictionaryValue();
    // Absent title, link and cover are left out. Scalars always appear with their values: plays
    // with its initial 7 and live with false.
    EXPECT_FALSE(d.contains("title"));
    EXPECT_FALSE(d.contains("link"));
    EXPECT_FALSE(d.contains("cover"));
    EXPECT_EQ(d.at("plays"), ns::Value(7));  // numbers always have a value
    EXPECT_EQ(d.at("live"), ns::Value(false));

    Track s = sampleTrack();
    auto full = s.dictionaryValue();
    EXPECT_EQ(full.at("title"), ns::Value("Song"));
    EXPECT_EQ(full.at("link"), ns::Value("https://example.org/a"));  // addresses as strings
    // kind appears as its number, 1 for album, link as its string, and artists as an array holding
    // Artist objects.
    EXPECT_EQ(full.at("kind"), ns::Value(1));
    ASSERT_TRUE(full.at("artists").isArray());
    EXPECT_TRUE(full.at("artists")[0].getObjectAs<Artist>());
}

TEST(ModelObject, ModelWithDictionaryRoundTrips) {
    Track s = sampleTrack();
    ns::Error error;
    // Feeding dictionaryValue back through modelWithDictionary gives an equal Track.
    auto back = mapping::modelWithDictionary<Track>(s.dictionaryValue(), &error);
    ASSERT_TRUE(back) << error.localizedDescription();
    EXPECT_TRUE(back->equals(s));

    // One changed setting, the way an edited copy is made.
    auto d = s.dictionaryValue();
    // Erasing a key makes that property absent in the new model, while the other properties, such
    // as tags, carry over.
    d.erase("title");
    d["live"] = ns::Value(false);
    auto edited = mapping::modelWithDictionary<Track>(d);
    ASSERT_TRUE(edited);
    EXPECT_FALSE(edited->title);
    EXPECT_FALSE(edited->live);
    EXPECT_EQ(edited->tags, s.tags);
}

TEST(ModelObject, ModelWithDictionaryRefusesWhatItCannotStore) {
    ns::Error error;
    // An unknown key fails and is named in the error. The later lines refuse a null for a flag, a
    // string where an Artist, a date or an address is stored, and a Track inside artists. Unlike
    // the JSON adapter, an invalid address here is an error, not an absent link.
    EXPECT_FALSE(mapping::modelWithDictionary<Track>({{"nope", ns::Value(1)}}, &error));
    EXPECT_EQ(error.userInfo().at("property"), ns::Value("nope"));
    EXPECT_FALSE(mapping::modelWithDictionary<Track>({{"live", ns::Value()}}, &error));
    EXPECT_FALSE(mapping::modelWithDictionary<Track>({{"cover", ns::Value("not an artist")}}, &error));
    EXPECT_FALSE(mapping::modelWithDictionary<Track>({{"released", ns::Value("2017-01-01")}}, &error));
    EXPECT_FALSE(mapping::modelWithDictionary<Track>({{"link", ns::Value("not a url")}}, &error));
    EXPECT_FALSE(mapping::modelWithDictionary<Track>(
        {{"artists", ns::Value(ns::Array{ns::Value(std::make_shared<const Track>())})}}, &error));
}

TEST(ModelObject, ValueForKeyReadsProperties) {
    Track t = sampleTrack();
    EXPECT_EQ(t.valueForKey("title"), ns::Value("Song"));
    EXPECT_EQ(t.valueForKey("plays"), ns::Value(5));
    // An unknown key gives no value.
    EXPECT_FALSE(t.valueForKey("nothing"));
    ns::Value holder(std::make_shared<const Track>(t));
    // A path through an array collects the name of each element, and @count gives the array's
    // length.
    EXPECT_EQ(holder.valueForKeyPath("artists.name"), ns::Value(ns::Array{ns::Value("A")}));
    EXPECT_EQ(holder.valueForKeyPath("cover.name"), ns::Value("Cover"));
    EXPECT_EQ(holder.valueForKeyPath("artists.@count"), ns::Value(1));
}

class ModelArchive : public ::testing::Test {
protected:
    void SetUp() override {
        mapping::registerArchivable<Track>();
        mapping::registerArchivable<Artist>();
        mapping::registerArchivable<Artist>();  // a second call is harmless
    }
};

TEST_F(ModelArchive, RoundTripsThroughTheArchiveFormat) {
    Track t = sampleTrack();
    // Encoding a Track wrapped in a Value and decoding it gives an equal Track, including cover
    // and released, which only the sample sets.
    std::string bytes = ns::Archive::encode(ns::Value(std::make_shared<const Track>(t)));
    ASSERT_FALSE(bytes.empty());
    auto decoded = ns::Archive::decode(bytes);
    ASSERT_TRUE(decoded);
    auto back = decoded->getObjectAs<Track>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(t));
    EXPECT_EQ(back->cover->name, "Cover");
    EXPECT_EQ(back->released, t.released);
}

TEST_F(ModelArchive, ArchiveCarriesTheModelVersionAndSkipsUnknownKeys) {
    Track t = sampleTrack();
    auto d = t.archiveDictionary();
    // The archive dictionary stores the model version under kModelVersionKey, 0 for Track.
    EXPECT_EQ(d.at(mapping::ModelObject::kModelVersionKey), ns::Value(0));

    // A newer writer's extra key is skipped; a value of the wrong kind is not.
    d["addedLater"] = ns::Value("x");
    Track fromNewer;
    EXPECT_TRUE(fromNewer.readArchiveDictionary(d));
    EXPECT_TRUE(fromNewer.equals(t));
    d["plays"] = ns::Value("many");
    Track corrupt;
    EXPECT_FALSE(corrupt.readArchiveDictionary(d));
}

// Writes "live" as any value, under a class name whose reader is Track's.
class LooseRecord : public mapping::ModelObject {
public:
    // The table maps only live, stored as an untyped Value, so any kind of value can be written
    // under that key.
    static const mapping::PropertyTable& properties() {
        static const auto t = mapping::PropertyTable::Builder<LooseRecord>().add("live", &LooseRecord::live).build();
        return t;
    }
    std::string className() const override { return "TestLoose"; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<LooseRecord>(*this); }
    ns::Value live;
};

TEST_F(ModelArchive, ValueOfTheWrongKindMakesTheArchiveUndecodable) {
    // The factory registered for "TestLoose" makes a Track, so LooseRecord's archive is read back
    // by Track's reader.
    mapping::registerArchivable("TestLoose", [] { return std::make_shared<Track>(); });
    LooseRecord record;
    record.live = ns::Value(true);
    auto good = ns::Archive::decode(ns::Archive::encode(ns::Value(std::make_shared<const LooseRecord>(record))));
    ASSERT_TRUE(good);
    ASSERT_TRUE(good->getObjectAs<Track>());
    // A boolean live fits Track, so the archive decodes into a Track with live true.
    EXPECT_TRUE(good->getObjectAs<Track>()->live);

    record.live = ns::Value("yes");
    // A string for live fails Track's read. That failure makes the whole archive undecodable, even
    // though the record sits inside an array next to another value.
    auto bad = ns::Archive::decode(ns::Archive::encode(
        ns::Value(ns::Array{ns::Value(1), ns::Value(std::make_shared<const LooseRecord>(record))})));
    EXPECT_FALSE(bad);
}

}  // namespace
