// The station page against the fake web service: its sections by the
// station's type, the enrichment request, and the inner mini player.

#include <gtest/gtest.h>

#include "device/Device.h"
#include "playback/PlaybackFixture.h"
#include "playback/PlaybackReset.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "sdk/views/CastViews.h"
#include "service/VTOAdvertising.h"
#include "support/RealTime.h"
#include "support/LogCapture.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/browse/ListFixture.h"
#include "ui/browse/VTOListViewController.h"
#include "ui/browse/VTOStationListViewController.h"
#include "service/VTORadioSessionManager.h"
#include "ui/songs/VTOSongListViewController.h"
#include "ui/station/VTOStationInfoViewController.h"

namespace {

using namespace vantuo;

class StationPageTest : public test::ListTest {
protected:
    static ns::Value stationValue(const std::string& json) {
        auto record = ns::Value::fromJSON(json);
        auto decoded = mapping::JSONAdapter::modelOfClass<VTOStation>(*record);
        EXPECT_TRUE(decoded) << json;
        return ns::Value(ns::ObjectPtr(decoded));
    }
    static std::vector<std::string> titles(const VTOStationInfoViewController& page) {
        std::vector<std::string> out;
        for (const auto& s : page.sections()) out.push_back(s->headerView() ? s->headerView()->titleLabel()->text() : "?");
        return out;
    }
};

TEST_F(StationPageTest, SectionsFollowTheStationsType) {
    struct Case {
        const char* json;
        std::vector<std::string> titleKeys;
        const char* screen;
    };
    const Case cases[] = {
        {R"({"id": 501, "name": "Radio X", "stationType": "radio_station", "description": ""})",
         {"vto_label_similarStations", "", "vto_label_familyStations", "vto_label_stationPodcasts"},
         "Radio Station Detail"},
        {R"({"id": 502, "name": "Pod X", "stationType": "podcast", "description": ""})",
         {"vto_label_otherEpisodes", "vto_label_similarPodcasts", "vto_label_stationPodcasts"}, "Podcast Detail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        auto page = VTOStationInfoViewController::initWithStation(stationValue(c.json));
        showInNavigation(page);
        std::vector<std::string> expected;
        for (const auto& key : c.titleKeys) expected.push_back(key.empty() ? "Played on \u2068Radio X\u2069" : ns::localized(key));
        EXPECT_EQ(titles(*page), expected);
        EXPECT_EQ(page->analyticsScreenName(), c.screen);
        EXPECT_EQ(page->playList() != nullptr, std::string(c.screen) == "Radio Station Detail");
        EXPECT_EQ(page->familyPodcastsList() != nullptr, page->playList() != nullptr);
        // The lists name themselves after their section and the station.
        EXPECT_EQ(page->similarList()->dataSource()->stationListName(),
                  ns::localized(c.titleKeys[c.titleKeys.size() == 4 ? 0 : 1]) + " (" + page->title() + ")");
        const auto screens = records("screenView");
        ASSERT_FALSE(screens.empty());
        EXPECT_EQ(screens.back().at("screenName").asString(), c.screen);
    }
}

// An opened station without its description asks the service once; an
// enriched one asks nothing.
TEST_F(StationPageTest, EnrichesOnlyWhenNotEnriched) {
    const auto before = service_->requestsFor("search/station").size();
    auto plain = VTOStationInfoViewController::initWithStation(
        stationValue(R"({"id": 503, "name": "Plain", "stationType": "radio_station"})"));
    showInNavigation(plain);
    EXPECT_TRUE(ns::RunLoop::main().runUntil(
        [&] { return service_->requestsFor("search/station").size() >= before + 1; }, vantuo::test::kRealTimeBound));
    EXPECT_EQ(service_->requestsFor("search/station").size(), before + 1);
    auto rich = VTOStationInfoViewController::initWithStation(
        stationValue(R"({"id": 504, "name": "Rich", "stationType": "radio_station", "description": "All there"})"));
    showInNavigation(rich);
    EXPECT_EQ(service_->requestsFor("search/station").size(), before + 1);
    EXPECT_EQ(rich->descriptionView()->stationDescriptionLabel()->text(), "All there");
}

// The description block spans the page: its texts start 10 points in from
// the page's left edge and the website row ends 10 points before its right,
// on the phone and on the pad.
TEST_F(StationPageTest, DescriptionSpansThePage) {
    for (const char* profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        auto page = VTOStationInfoViewController::initWithStation(stationValue(
            R"({"id": 506, "name": "Wide", "stationType": "radio_station", "website": "https://wide.example.org",
                "description": "A description long enough to wrap onto a second line of the page, whatever its width."})"));
        showInNavigation(page, profile);
        const double pageWidth = driver_->frameInWindow(*page->view()).width();
        const ui::CGRect pageFrame = driver_->frameInWindow(*page->view());
        auto* block = page->descriptionView();
        EXPECT_NEAR(driver_->frameInWindow(*block).minX(), pageFrame.minX(), 0.5);
        EXPECT_NEAR(driver_->frameInWindow(*block).width(), pageWidth, 0.5);
        for (ui::UIView* text : {static_cast<ui::UIView*>(block->stationNameLabel()),
                                 static_cast<ui::UIView*>(block->stationDescriptionLabel())}) {
            const ui::CGRect f = driver_->frameInWindow(*text);
            EXPECT_NEAR(f.minX(), pageFrame.minX() + 10, 0.5);
            EXPECT_LE(f.maxX(), pageFrame.maxX() - 10 + 0.5);
            EXPECT_TRUE(driver_->isVisible(*text));
        }
        EXPECT_NEAR(driver_->frameInWindow(*block->stationDescriptionLabel()).maxX(), pageFrame.maxX() - 10, 0.5);
        ASSERT_TRUE(block->stationLinkView());
        const ui::CGRect link = driver_->frameInWindow(*block->stationLinkView());
        EXPECT_NEAR(link.maxX(), pageFrame.maxX() - 10, 0.5);
        EXPECT_GT(link.width(), 40);
        // The label and the icon sit inside the row, side by side.
        const auto& parts = block->stationLinkView()->subviews();
        ASSERT_EQ(parts.size(), 2u);
        const ui::CGRect label = driver_->frameInWindow(*parts.front()), icon = driver_->frameInWindow(*parts.back());
        EXPECT_GE(label.minX(), link.minX() - 0.5);
        EXPECT_NEAR(label.maxX() + 10, icon.minX(), 0.5);
        EXPECT_NEAR(icon.maxX(), link.maxX(), 0.5);
        EXPECT_GT(icon.width(), 4);
    }
}

// The inner player moves the header down by its height, and away again.
TEST_F(StationPageTest, InnerPlayerMovesTheHeader) {
    auto page = VTOStationInfoViewController::initWithStation(
        stationValue(R"({"id": 505, "name": "Tall", "stationType": "radio_station", "description": ""})"));
    page->setNeedsInnerStickyPlayer(true);
    showInNavigation(page);
    ASSERT_TRUE(page->innerStickyPlayer());
    EXPECT_DOUBLE_EQ(page->headerTopOffset(), 50 - 732);
    page->removeInnerStickyPlayer();
    EXPECT_FALSE(page->innerStickyPlayer());
    EXPECT_DOUBLE_EQ(page->headerTopOffset(), -732);
    page->addInnerStickyPlayer();
    EXPECT_TRUE(page->innerStickyPlayer());
    EXPECT_TRUE(page->needsInnerStickyPlayer());
}

// While the page is shown, a new partner picture of the native-ad chain
// reaches its partner button, which stays collapsed; once the page is
// covered it waits for the page's next appearance.
TEST_F(StationPageTest, APartnerPictureReachesTheCollapsedButtonWhileShown) {
    auto page = VTOStationInfoViewController::initWithStation(
        stationValue(R"({"id": 507, "name": "Partnered", "stationType": "radio_station", "description": ""})"));
    showInNavigation(page);
    EXPECT_FALSE(page->partnerButton()->imageForState(ui::UIControlStateNormal));
    const auto shownWidth = [&] {
        auto shown = page->partnerButton()->imageForState(ui::UIControlStateNormal);
        return shown ? shown->width() : 0;
    };
    const auto announce = [&](double width) {
        auto picture = ui::UIImage::imageWithColor(*ui::UIColor::redColor(), {width, 20});
        ns::UserDefaults::standard().set(VTOAdvertising::kPartnerStationImageKey, ns::Value(picture->pngData()));
        ns::NotificationCenter::defaultCenter().post(VTOAdvertising::kPartnerStationImageUpdatedNotification, nullptr);
        settle();
        return shownWidth();
    };
    EXPECT_EQ(announce(40), 40);
    host_->renderFrame();
    EXPECT_EQ(driver_->frameInWindow(*page->partnerButton()).height(), 0);
    EXPECT_NEAR(driver_->frameInWindow(*page->descriptionView()).minY(),
                driver_->frameInWindow(*page->headerController()->headerView()).maxY(), 0.5);

    auto cover = ui::UIViewController::make<ui::UIViewController>();
    listNav_->pushViewController(cover, false);
    settle();
    EXPECT_EQ(announce(60), 40);
    listNav_->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(shownWidth(), 60);
}

// The header's play button shows its whole circle: down the button's
// middle from its centre come the white triangle, the dark face, the white
// ring, and then the header's own colour again, all above the header's
// bottom, on the phone and on the pad.
TEST_F(StationPageTest, HeadersPlayButtonShowsItsWholeCircle) {
    for (const char* profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        auto page = VTOStationInfoViewController::initWithStation(
            stationValue(R"({"id": 507, "name": "Round", "stationType": "radio_station", "description": ""})"));
        showInNavigation(page, profile);
        auto* header = page->headerController()->headerView();
        ASSERT_TRUE(header);
        const ui::CGRect headerFrame = driver_->frameInWindow(*header);
        const ui::CGRect row = driver_->frameInWindow(*header->controlsView());
        auto& button = header->controlsView()->playButton();
        const ui::CGRect circle = driver_->frameInWindow(button);
        EXPECT_GE(circle.minY(), row.minY());
        EXPECT_LE(circle.maxY(), row.maxY());
        EXPECT_LE(row.maxY(), headerFrame.maxY());
        auto white = [&](double y) {
            const auto p = driver_->pixelAt({circle.midX(), y});
            return p.r > 200 && p.g > 200 && p.b > 200;
        };
        std::vector<bool> runs{white(circle.midY())};
        for (double y = circle.midY(); y < headerFrame.maxY(); y += 0.5)
            if (white(y) != runs.back()) runs.push_back(!runs.back());
        EXPECT_EQ(runs, (std::vector<bool>{true, false, true, false})) << "the ring is cut at the header's bottom";
    }
}

// The header's play button keeps its place whatever it shows: its pictures
// differ in size (the stopped circle is larger than the pause and loading
// ones), and none of them may ask the layout for what the row cannot give.
TEST_F(StationPageTest, HeadersPlayButtonKeepsItsSizeInEveryState) {
    for (const char* profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        test::LogCapture log;
        auto page = VTOStationInfoViewController::initWithStation(
            stationValue(R"({"id": 508, "name": "Steady", "stationType": "radio_station", "description": ""})"));
        showInNavigation(page, profile);
        auto& button = page->headerController()->headerView()->controlsView()->playButton();
        const ui::CGRect stopped = driver_->frameInWindow(button);
        for (int state : {kPlayStateConnecting, kPlayStatePlaying, kPlayStateError, kPlayStateStopped}) {
            SCOPED_TRACE(state);
            button.playStateObservable().set(state);
            host_->renderFrame();
            EXPECT_EQ(driver_->frameInWindow(button), stopped);
        }
        std::string conflicts;
        for (const auto& line : log.lines())
            if (line.find("Unable to satisfy") != std::string::npos) conflicts += "\n" + line;
        EXPECT_TRUE(conflicts.empty()) << conflicts;
    }
}

// The catalogue's radio station and podcast of the "Vantuo" family, whose
// pages have rows in every section.
const char* const kFamilyRadio =
    R"({"id": 1001, "name": "Vantuo Rock", "subdomain": "vantuorock", "stationType": "radio_station",
        "genres": ["Rock", "Classic Rock"], "family": ["Vantuo"], "description": "Rock from the demo family."})";
