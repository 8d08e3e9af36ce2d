#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "model/ImportFixture.h"
#include "mapping/JSONAdapter.h"
#include "model/NSManagedObject+StationDetails.h"
#include "model/VTOStation.h"
#include "support/fakeservice/HostileFronts.h"
#include "system/NSDate+Formatter.h"
#include "model/StoredPictures.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/UIImage.h"

using namespace vantuo;

namespace {

using cd::key;
using vantuo::test::ImportTest;

// A 1x1 GIF: image bytes that decode.
const ns::Data kImageBytes = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                              0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

class StationImportTest : public ImportTest {
protected:
    std::vector<std::string> streamAddresses(const cd::ManagedObjectPtr& s) {
        std::vector<std::string> out;
        for (const auto& stream : s->objects("streamURLs"))
            out.push_back(stream->value("streamURL").asString() + (stream->value("original").asBool() ? " (original)" : ""));
        return out;
    }
    std::vector<std::string> requestedLogos(std::size_t call = 0) {
        std::vector<std::string> out;
        auto images = rest_->calls("images");
        if (call >= images.size()) return {"<no request>"};
        for (const auto& e : *images[call].argument.getArray()) out.push_back(e.get("attributeName").asString());
        return out;
    }
};

TEST_F(StationImportTest, AFullRecordFillsTheStationItsGroupingsAndStreams) {
    em_->saveStation(fixture("station.json"));
    auto rock = station(1001);
    ASSERT_TRUE(rock);
    EXPECT_EQ(rock->value("subdomain"), ns::Value("vantuorock"));
    EXPECT_EQ(rock->value("name"), ns::Value("Vantuo Rock"));
    EXPECT_EQ(rock->value("type"), ns::Value("radio_station"));
    EXPECT_EQ(rock->value("country"), ns::Value("Germany"));
    EXPECT_EQ(rock->value("continent"), ns::Value("Europe"));
    EXPECT_EQ(rock->value("city"), ns::Value("Berlin"));
    EXPECT_EQ(rock->value("region"), ns::Value("Berlin"));
    EXPECT_EQ(rock->value("hideReferer"), ns::Value(true));
    EXPECT_EQ(rock->value("descriptionText"), ns::Value("Classic and modern rock from Berlin, day and night."));
    EXPECT_EQ(rock->value("shortDescriptionText"), ns::Value("Rock around the clock"));
    EXPECT_EQ(rock->value("nowPlaying"), ns::Value("Band - Song"));
    EXPECT_EQ(rock->value("playable"), ns::Value("PLAYABLE"));
    EXPECT_EQ(rock->value("rank"), ns::Value(1));
    EXPECT_EQ(rock->value("website"), ns::Value("https://rock.example.org/"));
    EXPECT_EQ(rock->value("family"), ns::Value("Vantuo"));
    EXPECT_EQ(rock->value("language"), ns::Value("German"));
    EXPECT_EQ(rock->value("numberEpisodesDate").getDate(), ns::Date::now());
    EXPECT_EQ(rock->value("highlighted"), ns::Value(false));
    EXPECT_TRUE(rock->value("logo44x44").isNull());  // no import writes it
    EXPECT_EQ(unarchived(rock->value("adParams")).get("st_city"), ns::Value("Berlin"));
    EXPECT_EQ(unarchived(rock->value("genresData")), ns::Value::array({"Rock", "Classic Rock"}));
    EXPECT_EQ(unarchived(rock->value("familyData")), ns::Value::array({"Vantuo", "Berlin Radio"}));
    EXPECT_EQ(unarchived(rock->value("streamURLsData")).size(), 2u);

    EXPECT_EQ(names(rock, "genres"), (std::vector<std::string>{"Classic Rock", "Rock"}));
    EXPECT_EQ(names(rock, "topics"), (std::vector<std::string>{"Music"}));
    EXPECT_EQ(names(rock, "types"), (std::vector<std::string>{"Radio"}));
    EXPECT_EQ(detailsSummary(*rock), "Germany, Berlin, Classic Rock, Rock");

    // The reply's streams first, then the original ones, each in reply order;
    // the full record trims the addresses.
    EXPECT_EQ(streamAddresses(rock), (std::vector<std::string>{"http://streams.example.org/rock.mp3",
                                                                "http://streams.example.org/rock.aac",
                                                                "http://origin.example.org/rock (original)"}));
    auto first = rock->objects("streamURLs")[0];
    EXPECT_EQ(first->value("id"), ns::Value(11));
    EXPECT_EQ(first->value("bitRate"), ns::Value(128));
    EXPECT_EQ(first->value("contentType"), ns::Value("audio/mpeg"));
    EXPECT_EQ(first->value("streamContentFormat"), ns::Value("MP3"));
    EXPECT_EQ(first->value("sampleRate"), ns::Value(44100));
    EXPECT_EQ(first->value("idBroadcast"), ns::Value(1001));
    EXPECT_EQ(first->value("streamFormat"), ns::Value("ICY"));

    // A new station asks for its full data, then its two logos.
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(1001)}));
    EXPECT_EQ(requestedLogos(), (std::vector<std::string>{"logo100x100", "logo175x175"}));
    EXPECT_EQ(rest_->calls("images")[0].object, rock->objectID());
    EXPECT_TRUE(rest_->calls("episodes").empty());
}

