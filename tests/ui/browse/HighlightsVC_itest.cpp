// The home screen against a real store and the fake web service, driven as
// a listener would: sections, row heights, carousel counts, taps and play
// requests, the sponsored carousel's steps on the clock, the sticky player.

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "location/LocationManager.h"
#include "model/PlayRequest.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOPlayInfo.h"
#include "ui/browse/HighlightHeaderCell.h"
#include "ui/browse/HighlightStationCVC.h"
#include "ui/browse/LocationCVC.h"
#include "ui/browse/StationListContainer.h"
#include "ui/player/VTOStickyPlayerViewController.h"
#include "ui/browse/HomeFixture.h"
#include "support/fakeservice/HeldRoute.h"

namespace {

using vantuo::test::HomeTest;
using vantuo::test::SeedStation;
using namespace vantuo;

std::string recent() { return ns::localized("vto_label_recentlyListened"); }
std::string localTitle() { return ns::localized("vto_label_localStations"); }
std::string recommendedTitle() { return ns::localized("vto_label_recommended"); }

TEST_F(HomeTest, EmptyStoreShowsNoSectionsThenTheImportedSectionsInOrder) {
    // Holding every route under "search/" keeps the fake service's replies back until release. The
    // first assertion therefore sees the screen before any import; without the hold, the
    // zero-section check could race the replies.
    vantuo::test::HeldRoute held(*service_, "search/");
    show("phone-4.7", false);
    // Nothing stored yet: no rows, but the screen asked for local and recommended stations.
    EXPECT_EQ(table().numberOfSections(), 0);
    // Releasing the held replies and then settling lets them arrive and be imported before the
    // request counts and headers are read.
    held.release();
    settle();
    // The assertions use at least one request rather than exactly one, so the test still passes if
    // the screen asks more than once.
    EXPECT_GE(service_->requestCount("search/localstations"), 1u);
    EXPECT_GE(service_->requestCount("search/recommended"), 1u);

    // The replies were imported: the local placeholder section (3) comes
    // before the recommended one (10), and each carousel shows the stations.
    ASSERT_EQ(headerTitles(), (std::vector<std::string>{localTitle(), recommendedTitle()}));
    // carousel(n) returns the collection view in section n, or null when that row is not on
    // screen, so each use is guarded by an ASSERT first.
    auto* locals = carousel(0);
    ASSERT_TRUE(locals);
    EXPECT_TRUE(locals->isLocalSection());
    // This asserts more than one item rather than an exact count, because the number depends on
    // the fake service's local reply.
    EXPECT_GT(locals->numberOfItemsInSection(0), 1);

    // A highlights reply adds its categories in their positions, before both.
    seed(category(2, "Rock", 3, 9001));
    settle();
    EXPECT_EQ(headerTitles(), (std::vector<std::string>{"Rock", localTitle(), recommendedTitle()}));
}

TEST_F(HomeTest, RowHeightsFollowTheScreenWidthExceptTheSponsoredRow) {
    // This runs before seeding here and in later tests, and the exact section counts asserted
    // below rely only on the seeded rows.
    silenceHomeRequests();
    auto rows = category(2, "Rock", 3, 100);
    // Long names give the namesWhole check something that a narrow card could truncate.
    rows[0].name = "Techno Tower";
    rows[1].name = "Seine Chanson";
    // Two sponsored rows are appended; they make up the header-less first section, so Rock becomes
    // section 1.
    for (const auto& s : sponsored(2)) rows.push_back(s);
    seed(rows);
    // The pad's cards grow with its type, a fifth larger than the phone's,
    // so that names the phone shows whole are whole there too.
    struct Case {
        const char* profile;
        double highlightRow;
        bool namesWhole;
    };
    // The phone-4 row is 140 and names may clip there. Both larger phones are 160, and both pad
    // profiles are 192, that is 160 × 1.2, whatever the orientation.
    for (const Case& c : {Case{"phone-4", 140, false}, Case{"phone-4.7", 160, true}, Case{"phone-5.5", 160, true},
                          Case{"pad", 192, true}, Case{"pad-landscape", 192, true}}) {
        SCOPED_TRACE(c.profile);
        // show lays out the same seeded store again on each profile, so only the screen size
        // differs between cases.
        show(c.profile);
        ASSERT_EQ(table().numberOfSections(), 2);
        // The sponsored section comes first, without a header.
        EXPECT_EQ(table().rectForRowAtIndexPath(ui::NSIndexPath(0, 0)).height(), 140);
        // The header height is compared against less than one point rather than exactly zero, so a
        // hairline header still passes.
        EXPECT_LT(table().rectForHeaderInSection(0).height(), 1);
        EXPECT_EQ(home_->titleForHeaderInSection(table(), 0), "");
        EXPECT_EQ(table().rectForRowAtIndexPath(ui::NSIndexPath(0, 1)).height(), c.highlightRow);
        EXPECT_EQ(table().rectForHeaderInSection(1).height(), 38);
        // Cards are as high as the row inside its insets, 40 narrower.
        auto* cv = carousel(1);
        ASSERT_TRUE(cv);
        for (int item = 0; item < 2; ++item) {
            auto card = cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(item, 0));
            ASSERT_TRUE(card);
            // Worked example: a 160 row gives cards 140 high and 100 wide, and a 192 row gives 172
            // by 132.
            EXPECT_EQ(card->frame().height(), c.highlightRow - 20);
            EXPECT_EQ(card->frame().width(), c.highlightRow - 60);
            // The name and the genres are whole inside the card, whatever size
            // the device gives their fonts.
            auto* cell = dynamic_cast<HighlightStationCVC*>(card.get());
            ASSERT_TRUE(cell);
            for (ui::UILabel* label : {cell->station(), cell->genres()}) {
                // Each label must be at least one line of its font high and must end inside the
                // card, so neither text is cut off vertically.
                EXPECT_GE(label->frame().height(), label->font()->lineHeight()) << label->text();
                EXPECT_LE(label->frame().maxY(), card->bounds().height()) << label->text();
            }
            // The logo must end at or above the name label's top, so the two never overlap.
            EXPECT_LE(cell->stationImage()->frame().maxY(), cell->station()->frame().minY());
            // Only profiles flagged namesWhole check that the name's natural width fits. On
            // phone-4 the 140 row is allowed to truncate.
            if (c.namesWhole)
                EXPECT_LE(cell->station()->intrinsicContentSize().width, cell->station()->frame().width())
                    << cell->station()->text();
        }
    }
}

