/*
 * Tests VTOStation decoding, equality, key-value reads, archiving and copying. Most cases come
 * from the stations.json fixture; each case carries a record, an expect dictionary of key paths
 * and wanted values (null for records that must not decode) and optionally the failingKey the
 * error must name. Other tests decode inline JSON through station(). They then set the annotations
 * for now playing, list name and data source on an already decoded const station. They check that
 * these annotations survive key-value reads, archiving and copy, except the weakly held data
 * source.
 */
#include "model/VTOStation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/Archive.h"
#include "mapping/JSONAdapter.h"

using namespace vantuo;

namespace {

using mapping::JSONAdapter;

// Reads from the directory named by the VANTUO_TEST_FIXTURES macro; a parse failure throws with
// the file name and the parser's message, so a broken fixture stops the test instead of yielding
// an empty value.
ns::Value readFixture(const std::string& name) {
    std::ifstream in(std::string(VANTUO_TEST_FIXTURES) + "/model/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto v = ns::Value::fromJSON(text.str(), &error);
    if (!v) throw std::runtime_error(name + ": " + error);
    return *v;
}

ns::Value stationJson(std::string_view text) { return *ns::Value::fromJSON(text); }

// Returns null when the record does not decode; no error is collected.
std::shared_ptr<VTOStation> station(std::string_view text) {
    return JSONAdapter::modelOfClass<VTOStation>(stationJson(text));
}

// Every case of the record table decodes exactly as expected, and every
// undecodable record is reported with the key that broke it.
TEST(VTOStation, RecordTable) {
    ns::Value fixture = readFixture("stations.json");
    const ns::Array* cases = fixture.find("cases")->getArray();
    ASSERT_TRUE(cases);
    for (const ns::Value& c : *cases) {
        // Labels every assertion in this iteration with the case name, so a failure points at its
        // fixture entry.
        SCOPED_TRACE(c.get("case").asString());
        ns::Error error;
        auto s = JSONAdapter::modelOfClass<VTOStation>(c.get("record"), &error);
        const ns::Value& expect = c.get("expect");
        if (expect.isNull()) {
            EXPECT_FALSE(s) << "decoded although undecodable";
            EXPECT_EQ(error.domain(), mapping::kModelErrorDomain);
            EXPECT_FALSE(error.localizedDescription().empty());
            ns::Value failingKey = c.get("failingKey");
            // The property is only compared when the case gives failingKey as a string.
            if (const std::string* key = failingKey.getString()) {
                EXPECT_EQ(error.userInfo().at("property"), ns::Value(*key)) << error.localizedDescription();
            }
            continue;
        }
        ASSERT_TRUE(s) << error.localizedDescription();
        // Wrapping the station in a value lets the fixture's key paths be read from it the same
        // way as from a dictionary.
        ns::Value holder{std::shared_ptr<const VTOStation>(s)};
        for (const auto& [path, want] : *expect.getDictionary()) {
            // A missing result means the path names no property, which is reported apart from a
            // wrong value.
            auto got = holder.valueForKeyPath(path);
            ASSERT_TRUE(got) << path << " names nothing";
            EXPECT_EQ(*got, want) << path << ": got " << got->description() << ", want " << want.description();
        }
    }
}

TEST(VTOStation, TypedAccessorsOfAFullRecord) {
    ns::Value fixture = readFixture("stations.json");
    // Case 0 of the fixture is the full record the typed accessors are checked against.
    auto s = JSONAdapter::modelOfClass<VTOStation>((*fixture.find("cases")->getArray())[0].get("record"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->uid(), "4711");
    EXPECT_EQ(s->type(), VTOStationTypeRadioStation);
    ASSERT_TRUE(s->logo175URL());
    EXPECT_EQ(s->logo175URL()->host(), "static.example");
    ASSERT_EQ(s->streams().size(), 2u);
    EXPECT_EQ(s->streams()[0].bitRate(), 128u);
    EXPECT_EQ(s->streams()[0].uid(), ns::Value(81001));  // a number stays a number
    EXPECT_EQ(s->streams()[1].uid(), ns::Value("81002"));
    EXPECT_EQ(s->streams()[1].contentType(), "audio/aac");
    EXPECT_EQ(s->genreNames(), (std::vector<std::string>{"Pop", "Rock"}));
}

TEST(VTOStation, ListDecodesAsAWhole) {
    ns::Value fixture = readFixture("stations.json");
    ns::Array good, all;
    for (const ns::Value& c : *fixture.find("cases")->getArray()) {
        all.push_back(c.get("record"));
        // good holds only the records expected to decode; all holds every record, the undecodable
        // ones included.
        if (!c.get("expect").isNull()) good.push_back(c.get("record"));
    }
    auto list = JSONAdapter::modelsOfClass<VTOStation>(ns::Value(good));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), good.size());
    EXPECT_EQ((*list)[0]->name(), "Radio Nord");

    ns::Error error;
    // The list fails as a whole at its first undecodable record, and index 5 is that record's
    // position in all.
    EXPECT_FALSE(JSONAdapter::modelsOfClass<VTOStation>(ns::Value(all), &error));
    EXPECT_EQ(error.userInfo().at("index"), ns::Value(5));  // the first upper-case PODCAST
}

TEST(VTOStation, RawEpisodesAreKeptUnchangedInOrder) {
    // Episodes are kept as raw values: unknown keys, nested members, a member that is null and
    // their original order all survive.
    auto s = station(R"({"id": 1, "stationType": "podcast", "podcastUrls": [
        {"title": "b", "episode": 2, "extra": {"x": [1]}}, {"title": "a", "episode": 1}, {"weird": null}]})");
    ASSERT_TRUE(s);
    EXPECT_EQ(ns::Value(s->podcastEpisodes()),
              stationJson(R"([{"title": "b", "episode": 2, "extra": {"x": [1]}}, {"title": "a", "episode": 1}, {"weird": null}])"));
}

