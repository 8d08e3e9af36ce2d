/*
 * Checks how stream status reports and play requests set each station's streamPlayingStatus
 * through the entity manager. The fixture seeds three stations, two of which share one stream
 * address. Each test posts notifications or calls the manager, then reads back every station whose
 * status is nonzero. The expectations show at most one station with a nonzero status after each
 * step. A play request decides which of the stations sharing an address receives the reported
 * status.
 */
#include <gtest/gtest.h>

#include "model/ImportFixture.h"

using namespace vantuo;

namespace {

using cd::key;
using vantuo::test::ImportTest;

class PlayStatusTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // Station ids 1 to 3 get subdomains a, b and c, each with one stream row; its address
        // decides which station a report can reach.
        seed([&](auto& c) {
            // a and b share one address (a relay); c has its own.
            for (auto [id, s, url] : {std::tuple{1, "a", "http://relay/x"}, {2, "b", "http://relay/x"}, {3, "c", "http://c/live"}}) {
                auto stream = c->insertNewObject(model::kStreamEntity);
                stream->setValue("streamURL", url);
                stream->setObject("station", addStation(c, id, s));
            }
        });
    }
    // Posts the payload a player's StreamChanged carries, then runs until idle so the handler's
    // work has landed before the next expectation reads the store.
    void report(const char* url, int status) {
        ns::NotificationCenter::defaultCenter().post(
            "StreamChanged", nullptr, ns::Value::dict({{"streamURL", ns::Value(url)}, {"streamStatus", ns::Value(status)}}));
        runUntilIdle();
    }
    // Keeps only nonzero statuses, so stopped (0) stations drop out and an empty map means nothing
    // plays.
    std::map<std::string, long long> statuses() {
        std::map<std::string, long long> out;
        for (const auto& s : stations(key("streamPlayingStatus") != 0))
            out[s->value("subdomain").asString()] = s->value("streamPlayingStatus").asInt();
        return out;
    }
};

TEST_F(PlayStatusTest, OnlyTheStationThePlayRequestMarkedPlaysASharedAddress) {
    // The status comes first and the station id second: this marks b (id 2) with status 1, as the
    // next expectation shows.
    em_->setStreamPlayingStatusForStationId(1, ns::Value(2));
    EXPECT_EQ(statuses(), (std::map<std::string, long long>{{"b", 1}}));
    report("http://relay/x", 2);
    EXPECT_EQ(statuses(), (std::map<std::string, long long>{{"b", 2}}));
    report("http://c/live", 1);
    EXPECT_EQ(statuses(), (std::map<std::string, long long>{{"c", 1}}));
    // Without a mark, one of them only.
    report("http://relay/x", 2);
    // Only the count is checked, since either a or b may take the status.
    EXPECT_EQ(statuses().size(), 1u);
    // An address that no stored stream matches, with no podcast requested, leaves no station with
    // a nonzero status.
    report("http://nowhere", 3);
    EXPECT_TRUE(statuses().empty());
}

TEST_F(PlayStatusTest, TheStationAPlayRequestNamesGetsTheStatusOfItsSharedAddress) {
    auto play = [&](ns::Value uid) {
        ns::NotificationCenter::defaultCenter().post("VTOPlayNotification", nullptr,
                                                     ns::Value::dict({{"station", ns::Value::dict({{"uid", uid}})}}));
    };
    // The uid is a number here and a string in the next request; both name a station.
    play(ns::Value(1));
    report("http://relay/x", 1);
    report("http://relay/x", 2);
    EXPECT_EQ(statuses(), (std::map<std::string, long long>{{"a", 2}}));
    // The other station of the address: the states move, they do not swap.
    play(ns::Value("2"));
    report("http://relay/x", 0);
    report("http://relay/x", 2);
    EXPECT_EQ(statuses(), (std::map<std::string, long long>{{"b", 2}}));
    play(ns::Value(1));
    report("http://relay/x", 2);
    EXPECT_EQ(statuses(), (std::map<std::string, long long>{{"a", 2}}));
}

// A podcast played before its episodes were stored (its home card plays the
// whole record): the status of an address no stored station or episode
// streams goes to the podcast the play request named, never to a radio
// station named so.
TEST_F(PlayStatusTest, AnAddressNothingStoredStreamsGoesToTheRequestedPodcastOnly) {
    seed([&](auto& c) { addStation(c, 9, "talk")->setValue("type", "Podcast"); });
    auto play = [&](long long uid) {
        ns::NotificationCenter::defaultCenter().post("VTOPlayNotification", nullptr,
                                                     ns::Value::dict({{"station", ns::Value::dict({{"uid", uid}})}}));
    };
    play(9);
    report("http://talk/episode-3.mp3", 1);
    report("http://talk/episode-3.mp3", 2);
    EXPECT_EQ(statuses(), (std::map<std::string, long long>{{"talk", 2}}));
    report("http://talk/episode-3.mp3", 0);
    EXPECT_TRUE(statuses().empty());
    // Station 3 is radio station c, so a report for an address nothing streams must not be
    // credited to it.
    play(3);
    report("http://elsewhere/live", 2);
    EXPECT_TRUE(statuses().empty());
}

TEST_F(PlayStatusTest, AStatusForAnUnknownIdCreatesAndRequestsTheStation) {
    // Counts kPlayStatusChangedNotification posts from here on; the two calls below are expected
    // to yield one.
    auto changed = count(kPlayStatusChangedNotification);
    em_->setStreamPlayingStatusForStationId(1, ns::Value(1));
    em_->setStreamPlayingStatusForStationId(2, ns::Value("77"));
    runUntilIdle();
    EXPECT_EQ(changed->count, 1);
    // The row made for 77 has no subdomain yet and holds status 2; station 1's status 1 is no
    // longer nonzero.
    EXPECT_EQ(statuses(), (std::map<std::string, long long>{{"", 2}}));
    EXPECT_EQ(station(77)->value("streamPlayingStatus"), ns::Value(2));
    // The string "77" is requested as the number 77.
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(77)}));

    // Known ids are not asked for; the row is the main context's own.
    auto known = em_->stationForID(ns::Value(3));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->managedObjectContext(), main_.get());
    EXPECT_EQ(rest_->calls("station").size(), 1u);
    // A uid that is not a number finds no station.
    EXPECT_FALSE(em_->stationForID(ns::Value("not an id")));
}

TEST_F(PlayStatusTest, AStoppedStationMovesToTheEndOfTheRecentlyPlayed) {
    // a is stopped twice; the second stop moves it behind c rather than listing it again, giving
    // c, a, newfm.
    em_->userStoppedStation("a");
    advance(10);
    em_->userStoppedStation("c");
    advance(10);
    em_->userStoppedStation("a");
    // No stored station has this subdomain, so it is requested from the service by subdomain.
    em_->userStoppedStation("newfm");
    auto users = fetch(model::kUserEntity);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(subdomains(users[0]->objects("recentStations")), (std::vector<std::string>{"c", "a", "newfm"}));
    EXPECT_EQ(stationBySubdomain("a")->value("lastPlayed").getDate(), ns::Date::now());
    EXPECT_EQ(rest_->arguments("subdomain"), (std::vector<ns::Value>{ns::Value("newfm")}));
    // The stops leave exactly one section placeholder row, placed at the last-played section.
    auto holders = stations(key("sectionPlaceHolder") == true);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0]->value("sectionPosition"), ns::Value(model::kSectionLastPlayed));
}

}  // namespace