TEST_F(HomeTest, ShortListsAreCappedAtEightAndTheLocalOneEndsWithTheLocationCard) {
    silenceHomeRequests();
    struct Case {
        const char* what;
        int stored;
        int beforeAsking, afterAsking;
    };
    // Recent and recommended are capped at 8 even with 12 or 20 stored, while a highlight category
    // shows all 12. Three locals show 4 (the stations plus the location card) and then 3 after a
    // denial. Ten locals show 9 (8 plus the card) and then 8.
    const Case cases[] = {
        {"recent", 12, 8, 8}, {"recommended", 20, 8, 8}, {"highlight", 12, 12, 12},
        {"local", 3, 4, 3},   {"local", 10, 9, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.stored));
        // Rerunning the fixture gives each case a fresh store and screen. Without it, the previous
        // case's rows would add sections and break the count of one.
        TearDown();
        SetUp();
        silenceHomeRequests();
        std::vector<SeedStation> rows;
        const std::string what = c.what;
        if (what == "recent") {
            // The recent section is seeded as its placeholder row followed by stations that carry
            // a lastPlayed time.
            rows.push_back(placeholder(model::kSectionLastPlayed, recent(), 1));
            for (int i = 0; i < c.stored; ++i) {
                SeedStation s;
                s.id = 100 + i;
                // Each station is played one second after the previous one, so the order inside
                // the section is fixed.
                s.lastPlayed = 1.7e9 + i;
                rows.push_back(s);
            }
        } else if (what == "recommended") {
            for (auto s : category(model::kSectionRecommended, recommendedTitle(), c.stored, 100)) {
                s.recommended = true;
                rows.push_back(s);
            }
        } else if (what == "highlight") {
            rows = category(4, "Jazz", c.stored, 100);
        } else {
            rows.push_back(placeholder(model::kSectionLocal, localTitle(), 1));
            for (int i = 0; i < c.stored; ++i) {
                SeedStation s;
                s.id = 100 + i;
                // Local ranks start at 1.
                s.local = i + 1;
                rows.push_back(s);
            }
        }
        seed(rows);
        show();
        ASSERT_EQ(table().numberOfSections(), 1);
        auto* cv = carousel(0);
        ASSERT_TRUE(cv);
        EXPECT_EQ(cv->numberOfItemsInSection(0), c.beforeAsking);
        if (what == "local") {
            // The last card invites to share the location; its tap asks once.
            bool isLocation = false;
            // The out flag reports whether the last item, index beforeAsking − 1, is the location
            // card rather than a station.
            home_->stationAt(0, c.beforeAsking - 1, &isLocation);
            EXPECT_TRUE(isLocation);
            // The denial is set before the tap, so the prompt resolves at once. After it the card
            // leaves the row, which produces the afterAsking counts.
            location::LocationServices::shared().setAuthorizationAnswer(location::AuthorizationStatus::Denied);
            // Scrolling the last card into view lets cellForItemAtIndexPath return a cell for it.
            cv->scrollToItemAtIndexPath(ui::NSIndexPath::forItem(c.beforeAsking - 1, 0),
                                        ui::UICollectionViewScrollPositionRight, false);
            settle();
            auto card = cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(c.beforeAsking - 1, 0));
            ASSERT_TRUE(std::dynamic_pointer_cast<LocationCVC>(card));
            driver_->tap(*card);
            settle();
            EXPECT_EQ(location::LocationServices::shared().authorizationPromptCount(), 1);
            // The carousel is fetched again because the row can be reloaded after the answer, and
            // the old pointer may no longer be the one on screen.
            cv = carousel(0);
            ASSERT_TRUE(cv);
        }
        EXPECT_EQ(cv->numberOfItemsInSection(0), c.afterAsking);
    }
}