// A description no screen shows whole is kept as far as a screen lays text
// out, in the store and in the station value: a row of megabytes was read
// and written whole at every play status, and went with every copy of the
// station.
TEST_F(StationImportTest, ALongDescriptionIsKeptAsFarAsAScreenShowsIt) {
    const std::string description = test::hostile::longPlainText(3'000'000);
    const ns::Value record = ns::Value::dict({{"id", 4801},
                                              {"name", "Long"},
                                              {"stationType", "radio_station"},
                                              {"description", description},
                                              {"shortDescription", "Short"}});
    em_->saveStation(record);
    auto row = station(4801);
    ASSERT_TRUE(row);
    const std::string stored = row->value("descriptionText").asString();
    EXPECT_LE(stored.size(), 8000u + 3);
    EXPECT_EQ(stored.substr(0, 7997), description.substr(0, 7997));
    EXPECT_EQ(stored.substr(stored.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(row->value("shortDescriptionText"), ns::Value("Short"));
    auto value = mapping::JSONAdapter::modelOfClass<VTOStation>(record);
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->longDescription());
    EXPECT_EQ(*value->longDescription(), stored);
    EXPECT_EQ(value->shortDescription(), "Short");
}

TEST_F(StationImportTest, MappingTwiceRebuildsTheStreamsAndKeepsOneMembershipEach) {
    em_->saveStation(fixture("station.json"));
    em_->saveStation(fixture("station.json"));
    auto rock = station(1001);
    EXPECT_EQ(rock->countOf("streamURLs"), 3u);
    EXPECT_EQ(fetch(model::kStreamEntity).size(), 3u);
    EXPECT_EQ(fetch(model::kGenreEntity).size(), 2u);
    auto genre = fetch(model::kGenreEntity, key("name") == "Rock");
    ASSERT_EQ(genre.size(), 1u);
    EXPECT_EQ(genre[0]->countOf("stations"), 1u);
    // Memberships from earlier replies stay when a reply drops them.
    auto record = fixture("station.json");
    record.set("genres", ns::Value::array({"Indie"}));
    em_->saveStation(record);
    EXPECT_EQ(names(station(1001), "genres"), (std::vector<std::string>{"Classic Rock", "Indie", "Rock"}));
    EXPECT_EQ(stations().size(), 1u);
}

// A full reply is the whole station: one that drops its stream lists
// leaves it without streams (and without the addresses it no longer
// gives); a list entry without them keeps them.
TEST_F(StationImportTest, AFullReplyWithoutStreamListsLeavesTheStationWithoutStreams) {
    em_->saveStation(fixture("station.json"));
    ASSERT_EQ(station(1001)->countOf("streamURLs"), 3u);
    auto record = fixture("station.json");
    record.mutableDictionary().erase("streamUrls");
    record.mutableDictionary().erase("station");
    em_->saveStation(record);
    EXPECT_TRUE(streamAddresses(station(1001)).empty());
    EXPECT_TRUE(fetch(model::kStreamEntity).empty());

    em_->saveStation(fixture("station.json"));
    em_->saveStationList(json(R"({"items": [{"id": 1001, "subdomain": "vantuorock", "name": "Vantuo Rock"}]})"));
    EXPECT_EQ(station(1001)->countOf("streamURLs"), 3u);
}

TEST_F(StationImportTest, TheValueWrappedFormIsReadFromItsDictionaries) {
    em_->saveStation(fixture("station_wrapped.json"));
    auto wrapped = station(2002);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->value("subdomain"), ns::Value("wrappedfm"));
    EXPECT_EQ(wrapped->value("name"), ns::Value("Wrapped FM"));
    EXPECT_EQ(wrapped->value("country"), ns::Value("Austria"));
    EXPECT_EQ(wrapped->value("continent"), ns::Value("Europe"));
    EXPECT_EQ(wrapped->value("playable"), ns::Value("MAY_BE_PLAYABLE"));
    EXPECT_EQ(wrapped->value("family"), ns::Value("F"));  // "station.family" wins
    EXPECT_EQ(wrapped->value("language"), ns::Value("German"));
    EXPECT_EQ(wrapped->value("hideReferer"), ns::Value(false));  // null leaves it alone
    EXPECT_EQ(unarchived(wrapped->value("adParams")).get("st_region"), ns::Value("Wien"));
    EXPECT_EQ(names(wrapped, "genres"), (std::vector<std::string>{"Pop", "Schlager"}));
    EXPECT_EQ(names(wrapped, "topics"), (std::vector<std::string>{"News"}));
    EXPECT_EQ(streamAddresses(wrapped), (std::vector<std::string>{"http://streams.example.org/wrapped.mp3"}));
}