const char* const kFamilyPodcast =
    R"({"id": 2001, "name": "Vantuo Talk", "subdomain": "vantuotalk", "stationType": "podcast",
        "genres": ["Talk"], "family": ["Vantuo"], "description": "Talk from the demo family.",
        "podcastUrls": [
          {"title": "Episode 3: Night shifts", "streamUrl": "http://127.0.0.1:9/talk-3.mp3", "episode": 3,
           "published": "Mon, 05 Dec 2016 10:00:00 +0000", "duration": "00:42:10", "contentType": "audio/mpeg"},
          {"title": "Episode 2: Playlists", "streamUrl": "http://127.0.0.1:9/talk-2.mp3", "episode": 2,
           "published": "Mon, 28 Nov 2016 10:00:00 +0000", "duration": "00:38:00", "contentType": "audio/mpeg"},
          {"title": "Episode 1: Hello", "streamUrl": "http://127.0.0.1:9/talk-1.mp3", "episode": 1,
           "published": "Mon, 21 Nov 2016 10:00:00 +0000", "duration": "00:21:30", "contentType": "audio/mpeg"}]})";

class StationPageScrollTest : public StationPageTest {
protected:
    // Shows the page and waits until every section shows its rows or its
    // placeholder.
    std::shared_ptr<VTOStationInfoViewController> showPage(const char* json, const std::string& profile) {
        auto page = VTOStationInfoViewController::initWithStation(stationValue(json));
        showInNavigation(page, profile);
        const bool came = ns::RunLoop::main().runUntil(
            [&] {
                driver_->advance(0.1);
                host_->renderFrame();
                for (const auto& section : page->sections())
                    if (!firstShown(*section)) return false;
                return true;
            },
            vantuo::test::kRealTimeBound);
        EXPECT_TRUE(came) << "a section never showed rows or its placeholder";
        settle();
        host_->renderFrame();
        return page;
    }
    // The first text of each row of a list, as drawn.
    std::vector<std::string> rowNames(VTOContentViewController& section) {
        std::vector<std::string> names;
        auto* list = dynamic_cast<VTOListViewController*>(&section);
        if (!list || !list->tableView() || list->tableView()->isHidden()) return names;
        host_->renderFrame();
        for (int i = 0; i < list->tableView()->numberOfRowsInSection(0); ++i) {
            auto row = list->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(i, 0));
            if (!row) continue;
            for (ui::UIView* v : driver_->findAll(
                     [](const ui::UIView& v) { return dynamic_cast<const ui::UILabel*>(&v) != nullptr; }, true))
                if (v->isDescendantOfView(row.get()) && !driver_->textOf(*v).empty()) {
                    names.push_back(driver_->textOf(*v));
                    break;
                }
        }
        return names;
    }
    // What a section shows first: the title of its first row, or its
    // placeholder text when it has no rows.
    ui::UIView* firstShown(VTOContentViewController& section) {
        auto* list = dynamic_cast<VTOListViewController*>(&section);
        if (list && list->tableView() && !list->tableView()->isHidden() && list->tableView()->numberOfRowsInSection(0) > 0) {
            auto row = list->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0));
            if (!row) return nullptr;
            for (ui::UIView* v : driver_->findAll(
                     [](const ui::UIView& v) { return dynamic_cast<const ui::UILabel*>(&v) != nullptr; }, true))
                if (v->isDescendantOfView(row.get()) && !driver_->textOf(*v).empty()) return v;
            return nullptr;
        }
        auto* placeholder = section.placeholderLabel();
        return placeholder && !placeholder->isHidden() && !driver_->textOf(*placeholder).empty() ? placeholder : nullptr;
    }
};

