/*
 * Tests the managed object model against a real SQLite file: default attribute values, values and
 * relationships surviving a save and reopen, lookups by key, what deleting a station removes, and
 * the text detailsSummary builds. reopen drops the context and builds a new coordinator and
 * context on the same file, so anything read after it comes from disk rather than from objects in
 * memory.
 */
#include "model/Model.h"

#include <gtest/gtest.h>

#include "data/ManagedObjectContext.h"
#include "data/PersistentStoreCoordinator.h"
#include "foundation/Archive.h"
#include "model/NSManagedObject+StationDetails.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using cd::key;
using cd::ManagedObjectPtr;

class ModelTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        path_ = home() / "Model.sqlite";
        reopen();
    }

    void reopen() {
        // The old context is released before a new coordinator is attached to the same file.
        context_.reset();
        coordinator_ = cd::PersistentStoreCoordinator::create(model::managedObjectModel());
        ns::Error e;
        ASSERT_TRUE(coordinator_->addPersistentStore(cd::kSQLiteStoreType, "", ns::URL::fileURL(path_.string()), {}, &e))
            << e.localizedDescription();
        context_ = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
        context_->setPersistentStoreCoordinator(coordinator_);
    }

    std::vector<ManagedObjectPtr> fetch(const char* entity, cd::Predicate p) {
        cd::FetchRequest r(entity);
        r.predicate = std::move(p);
        auto rows = context_->executeFetchRequest(r);
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<ManagedObjectPtr>{};
    }

    // An empty optional leaves that attribute unset, giving a station with no id, no subdomain, or
    // neither.
    ManagedObjectPtr station(std::optional<long long> id, std::optional<std::string> subdomain) {
        auto s = context_->insertNewObject(model::kStationEntity);
        if (id) s->setValue("id", *id);
        if (subdomain) s->setValue("subdomain", *subdomain);
        return s;
    }

    ManagedObjectPtr grouping(const char* entity, const std::string& name) {
        auto g = context_->insertNewObject(entity);
        g->setValue("name", name);
        return g;
    }

    std::filesystem::path path_;
    cd::PersistentStoreCoordinatorPtr coordinator_;
    cd::ManagedObjectContextPtr context_;
};

TEST_F(ModelTest, ANewStationStartsOutsideEverySectionWithFlagsOff) {
    auto s = station(1, "one");
    // Until something sets it, a new station sits at kSectionNone, and every flag and counter
    // below starts at false or 0.
    EXPECT_EQ(s->value("sectionPosition").asInt(), model::kSectionNone);
    for (const char* flag : {"autoplay", "hideReferer", "highlighted", "sectionPlaceHolder", "recommended", "editorTip",
                             "sponsored", "sponsoredColored", "sponsoredLogoBackground"})
        EXPECT_EQ(s->value(flag), ns::Value(false)) << flag;
    for (const char* counter : {"local", "highlightPosition", "editorRank", "homeSponsoredPosition", "streamPlayingStatus"})
        EXPECT_EQ(s->value(counter).asInt(), 0) << counter;
    EXPECT_TRUE(s->value("lastPlayedPosition").isNull());
    EXPECT_EQ(context_->insertNewObject(model::kStreamEntity)->value("original"), ns::Value(false));
    EXPECT_EQ(context_->insertNewObject(model::kSearchResultEntity)->value("resultsAvailable"), ns::Value(false));
}