TEST_F(HomeTest, ARecentlyPlayedStationMovesToTheFront) {
    silenceHomeRequests();
    SeedStation a, b;
    // Beta is played ten seconds after Alpha, so it starts at the front.
    a.id = 100, a.name = "Alpha", a.lastPlayed = 1.7e9;
    b.id = 101, b.name = "Beta", b.lastPlayed = 1.7e9 + 10;
    seed({placeholder(model::kSectionLastPlayed, recent(), 1), a, b});
    show();
    auto first = [&] { return home_->stationAt(0, 0)->value("name").asString(); };
    EXPECT_EQ(first(), "Beta");
    // The change goes through a private context and a save, and the screen must pick it up from
    // that save alone.
    auto context = em_->createPrivateContext();
    context->performAndWait([&] {
        cd::FetchRequest r(model::kStationEntity);
        // Stored ids are kSeedIdBase plus the seeded id, so this selects Alpha.
        r.predicate = cd::key("id") == vantuo::test::kSeedIdBase + 100;
        auto rows = context->executeFetchRequest(r).value_or(std::vector<cd::ManagedObjectPtr>{});
        ASSERT_EQ(rows.size(), 1u);
        // 1.8e9 is later than Beta's 1.7e9 + 10, so Alpha should move ahead of it.
        rows[0]->setValue("lastPlayed", ns::Date(1.8e9));
        ASSERT_TRUE(context->save());
    });
    settle();
    EXPECT_EQ(first(), "Alpha");
    auto* cv = carousel(0);
    ASSERT_TRUE(cv);
    auto card =
        std::dynamic_pointer_cast<HighlightStationCVC>(cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(0, 0)));
    ASSERT_TRUE(card);
    // This checks the visible card's text as well as the data source's order.
    EXPECT_EQ(card->station()->text(), "Alpha");
}

TEST_F(HomeTest, ANewRecentlyListenedRowStartsAtItsFirstCardAndTheOthersKeepTheirPlace) {
    silenceHomeRequests();
    // There are two twelve-station categories, Jazz with ids 100–111 at position 4 and Rock with
    // ids 200–211 at position 5.
    auto rows = category(4, "Jazz", 12, 100);
    auto rock = category(5, "Rock", 12, 200);
    rows.insert(rows.end(), rock.begin(), rock.end());
    seed(rows);
    show();
    ASSERT_EQ(headerTitles(), (std::vector<std::string>{"Jazz", "Rock"}));
    ASSERT_TRUE(carousel(0));
    // Jazz is scrolled to 600 while it is section 0. Once the recent row is inserted above it,
    // Jazz must keep 600 as section 1 while the new row at section 0 starts at 0, rather than
    // taking over the old offset.
    carousel(0)->setContentOffset({600, 0});
    settle();

    // Stopping a station brings the recently listened row in above them.
    em_->userStoppedStation("station105");
    settle();
    ASSERT_EQ(headerTitles(), (std::vector<std::string>{recent(), "Jazz", "Rock"}));
    auto* recents = carousel(0);
    ASSERT_TRUE(recents);
    EXPECT_EQ(recents->contentOffset().x, 0);
    // The new row must show cards immediately, not an empty strip.
    EXPECT_FALSE(recents->visibleCells().empty());
    auto* jazz = carousel(1);
    ASSERT_TRUE(jazz);
    EXPECT_EQ(jazz->contentOffset().x, 600);
    // The new row scrolls and comes back to its start.
    recents->setContentOffset({0, 0});
    EXPECT_EQ(recents->contentOffset().x, 0);
}

TEST_F(HomeTest, ACardTapPostsTheStationTapAndThePlayButtonPlaysWithTheSectionsList) {
    silenceHomeRequests();
    // The setup seeds three locals ranked 1–3 under the local placeholder, then Jazz ids 200–202
    // with the second renamed.
    std::vector<SeedStation> rows{placeholder(model::kSectionLocal, localTitle(), 1)};
    for (int i = 0; i < 3; ++i) {
        SeedStation s;
        s.id = 100 + i;
        s.name = "Local " + std::to_string(i);
        s.local = i + 1;
        rows.push_back(s);
    }
    auto jazz = category(4, "Jazz", 3, 200);
    jazz[1].name = "Jazz Two";
    rows.insert(rows.end(), jazz.begin(), jazz.end());
    seed(rows);
    show();
    ASSERT_EQ(headerTitles(), (std::vector<std::string>{localTitle(), "Jazz"}));

    // Each observer collects the notes posted under its name, so the test can count taps and plays
    // separately.
    auto taps = observe(kStationTapNotification);
    auto plays = observe(kPlayNotification);
    auto* jazzCarousel = carousel(1);
    ASSERT_TRUE(jazzCarousel);
    auto card = std::dynamic_pointer_cast<HighlightStationCVC>(
        jazzCarousel->cellForItemAtIndexPath(ui::NSIndexPath::forItem(1, 0)));
    ASSERT_TRUE(card);
    // The tap lands on the name label, part of the card body, which must post a station tap and no
    // play.
    driver_->tap(*card->station());
    settle();
    ASSERT_EQ(taps->notes.size(), 1u);
    EXPECT_EQ(taps->notes[0].userInfo.valueForKeyPath("station.name").value_or(ns::Value()), ns::Value("Jazz Two"));
    EXPECT_TRUE(plays->notes.empty());  // a card tap opens the page, it plays nothing

    // The play button plays the station with the section's title, predicate and order.
    driver_->tap(*card->playButton());
    // No settle comes before this check, so the play note must be posted during the tap itself.
    ASSERT_EQ(plays->notes.size(), 1u);
    const auto& info = plays->notes[0].userInfo;
    EXPECT_EQ(info.valueForKeyPath("station.name").value_or(ns::Value()), ns::Value("Jazz Two"));
    EXPECT_EQ(info.valueForKeyPath("station.dataSource.stationListName").value_or(ns::Value()), ns::Value("Jazz"));
    auto predicate = info.valueForKeyPath("station.dataSource.stationListPredicate").value_or(ns::Value());
    ASSERT_TRUE(predicate.getObjectAs<VTOStationListPredicate>());
    // The predicates are compared through their descriptions. Position 4 is the Jazz category's
    // sectionPosition.
    EXPECT_EQ(predicate.getObjectAs<VTOStationListPredicate>()->predicate.description(),
              (cd::key("sectionPosition") == 4).description());
    // The spinner starts on the tapped card and keeps turning, because nothing reports a playing
    // state.
    EXPECT_TRUE(card->activityIndicator()->isAnimating());
    // A play from a highlight category records no custom event, in contrast to the local play
    // below.
    EXPECT_TRUE(recorder_->customEvents().empty());

    // From the local carousel: the local list and one "PlayLocalStation" event.
    auto* locals = carousel(0);
    ASSERT_TRUE(locals);
    // Item 2 is "Local 2", the third local station. With three locals, the location card sits at
    // item 3.
    auto local =
        std::dynamic_pointer_cast<HighlightStationCVC>(locals->cellForItemAtIndexPath(ui::NSIndexPath::forItem(2, 0)));
    ASSERT_TRUE(local);
    driver_->tap(*local->playButton());
    ASSERT_EQ(plays->notes.size(), 2u);
    const auto& localInfo = plays->notes[1].userInfo;
    EXPECT_EQ(localInfo.valueForKeyPath("station.name").value_or(ns::Value()), ns::Value("Local 2"));
    EXPECT_EQ(localInfo.valueForKeyPath("station.dataSource.stationListName").value_or(ns::Value()),
              ns::Value(localTitle()));
    ASSERT_EQ(recorder_->customEvents().size(), 1u);
    EXPECT_EQ(recorder_->customEvents()[0].name, "PlayLocalStation");
}

