/*
 * Checks that PlayRequest::fromUserInfo reads the same station from each of the three shapes
 * posters send. It also checks that the play-info fields travel unchanged, that malformed userInfo
 * is refused whole with exactly one log line (none when asked for Quiet), and that toUserInfo
 * decodes back to an equal request. The helpers build the three station shapes, and LogLines
 * captures the log while a case runs.
 */
#include "model/PlayRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Log.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOStation.h"

using namespace vantuo;

namespace {

using vantuo::PlayRequest;

// The shapes posters put under "station" today: a station decoded from the
// web service (links, the station list stand-in, the play command), the
// station dictionary of a stored station's play-info (lists, the player),
// and a list row's station dictionary (cells, banners).
ns::Value decodedStation() {
    // The JSON is decoded into a VTOStation and wrapped as an object value rather than passed as a
    // dictionary, so fromUserInfo must accept a model object too.
    auto record = ns::Value::fromJSON(
        R"({"id": 1001, "name": "Rock", "subdomain": "rock", "playable": "PLAYABLE",
            "streamUrls": [{"streamUrl": "http://radio.test/rock", "contentType": "audio/mpeg"}]})");
    return ns::Value(ns::ObjectPtr(mapping::JSONAdapter::modelOfClass<VTOStation>(*record)));
}

ns::Value playInfoStation() {
    // Here uid is text and isAllowed a bool.
    return ns::Value::dict({{"uid", "1001"}, {"name", "Rock"}, {"subdomain", "rock"}, {"isAllowed", true},
                            {"nowPlaying", ns::Value::dict({{"songTitle", ""}})},
                            {"dataSource", ns::Value::dict({{"stationListName", "Local"}})}});
}

// Here uid is a number and isAllowed the number 1, yet both must read as "1001" and allowed.
ns::Value rowStation() { return ns::Value::dict({{"uid", 1001}, {"subdomain", "rock"}, {"isAllowed", 1}}); }

// Collects the log lines written while it lives.
struct LogLines {
    LogLines() {
        // setSink returns the sink it replaces, which the destructor puts back, so captured lines
        // never outlive the scope.
        previous = ns::Log::setSink([this](ns::Log::Level, std::string_view, std::string_view m) { lines.emplace_back(m); });
    }
    ~LogLines() { ns::Log::setSink(previous); }
    std::vector<std::string> lines;
    ns::Log::Sink previous;
};

TEST(PlayRequest, EveryPosterShapeReadsAsTheSameStation) {
    const struct {
        const char* name;
        ns::Value userInfo;
        // The expected episode; -1 in the userInfo reads as no episode.
        std::optional<std::int64_t> episode;
    } cases[] = {
        {"decoded station", ns::Value::dict({{"station", decodedStation()}}), std::nullopt},
        {"play-info", ns::Value::dict({{"station", playInfoStation()}, {"streamURL", "http://radio.test/rock"},
                                       {"streamUrl", "http://radio.test/rock"}, {"contentType", "audio/mpeg"},
                                       {"noPrerollAd", false}}),
         std::nullopt},
        {"list row", ns::Value::dict({{"station", rowStation()}}), std::nullopt},
        {"episode of a row", ns::Value::dict({{"station", rowStation()}, {"podcastEpisode", 4}}), 4},
        {"no episode (-1)", ns::Value::dict({{"station", rowStation()}, {"podcastEpisode", -1}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = PlayRequest::fromUserInfo(c.userInfo);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->uidText(), "1001");
        EXPECT_EQ(request->subdomainText(), "rock");
        EXPECT_TRUE(request->isAllowed());
        EXPECT_EQ(request->podcastEpisode(), c.episode);
        // What an observer re-posts (the cast manager's stored request)
        // decodes to the same request.
        EXPECT_EQ(PlayRequest::fromUserInfo(request->toUserInfo()), request);
    }
}

TEST(PlayRequest, ThePlayInfoFieldsTravelAsTheyCame) {
    const ns::Value info = ns::Value::dict({{"station", playInfoStation()}, {"streamURL", "http://radio.test/rock"},
                                            {"streamUrl", "http://radio.test/rock"}, {"contentType", "audio/mpeg"},
                                            {"noPrerollAd", true}});
    const auto request = PlayRequest::fromUserInfo(info);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->streamURL(), std::optional<std::string>("http://radio.test/rock"));
    EXPECT_EQ(request->contentType(), ns::Value("audio/mpeg"));
    EXPECT_EQ(request->noPrerollAd(), std::optional<bool>(true));
    // Both the "streamURL" and "streamUrl" keys and noPrerollAd come back, so the dictionary
    // equals the one given.
    EXPECT_EQ(request->toUserInfo(), info) << "the wire form is unchanged";
}

TEST(PlayRequest, MalformedUserInfoIsRefusedWholeWithOneLine) {
    const struct {
        const char* name;
        ns::Value userInfo;
    } cases[] = {
        {"null user info", ns::Value()},
        {"user info not a dictionary", ns::Value::array({rowStation()})},
        {"empty", ns::Value::dict({})},
        {"episode without a station", ns::Value::dict({{"podcastEpisode", 2}})},
        {"null station", ns::Value::dict({{"station", ns::Value()}, {"podcastEpisode", 2}})},
        {"station as text", ns::Value::dict({{"station", "rock"}})},
        {"station as number", ns::Value::dict({{"station", 1001}})},
        {"station as array", ns::Value::dict({{"station", ns::Value::array({rowStation()})}})},
        {"episode as text", ns::Value::dict({{"station", rowStation()}, {"podcastEpisode", "two"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            LogLines log;
            EXPECT_FALSE(PlayRequest::fromUserInfo(c.userInfo));
            // Each refusal writes exactly one line, however many parts of the userInfo are wrong.
            EXPECT_EQ(log.lines.size(), 1u);
        }
        LogLines quiet;
        EXPECT_FALSE(PlayRequest::fromUserInfo(c.userInfo, PlayRequest::Report::Quiet));
        EXPECT_TRUE(quiet.lines.empty());
    }
}

TEST(PlayRequest, ARequestWithoutStationPostsAnEmptyUserInfo) {
    // The play button with no linked station still posts, with nothing in it.
    EXPECT_EQ(PlayRequest().toUserInfo(), ns::Value(ns::Dictionary{}));
    // A null station with episode 3 still produces an empty dictionary, so the episode is not
    // posted without a station.
    EXPECT_EQ(PlayRequest(ns::Value(), 3).toUserInfo(), ns::Value(ns::Dictionary{}));
    EXPECT_FALSE(PlayRequest().isAllowed());
}

}  // namespace