TEST_F(StationImportTest, APodcastAsksForItsMissingEpisodesAndIsSummarisedByTopics) {
    em_->saveStation(fixture("podcast.json"));
    EXPECT_EQ(rest_->arguments("episodes"), (std::vector<ns::Value>{ns::Value(3003)}));
    auto podcast = station(3003);
    EXPECT_EQ(podcast->value("numberEpisodes"), ns::Value(40));
    EXPECT_EQ(detailsSummary(*podcast), "Germany, Culture, Talk");
    // An empty stream list is a list: it clears the streams.
    EXPECT_EQ(podcast->countOf("streamURLs"), 0u);
}

TEST_F(StationImportTest, LogosAreRequestedWhenMissingOrChanged) {
    em_->saveStation(fixture("station.json"));
    auto rock = station(1001);
    em_->saveImageData(kImageBytes, "http://static.example.org/logos/vantuorock-100.png", "logo100x100",
                       rock->objectID());
    rest_->clear();
    em_->saveStation(fixture("station.json"));
    // Same address with stored bytes: only the other logo is still missing.
    EXPECT_EQ(requestedLogos(), (std::vector<std::string>{"logo175x175"}));

    rest_->clear();
    auto record = fixture("station.json");
    record.set("logo100x100", "http://static.example.org/logos/vantuorock-100-v2.png");
    em_->saveStation(record);
    EXPECT_EQ(requestedLogos(), (std::vector<std::string>{"logo100x100", "logo175x175"}));
    EXPECT_EQ(station(1001)->value("logo100x100"), ns::Value("http://static.example.org/logos/vantuorock-100-v2.png"));
}