// A card whose stored stream carries no content type plays it as the
// station's page does, and its pause pauses; a card whose station has no
// stream says why and shows the error, never a spinner that nothing stops.
TEST_F(HomeTest, ACardWithoutContentTypePlaysAndPausesAndOneWithoutStreamSaysWhy) {
    // The scripted playback holds each radio engine a play creates, so the test can read its URL
    // and report states into it.
    vantuo::test::ScriptedPlayback playback;
    // The scheduler is kept in a local so it lives for the whole test.
    auto router = VTOAdScheduler::initWithRootViewController({});
    silenceHomeRequests();
    auto rows = category(4, "Electronic", 2, 100);
    // Both stations are made playable, so the only differences between them are the missing
    // content type and the missing stream.
    for (auto& r : rows) r.playable = true;
    rows[0].contentType = std::nullopt;
    rows[1].stream = false;
    seed(rows);
    show();
    auto errors = observe(kErrorNotification);
    // (A station played and stopped also heads "Recently listened" above.)
    auto card = [&](int item) -> std::shared_ptr<HighlightStationCVC> {
        const auto titles = headerTitles();
        const auto at = std::find(titles.begin(), titles.end(), "Electronic");
        auto* cv = at == titles.end() ? nullptr : carousel(static_cast<int>(at - titles.begin()));
        return cv ? std::dynamic_pointer_cast<HighlightStationCVC>(cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(item, 0)))
                  : nullptr;
    };
    ASSERT_TRUE(card(0) && card(1));

    driver_->tap(*card(0)->playButton());
    settle();
    ASSERT_EQ(playback.radios.size(), 1u);
    // The engine's URL uses the fake host with the first station's subdomain, station100.
    EXPECT_EQ(playback.radios[0]->url().absoluteString(), "http://127.0.0.1:9/station100");
    // Reporting playing must turn the card's button to playing and stop its spinner.
    playback.radios[0]->report(kRadioStatePlaying);
    settle();
    ASSERT_TRUE(card(0));
    EXPECT_EQ(card(0)->playButton()->accessibilityValue(), ns::localized("playing"));
    EXPECT_FALSE(card(0)->activityIndicator()->isAnimating());
    // A second tap on the playing card must pause the same engine, not create another.
    driver_->tap(*card(0)->playButton());
    settle();
    EXPECT_EQ(playback.radios[0]->pauses, 1);
    ASSERT_TRUE(card(0));
    EXPECT_EQ(card(0)->playButton()->accessibilityValue(), ns::localized("station is ready to play"));
    EXPECT_TRUE(errors->notes.empty());

    ASSERT_TRUE(card(1));
    driver_->tap(*card(1)->playButton());
    settle();
    // The stream-less station creates no engine, so the count stays at one while the error note is
    // posted.
    EXPECT_EQ(playback.radios.size(), 1u);
    ASSERT_EQ(errors->notes.size(), 1u);
    EXPECT_EQ(errors->notes[0].userInfo.get(kNotificationOverlayMessageKey).asString(),
              ns::localized("vto_msg_error_stream_status_is_invalid"));
    ASSERT_TRUE(card(1));
    EXPECT_FALSE(card(1)->activityIndicator()->isAnimating());
    EXPECT_EQ(card(1)->playButton()->accessibilityValue(), ns::localized("play error"));
}

