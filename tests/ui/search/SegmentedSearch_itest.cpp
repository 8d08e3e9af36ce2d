// The search screen against the fake web service and a real store: what a
// person's typing, scope taps, search key, latest terms and the other
// screens' requests ask of the service and of the latest searches.

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Bundle.h"
#include "data/FetchRequest.h"
#include "model/Model.h"
#include "support/RealTime.h"
#include "support/fakeservice/HeldRoute.h"
#include "ui/search/SearchFixture.h"

namespace {

using namespace vantuo;
using vantuo::test::HeldRoute;
using vantuo::test::SearchTest;

class SearchScreenTest : public SearchTest {};

// Typing searches when the listener pauses, a scope tap at once; only terms
// of three characters or more reach the service, always page 1 of 100 in
// the scope's route.
TEST_F(SearchScreenTest, TypingAndScopesAskOnlyForTermsOfThreeCharacters) {
    showSearch();
    typeAndSettle("ja");
    EXPECT_EQ(service_->requestCount("search/stationsOnly"), 0u);
    EXPECT_EQ(results().searchTerm(), std::optional<std::string>("ja")) << "the list switches to the short term";
    EXPECT_EQ(postedCount(kSearchStartedNotification), 1u) << "one search for the pause, none per key";

    typeAndSettle("z");
    ASSERT_EQ(service_->requestCount("search/stationsOnly"), 1u);
    auto sent = *service_->lastRequest("search/stationsOnly");
    EXPECT_EQ(sent.param("query"), "jaz");
    EXPECT_EQ(sent.param("pageindex"), "1");
    EXPECT_EQ(sent.param("sizeperpage"), "100");

    struct Row {
        long scope;
        const char* route;
        const char* segment;
    };
    for (const Row& row : {Row{1, "search/stationsbysong", "song"}, Row{2, "search/podcasts", "podcast"},
                           Row{0, "search/stationsOnly", "station"}}) {
        SCOPED_TRACE(row.route);
        const auto before = service_->requestCount(row.route);
        ASSERT_TRUE(driver_->pickScope(bar(), row.scope));
        settle();
        EXPECT_EQ(service_->requestCount(row.route), before + 1);
        EXPECT_EQ(service_->lastRequest(row.route)->param("query"), "jaz");
        EXPECT_EQ(results().searchSegment(), row.segment);
    }
    // "Kö" is two characters in three bytes: not asked for; "Köl" is.
    driver_->pressKey(ui::UIKey::Backspace);
    driver_->pressKey(ui::UIKey::Backspace);
    driver_->pressKey(ui::UIKey::Backspace);
    typeAndSettle("K\xC3\xB6");
    EXPECT_EQ(service_->requestCount("search/stationsOnly"), 2u) << "two characters are not asked for";
    typeAndSettle("l");
    EXPECT_EQ(service_->lastRequest("search/stationsOnly")->param("query"), "K\xC3\xB6l");
}

// A long text typed key by key asks once, when the listener pauses; a
// search under way when typing goes on is cancelled, and only the term of
// the pause is stored.
TEST_F(SearchScreenTest, TypingAsksOnceThePauseComesAndDropsWhatItReplaced) {
    showSearch();
    std::string text;
    while (text.size() < 400) text += "jazz and more ";
    ASSERT_TRUE(driver_->typeInSearchBar(bar(), text));
    driver_->advance(SegmentedSearchTVC::kTypingPause / 2);
    runUntilIdle();
    EXPECT_EQ(service_->requestCount("search/stationsOnly"), 0u) << "no pause yet";
    driver_->advance(SegmentedSearchTVC::kTypingPause / 2);
    settle();
    ASSERT_EQ(service_->requestCount("search/stationsOnly"), 1u);
    EXPECT_EQ(service_->lastRequest("search/stationsOnly")->param("query"), text);

    const auto storedSearchTerms = [&] {
        std::vector<std::string> terms;
        const auto rows = em_->mainContext()->executeFetchRequest(cd::FetchRequest(model::kSearchResultEntity));
        for (const auto& row : rows.value_or(std::vector<cd::ManagedObjectPtr>{}))
            terms.push_back(row->value("term").asString());
        std::sort(terms.begin(), terms.end());
        return terms;
    };
    driver_->pressKey(ui::UIKey::Backspace);
    {
        // The search for the next pause is held; typing on cancels it.
        HeldRoute held(*service_, "search/stationsOnly");
        ASSERT_TRUE(driver_->typeInSearchBar(bar(), "x"));
        driver_->advance(SegmentedSearchTVC::kTypingPause);
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return service_->requestCount("search/stationsOnly") == 2; },
                                                 vantuo::test::kRealTimeBound));
        ASSERT_TRUE(driver_->typeInSearchBar(bar(), "y"));
        held.release();
    }
    driver_->advance(SegmentedSearchTVC::kTypingPause);
    settle();
    const std::string last = text.substr(0, text.size() - 1) + "xy";
    EXPECT_EQ(service_->lastRequest("search/stationsOnly")->param("query"), last);
    EXPECT_EQ(storedSearchTerms(), (std::vector<std::string>{text, last})) << "the held search stored nothing";
}