TEST_F(StationImportTest, StoredImagesAreAnnouncedOnceWhenIdle) {
    em_->saveStation(fixture("station.json"));
    auto id = station(1001)->objectID();
    auto saved = count(kInageSavedNotification);
    em_->saveImageData(kImageBytes, "http://img/100.png", "logo100x100", id);
    em_->saveImageData(kImageBytes, "http://img/175.png", "logo175x175", id);
    // An attribute without an image twin is not written.
    em_->saveImageData(kImageBytes, "http://img/x.png", "name", id);
    ns::DispatchQueue::drainAll();
    EXPECT_EQ(saved->count, 0);
    runUntilIdle();
    EXPECT_EQ(saved->count, 1);
    auto rock = station(1001);
    // Both logos name the one picture kept under the digest of its bytes.
    const std::string digest = ui::OutsidePictures::digestOf(kImageBytes);
    EXPECT_EQ(rock->value("logo100x100Digest"), ns::Value(digest));
    EXPECT_EQ(rock->value("logo175x175Digest"), ns::Value(digest));
    EXPECT_TRUE(rock->value("logo100x100Data").isNull());
    const auto kept = model::StoredPictures::read(digest);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, kImageBytes);
    EXPECT_EQ(rock->value("logo175x175"), ns::Value("http://img/175.png"));
    EXPECT_EQ(rock->value("name"), ns::Value("Vantuo Rock"));

    // The station went meanwhile: the picture is dropped, still announced.
    em_->deleteStationByRequestedKey(ns::Value(1001));
    em_->saveImageData(kImageBytes, "http://img/100.png", "logo100x100", id);
    runUntilIdle();
    EXPECT_EQ(saved->count, 2);
    EXPECT_TRUE(stations().empty());
}

TEST_F(StationImportTest, MissingLogosOfAStoredStationAreCheckedAtMostOnceAMinute) {
    seed([&](auto& c) {
        auto s = addStation(c, 1001, "vantuorock");
        s->setValue("logo100x100", "http://img/100.png");
        s->setValue("logo175x175", "http://img/175.png");
        s->setValue("logo175x175Data", ns::Data{1, 2, 3});  // not an image
        auto bare = addStation(c, 1002, "vantuojazz");
        (void)bare;
    });
    auto rock = station(1001);
    em_->checkMissingLogosForStation(rock);
    EXPECT_EQ(requestedLogos(), (std::vector<std::string>{"logo100x100", "logo175x175"}));
    advance(59);
    em_->checkMissingLogosForStation(rock);
    EXPECT_EQ(rest_->calls("images").size(), 1u);
    advance(1);
    em_->checkMissingLogosForStation(rock);
    EXPECT_EQ(rest_->calls("images").size(), 2u);

    // Stored bytes count as present.
    em_->saveImageData(kImageBytes, "http://img/100.png", "logo100x100", rock->objectID());
    em_->saveImageData(kImageBytes, "http://img/175.png", "logo175x175", rock->objectID());
    advance(60);
    em_->checkMissingLogosForStation(station(1001));
    EXPECT_EQ(requestedLogos(2), std::vector<std::string>{});

    // Without logo addresses the station itself is asked for, once per check.
    em_->checkMissingLogosForStation(station(1002));
    EXPECT_EQ(rest_->arguments("subdomain"), (std::vector<ns::Value>{ns::Value("vantuojazz")}));
}