TEST(VTOStation, EqualityAndHashFollowTheUidOnly) {
    auto byNumber = station(R"({"id": 4711, "name": "One"})");
    auto byString = station(R"({"id": "4711", "name": "Other name", "stationType": "podcast"})");
    auto other = station(R"({"id": 4712, "name": "One"})");
    // An array id gives no uid, just as a missing id does, so these two stations are equal and
    // hash to zero.
    auto noId1 = station(R"({"id": [], "name": "x"})");
    auto noId2 = station(R"({"name": "y"})");
    ASSERT_TRUE(byNumber && byString && other && noId1 && noId2);
    // A numeric id and a string id with the same digits compare equal and hash alike, whatever the
    // name or type.
    EXPECT_EQ(*byNumber, *byString);
    EXPECT_EQ(std::hash<VTOStation>()(*byNumber), std::hash<VTOStation>()(*byString));
    EXPECT_FALSE(*byNumber == *other);
    EXPECT_EQ(*noId1, *noId2);
    EXPECT_EQ(noId1->hash(), 0u);
    // Comparing with an object of another class gives false.
    EXPECT_FALSE(byNumber->equals(VTOStream()));
    // Inside values, equality follows the same rule.
    EXPECT_EQ(ns::Value(std::shared_ptr<const VTOStation>(byNumber)), ns::Value(std::shared_ptr<const VTOStation>(byString)));
}

// Screens read a station by key; a play-info's station dictionary answers
// the same keys, so the same code reads both.
TEST(VTOStation, AnswersTheSameKeysAsAStationDictionary) {
    // The JSON keys differ from the model keys read below: id, stationType, playable, genres,
    // family, logo100x100 and streamUrls answer as uid, type, isAllowed, genreNames, familyNames,
    // logo100URL and streams; radio_station reads as type 0 and NOT_PLAYABLE as isAllowed false.
    auto s = station(R"({"id": 5, "name": "Jazz FM", "stationType": "radio_station", "playable": "NOT_PLAYABLE",
        "hideReferer": true, "subdomain": "jazzfm", "genres": ["Jazz"], "family": ["F"], "shortDescription": "s",
        "logo100x100": "https://l.example/100.png",
        "streamUrls": [{"streamUrl": "http://s.example/j.mp3", "bitRate": 192, "contentType": "audio/mpeg"}]})");
    ASSERT_TRUE(s);
    ns::Value dictionary = stationJson(R"({"uid": "5", "name": "Jazz FM", "type": 0, "isAllowed": false, "hideReferer": true,
        "subdomain": "jazzfm", "genreNames": ["Jazz"], "familyNames": ["F"], "shortDescription": "s",
        "logo100URL": "https://l.example/100.png", "isEnriched": false,
        "streams": [{"streamUrl": "http://s.example/j.mp3", "bitRate": 192, "contentType": "audio/mpeg"}]})");
    ns::Value object{std::shared_ptr<const VTOStation>(s)};
    // The streams paths read through the collection, so each stream object must answer streamUrl
    // and bitRate as the dictionary's stream entries do.
    for (const char* path : {"uid", "name", "type", "isAllowed", "isEnriched", "hideReferer", "subdomain", "genreNames",
                             "familyNames", "shortDescription", "logo100URL", "streams.@count", "streams.bitRate",
                             "streams.streamUrl"}) {
        EXPECT_EQ(object.valueForKeyPath(path), dictionary.valueForKeyPath(path)) << path;
    }
}

