// The search results against the fake web service and a real store: the
// summary row while the search runs and after, the station rows, playing,
// opening a station, pull to refresh, and failures.

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "model/EntityManager.h"
#include "model/PlayRequest.h"
#include "sdk/EventAnalytics.h"
#include "support/fakeservice/HeldRoute.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/search/SearchFixture.h"

namespace {

using namespace vantuo;
using vantuo::test::FakeResponse;
using vantuo::test::HeldRoute;
using vantuo::test::SearchTest;

class SearchResultsTest : public SearchTest {};

// Row 0 spins from the start of a search until its reply is stored, then
// counts the matches in the scope's words, or says nothing was found.
TEST_F(SearchResultsTest, SummarySpinsUntilStoredThenCountsPerScope) {
    showSearch();
    {
        HeldRoute held(*service_, "search/stationsOnly");
        ASSERT_TRUE(driver_->typeInSearchBar(bar(), "Vantuo"));
        driver_->advance(SegmentedSearchTVC::kTypingPause);
        EXPECT_TRUE(spinning());
        EXPECT_EQ(summary(), "");
        held.release();
        settle();
    }
    EXPECT_FALSE(spinning());
    EXPECT_EQ(summary(), "2 stations found");
    EXPECT_EQ(resultsTable().numberOfRowsInSection(0), 3);
    {
        // Shown, not only set.
        auto header = resultRow<StationResultsHeaderCell>(0);
        ASSERT_TRUE(header);
        const auto frame = driver_->frameInWindow(*header->textView());
        EXPECT_TRUE(driver_->isVisible(*header->textView()));
        EXPECT_GT(frame.height(), 20) << ui::toString(frame);
        EXPECT_GT(frame.width(), 200) << ui::toString(frame);
        // Some of its text is drawn: a dark pixel on its first line.
        host_->renderFrame();
        bool inked = false;
        for (double x = frame.minX(); x < frame.minX() + 120 && !inked; x += 1)
            for (double y = frame.minY(); y < frame.maxY() && !inked; y += 1)
                inked = driver_->pixelAt({x, y}).r < 128;
        EXPECT_TRUE(inked) << "the summary is drawn";
    }
    snapshotIfAsked("search-results");

    struct Row {
        long scope;
        const char* term;
        std::string text;
    };
    const std::vector<Row> rows = {
        {1, "Bohemian", "2 songs found"},
        // One of a kind is counted in the singular.
        {2, "Talk", "1 podcast found"},
        // A right-to-left mark typed with the term stays inside the term.
        {0, "\u200Fnothing like it", ns::formatv(ns::localized("could not find search term"), "\u2068\u200Fnothing like it\u2069")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.term);
        ASSERT_TRUE(driver_->cancelSearch(bar()));
        ASSERT_TRUE(driver_->pickScope(bar(), row.scope));
        typeAndSettle(row.term);
        EXPECT_EQ(summary(), row.text);
    }
    // Two letters: neither spinner nor text.
    ASSERT_TRUE(driver_->cancelSearch(bar()));
    typeAndSettle("Va");
    EXPECT_FALSE(spinning());
    EXPECT_EQ(summary(), "");
    EXPECT_EQ(resultsTable().numberOfRowsInSection(0), 1);
}

// Station rows are 92 high with the term in bold; a song search indents
// the details behind the song icon; a station that may not be played is
// grey, shows the not-allowed image and cannot be played.
TEST_F(SearchResultsTest, RowsShowTheTermTheSongIconAndWhatCannotBePlayed) {
    showSearch();
    ASSERT_TRUE(driver_->pickScope(bar(), 1));
    typeAndSettle("Bohemian");
    ASSERT_EQ(resultsTable().numberOfRowsInSection(0), 3);
    EXPECT_EQ(resultsTable().rectForRowAtIndexPath(ui::NSIndexPath(1, 0)).height(), 92);
    auto song = resultRow<StationResultsCell>(1);
    ASSERT_TRUE(song);
    EXPECT_FALSE(song->equaliserView()->isHidden());
    EXPECT_EQ(song->equaliserView()->image(), ui::UIImage::imageNamed("list_station"));
    auto details = song->detailsLabel()->attributedText();
    ASSERT_TRUE(details);
    EXPECT_NE(details->string().find("Bohemian"), std::string::npos);
    const auto style = details->attributesAtIndex(0).paragraphStyle;
    ASSERT_TRUE(style);
    EXPECT_EQ(style->firstLineHeadIndent, SearchResultsTVC::kSongIconIndent);
    // The words of the term are bold, the rest keeps the label's font.
    const auto at = details->string().find("Bohemian");
    EXPECT_TRUE(details->attributesAtIndex(at).font);
    EXPECT_FALSE(details->attributesAtIndex(0).font);

    ASSERT_TRUE(driver_->cancelSearch(bar()));
    ASSERT_TRUE(driver_->pickScope(bar(), 0));
    typeAndSettle("Blocked");
    settle();  // the station's own data (its play rights) comes after the reply
    ASSERT_EQ(resultsTable().numberOfRowsInSection(0), 2);
    auto blocked = resultRow<StationResultsCell>(1);
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(blocked->equaliserView()->isHidden());
    EXPECT_EQ(blocked->titleLabel()->attributedText()->string(), "Blocked FM");
    ASSERT_EQ(resultsTable().numberOfRowsInSection(0), 2);
    EXPECT_FALSE(blocked->playButton()->isEnabled());
    EXPECT_EQ(blocked->playButton()->imageForState(ui::UIControlStateNormal), ui::UIImage::imageNamed("x_button"));
    EXPECT_EQ(blocked->backgroundColor()->hexString(), vto_headerBackgroundColor()->hexString());
}

// A result's play button plays the station with the results as its list
// and records the term; a tap on the row opens the station's page.
TEST_F(SearchResultsTest, PlayingOrOpeningAResultRecordsTheTerm) {
    std::vector<std::string> opened;
    SearchResultsTVC::setStationPageOpener([&](const std::string& subdomain) { opened.push_back(subdomain); });
    std::vector<ns::Value> plays;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kPlayNotification, nullptr, nullptr, [&](const ns::Notification& n) { plays.push_back(n.userInfo); });
    showSearch();
    typeAndSettle("Vantuo");
    // The stations' streams come with the request the stored reply starts.
    settle();
    EXPECT_TRUE(recentTerms().empty());
    auto row = resultRow<StationResultsCell>(1);
    ASSERT_TRUE(row);
    driver_->tap(*row->playButton());
    settle();
    ASSERT_EQ(plays.size(), 1u);
    auto request = PlayRequest::fromUserInfo(plays[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(recentTerms(), (std::vector<std::string>{"Vantuo"}));
    EXPECT_EQ(postedCount(kSearchTermNotification), 1u);

    driver_->tap(*resultRow<StationResultsCell>(2));
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0].empty());
    EXPECT_EQ(postedCount(kSearchTermNotification), 2u);
    EXPECT_EQ(records("search").size(), 2u);
}