// Logo bytes arrive unweighed (a screen decodes them when it shows them):
// bytes a screen's decode refused are not kept again when they come back,
// and the stored logo that named them counts as missing; so does one whose
// kept bytes went, or are not what their name says.
TEST_F(StationImportTest, ALogoTheScreensRefusedOrLostCountsAsMissing) {
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'><rect";
    const ns::Data broken(text.begin(), text.end());
    em_->saveStation(fixture("station.json"));
    const auto id = station(1001)->objectID();
    em_->saveImageData(kImageBytes, "http://img/175.png", "logo175x175", id);
    em_->saveImageData(broken, "http://img/100.svg", "logo100x100", id);
    ASSERT_EQ(station(1001)->value("logo100x100Digest"), ns::Value(ui::OutsidePictures::digestOf(broken)))
        << "kept as it came";

    // A screen's row shows it (off the main thread, which would wait a
    // moment only): no picture, refused by its digest.
    std::thread([&] { EXPECT_FALSE(ui::UIImage::imageWithData(broken, 1.0, 100)); }).join();
    rest_->clear();
    em_->checkMissingLogosForStation(station(1001));
    EXPECT_EQ(requestedLogos(), (std::vector<std::string>{"logo100x100"}));

    em_->saveImageData(kImageBytes, "http://img/100.png", "logo100x100", id);
    em_->saveImageData(broken, "http://img/100.svg", "logo100x100", id);
    EXPECT_EQ(station(1001)->value("logo100x100Digest"), ns::Value(ui::OutsidePictures::digestOf(kImageBytes)));
    EXPECT_EQ(station(1001)->value("logo100x100"), ns::Value("http://img/100.png"));

    // Its kept bytes changed under it: they read as none, and go.
    const auto file = model::StoredPictures::folder() / ui::OutsidePictures::digestOf(kImageBytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "GIF89a, but another picture";
    EXPECT_FALSE(model::StoredPictures::read(ui::OutsidePictures::digestOf(kImageBytes)));
    EXPECT_FALSE(std::filesystem::exists(file));
    advance(60);
    rest_->clear();
    em_->checkMissingLogosForStation(station(1001));
    EXPECT_EQ(requestedLogos(), (std::vector<std::string>{"logo100x100", "logo175x175"}));
}

// A store an older version wrote keeps logos in the stations' rows: they
// are moved out once, under their digests, one picture for the bytes
// stations share, and the rows hold no bytes after; a kept picture no
// station names goes, unless it was kept a moment ago.
TEST_F(StationImportTest, TidyingMovesTheRowsLogosOutAndRemovesThoseNoStationNames) {
    const ns::Data other = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const ns::Data orphan = {0x89, 'P', 'N', 'G', 4, 5, 6}, recent = {0x89, 'P', 'N', 'G', 7, 8, 9};
    for (const auto* bytes : {&orphan, &recent})
        ASSERT_TRUE(model::StoredPictures::keep(ui::OutsidePictures::digestOf(*bytes), *bytes));
    const auto orphanFile = model::StoredPictures::folder() / ui::OutsidePictures::digestOf(orphan);
    std::filesystem::last_write_time(orphanFile, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    seed([&](auto& c) {
        for (int i = 0; i < 40; ++i) {
            auto s = addStation(c, 1100 + i, "old" + std::to_string(i));
            s->setValue("logo100x100Data", kImageBytes);
            if (i % 2) s->setValue("logo175x175Data", other);
        }
        addStation(c, 1200, "bare");
    });
    const auto digests = ui::OutsidePictures::digestsComputed();
    em_->tidyStoredLogos();
    em_->tidyStoredLogos();
    ns::DispatchQueue::drainAll();
    const auto rows = stations(cd::key("logo100x100Data").isNotNil() || cd::key("logo175x175Data").isNotNil());
    EXPECT_TRUE(rows.empty()) << rows.size() << " rows keep their bytes";
    EXPECT_EQ(ui::OutsidePictures::digestsComputed() - digests, 60u) << "each logo hashed once";
    for (const auto& s : stations(cd::key("id") < 1200)) {
        const auto id = s->value("id").asInt();
        EXPECT_EQ(s->value("logo100x100Digest"), ns::Value(ui::OutsidePictures::digestOf(kImageBytes))) << id;
        EXPECT_EQ(s->value("logo175x175Digest").isNull(), id % 2 == 0) << id;
    }
    const auto kept = model::StoredPictures::read(ui::OutsidePictures::digestOf(other));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, other);
    EXPECT_FALSE(std::filesystem::exists(orphanFile));
    EXPECT_TRUE(model::StoredPictures::holds(ui::OutsidePictures::digestOf(recent)));
}

TEST_F(StationImportTest, FindOrCreateFollowsTheListsModificationDates) {
    const ns::Date may1 = vantuo::dateForLastModifiedStringWithZeros("2017-05-01T10:00:00.000+0000");
    const ns::Date may2 = may1.addingTimeInterval(86400);
    auto lookup = [&](const ns::Value& id, const ns::Value& subdomain, bool create, std::optional<ns::Date> date) {
        cd::ObjectID found;
        seed([&](auto& c) {
            if (auto row = em_->stationWithId(id, subdomain, c, create, false, date, false)) found = row->objectID();
        });
        return found;
    };
    // A row made from a list entry keeps only its keys.
    auto made = lookup(ns::Value(1001), ns::Value(), true, may1);
    EXPECT_TRUE(made);
    EXPECT_TRUE(station(1001)->value("lastModified").isNull());
    EXPECT_TRUE(rest_->calls().empty());  // request NO

    // The next entry naming it stores the date and asks for the station.
    EXPECT_EQ(lookup(ns::Value("1001"), ns::Value(), false, may1), made);
    EXPECT_EQ(station(1001)->value("lastModified").getDate(), may1);
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(1001)}));
    // Equal or older: nothing.
    lookup(ns::Value(1001), ns::Value(), false, may1);
    lookup(ns::Value(1001), ns::Value(), false, may1.addingTimeInterval(-10));
    EXPECT_EQ(rest_->calls("station").size(), 1u);
    lookup(ns::Value(1001), ns::Value(), false, may2);
    EXPECT_EQ(station(1001)->value("lastModified").getDate(), may2);
    EXPECT_EQ(rest_->calls("station").size(), 2u);

    // A row known by subdomain alone is found by id only together with it.
    lookup(ns::Value(), ns::Value("onlysub"), true, std::nullopt);
    EXPECT_FALSE(lookup(ns::Value(77), ns::Value(), false, std::nullopt));
    EXPECT_TRUE(lookup(ns::Value(77), ns::Value("onlysub"), false, std::nullopt));
    EXPECT_FALSE(lookup(ns::Value(), ns::Value(), true, std::nullopt));
}