// A podcast's home card plays the podcast's latest episode, whose record
// the store does not hold (the card's row has no episodes): the card it
// was played from, whether in its category or in "Recently listened",
// shows pause while the episode plays, and a second tap pauses that radio,
// as a station's card does. The card kept the play sign, and its tap
// started the episode over.
class PodcastCardTest : public HomeTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Only the recent placeholder goes through seed; the podcast is inserted directly with the
    // fields the fake service knows it by.
    void seedPodcast() {
        silenceHomeRequests();
        seed({placeholder(model::kSectionLastPlayed, recent(), 1)});
        auto context = em_->createPrivateContext();
        context->performAndWait([&] {
            // The fake service's podcast, so that its whole record comes.
            auto p = context->insertNewObject(model::kStationEntity);
            // sectionPosition 4 with highlightedSection "Talk" places the podcast in a Talk
            // category, and lastPlayed places it under recently listened, so the one podcast gets
            // two cards.
            p->setValue("id", 2001);
            p->setValue("subdomain", "vantuotalk");
            p->setValue("name", "Vantuo Talk");
            p->setValue("type", "podcast");
            p->setValue("playable", "PLAYABLE");
            p->setValue("sectionPosition", 4);
            p->setValue("highlighted", true);
            p->setValue("highlightedSection", "Talk");
            p->setValue("lastPlayed", ns::Date(1.7e9));
            EntityManager::keepLogo(*p, model::kLogoAttributes[0], logo(2001, 100));
            EntityManager::keepLogo(*p, model::kLogoAttributes[1], logo(2001, 175));
            p->setValue("lastModified", ns::Date(1.6e9));
            ASSERT_TRUE(context->save());
        });
        // Draining the dispatch queues and running until idle lets the save's follow-up work
        // finish before show is called.
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    }
    // The podcast's card in the section of that title, once it shows.
    std::shared_ptr<HighlightStationCVC> card(const std::string& section) {
        const auto titles = headerTitles();
        const auto at = std::find(titles.begin(), titles.end(), section);
        auto* cv = at == titles.end() ? nullptr : carousel(static_cast<int>(at - titles.begin()));
        return cv ? std::dynamic_pointer_cast<HighlightStationCVC>(
                        cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(0, 0)))
                  : nullptr;
    }
    // True only when the card exists, its play button is visible, and the button's normal image is
    // the named one.
    bool shows(const std::string& section, const char* image) {
        auto c = card(section);
        return c && driver_->isVisible(*c->playButton()) &&
               c->playButton()->imageForState(ui::UIControlStateNormal) == ui::UIImage::imageNamed(image);
    }
    // settle is repeated until done holds or kRealTimeBound passes, because the episode record has
    // to come from the fake service first. The result of runUntil is returned for the callers to
    // assert.
    bool settleUntil(const std::function<bool()>& done) {
        return ns::RunLoop::main().runUntil(
            [&] {
                settle();
                return done();
            },
            vantuo::test::kRealTimeBound);
    }
};

TEST_P(PodcastCardTest, TheCardShowsPauseWhileItsEpisodePlaysAndASecondTapPauses) {
    // The "recent" parameter plays from the recently listened card, and any other plays from the
    // Talk category card.
    const std::string section = GetParam() == std::string("recent") ? recent() : "Talk";
    vantuo::test::ScriptedPlayback playback;
    auto router = VTOAdScheduler::initWithRootViewController({});
    seedPodcast();
    show();
    ASSERT_TRUE(card(section)) << section;
    ASSERT_TRUE(shows(section, "details_play"));
    driver_->tap(*card(section)->playButton());
    // Waiting is needed because no engine exists until the podcast's record and episode have
    // arrived.
    ASSERT_TRUE(settleUntil([&] { return !playback.radios.empty(); })) << "the card played nothing";
    auto engine = playback.radios.front();
    // Matching a substring checks the episode file without depending on the host or query.
    EXPECT_NE(engine->url().absoluteString().find("talk-3.mp3"), std::string::npos) << engine->url().absoluteString();
    engine->report(kRadioStatePlaying);
    // Both cards of the podcast follow its episode.
    EXPECT_TRUE(settleUntil([&] { return shows("Talk", "details_pause") && shows(recent(), "details_pause"); }));
    EXPECT_EQ(card(section)->playButton()->accessibilityValue(), ns::localized("playing"));

    driver_->tap(*card(section)->playButton());
    settle();
    EXPECT_EQ(engine->pauses, 1);
    // The engine count stays at one, so the tap paused the engine rather than starting the episode
    // again.
    EXPECT_EQ(playback.radios.size(), 1u) << "the second tap started the episode over";
    EXPECT_TRUE(settleUntil([&] { return shows(section, "details_play"); }));
}

// The name generator gives the two instances readable suffixes, Category and RecentlyListened.
INSTANTIATE_TEST_SUITE_P(Cards, PodcastCardTest, ::testing::Values("category", "recent"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "recent" ? "RecentlyListened" : "Category";
                         });

// The session moves on to another station without playing it (casting
// does so when the receiver holds that one paused) while the tapped card's
// station still connects: that request is over, and its card stops
// spinning.
TEST_F(HomeTest, ACardStopsSpinningWhenThePlayerMovesOnBeforeItsStationPlayed) {
    vantuo::test::ScriptedPlayback playback;
    auto router = VTOAdScheduler::initWithRootViewController({});
    silenceHomeRequests();
    // The setup has two Pop stations with ids 100 and 101. Card 1, station 101, is the one tapped.
    auto rows = category(4, "Pop", 2, 100);
    for (auto& r : rows) r.playable = true;
    seed(rows);
    show();
    auto card = [&](int item) -> std::shared_ptr<HighlightStationCVC> {
        const auto titles = headerTitles();
        const auto at = std::find(titles.begin(), titles.end(), "Pop");
        auto* cv = at == titles.end() ? nullptr : carousel(static_cast<int>(at - titles.begin()));
        return cv ? std::dynamic_pointer_cast<HighlightStationCVC>(cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(item, 0)))
                  : nullptr;
    };
    ASSERT_TRUE(card(1));
    driver_->tap(*card(1)->playButton());
    settle();
    ASSERT_EQ(playback.radios.size(), 1u);
    // While the engine reports connecting, the tapped card must keep spinning; the assertion below
    // checks this as a precondition.
    playback.radios[0]->report(kRadioStateConnecting);
    settle();
    ASSERT_TRUE(card(1));
    ASSERT_TRUE(card(1)->activityIndicator()->isAnimating());

    // This is the stream of station 100, Pop's other card, not the station that is still
    // connecting.
    const std::string other = "http://127.0.0.1:9/station100";
    // The uid adds kSeedIdBase so it matches the stored station 100. The session moves to that
    // station without any play being requested.
    VTOStreamerSession::sharedInstance()->radioWithStation(ns::Value::dict(
        {{"uid", vantuo::test::kSeedIdBase + 100}, {"name", "Station 100"}, {"type", 0}, {"isAllowed", true},
         {"streams", ns::Value::array({ns::Value::dict({{"streamURL", other}, {"streamUrl", other}})})}}));
    settle();
    // Both the tapped card and the card moved to must end idle and ready to play.
    for (int item : {0, 1}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(card(item));
        EXPECT_FALSE(card(item)->activityIndicator()->isAnimating());
        EXPECT_EQ(card(item)->playButton()->accessibilityValue(), ns::localized("station is ready to play"));
    }
}