// A drag (finger held, then lifted) and the wheel both move the page down
// to its last section, on the phone and on the pad, for a radio station
// (its family's podcasts last) and for a podcast (its family last): the
// last section's first row comes wholly on screen and stays there.
TEST_F(StationPageScrollTest, DragAndWheelReachTheLastSection) {
    struct Case {
        const char* profile;
        const char* json;
        bool wheel;
    };
    // (The podcast's page fits the pad's screen as it is.)
    const Case cases[] = {{"phone-4.7", kFamilyRadio, false}, {"phone-4.7", kFamilyRadio, true},
                          {"phone-4.7", kFamilyPodcast, false}, {"pad", kFamilyRadio, false},
                          {"pad", kFamilyRadio, true}};
    for (const Case& c : cases) {
        const char* profile = c.profile;
        const bool wheel = c.wheel;
        SCOPED_TRACE(std::string(profile) + (wheel ? " wheel " : " drag ") + c.json);
        auto page = showPage(c.json, profile);
        ui::UIView* title = firstShown(*page->sections().back());
        ASSERT_TRUE(title);
        EXPECT_FALSE(driver_->isWhollyInView(*title)) << "already on screen before scrolling";
        snapshotIfAsked(std::string("station-before-") + profile + (wheel ? "-wheel" : "-drag") +
                        (page->episodeList() ? "-podcast" : "-radio"));
        const ui::CGRect area = driver_->frameInWindow(*page->scrollView());
        const ui::CGPoint low{area.midX(), area.maxY() - 60}, high{area.midX(), area.minY() + 60};
        for (int i = 0; i < 12 && !driver_->isWhollyInView(*title); ++i) {
            if (wheel)
                driver_->scrollWheel(low, {0, 120});
            else
                driver_->pan(low, high, 0.5, 10, 0.2);
            driver_->advance(1);
            host_->renderFrame();
        }
        // At rest after the bounce, the row is where the page left it.
        driver_->advance(2);
        host_->renderFrame();
        EXPECT_TRUE(driver_->isWhollyInView(*title)) << "the last section's first row never came on screen";
        snapshotIfAsked(std::string("station-scrolled-") + profile + (wheel ? "-wheel" : "-drag") +
                        (page->episodeList() ? "-podcast" : "-radio"));
        EXPECT_GT(page->scrollView()->contentOffset().y, 0);
    }
}