TEST_F(StationImportTest, AStationCreatedForAPlayRequestStartsPlayingOnceItsDataArrived) {
    std::vector<ns::Value> played;
    em_->setPlayStationHandler([&](const ns::Value& id) { played.push_back(id); });
    cd::ObjectID made;
    seed([&](auto& c) { made = em_->stationWithId(ns::Value(1001), c, true, true, true)->objectID(); });
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(1001)}));
    EXPECT_EQ(station(1001)->value("autoplay"), ns::Value(true));

    em_->saveStation(fixture("station.json"));
    EXPECT_TRUE(played.empty());  // on the main queue
    runUntilIdle();
    EXPECT_EQ(played, (std::vector<ns::Value>{ns::Value(1001)}));
    EXPECT_EQ(station(1001)->value("autoplay"), ns::Value(false));
    EXPECT_EQ(station(1001)->objectID(), made);
    em_->saveStation(fixture("station.json"));
    runUntilIdle();
    EXPECT_EQ(played.size(), 1u);
}

TEST_F(StationImportTest, AStationListMapsEveryEntryWithoutAskingForStations) {
    seed([&](auto& c) {
        auto rock = addStation(c, 1001, "vantuorock");
        rock->setValue("highlightedSection", "Rock and more");
        auto stream = c->insertNewObject(model::kStreamEntity);
        stream->setValue("id", 99);
        stream->setValue("streamURL", "http://old/rock");
        stream->setObject("station", rock);
        auto pop = addStation(c, 1003, "popmuenchen");
        auto popStream = c->insertNewObject(model::kStreamEntity);
        popStream->setValue("streamURL", "http://streams.example.org/pop.mp3");
        popStream->setObject("station", pop);
    });
    em_->saveStationList(fixture("station_list.json"));

    auto all = stations();
    EXPECT_EQ(subdomains(all), (std::vector<std::string>{"vantuorock", "vantuojazz", "popmuenchen"}));
    auto rock = station(1001);
    EXPECT_EQ(rock->value("name"), ns::Value("Vantuo Rock (list)"));
    EXPECT_EQ(rock->value("highlighted"), ns::Value(false));  // untouched by lists
    // Lists store addresses as delivered.
    EXPECT_EQ(streamAddresses(rock), (std::vector<std::string>{" http://streams.example.org/rock.mp3\n"}));
    auto jazz = station(1002);
    EXPECT_EQ(jazz->value("family"), ns::Value("Jazz Family"));
    EXPECT_EQ(streamAddresses(jazz), (std::vector<std::string>{"http://streams.example.org/jazz.mp3"}));
    EXPECT_EQ(names(jazz, "topics"), (std::vector<std::string>{"Culture", "Music"}));
    // An entry without stream lists keeps the stored streams.
    EXPECT_EQ(streamAddresses(station(1003)), (std::vector<std::string>{"http://streams.example.org/pop.mp3"}));

    // New rows are not requested; each entry asks for its own logos.
    EXPECT_TRUE(rest_->calls("station").empty());
    auto images = rest_->calls("images");
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[1].object, jazz->objectID());
    EXPECT_EQ(images[1].argument.size(), 2u);
    EXPECT_EQ(images[2].argument.size(), 0u);
    EXPECT_TRUE(rest_->calls("episodes").empty());
}