// The search key records the bar's text; a reply alone records nothing; a
// sixth term pushes out the oldest and a repeat moves to the top. The list
// shows newest first and is stored when the screen goes.
TEST_F(SearchScreenTest, LatestTermsKeepFiveNewestFirst) {
    showSearch();
    typeAndSettle("rock");
    EXPECT_TRUE(recentTerms().empty()) << "typing and the reply record nothing";
    for (const char* term : {"jazz", "talk", "pop", "blues", "metal"}) {
        ASSERT_TRUE(driver_->cancelSearch(bar()));
        typeAndSettle(term);
        driver_->pressKey(ui::UIKey::Return);
        settle();
    }
    ASSERT_TRUE(driver_->cancelSearch(bar()));
    settle();
    EXPECT_EQ(recentRows(), (std::vector<std::string>{"metal", "blues", "pop", "talk", "jazz"}));
    typeAndSettle("talk");
    driver_->pressKey(ui::UIKey::Return);
    ASSERT_TRUE(driver_->cancelSearch(bar()));
    settle();
    EXPECT_EQ(recentRows(), (std::vector<std::string>{"talk", "metal", "blues", "pop", "jazz"}));
    typeAndSettle("folk");
    driver_->pressKey(ui::UIKey::Return);
    ASSERT_TRUE(driver_->cancelSearch(bar()));
    settle();
    EXPECT_EQ(recentRows(), (std::vector<std::string>{"folk", "talk", "metal", "blues", "pop"}));
    EXPECT_TRUE(storedTerms().empty()) << "stored when the screen goes";
    host_->window().setRootViewController(nullptr);
    EXPECT_EQ(storedTerms(), (std::vector<std::string>{"pop", "blues", "metal", "talk", "folk"}));
}

// A tapped term moves to the top and searches at once; the bar shows it
// half a second later.
TEST_F(SearchScreenTest, ATappedTermSearchesAgain) {
    ns::UserDefaults::standard().set(kRecentSearchTermsKey, ns::Value(ns::Array{ns::Value("jazz"), ns::Value("rock")}));
    showSearch("pad");
    ASSERT_EQ(recentRows(), (std::vector<std::string>{"rock", "jazz"}));
    snapshotIfAsked("search-latest-pad");
    driver_->tap(*driver_->findByLabel("jazz"));
    settle();
    EXPECT_EQ(service_->lastRequest("search/stationsOnly")->param("query"), "jazz");
    EXPECT_TRUE(bar().isEditing());
    EXPECT_EQ(bar().text(), "");
    driver_->advance(0.6);
    EXPECT_EQ(bar().text(), "jazz");
    EXPECT_EQ(recentTerms(), (std::vector<std::string>{"rock", "jazz"}));
    EXPECT_EQ(records("search").size(), 1u);
}