// The family's lists are the other stations of the family: the page's own
// station is not among them, on the page or on the show-all list, and a
// podcast alone in its family reads as such.
TEST_F(StationPageScrollTest, ThePagesOwnStationIsLeftOutOfItsFamily) {
    struct Case {
        const char* json;
        std::vector<std::string> family;
    };
    const Case cases[] = {{kFamilyRadio, {"Vantuo Jazz"}}, {kFamilyPodcast, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto page = showPage(c.json, "phone-4.7");
        auto* family = page->familyStationsList();
        ASSERT_TRUE(family);
        EXPECT_EQ(rowNames(*family), c.family);
        auto* placeholder = family->placeholderLabel();
        ASSERT_TRUE(placeholder);
        EXPECT_EQ(!placeholder->isHidden(), c.family.empty());
        if (c.family.empty()) {
            EXPECT_EQ(driver_->textOf(*placeholder), ns::localized("vto_label_stationPodcastsEmpty"));
            continue;
        }
        // Show all: the list the section's header opens leaves the station
        // out as well.
        auto* header = family->headerView();
        ASSERT_TRUE(header);
        const ui::CGRect area = driver_->frameInWindow(*page->scrollView());
        for (int i = 0; i < 12 && !driver_->isWhollyInView(*header); ++i) {
            driver_->scrollWheel({area.midX(), area.midY()}, {0, 120});
            driver_->advance(1);
            host_->renderFrame();
        }
        driver_->tap(*header);
        VTOStationListViewController* all = nullptr;
        EXPECT_TRUE(ns::RunLoop::main().runUntil(
            [&] {
                driver_->advance(0.1);
                host_->renderFrame();
                all = dynamic_cast<VTOStationListViewController*>(listNav_->topViewController());
                return all && !rowNames(*all).empty();
            },
            vantuo::test::kRealTimeBound));
        ASSERT_TRUE(all) << "show all opened no list";
        EXPECT_EQ(rowNames(*all), c.family);
    }
}

// A list whose reply trickles fails at the time-out and says so, apart
// from a list that came empty.
TEST_F(StationPageScrollTest, AListThatTimedOutSaysItCouldNotBeLoaded) {
    auto serializer = VTORadioSessionManager::sharedManager()->requestSerializer();
    const double idleBound = serializer->timeoutInterval();
    // A byte every two seconds is too slow for an idle bound of one.
    serializer->setTimeoutInterval(1);
    test::FakeResponse trickle;
    trickle.endless = true;
    trickle.body = " ";
    trickle.endlessInterval = 2;
    service_->script("search/othersbookmarked", trickle);
    auto page = showPage(kFamilyPodcast, "phone-4.7");
    serializer->setTimeoutInterval(idleBound);
    for (const auto& [list, text] :
         {std::pair{page->similarList(), ns::localized("vto_msg_error_listNotLoaded")},
          std::pair{page->familyStationsList(), ns::localized("vto_label_stationPodcastsEmpty")}}) {
        ASSERT_TRUE(list && list->placeholderLabel());
        EXPECT_FALSE(list->placeholderLabel()->isHidden());
        EXPECT_EQ(driver_->textOf(*list->placeholderLabel()), text);
    }
    EXPECT_NE(ns::localized("vto_msg_error_listNotLoaded"), "vto_msg_error_listNotLoaded");
}

// The page's bar carries the cast button.
TEST_F(StationPageScrollTest, TheBarCarriesTheCastButton) {
    auto page = showPage(kFamilyRadio, "phone-4.7");
    auto* cast = driver_->find<sdk::CastButton>();
    ASSERT_TRUE(cast);
    EXPECT_TRUE(driver_->isWhollyInView(*cast));
    EXPECT_TRUE(cast->isDescendantOfView(&listNav_->navigationBar()));
}

// Each section shows all its rows and is as high as they are: on the pad
// and on the phone every similar station is drawn, and the next section's
// title follows right under the last of them.
TEST_F(StationPageScrollTest, SectionsAreAsHighAsTheirRows) {
    for (const char* profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        auto page = showPage(kFamilyRadio, profile);
        auto* similar = page->similarList();
        ASSERT_TRUE(similar && similar->tableView());
        auto& table = *similar->tableView();
        const int rows = table.numberOfRowsInSection(0);
        ASSERT_GT(rows, 1);
        // Every row is drawn in the section, not only the first.
        int drawn = 0;
        for (const auto& v : table.subviews())
            if (dynamic_cast<ui::UITableViewCell*>(v.get()) && driver_->isWhollyInView(*v)) ++drawn;
        EXPECT_EQ(drawn, rows) << "rows without a cell in the space of the section";
        const auto last = table.cellForRowAtIndexPath(ui::NSIndexPath(rows - 1, 0));
        ASSERT_TRUE(last);
        const double rowsEnd = driver_->frameInWindow(*last).maxY();
        const auto& sections = page->sections();
        const auto next = std::find_if(sections.begin(), sections.end(),
                                       [&](const auto& section) { return section.get() == page->similarList(); }) + 1;
        ASSERT_NE(next, sections.end());
        const double nextTop = driver_->frameInWindow(*(*next)->view()).minY();
        EXPECT_GE(nextTop, rowsEnd - 0.5);
        EXPECT_LE(nextTop - rowsEnd, 20) << "empty space under the similar rows";
    }
}

// The page over the fake service with scripted engine radios in place of
// the stream reader, so a radio of the page's station can send titles.
class StationPlaylistTest : public StationPageTest {
protected:
    void SetUp() override {
        StationPageTest::SetUp();
        playback_ = std::make_unique<test::ScriptedPlayback>();
    }
    void TearDown() override {
        playback_.reset();
        StationPageTest::TearDown();
    }
    static std::string radioJSON(int id) {
        const std::string n = std::to_string(id);
        return R"({"id": )" + n + R"(, "name": "Radio )" + n + R"(", "subdomain": "radio)" + n +
               R"(", "stationType": "radio_station", "playable": "PLAYABLE", "description": "",
                 "streamUrls": [{"streamUrl": "http://127.0.0.1:9/)" + n + R"(", "contentType": "audio/mpeg"}]})";
    }
    // The session's radio for the station, playing; its engine.
    std::shared_ptr<test::ScriptedRadio> playRadio(const ns::Value& station) {
        auto engine = playback_->play(station);
        settle();
        if (engine) engine->report(kRadioStatePlaying);
        settle();
        return engine;
    }
    std::size_t playlistRequests(const std::string& id) const {
        std::size_t n = 0;
        for (const auto& r : service_->requestsFor("search/nowPlaying")) n += r.param("station") == id;
        return n;
    }
    // Requests travel on the network's own threads: waits (real time) until
    // `count` of the station's playlist requests reached the service.
    bool arrived(const std::string& id, std::size_t count) const {
        return ns::RunLoop::main().runUntil([&] { return playlistRequests(id) >= count; },
                                            vantuo::test::kRealTimeBound);
    }
    // Lets the clock run `seconds` and the requests it started finish.
    void wait(double seconds) {
        driver_->advance(seconds);
        settle();
    }

    std::unique_ptr<test::ScriptedPlayback> playback_;
};