TEST(VTOStation, DerivedValues) {
    auto s = station(R"({"id": 1, "name": "Radio Süd"})");
    ASSERT_TRUE(s);
    // The sharing text puts the name in angle brackets after Station: and ends with a newline;
    // non-ASCII names pass through unchanged.
    EXPECT_EQ(s->sharingDescription(), "Station:<Radio Süd>\n");
    EXPECT_EQ(VTOStation::collationSelector(), "name");
}

TEST(VTOStation, ApplicationSetAnnotations) {
    // The setters are called through a pointer to const, so these annotations can be set on a
    // shared station whose decoded properties stay fixed.
    std::shared_ptr<const VTOStation> s = station(R"({"id": 1, "name": "A"})");
    ASSERT_TRUE(s);
    auto song = JSONAdapter::modelOfClass<VTOSongInfo>(stationJson(R"({"streamTitle": "Queen - Bohemian Rhapsody"})"));
    s->setNowPlaying(song);
    s->setStationListName(std::string("Top 100"));
    // Any ns::Object can be the data source; className is overridden only to give the local class
    // a name.
    struct Source : ns::Object {
        std::string className() const override { return "TestDataSource"; }
    };
    auto source = std::make_shared<Source>();
    s->setDataSource(source);

    ns::Value holder(s);
    EXPECT_EQ(holder.valueForKeyPath("nowPlaying.streamTitle"), ns::Value("Queen - Bohemian Rhapsody"));
    EXPECT_EQ(holder.valueForKey("stationListName"), ns::Value("Top 100"));
    EXPECT_EQ(holder.valueForKey("dataSource")->getObject().get(), source.get());

    source.reset();  // held weakly
    // Once the last strong reference is gone, both the accessor and the key-value read report no
    // data source.
    EXPECT_FALSE(s->dataSource());
    EXPECT_TRUE(holder.valueForKey("dataSource")->isNull());
}

TEST(VTOStation, ArchivesPropertyByPropertyWithoutTheDataSource) {
    ns::Value fixture = readFixture("stations.json");
    std::shared_ptr<const VTOStation> s =
        JSONAdapter::modelOfClass<VTOStation>((*fixture.find("cases")->getArray())[0].get("record"));
    ASSERT_TRUE(s);
    s->setNowPlaying(JSONAdapter::modelOfClass<VTOSongInfo>(stationJson(R"({"songName": "S", "artistName": "A"})")));
    s->setStationListName(std::string("recent"));
    auto source = std::make_shared<VTOStream>();
    s->setDataSource(source);

    // The last played stations are kept as a list of archived stations.
    std::string bytes = ns::Archive::encode(ns::Value(ns::Array{ns::Value(s)}));
    ASSERT_FALSE(bytes.empty());
    auto decoded = ns::Archive::decode(bytes);
    ASSERT_TRUE(decoded);
    // getObjectAs gives null if the decoded element is not a VTOStation.
    auto back = (*decoded)[0].getObjectAs<VTOStation>();
    ASSERT_TRUE(back);
    // dictionaryValue compares every decoded property at once; the stream's sampleRate from case 0
    // is also checked on its own.
    EXPECT_EQ(back->dictionaryValue(), s->dictionaryValue());
    EXPECT_EQ(back->streams()[1].sampleRate(), 22050u);
    ASSERT_TRUE(back->nowPlaying());
    EXPECT_EQ(back->nowPlaying()->artistName(), "A");
    EXPECT_EQ(back->stationListName(), "recent");
    // The data source is not archived, so the decoded station has none even though source is still
    // alive here.
    EXPECT_FALSE(back->dataSource());
}

TEST(VTOStation, CopyKeepsEveryProperty) {
    auto s = station(R"({"id": 1, "name": "A", "streamUrls": [{"bitRate": 1}], "logo44x44": "http://l.example/a.png"})");
    ASSERT_TRUE(s);
    s->setStationListName(std::string("list"));
    // copy returns a general object pointer; the cast yields null, and the test stops, if the copy
    // is of another class.
    auto copy = std::dynamic_pointer_cast<VTOStation>(s->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->dictionaryValue(), s->dictionaryValue());
    // Renaming the copy's list leaves the original's name untouched, so the two do not share the
    // annotation.
    copy->setStationListName(std::string("other"));
    EXPECT_EQ(s->stationListName(), "list");
}

}  // namespace