TEST_F(HomeTest, APlayingStationsCardShowsPauseAndANotAllowedOneTheCross) {
    silenceHomeRequests();
    auto rows = category(4, "Jazz", 2, 100);
    // The assertions below show status 2 as playing and status 4 as blacklisted.
    rows[0].status = 2;
    rows[1].status = 4;
    seed(rows);
    show();
    auto* cv = carousel(0);
    ASSERT_TRUE(cv);
    auto playing =
        std::dynamic_pointer_cast<HighlightStationCVC>(cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(0, 0)));
    auto blocked =
        std::dynamic_pointer_cast<HighlightStationCVC>(cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(1, 0)));
    ASSERT_TRUE(playing && blocked);
    EXPECT_EQ(playing->playButton()->accessibilityValue(), ns::localized("playing"));
    // The label combines the localized "pause" with the station's name.
    EXPECT_EQ(playing->playButton()->accessibilityLabel(), ns::localized("pause") + " Station 100");
    EXPECT_FALSE(playing->activityIndicator()->isAnimating());
    EXPECT_EQ(blocked->playButton()->accessibilityValue(), ns::localized("station is blacklisted"));

    // A play-status change reloads the cards.
    auto pauses = observe(kPauseNotification);
    // The note is checked without a settle, so the pause must be posted during the tap.
    driver_->tap(*playing->playButton());
    EXPECT_EQ(pauses->notes.size(), 1u);
}

TEST_F(HomeTest, AReusedCardStopsItsSpinnerForEveryStateButLoading) {
    silenceHomeRequests();
    auto rows = category(4, "Jazz", 2, 100);
    // Status 1 is the state whose spinner turns, as the first assertion shows.
    rows[0].status = 1;
    seed(rows);
    show();
    auto card = [&] {
        auto* cv = carousel(0);
        return cv ? std::dynamic_pointer_cast<HighlightStationCVC>(cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(0, 0)))
                  : nullptr;
    };
    ASSERT_TRUE(card());
    ASSERT_TRUE(card()->activityIndicator()->isAnimating());
    // ready to play, playing, error, not allowed: each reload of the loading
    // card leaves no spinner turning.
    for (long status : {0L, 2L, 3L, 4L, 1L, 0L}) {
        SCOPED_TRACE(status);
        // The status is set by stored id, kSeedIdBase plus 100, the first Jazz station.
        em_->setStreamPlayingStatusForStationId(status, ns::Value(vantuo::test::kSeedIdBase + 100));
        settle();
        ASSERT_TRUE(card());
        EXPECT_EQ(card()->activityIndicator()->isAnimating(), status == 1);
    }
}

TEST_F(HomeTest, TheSponsoredCarouselStepsEverySevenSeconds) {
    silenceHomeRequests();
    // The setup seeds three sponsored stations, then two Jazz stations from id 300, so the
    // sponsored carousel exists beside a normal row.
    auto rows = sponsored(3);
    auto jazz = category(4, "Jazz", 2, 300);
    rows.insert(rows.end(), jazz.begin(), jazz.end());
    seed(rows);
    show();
    auto* cv = home_->sponsoredCollection();
    ASSERT_TRUE(cv);
    auto shown = [&] {
        auto items = cv->indexPathsForVisibleItems();
        // The first visible item's index, or −1 when nothing is visible.
        return items.empty() ? -1 : items.front().item();
    };
    EXPECT_EQ(shown(), 0);
    // 6.9 s stays just before the first step, so nothing may have moved yet.
    advance(6.9);
    settle();
    EXPECT_EQ(shown(), 0) << "moved before 7 s";
    // Each step fires within the timer's 2 s tolerance and scrolls in 0.3 s.
    std::vector<int> steps;
    // Worked: 6.9 + 2.6 = 9.5 s, past the 7 s step, its 2 s tolerance and the 0.3 s scroll, which
    // add up to 9.3 s.
    advance(2.6);
    settle();
    steps.push_back(shown());
    for (int i = 0; i < 2; ++i) {
        // Each further 7 s brings one more step. After item 2 the carousel wraps back to 0.
        advance(7);
        settle();
        steps.push_back(shown());
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 0}));
}