// A new title of the page's own station asks for its playlist again 2.0 s
// later; a title of another station asks for nothing.
TEST_F(StationPlaylistTest, ATitleOfThisStationRefetchesThePlaylistTwoSecondsLater) {
    const ns::Value mine = stationValue(radioJSON(601));
    auto page = VTOStationInfoViewController::initWithStation(mine);
    showInNavigation(page);
    auto engine = playRadio(mine);
    ASSERT_TRUE(engine);
    // The page's own fetch (a radio that starts without a title asks for
    // nothing).
    wait(3);
    ASSERT_TRUE(arrived("601", 1));
    const std::size_t before = playlistRequests("601");

    engine->reportTitle(std::string("Artist - New Song"));
    settle();
    wait(1.9);
    EXPECT_EQ(playlistRequests("601"), before);
    wait(0.2);
    EXPECT_TRUE(arrived("601", before + 1));
    EXPECT_EQ(playlistRequests("601"), before + 1);

    // A flood of titles within the delay asks once, at its end; the next
    // title after it asks again.
    for (int i = 0; i < 200; ++i) {
        engine->reportTitle("Flood - " + std::to_string(i));
        driver_->advance(0.005);
    }
    settle();
    wait(1.1);
    EXPECT_TRUE(arrived("601", before + 2));
    EXPECT_EQ(playlistRequests("601"), before + 2);
    engine->reportTitle(std::string("Artist - After the flood"));
    settle();
    wait(2.1);
    EXPECT_TRUE(arrived("601", before + 3));
    EXPECT_EQ(playlistRequests("601"), before + 3);

    // Another station's radio takes over: its titles ask for nothing.
    const ns::Value other = stationValue(radioJSON(602));
    auto otherEngine = playRadio(other);
    ASSERT_TRUE(otherEngine);
    wait(3);
    const std::size_t settled = playlistRequests("601");
    otherEngine->reportTitle(std::string("Someone - Else"));
    settle();
    wait(3);
    EXPECT_EQ(playlistRequests("601"), settled);
    EXPECT_EQ(playlistRequests("602"), 0u);
}

}  // namespace