// Acting on a result tells the event analytics of the search, in every
// scope: the query, the scope searched and how many results it found.
TEST_F(SearchResultsTest, ActingOnAResultLogsTheSearchWithItsScopeAndResults) {
    auto analytics = std::make_shared<sdk::EventAnalyticsRecorder>();
    sdk::EventAnalytics::setShared(analytics);
    SearchResultsTVC::setStationPageOpener([](const std::string&) {});
    showSearch();
    struct Case {
        long scope;
        const char* term;
        const char* category;
        long results;
    };
    const Case cases[] = {{0, "Vantuo", "station", 2}, {1, "Bohemian", "song", 2}, {2, "Talk", "podcast", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        if (c.scope != 0) ASSERT_TRUE(driver_->cancelSearch(bar()));
        ASSERT_TRUE(driver_->pickScope(bar(), c.scope));
        typeAndSettle(c.term);
        EXPECT_TRUE(analytics->searches().empty() || analytics->searches().back().query != c.term)
            << "typing alone logs nothing";
        auto row = resultRow<StationResultsCell>(1);
        ASSERT_TRUE(row);
        driver_->tap(*row);
        settle();
        ASSERT_FALSE(analytics->searches().empty());
        const auto logged = analytics->searches().back();
        EXPECT_EQ(logged.query, c.term);
        EXPECT_EQ(logged.customAttributes,
                  (ns::Dictionary{{"Category", ns::Value(c.category)}, {"Results", ns::Value(c.results)}}));
    }
    EXPECT_EQ(analytics->searches().size(), 3u);
    sdk::EventAnalytics::setShared(nullptr);
}

// Pulling the list down asks the search screen once to search again; the
// control ends when the new reply is stored.
TEST_F(SearchResultsTest, PullToRefreshSearchesOnceAndEndsWhenStored) {
    showSearch();
    typeAndSettle("Vantuo");
    const auto before = service_->requestCount("search/stationsOnly");
    {
        HeldRoute held(*service_, "search/stationsOnly");
        const auto frame = driver_->frameInWindow(resultsTable());
        driver_->pan({frame.midX(), frame.minY() + 20}, {frame.midX(), frame.minY() + 220}, 0.5, 12, 0.2);
        runUntilIdle();
        EXPECT_TRUE(results().refreshControl()->isRefreshing());
        EXPECT_EQ(postedCount(kSearchRefreshNotification), 1u);
        held.release();
        settle();
    }
    EXPECT_EQ(service_->requestCount("search/stationsOnly"), before + 1);
    EXPECT_FALSE(results().refreshControl()->isRefreshing());
}

// A search that fails says so in row 0 and ends the refresh control; an
// error that another screen reports leaves a running search waiting.
TEST_F(SearchResultsTest, OnlyTheSearchsOwnFailureEndsItsWait) {
    showSearch();
    {
        HeldRoute held(*service_, "search/stationsOnly");
        ASSERT_TRUE(driver_->typeInSearchBar(bar(), "Vantuo"));
        driver_->advance(SegmentedSearchTVC::kTypingPause);
        ns::NotificationCenter::defaultCenter().post(
            kErrorNotification, nullptr, ns::Value::dict({{kNotificationOverlayMessageKey, ns::Value("elsewhere")}}));
        runUntilIdle();
        EXPECT_TRUE(spinning());
        EXPECT_TRUE(results().searchInProgress());
        held.release();
        settle();
    }
    EXPECT_EQ(summary(), "2 stations found");

    service_->script("search/stationsOnly", FakeResponse::error(500, 500, "busy"), 1);
    typeAndSettle(" ");
    EXPECT_TRUE(results().searchFailed());
    EXPECT_FALSE(spinning());
    EXPECT_EQ(summary(), ns::localized("vto_msg_searchFailed"));
    // The next search is no failure.
    typeAndSettle("R");
    EXPECT_FALSE(results().searchFailed());
}

}  // namespace