TEST_F(HomeTest, ASponsoredTapPlaysAndOpensTheStationOrOnlyPausesIt) {
    silenceHomeRequests();
    auto rows = sponsored(2);
    // The second sponsored station starts out playing.
    rows[1].status = 2;  // playing
    seed(rows);
    show();
    auto* cv = home_->sponsoredCollection();
    ASSERT_TRUE(cv);
    auto taps = observe(kStationTapNotification);
    auto plays = observe(kPlayNotification);
    auto pauses = observe(kPauseNotification);

    auto card = cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(0, 0));
    ASSERT_TRUE(card);
    driver_->tap(*card);
    settle();
    EXPECT_EQ(taps->notes.size(), 1u);
    ASSERT_EQ(plays->notes.size(), 1u);
    const auto& info = plays->notes[0].userInfo;
    // A sponsored tap's play carries noPrerollAd set to true.
    EXPECT_EQ(info.valueForKeyPath("noPrerollAd").value_or(ns::Value()), ns::Value(true));
    auto predicate = info.valueForKeyPath("station.dataSource.stationListPredicate").value_or(ns::Value());
    ASSERT_TRUE(predicate.getObjectAs<VTOStationListPredicate>());
    EXPECT_EQ(predicate.getObjectAs<VTOStationListPredicate>()->predicate.description(),
              (cd::key("subdomain") == "station200").description());

    // The playing one only pauses: no page, no play.
    cv->scrollToItemAtIndexPath(ui::NSIndexPath::forItem(1, 0), ui::UICollectionViewScrollPositionCenteredHorizontally,
                                false);
    settle();
    auto playing = cv->cellForItemAtIndexPath(ui::NSIndexPath::forItem(1, 0));
    ASSERT_TRUE(playing);
    driver_->tap(*playing);
    settle();
    EXPECT_EQ(pauses->notes.size(), 1u);
    // The tap and play counts are unchanged from the first tap; only a pause is added.
    EXPECT_EQ(taps->notes.size(), 1u);
    EXPECT_EQ(plays->notes.size(), 1u);
}

// Without a sponsored carousel nothing can step: the home at rest keeps
// no timer that wakes it every seven seconds.
TEST_F(HomeTest, WithoutASponsoredCarouselNoTimerSteps) {
    silenceHomeRequests();
    seed(category(4, "Jazz", 2, 100));
    show();
    // 30 s covers several sponsored intervals, so any repeating timer would have fired by now.
    advance(30);
    settle();
    ASSERT_FALSE(home_->sponsoredCollection());
    const double due = ns::RunLoop::main().nextTimerDue();
    // A negative due time means no timer is scheduled. Any timer that is scheduled must fall later
    // than one interval plus the 2 s tolerance from now.
    EXPECT_TRUE(due < 0 || due > ns::Clock::current().monotonic() + HighlightsVC::kSponsoredAdvanceInterval + 2)
        << "a timer is due in " << due - ns::Clock::current().monotonic() << " s";
}

TEST_F(HomeTest, ASingleSponsoredStationNeverMoves) {
    silenceHomeRequests();
    // A single sponsored station is seeded directly in the sponsored section with one slot.
    auto rows = category(model::kSectionSponsored, "", 1, 200);
    rows[0].sponsoredSlot = 1;
    seed(rows);
    show();
    auto* cv = home_->sponsoredCollection();
    ASSERT_TRUE(cv);
    advance(30);
    settle();
    // After 30 s the offset is still 0, so one item never steps.
    EXPECT_EQ(cv->contentOffset().x, 0);
}

TEST_F(HomeTest, TheStickyPlayerLeavesInLandscapeAndComesBack) {
    silenceHomeRequests();
    seed(category(4, "Jazz", 2, 100));
    show();
    ASSERT_TRUE(home_->stickyPlayerVC());
    // The container and the player's view in the window are both 50 high, so the player is laid
    // out at the container's height.
    EXPECT_EQ(home_->stickyPlayerContainerHeight(), 50);
    EXPECT_EQ(driver_->frameInWindow(*home_->stickyPlayerVC()->view()).height(), 50);
    auto firstPlayer = home_->stickyPlayerVC();

    // The provider reports a landscape phone to match the landscape screen set next.
    device::Device::setProfileProvider([] {
        return device::DeviceProfile{device::UserInterfaceIdiom::Phone, device::DeviceOrientation::LandscapeLeft};
    });
    host_->setScreen(*ui::Screen::named("phone-4.7-landscape"));
    settle();
    EXPECT_FALSE(home_->stickyPlayerVC());
    EXPECT_EQ(home_->stickyPlayerContainerHeight(), 0);
    // With the player gone, the table's top is flush with the home view's top.
    EXPECT_EQ(driver_->frameInWindow(table()).minY(), driver_->frameInWindow(*home_->view()).minY());

    // A null provider returns the device profile to its default.
    device::Device::setProfileProvider(nullptr);
    host_->setScreen(*ui::Screen::named("phone-4.7"));
    settle();
    ASSERT_TRUE(home_->stickyPlayerVC());
    // Coming back creates a new player rather than reattaching the earlier one.
    EXPECT_NE(home_->stickyPlayerVC(), firstPlayer);
    EXPECT_EQ(home_->stickyPlayerContainerHeight(), 50);
}