TEST_F(ModelTest, TheCatalogueRoundTripsThroughTheFile) {
    auto s = station(42, "radio42");
    s->setValue("name", "Radio 42");
    s->setValue("type", "radio_station");
    s->setValue("playable", "PLAYABLE");  // as delivered: text stays text
    s->setValue("rank", 7);               // number stays number
    s->setValue("lastModified", ns::Date(1700000000));
    s->setValue("adParams", ns::Value(ns::Data{1, 2, 3}));
    // The genre names are archived into bytes, and after the reload those bytes must decode back
    // to the same array.
    auto archived = ns::Archive::encode(ns::Value(ns::Array{ns::Value("Pop"), ns::Value("Rock")}));
    s->setValue("genresData", ns::Value(ns::Data(archived.begin(), archived.end())));
    s->setValue("sectionPosition", model::kSectionRecommended);
    // Two streams share id 1 and differ only in the original flag, which the reload must keep
    // apart.
    for (auto [id, original, url] : {std::tuple{1, false, "http://a/1"}, std::tuple{2, false, "http://a/2"},
                                    std::tuple{1, true, "http://orig/1"}}) {
        auto stream = context_->insertNewObject(model::kStreamEntity);
        stream->setValue("id", id);
        stream->setValue("original", original);
        stream->setValue("streamURL", url);
        stream->setValue("bitRate", 128);
        stream->setValue("contentType", "audio/mpeg");
        stream->setObject("station", s);
    }
    s->addObject("genres", grouping(model::kGenreEntity, "Pop"));
    s->addObject("topics", grouping(model::kTopicEntity, "News"));
    s->addObject("types", grouping(model::kTypeEntity, "Web"));
    auto episode = context_->insertNewObject(model::kPodcastEpisodeEntity);
    episode->setValue("title", "Episode 1");
    episode->setValue("published", ns::Date(1690000000));
    episode->setObject("station", s);
    auto other = station(43, "radio43");
    auto user = context_->insertNewObject(model::kUserEntity);
    user->setValue("id", 99);
    s->addObject("favoritedBy", user);      // appends to the user's favourites
    other->addObject("favoritedBy", user);
    user->addObject("recentStations", other);
    user->addObject("recentStations", s);
    auto search = context_->insertNewObject(model::kSearchResultEntity);
    search->setValue("term", "rock");
    search->setValue("segment", "station");
    search->setValue("matchCount", 2);
    search->addObject("stations", other);
    search->addObject("stations", s);
    ns::Error e;
    ASSERT_TRUE(context_->save(&e)) << e.localizedDescription();

    reopen();
    auto found = fetch(model::kStationEntity, key("id") == 42);
    ASSERT_EQ(found.size(), 1u);
    auto again = found[0];
    EXPECT_EQ(again->value("playable"), ns::Value("PLAYABLE"));
    EXPECT_TRUE(again->value("rank").isInteger());
    auto genresData = again->value("genresData");
    auto genres = genresData.getData();
    ASSERT_TRUE(genres);
    EXPECT_EQ(ns::Archive::decode(std::string(genres->begin(), genres->end())),
              ns::Value(ns::Array{ns::Value("Pop"), ns::Value("Rock")}));
    std::vector<std::string> urls;
    for (auto& stream : again->objects("streamURLs")) urls.push_back(stream->value("streamURL").asString());
    // The streams come back in insertion order, so streamURLs keeps its order through the file.
    EXPECT_EQ(urls, (std::vector<std::string>{"http://a/1", "http://a/2", "http://orig/1"}));
    EXPECT_EQ(again->valueForKeyPath("genres.name"), ns::Value(ns::Array{ns::Value("Pop")}));
    EXPECT_EQ(again->countOf("podcastEpisodes"), 1u);
    auto u = fetch(model::kUserEntity, key("id") == 99);
    ASSERT_EQ(u.size(), 1u);
    auto favourites = u[0]->objects("favoriteStations");
    ASSERT_EQ(favourites.size(), 2u);
    // The station with id 42 was favourited first, so it comes first.
    EXPECT_EQ(favourites[0]->value("id").asInt(), 42);
    EXPECT_EQ(u[0]->objects("recentStations").back()->value("id").asInt(), 42);
    auto results = fetch(model::kSearchResultEntity, key("term") == "rock" && key("segment") == "station");
    ASSERT_EQ(results.size(), 1u);
    // "other" (id 43) was added to the search result first and must still come first after the
    // reload.
    EXPECT_EQ(results[0]->objects("stations")[0]->value("id").asInt(), 43);
}

