/*
 * Tests how replies for the home screen sections are stored as station rows: local stations,
 * editor's tips, recommended stations and highlights, together with section placeholders,
 * last-played positions and the background clean-up. Each test seeds rows, passes a fixture or
 * inline JSON to one EntityManager save method, then checks station attributes through column and
 * placeholders, and what was asked of the fake REST service through rest_->arguments. Several
 * tests also check that a null or malformed reply leaves the stored section as it was. A row
 * dropped from a section is in most cases expected at section position -10.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include "foundation/Bundle.h"
#include "model/ImportFixture.h"
#include "support/WorkMeasures.h"
#include "support/fakeservice/HostileFronts.h"

using namespace vantuo;

namespace {

using cd::key;
using vantuo::test::ImportTest;

class HomeSectionsTest : public ImportTest {
protected:
    // subdomain -> value of one attribute, for every station.
    std::map<std::string, ns::Value> column(const char* attribute, std::optional<cd::Predicate> p = std::nullopt) {
        std::map<std::string, ns::Value> out;
        for (const auto& s : stations(std::move(p))) out[s->value("subdomain").asString()] = s->value(attribute);
        return out;
    }
    std::vector<cd::ManagedObjectPtr> placeholders() { return stations(key("sectionPlaceHolder") == true); }
};

// Trace: the reply ranks popmuenchen 1, bayernwelle 2 and vantuorock 3 (stored as 2), and
// oldlocal, absent from it, drops to 0. The placeholder is filtered out so it does not sit under
// "". Only new stations and 1001, whose date is newer, are requested.
TEST_F(HomeSectionsTest, LocalStationsAreRankedAndReplaceThePreviousOnes) {
    seed([&](auto& c) {
        addStation(c, 1001, "vantuorock")->setValue("local", 2);
        addStation(c, 1009, "oldlocal")->setValue("local", 1);
    });
    em_->saveLocalStations(fixture("local_stations.json"));
    EXPECT_EQ(column("local", key("sectionPlaceHolder") == false),
              (std::map<std::string, ns::Value>{{"popmuenchen", ns::Value(1)},
                                                {"bayernwelle", ns::Value(2)},
                                                {"vantuorock", ns::Value(3)},
                                                {"oldlocal", ns::Value(0)}}));
    EXPECT_EQ(station(1005)->value("name"), ns::Value("Bayern Welle"));
    // New stations and the one with a newer date are asked for.
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(1003), ns::Value(1005), ns::Value(1001)}));
    auto holders = placeholders();
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0]->value("sectionPosition"), ns::Value(model::kSectionLocal));
    EXPECT_EQ(holders[0]->value("highlightedSection"), ns::Value(ns::localized("vto_label_localStations")));
    EXPECT_EQ(holders[0]->value("highlighted"), ns::Value(true));

    // A reply without matches keeps them.
    for (const auto& reply : {json(R"({"categories": [{"matches": []}]})"), ns::Value(), json("[1, 2]")})
        em_->saveLocalStations(reply);
    EXPECT_EQ(station(1001)->value("local"), ns::Value(3));
    EXPECT_EQ(placeholders().size(), 1u);
}

// All earlier tips lose the flag, the sponsored one included, but vantuorock's editorRank 4 is
// kept. The new tips get ranks 0 and 1 and are requested from the service. A null reply or an
// error dictionary is not a list and changes nothing.
TEST_F(HomeSectionsTest, EditorTipsReplaceThePreviousTipsSponsoredOrNot) {
    seed([&](auto& c) {
        auto old = addStation(c, 1001, "vantuorock");
        old->setValue("editorTip", true);
        old->setValue("editorRank", 4);
        auto sponsored = addStation(c, 1008, "sponsoredfm");
        sponsored->setValue("editorTip", true);
        sponsored->setValue("sponsored", true);
    });
    em_->saveEditorTips(fixture("editor_tips.json"));
    EXPECT_EQ(column("editorTip"), (std::map<std::string, ns::Value>{{"vantuorock", ns::Value(false)},
                                                                     {"sponsoredfm", ns::Value(false)},
                                                                     {"vantuojazz", ns::Value(true)},
                                                                     {"kulturradio", ns::Value(true)}}));
    EXPECT_EQ(station(1001)->value("editorRank"), ns::Value(4));  // the rank stays
    EXPECT_EQ(station(1002)->value("editorRank"), ns::Value(0));
    EXPECT_EQ(station(1006)->value("editorRank"), ns::Value(1));
    EXPECT_EQ(station(1006)->value("name"), ns::Value("Kultur Radio"));
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(1002), ns::Value(1006)}));
    // Only a list replaces them.
    em_->saveEditorTips(ns::Value());
    em_->saveEditorTips(json(R"({"error": "busy"})"));
    EXPECT_EQ(stations(key("editorTip") == true).size(), 2u);
}

// Recommended rows are expected at section position 10; the one not in the reply drops to -10 and
// loses the flag. rockantenne, at 4, is requested alone because of its newer date, and keeps its
// position. The unknown 1001 and 1007 are fetched in one "list" call. A reply without pageItems
// keeps both rows recommended.
TEST_F(HomeSectionsTest, RecommendedStationsFillTheirSectionButLeaveHighlightsAlone) {
    seed([&](auto& c) {
        addStation(c, 1004, "rockantenne")->setValue("sectionPosition", 4);
        auto old = addStation(c, 1010, "oldrecommended");
        old->setValue("recommended", true);
        old->setValue("sectionPosition", model::kSectionRecommended);
    });
    em_->saveRecommendedStations(fixture("recommended.json"));
    EXPECT_EQ(column("sectionPosition"), (std::map<std::string, ns::Value>{{"vantuorock", ns::Value(10)},
                                                                           {"neuewelle", ns::Value(10)},
                                                                           {"rockantenne", ns::Value(4)},
                                                                           {"oldrecommended", ns::Value(-10)}}));
    EXPECT_EQ(column("recommended"), (std::map<std::string, ns::Value>{{"vantuorock", ns::Value(true)},
                                                                       {"neuewelle", ns::Value(true)},
                                                                       {"rockantenne", ns::Value(false)},
                                                                       {"oldrecommended", ns::Value(false)}}));
    auto neue = station(1007);
    EXPECT_EQ(neue->value("highlightPosition"), ns::Value(1));
    EXPECT_EQ(neue->value("highlighted"), ns::Value(true));
    EXPECT_EQ(neue->value("highlightedSection"), ns::Value(ns::localized("vto_label_recommended")));
    // The stations not stored before are fetched as one list, not one by one;
    // a stored one with a newer date on its own.
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(1004)}));
    EXPECT_EQ(rest_->arguments("list"), (std::vector<ns::Value>{ns::Value::array({1001, 1007})}));
    // A reply without items keeps the section.
    em_->saveRecommendedStations(json(R"({"totalCount": 0})"));
    EXPECT_EQ(stations(key("recommended") == true).size(), 2u);
}

// The highlights name a station by its subdomain before its id is known;
// a reply keyed by id that comes next must find that row, not make a second
// one that the highlights would keep showing without name or logo.
TEST_F(HomeSectionsTest, AStationHighlightedBeforeItsIdIsKnownStaysOneRow) {
    // In each case the same station, id 3104, comes first by subdomain in the highlights, then by
    // id in the section reply and a station list. The row must end with that id and name, and with
    // position 2 from the highlight category.
    const std::string entry = R"({"id": 3104, "subdomain": "technotower", "name": "Techno Tower"})";
    struct Case {
        const char* reply;
        std::function<void(EntityManager&, const ns::Value&)> save;
        std::string json;
    };
    const Case cases[] = {
        {"locals", [](EntityManager& em, const ns::Value& v) { em.saveLocalStations(v); },
         R"({"categories": [{"matches": [)" + entry + "]}]}"},
        {"editor's tips", [](EntityManager& em, const ns::Value& v) { em.saveEditorTips(v); }, "[" + entry + "]"},
        {"recommended", [](EntityManager& em, const ns::Value& v) { em.saveRecommendedStations(v); },
         R"({"pageItems": [)" + entry + "]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Every station row is deleted so each case starts empty; a failed fetch is treated as no
        // rows.
        seed([](const cd::ManagedObjectContextPtr& context) {
            cd::FetchRequest all(model::kStationEntity);
            for (const auto& row : context->executeFetchRequest(all).value_or(std::vector<cd::ManagedObjectPtr>{}))
                context->deleteObject(row);
        });
        em_->saveHighlightStations(json(R"([{"name": "New this week", "position": 2,
            "stations": [{"subdomain": "technotower", "position": 1}]}])"));
        c.save(*em_, json(c.json));
        em_->saveStationList(json("{\"items\": [" + entry + "]}"));
        auto rows = stations(key("subdomain") == "technotower");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->value("id"), ns::Value(3104));
        EXPECT_EQ(rows[0]->value("name"), ns::Value("Techno Tower"));
        EXPECT_EQ(rows[0]->value("sectionPosition"), ns::Value(2));
    }
}

// Trace: oldhighlight, absent from the file, drops to -10 but stays highlighted. localone, a local
// at 6, and recommendedone, at 10, keep their positions. vantuorock and popmuenchen go to 2,
// vantuotalk to 4, and newcomer to 0 under "Unsorted". pausedfm and vantuojazz get no row but are
// requested in the one list with the other new subdomains. A null reply leaves vantuorock at 2.
TEST_F(HomeSectionsTest, HighlightCategoriesUpToNineBecomeSections) {
    seed([&](auto& c) {
        auto old = addStation(c, 1020, "oldhighlight");
        old->setValue("sectionPosition", 6);
        old->setValue("highlighted", true);
        auto local = addStation(c, 1021, "localone");
        local->setValue("sectionPosition", 6);
        local->setValue("local", 2);
        addStation(c, 1022, "recommendedone")->setValue("sectionPosition", model::kSectionRecommended);
        addStation(c, 1001, "vantuorock");
    });
    em_->saveHighlightStations(fixture("highlights.json"));
    EXPECT_EQ(column("sectionPosition"), (std::map<std::string, ns::Value>{{"oldhighlight", ns::Value(-10)},
                                                                           {"localone", ns::Value(6)},
                                                                           {"recommendedone", ns::Value(10)},
                                                                           {"vantuorock", ns::Value(2)},
                                                                           {"popmuenchen", ns::Value(2)},
                                                                           {"vantuotalk", ns::Value(4)},
                                                                           {"newcomer", ns::Value(0)}}));
    EXPECT_EQ(stationBySubdomain("oldhighlight")->value("highlighted"), ns::Value(true));
    auto pop = stationBySubdomain("popmuenchen");
    EXPECT_EQ(pop->value("highlightPosition"), ns::Value(2));
    EXPECT_EQ(pop->value("highlightedSection"), ns::Value("Rock and more"));
    EXPECT_EQ(pop->value("highlighted"), ns::Value(true));
    EXPECT_EQ(stationBySubdomain("vantuotalk")->value("highlightPosition"), ns::Value(0));
    EXPECT_EQ(stationBySubdomain("newcomer")->value("highlightedSection"), ns::Value("Unsorted"));
    EXPECT_FALSE(stationBySubdomain("pausedfm"));
    EXPECT_FALSE(stationBySubdomain("vantuojazz"));
    EXPECT_EQ(rest_->arguments("list"),
              (std::vector<ns::Value>{ns::Value::array({"popmuenchen", "vantuotalk", "newcomer", "pausedfm", "vantuojazz"})}));

    // Only a list of categories replaces the highlights.
    em_->saveHighlightStations(ns::Value());
    EXPECT_EQ(stationBySubdomain("vantuorock")->value("sectionPosition"), ns::Value(2));
}

// A highlights file costs in proportion to its stations: each station not
// stored yet was looked up by a fetch that judged every one the import had
// made so far (1,000 of them 6.3 s of CPU, 4,000 133 s). Each is still made
// once, and asked of the service.
TEST_F(HomeSectionsTest, AHighlightsFileCostsInProportionToItsStations) {
    int imports = 0;
    // Each import gets its own prefix, so its stations are never stored yet. The queues are
    // drained and the loop run before stopping the clock, so work posted elsewhere counts too.
    const auto importCPU = [&](int stations) {
        const std::string prefix = "i" + std::to_string(imports++) + "s";
        const ns::Value file = json(test::hostile::manyHighlights(2, stations / 2, prefix));
        const double before = test::processCPUSeconds();
        em_->saveHighlightStations(file);
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        return test::processCPUSeconds() - before;
    };
    // As the episode import's measure: the heap grown first and kept, then
    // each size twice, in turns, the least of each kept.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    importCPU(4000);
    const double small1 = importCPU(1000);
    const double large1 = importCPU(4000);
    const double small = std::min(small1, importCPU(1000));
    const double large = std::min(large1, importCPU(4000));
    // 4,000 + 1,000 + 4,000 + 1,000 + 4,000 = 14,000 rows stay highlighted. Only 2,000, one
    // category of the last file, keep position 2, and each of the five imports made one list
    // request.
    EXPECT_EQ(stations(key("highlighted") == true).size(), 14000u);
    EXPECT_EQ(stations(key("sectionPosition") == 2).size(), 2000u);
    EXPECT_EQ(stationBySubdomain("i4s1x1999")->value("highlightedSection"), ns::Value("Many 1"));
    EXPECT_EQ(rest_->arguments("list").size(), 5u);
    // Four times the stations should cost about four times the CPU; a cost growing with the square
    // would give about 16, so 12 leaves room for noise.
    EXPECT_LT(large / small, 12.0) << "1,000 stations: " << small << " s (first " << small1 << "), 4,000: " << large
                                   << " s (first " << large1 << ") of CPU";
}

// The locals' section stands on its placeholder; a highlights reply that
// comes after the locals must leave it in place.
TEST_F(HomeSectionsTest, TheLocalsPlaceholderOutlivesTheHighlightsThatFollow) {
    // A local placeholder made by the locals reply must still exist, with local 1, after the
    // highlights are stored.
    em_->saveLocalStations(fixture("local_stations.json"));
    em_->saveHighlightStations(json(R"([{"name": "New this week", "position": 2,
        "stations": [{"subdomain": "technotower", "position": 1}]}])"));
    auto holders = stations(key("sectionPlaceHolder") == true && key("sectionPosition") == model::kSectionLocal);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0]->value("local"), ns::Value(1));
}

// A placeholder carrying the recently-listened title but a wrong position is not kept beside the
// right one. Calling twice still leaves one, at kSectionLastPlayed, with lastPlayed set to the
// distant past. The locals placeholder is separate and makes two, with local 1.
TEST_F(HomeSectionsTest, PlaceholdersExistOncePerSection) {
    const std::string title = ns::localized("vto_label_recentlyListened");
    seed([&](auto& c) {
        // Left at another number by an older version of the sections.
        auto stale = c->insertNewObject(model::kStationEntity);
        stale->setValue("sectionPlaceHolder", true);
        stale->setValue("sectionPosition", 7);
        stale->setValue("highlightedSection", title);
    });
    em_->ensureLastPlayedSectionPlaceHolder();
    em_->ensureLastPlayedSectionPlaceHolder();
    auto holders = placeholders();
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0]->value("sectionPosition"), ns::Value(model::kSectionLastPlayed));
    EXPECT_EQ(holders[0]->value("lastPlayed").getDate(), ns::Date::distantPast());

    // A stale twin goes also when the right one already exists.
    seed([&](auto& c) {
        auto stale = c->insertNewObject(model::kStationEntity);
        stale->setValue("sectionPlaceHolder", true);
        stale->setValue("sectionPosition", 5);
        stale->setValue("highlightedSection", title);
    });
    em_->ensureLastPlayedSectionPlaceHolder();
    EXPECT_EQ(placeholders().size(), 1u);

    em_->ensureLocalsSectionPlaceHolder();
    EXPECT_EQ(placeholders().size(), 2u);
    EXPECT_EQ(stations(key("sectionPosition") == model::kSectionLocal)[0]->value("local"), ns::Value(1));
}

// Stations are stopped ten seconds apart, so c is the newest at 0 and a the oldest at 2; the
// placeholder, under "", comes after them at 3. The queues are drained before the positions are
// read.
TEST_F(HomeSectionsTest, LastPlayedPositionsCountFromTheNewest) {
    for (const char* subdomain : {"a", "b", "c"}) {
        em_->userStoppedStation(subdomain);
        advance(10);
    }
    em_->updateLastPlayedPositions();
    ns::DispatchQueue::drainAll();
    EXPECT_EQ(column("lastPlayedPosition"),
              (std::map<std::string, ns::Value>{{"a", ns::Value(2)}, {"b", ns::Value(1)}, {"c", ns::Value(0)}, {"", ns::Value(3)}}));
}

// Trace: the rows "Bundesliga_1" and "Bundesliga_" are deleted, while those differing in case,
// prefix or the character after "Bundesliga" stay at -10. Of the sponsored rows, only slot 3 keeps
// its slot and gets -1; slot 7 drops to -10 with its slot reset to 0. The played row goes to -10,
// and its placeholder remains at 1.
TEST_F(HomeSectionsTest, TheBackgroundCleanUpResetsSectionsAndDropsMatchDayStations) {
    seed([&](auto& c) {
        for (const char* s : {"Bundesliga_1", "Bundesliga_", "BundesligaX1", "bundesliga_2", "Bundesliga%", "xBundesliga_3"})
            addStation(c, 0, s);
        auto sponsored = [&](const char* s, long slot) {
            auto row = addStation(c, 0, s);
            row->setValue("sectionPosition", model::kSectionSponsored);
            row->setValue("homeSponsoredPosition", slot);
        };
        sponsored("slot0", 0);
        sponsored("slot3", 3);
        sponsored("slot7", 7);
        addStation(c, 0, "played")->setValue("sectionPosition", model::kSectionLastPlayed);
    });
    em_->ensureLastPlayedSectionPlaceHolder();

    em_->deleteBundesligaStations();
    em_->cleanHomeSponsoredStations();
    em_->cleanRecentStations();
    EXPECT_EQ(column("sectionPosition"), (std::map<std::string, ns::Value>{{"BundesligaX1", ns::Value(-10)},
                                                                           {"bundesliga_2", ns::Value(-10)},
                                                                           {"Bundesliga%", ns::Value(-10)},
                                                                           {"xBundesliga_3", ns::Value(-10)},
                                                                           {"slot0", ns::Value(-10)},
                                                                           {"slot3", ns::Value(-1)},
                                                                           {"slot7", ns::Value(-10)},
                                                                           {"played", ns::Value(-10)},
                                                                           {"", ns::Value(1)}}));
    EXPECT_EQ(stationBySubdomain("slot7")->value("homeSponsoredPosition"), ns::Value(0));
    EXPECT_EQ(stationBySubdomain("slot3")->value("homeSponsoredPosition"), ns::Value(3));
}

}  // namespace