TEST_F(HomeTest, EachCarouselKeepsItsOffsetWhenItsRowIsReused) {
    silenceHomeRequests();
    std::vector<SeedStation> rows;
    for (int c = 0; c < 8; ++c) {
        // Positions run 2 to 9, except that c = 1 would give 3; 11 is used there instead, so
        // position 3 stays unused. Each category has ten stations with ids starting at 1000, 1100,
        // and so on.
        auto cat = category(c + 2 == 3 ? 11 : c + 2, "Category " + std::to_string(c), 10, 1000 + 100 * c);
        rows.insert(rows.end(), cat.begin(), cat.end());
    }
    seed(rows);
    show();
    ASSERT_EQ(table().numberOfSections(), 8);
    auto* first = carousel(0);
    ASSERT_TRUE(first);
    first->setContentOffset({220, 0});
    settle();
    // Far down: the first row is reused for another section, which starts at 0.
    table().scrollToRowAtIndexPath(ui::NSIndexPath(0, 7), ui::UITableViewScrollPosition::Bottom, false);
    settle();
    // Once section 0's row has scrolled off, carousel(0) is null.
    EXPECT_FALSE(carousel(0));
    for (int s = 4; s < 8; ++s)
        if (auto* cv = carousel(s)) EXPECT_EQ(cv->contentOffset().x, 0) << s;
    table().scrollToRowAtIndexPath(ui::NSIndexPath(0, 0), ui::UITableViewScrollPosition::Top, false);
    settle();
    ASSERT_TRUE(carousel(0));
    EXPECT_EQ(carousel(0)->contentOffset().x, 220);
    // A reload (a play-status change) keeps it too.
    ns::NotificationCenter::defaultCenter().post(kPlayStatusChangedNotification, em_.get());
    settle();
    ASSERT_TRUE(carousel(0));
    EXPECT_EQ(carousel(0)->contentOffset().x, 220);
}

TEST_F(HomeTest, OnlyTheShortListHeadersOpenTheirFullList) {
    silenceHomeRequests();
    // The stored city appears in the local header's title.
    ns::UserDefaults::standard().set(HighlightsVC::kLocalCityKey, "Berlin");
    std::vector<SeedStation> rows{placeholder(model::kSectionLocal, localTitle(), 1)};
    auto jazz = category(4, "Jazz", 2, 200);
    rows.insert(rows.end(), jazz.begin(), jazz.end());
    for (auto s : category(model::kSectionRecommended, recommendedTitle(), 20, 300)) {
        s.recommended = true;
        rows.push_back(s);
    }
    seed(rows);
    show();
    ASSERT_EQ(headerTitles(), (std::vector<std::string>{localTitle(), "Jazz", recommendedTitle()}));
    auto header = [&](int s) { return dynamic_cast<HighlightHeaderCell*>(table().headerViewForSection(s)); };
    ASSERT_TRUE(header(0) && header(1));
    // The city is wrapped in Unicode isolate marks, U+2068 and U+2069, so its direction does not
    // affect the surrounding text.
    EXPECT_EQ(header(0)->highlightSectionLabel()->text(), "Local stations in \u2068Berlin\u2069");
    EXPECT_FALSE(header(0)->disclosureIcon()->isHidden());
    EXPECT_TRUE(header(1)->disclosureIcon()->isHidden());

    // A tap on "Jazz" does nothing.
    driver_->tap(*header(1));
    settle();
    // The navigation stack still holds only the home screen.
    EXPECT_EQ(nav_->viewControllers().size(), 1u);

    // The recommended header opens all twenty, not the carousel's eight.
    table().scrollToRowAtIndexPath(ui::NSIndexPath(0, 2), ui::UITableViewScrollPosition::Bottom, false);
    settle();
    ASSERT_TRUE(header(2));
    EXPECT_EQ(carousel(2)->numberOfItemsInSection(0), 8);
    driver_->tap(*header(2));
    // Half a second of clock lets the push finish before the stack is read.
    advance(0.5);
    settle();
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    auto list = std::dynamic_pointer_cast<StationListContainer>(nav_->viewControllers().back());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), recommendedTitle());
    EXPECT_EQ(list->analyticsScreenName(), "virevar Recommended All");
    ASSERT_TRUE(list->stationTable());
    // The full list shows all twenty recommended stations, while the carousel above shows 8.
    EXPECT_EQ(list->stationTable()->numberOfRowsInSection(0), 20);
}

TEST_F(HomeTest, ReappearingKeepsOneSaveObservation) {
    silenceHomeRequests();
    seed(category(4, "Jazz", 2, 100));
    show();
    // Appearing, disappearing and appearing again would leave two save observations if the first
    // were not removed. Each save would then reload twice.
    home_->viewWillAppear(false);
    home_->viewDidDisappear(false);
    home_->viewWillAppear(false);
    settle();
    int reloads = 0;
    // Count the table reloads through the data source's section question.
    struct Spy : ui::UITableViewDataSource {
        std::shared_ptr<HighlightsVC> home;
        int* count;
        int numberOfSectionsInTableView(ui::UITableView& t) override {
            ++*count;
            return home->numberOfSectionsInTableView(t);
        }
        int numberOfRowsInSection(ui::UITableView& t, int s) override { return home->numberOfRowsInSection(t, s); }
        ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath p) override {
            return home->cellForRowAtIndexPath(t, p);
        }
    };
    auto spy = std::make_shared<Spy>();
    spy->home = home_;
    spy->count = &reloads;
    table().setDataSource(spy);
    settle();
    // The count is reset here because installing the spy's data source itself reloads the table.
    reloads = 0;
    SeedStation elsewhere;  // in no home section: only the save reaches the screen
    elsewhere.id = 999;
    seed({elsewhere});
    settle();
    // Exactly one reload means exactly one save observation is active.
    EXPECT_EQ(reloads, 1);
    // The home is put back as the table's data source before the test ends.
    table().setDataSource(home_);
}

}  // namespace