TEST_F(ModelTest, RowsAreFoundByTheirKeys) {
    // Stored without an id, so only its subdomain can find it.
    auto bySubdomain = station(std::nullopt, "sub");
    auto s = station(5, "five");
    for (bool original : {false, true}) {
        auto stream = context_->insertNewObject(model::kStreamEntity);
        stream->setValue("id", 1);
        stream->setValue("original", original);
        stream->setObject("station", s);
    }
    auto episode = context_->insertNewObject(model::kPodcastEpisodeEntity);
    episode->setValue("title", "T");
    episode->setValue("published", ns::Date(1000));
    episode->setObject("station", s);
    ASSERT_TRUE(context_->save());
    reopen();

    // A row made from a subdomain has no id until an import stores one.
    EXPECT_TRUE(fetch(model::kStationEntity, key("id") == 77).empty());
    // Id 77 matches nothing, so the OR finds the row by subdomain alone.
    EXPECT_EQ(fetch(model::kStationEntity, key("id") == 77 || key("subdomain") == "sub").size(), 1u);
    // Both streams have id 1 and belong to station 5, so only the original flag singles one out.
    EXPECT_EQ(fetch(model::kStreamEntity, key("id") == 1 && key("station.id") == 5 && key("original") == true).size(), 1u);
    // An episode is identified by its station, title and publish date together.
    EXPECT_EQ(fetch(model::kPodcastEpisodeEntity,
                    key("station.id") == 5 && key("title") == "T" && key("published") == ns::Date(1000))
                  .size(),
              1u);
    (void)bySubdomain;
}

TEST_F(ModelTest, DeletingAStationTakesItsStreamsAndEpisodesOnly) {
    auto s = station(1, "one");
    auto stream = context_->insertNewObject(model::kStreamEntity);
    stream->setObject("station", s);
    auto episode = context_->insertNewObject(model::kPodcastEpisodeEntity);
    episode->setObject("station", s);
    auto genre = grouping(model::kGenreEntity, "Pop");
    s->addObject("genres", genre);
    auto user = context_->insertNewObject(model::kUserEntity);
    user->addObject("favoriteStations", s);
    ASSERT_TRUE(context_->save());
    // The station is deleted after a first save, so the deletion is of a row already stored, not
    // of an unsaved insert.
    context_->deleteObject(s);
    ASSERT_TRUE(context_->save());
    reopen();
    EXPECT_TRUE(fetch(model::kStreamEntity, cd::Predicate()).empty());
    EXPECT_TRUE(fetch(model::kPodcastEpisodeEntity, cd::Predicate()).empty());
    // The genre and the user survive; only their links to the deleted station are gone.
    auto genres = fetch(model::kGenreEntity, cd::Predicate());
    ASSERT_EQ(genres.size(), 1u);
    EXPECT_EQ(genres[0]->countOf("stations"), 0u);
    EXPECT_EQ(fetch(model::kUserEntity, cd::Predicate())[0]->countOf("favoriteStations"), 0u);
}

// A null pointer leaves that attribute unset, while an empty string sets it to empty text.
struct SummaryCase {
    const char* name;
    const char* type;
    const char* country;
    const char* city;
    std::vector<std::string> genres, topics;
    const char* expected;
};

TEST_F(ModelTest, DetailsSummary) {
    std::vector<SummaryCase> cases = {
        {"country and genres", "radio_station", "Germany", nullptr, {"b", "A"}, {"T"}, "Germany, A, b"},
        {"podcast uses topics", "podcast", nullptr, nullptr, {"G"}, {"z", "\xC3\xA4"}, "\xC3\xA4, z"},
        {"city only", nullptr, "", "Berlin", {}, {}, "Berlin"},
        {"nothing", nullptr, nullptr, nullptr, {}, {}, ""},
        {"all parts", "radio_station", "Austria", "Wien", {"Jazz"}, {}, "Austria, Wien, Jazz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh station for each case, so no genres or topics carry over from an earlier case.
        auto s = station(std::nullopt, std::nullopt);
        if (c.type) s->setValue("type", c.type);
        if (c.country) s->setValue("country", c.country);
        if (c.city) s->setValue("city", c.city);
        for (const auto& g : c.genres) s->addObject("genres", grouping(model::kGenreEntity, g));
        for (const auto& t : c.topics) s->addObject("topics", grouping(model::kTopicEntity, t));
        EXPECT_EQ(detailsSummary(*s), c.expected);
    }
}

}  // namespace