// A list finds each entry's station by the keys the rows have by then:
// a subdomain an earlier entry gave away belongs to no one any more, and
// the new one finds its row.
TEST_F(StationImportTest, AListFindsStationsByTheKeysEarlierEntriesGaveThem) {
    seed([&](auto& c) {
        addStation(c, 1001, "vantuorock");
        addStation(c, 1002, "vantuojazz");
    });
    em_->saveStationList(json(R"({"items": [
        {"id": 1001, "subdomain": "rockneu", "name": "Rock"},
        {"id": 1003, "subdomain": "vantuorock", "name": "Other"},
        {"subdomain": "rockneu", "name": "Rock again"},
        {"id": "1002", "name": "Jazz"}]})"));
    EXPECT_EQ(subdomains(stations()), (std::vector<std::string>{"rockneu", "vantuojazz", "vantuorock"}));
    const std::pair<long long, const char*> names[] = {{1001, "Rock again"}, {1002, "Jazz"}, {1003, "Other"}};
    for (const auto& [id, name] : names) {
        auto row = station(id);
        ASSERT_TRUE(row) << id;
        EXPECT_EQ(row->value("name"), ns::Value(name)) << id;
    }
}

// A list that hands a subdomain from one station to another: the second
// station does not take the first one's row (which lost the first station
// and made a twin on the next import); importing it again changes nothing.
TEST_F(StationImportTest, ASubdomainHandedOnDoesNotMergeTwoStations) {
    const auto reply = json(R"({"items": [
        {"id": 3105, "subdomain": "hauptstadtinfo", "name": "Info"},
        {"id": 3106, "subdomain": "hauptstadtinfo", "name": "Harbour as Info"},
        {"id": 3106, "subdomain": "harbourfm", "name": "Harbour"}]})");
    for (int round = 0; round < 2; ++round) {
        em_->saveStationList(reply);
        ASSERT_EQ(stations().size(), 2u) << round;
        auto info = station(3105), harbour = station(3106);
        ASSERT_TRUE(info && harbour) << round;
        EXPECT_EQ(info->value("subdomain"), ns::Value("hauptstadtinfo")) << round;
        EXPECT_EQ(info->value("name"), ns::Value("Info")) << round;
        EXPECT_EQ(harbour->value("subdomain"), ns::Value("harbourfm")) << round;
        EXPECT_EQ(harbour->value("name"), ns::Value("Harbour")) << round;
    }
}

// Lists in which an entry names a station by its subdomain alone while other
// entries (or a stored row) move that subdomain between stations: the first
// import already gives what every later one gives, so a second import makes
// no twin and moves no field or membership to another row.
TEST_F(StationImportTest, AnEntryByTheSubdomainAloneImportsTheSameEveryTime) {
    struct Case {
        const char* what;
        long long storedId;
        const char* storedSubdomain;
        const char* list;
        std::vector<std::string> expected;  // "id subdomain name genres", by id
    };
    const Case cases[] = {
        {"the list gives the subdomain an id and then moves that station on", 0, "",
         R"({"items": [
            {"subdomain": "rivegauche", "name": "By key", "genres": ["Talk"]},
            {"id": 3118, "subdomain": "rivegauche", "name": "Rive Gauche"},
            {"id": 3118, "subdomain": "camdenrock", "name": "Camden Rock"}]})",
         {"3118 camdenrock Camden Rock Talk"}},
        {"two ids claim the subdomain; the last one holds it", 0, "",
         R"({"items": [
            {"subdomain": "seine", "name": "By key", "genres": ["Chanson"]},
            {"id": 3114, "subdomain": "seine", "name": "Seine"},
            {"id": 3115, "subdomain": "seine", "name": "Seine too", "genres": ["Pop"]},
            {"subdomain": "seine", "name": "Again", "genres": ["Jazz"]}]})",
         {"3114 seine Seine ", "3115 seine Again Chanson,Jazz,Pop"}},
        {"a stored station moves off the subdomain an entry names alone", 7, "oldkey",
         R"({"items": [
            {"subdomain": "oldkey", "name": "By old key"},
            {"id": 7, "subdomain": "newkey", "name": "Seven"}]})",
         {"null oldkey By old key ", "7 newkey Seven "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seed([&](auto& context) {
            const auto rows = context->executeFetchRequest(cd::FetchRequest(model::kStationEntity));
            for (const auto& row : rows.value()) context->deleteObject(row);
            if (c.storedId) addStation(context, c.storedId, c.storedSubdomain);
        });
        const auto reply = json(c.list);
        for (int round = 0; round < 3; ++round) {
            em_->saveStationList(reply);
            std::vector<std::string> rows;
            for (const auto& s : stations()) {
                std::string genres;
                for (const auto& g : names(s, "genres")) genres += (genres.empty() ? "" : ",") + g;
                rows.push_back(s->value("id").isNull() ? "null" : std::to_string(s->value("id").asInt()));
                rows.back() += " " + s->value("subdomain").asString() + " " + s->value("name").asString() + " " + genres;
            }
            EXPECT_EQ(rows, c.expected) << "import " << round + 1;
        }
    }
}