// Clearing takes two taps: the header's clear button shows the
// confirmation, a tap elsewhere hides it, the confirmation clears the list
// and the stored terms at once.
TEST_F(SearchScreenTest, ClearingTheLatestSearchesTakesTwoTaps) {
    ns::UserDefaults::standard().set(kRecentSearchTermsKey, ns::Value(ns::Array{ns::Value("jazz")}));
    showSearch();
    auto clearButton = [&]() -> ui::CGPoint {
        host_->renderFrame();
        auto header = std::dynamic_pointer_cast<RecentSearchHeaderCell>(
            search_->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0)));
        auto* field = header->recentSearchesHeaderTextField();
        EXPECT_TRUE(field->clearButtonVisible());
        const auto r = field->clearButtonRectForBounds(field->bounds());
        return field->convertPointToView({r.midX(), r.midY()}, nullptr);
    };
    const auto confirmation = ns::localized("reset recent search terms");
    driver_->tap(clearButton());
    ASSERT_TRUE(search_->confirmationButtonVisible());
    EXPECT_EQ(recentTerms().size(), 1u);
    ASSERT_NE(driver_->findByLabel(confirmation), nullptr);
    driver_->tap(ui::CGPoint{180, 500});
    EXPECT_FALSE(search_->confirmationButtonVisible());
    EXPECT_EQ(recentTerms().size(), 1u);

    driver_->tap(clearButton());
    auto* confirm = driver_->findByLabel(confirmation);
    ASSERT_NE(confirm, nullptr);
    driver_->tap(*confirm);
    EXPECT_TRUE(recentTerms().empty());
    EXPECT_TRUE(storedTerms().empty());
    EXPECT_FALSE(search_->confirmationButtonVisible());
    host_->renderFrame();
    auto header = std::dynamic_pointer_cast<RecentSearchHeaderCell>(
        search_->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0)));
    EXPECT_FALSE(header->recentSearchesHeaderTextField()->clearButtonVisible()) << "nothing left to clear";
}

// The keyboard opens 0.1 s after the screen shows, and only on an empty list.
TEST_F(SearchScreenTest, KeyboardOpensOnlyWithoutLatestTerms) {
    struct Row {
        const char* name;
        ns::Array stored;
        bool opens;
    };
    for (const Row& row : {Row{"no terms", {}, true}, Row{"a term", {ns::Value("jazz")}, false}}) {
        SCOPED_TRACE(row.name);
        ns::UserDefaults::standard().set(kRecentSearchTermsKey, ns::Value(row.stored));
        showSearch();
        driver_->advance(0.05);
        EXPECT_FALSE(bar().isEditing());
        driver_->advance(0.1);
        EXPECT_EQ(bar().isEditing(), row.opens);
        bar().resignFirstResponder();
        host_->window().setRootViewController(nullptr);
    }
}

// "AutomaticSearch" switches to songs at once and searches the term a
// second later, whatever scope was chosen.
TEST_F(SearchScreenTest, AutomaticSearchForcesSongsAndWaitsASecond) {
    showSearch();
    ASSERT_TRUE(driver_->pickScope(bar(), 2));
    settle();
    ns::NotificationCenter::defaultCenter().post(kAutomaticSearchNotification, nullptr,
                                                 ns::Value::dict({{kAutomaticSearchTermKey, ns::Value("Bohemian")}}));
    runUntilIdle();
    EXPECT_EQ(bar().selectedScopeButtonIndex(), 1);
    EXPECT_TRUE(bar().isEditing());
    driver_->advance(0.9);
    settle();
    EXPECT_EQ(service_->requestCount("search/stationsbysong"), 0u);
    driver_->advance(0.2);
    settle();
    ASSERT_EQ(service_->requestCount("search/stationsbysong"), 1u);
    EXPECT_EQ(service_->lastRequest("search/stationsbysong")->param("query"), "Bohemian");
    EXPECT_EQ(bar().text(), "Bohemian");
}

// The one-shot scope of a push message: read on appearing and removed,
// whatever it held; a valid one selects its scope without a search.
TEST_F(SearchScreenTest, PredefinedScopeIsAppliedOnceAndInvalidOnesAreDropped) {
    struct Row {
        const char* name;
        ns::Value value;
        long scope;
    };
    const std::vector<Row> rows = {{"song", ns::Value("song"), 1},
                                   {"podcast", ns::Value("podcast"), 2},
                                   {"not one of the three", ns::Value("songs"), 0},
                                   {"not a text", ns::Value(2), 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ns::UserDefaults::standard().set(kSearchScopeKey, row.value);
        showSearch();
        EXPECT_EQ(bar().selectedScopeButtonIndex(), row.scope);
        EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kSearchScopeKey));
        EXPECT_EQ(postedCount(kSearchStartedNotification), 0u);
        bar().resignFirstResponder();
        host_->window().setRootViewController(nullptr);
    }
}

}  // namespace