// A list longer than a save's batch: an entry that names a station of an
// earlier batch again, by its id or by its subdomain alone, finds that row
// (saved and let go by the import by then) and changes it; no twin is made.
TEST_F(StationImportTest, AnEntryNamingAStationOfAnEarlierBatchChangesThatRow) {
    ns::Array items;
    for (int i = 0; i < 1200; ++i) {
        const std::string n = std::to_string(i);
        items.push_back(ns::Value::dict(
            {{"id", ns::Value(5000 + i)},
             {"subdomain", ns::Value("list" + n)},
             {"name", ns::Value("Station " + n)},
             {"streamUrls", ns::Value::array({ns::Value::dict({{"id", ns::Value(1)}, {"streamUrl", ns::Value("http://s/" + n)}})})}}));
    }
    items.push_back(ns::Value::dict(
        {{"id", ns::Value(5000)},
         {"name", ns::Value("First again")},
         {"streamUrls", ns::Value::array({ns::Value::dict({{"id", ns::Value(2)}, {"streamUrl", ns::Value("http://s/again")}})})}}));
    items.push_back(ns::Value::dict({{"subdomain", ns::Value("list1")}, {"name", ns::Value("Second by subdomain")}}));
    em_->saveStationList(ns::Value::dict({{"items", ns::Value(std::move(items))}}));

    EXPECT_EQ(stations().size(), 1200u);
    auto first = station(5000), second = station(5001);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value("name"), ns::Value("First again"));
    EXPECT_EQ(first->value("subdomain"), ns::Value("list0"));
    EXPECT_EQ(streamAddresses(first), (std::vector<std::string>{"http://s/again"}));
    EXPECT_EQ(second->value("name"), ns::Value("Second by subdomain"));
    EXPECT_EQ(streamAddresses(second), (std::vector<std::string>{"http://s/1"}));  // no stream list: kept
    EXPECT_EQ(station(6199)->value("name"), ns::Value("Station 1199"));
}

TEST_F(StationImportTest, ARefusedStationIsDeletedByTheKeyThatWasAskedFor) {
    seed([&](auto& c) {
        addStation(c, 1001, "vantuorock");
        addStation(c, 1002, "1001");  // a subdomain that looks like the other's id
        addStation(c, 1003, "bundes_liga%");
        addStation(c, 1004, "bundesXliga%");
    });
    em_->deleteStationByRequestedKey(ns::Value(1001));
    EXPECT_EQ(subdomains(stations()), (std::vector<std::string>{"1001", "bundes_liga%", "bundesXliga%"}));
    em_->deleteStationByRequestedKey(ns::Value("1001"));
    EXPECT_EQ(subdomains(stations()), (std::vector<std::string>{"bundes_liga%", "bundesXliga%"}));
    em_->deleteStationBySubdomain("bundes_liga%");
    EXPECT_EQ(subdomains(stations()), (std::vector<std::string>{"bundesXliga%"}));
    em_->deleteStationBySubdomain("bundes%");
    em_->deleteStationByRequestedKey(ns::Value());
    EXPECT_EQ(stations().size(), 1u);
}

}  // namespace
