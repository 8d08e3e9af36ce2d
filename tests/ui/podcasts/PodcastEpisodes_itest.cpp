// The episode rows and both episode lists, driven as a listener would: rows
// open and close, one at a time; the play buttons ask for the episode they
// show, by its stream address, whatever its number or row.

#include <gtest/gtest.h>

#include <iostream>

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "model/VTOStation.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOPlayInfo.h"
#include "playback/VTORadioStreamer.h"
#include "ui/browse/ListFixture.h"
#include "system/NSDate+Formatter.h"
#include "ui/podcasts/PodcastEpisodesTableViewController.h"
#include "ui/podcasts/PodcastScenes.h"
#include "ui/podcasts/VTOPodcastEpisodeListViewController.h"
#include "ui/podcasts/VTOPodcastEpisodeTableViewCell.h"
#include "support/LogCapture.h"

namespace {

using namespace vantuo;

// Builds one episode record as the service sends it: number, title, stream address, a fixed
// publish time, a duration of "00:01:30" and audio/mpeg. The default description wraps past one
// line, and the tests that open rows rely on that.
ns::Value episodeRecord(int number, const std::string& title, const std::string& address,
                        const std::string& description = "A description that is long enough to need more than one "
                                                         "line of text in a row of the list, and then some more.") {
    return ns::Value::dict({{"title", title},
                            {"description", description},
                            {"streamUrl", address},
                            {"episode", number},
                            {"published", "Mon, 22 Nov 2026 10:00:00 +0000"},
                            {"duration", "00:01:30"},
                            {"contentType", "audio/mpeg"}});
}

// A podcast whose records come newest first, as the service sends them,
// with two episodes that carry the same number.
ns::Value podcast() {
    // Records come newest first, and two share number 2, so the number alone cannot tell "Second
    // (a)" from "Second (b)"; only the stream address can.
    ns::Array records{episodeRecord(3, "Third", "http://127.0.0.1:9/ep3.mp3"),
                      episodeRecord(2, "Second (b)", "http://127.0.0.1:9/ep2b.mp3"),
                      episodeRecord(2, "Second (a)", "http://127.0.0.1:9/ep2a.mp3"),
                      episodeRecord(1, "First", "http://127.0.0.1:9/ep1.mp3")};
    // Maps a playable podcast station whose podcastUrls carry these four records.
    auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(ns::Value::dict({{"id", 4711},
                                                                                   {"subdomain", "talking"},
                                                                                   {"name", "Talking"},
                                                                                   {"stationType", "podcast"},
                                                                                   {"playable", "PLAYABLE"},
                                                                                   {"podcastUrls", records}}));
    // Wrapped as a const VTOStation pointer inside ns::Value, the form that the list controllers
    // and playback take.
    return ns::Value(std::shared_ptr<const VTOStation>(station));
}

// Collects every play and pause notification from the default center, with name and userInfo, in
// order, from construction on. Tests create it after the screen is shown, so only their own taps
// are seen.
struct Requests {
    std::vector<std::pair<std::string, ns::Value>> seen;
    std::vector<ns::NotificationCenter::Token> tokens;
    Requests() {
        for (const char* name : {kPlayNotification, kPauseNotification})
            tokens.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const ns::Notification& n) { seen.emplace_back(n.name, n.userInfo); }));
    }
};

class EpisodeListTest : public test::ListTest {
protected:
    // Shows a full episode list for the podcast under the title "Episodes", inside a navigation
    // controller.
    std::shared_ptr<VTOPodcastEpisodeListViewController> showList(VTOContentType type = VTOContentTypeFull) {
        auto list = VTOPodcastEpisodeListViewController::initWithType(type, podcast(), "Episodes", "", "");
        showInNavigation(list);
        return list;
    }
    // Fetches the cell of every row in section 0 as an episode cell; the dynamic_cast yields null
    // for any other cell type, which tests guard against.
    std::vector<VTOPodcastEpisodeTableViewCell*> rows(VTOListViewController& list) {
        std::vector<VTOPodcastEpisodeTableViewCell*> out;
        for (int i = 0; i < list.tableView()->numberOfRowsInSection(0); ++i)
            out.push_back(dynamic_cast<VTOPodcastEpisodeTableViewCell*>(
                list.tableView()->cellForRowAtIndexPath(ui::NSIndexPath(i, 0)).get()));
        return out;
    }
    // Taps 40 points in and 12 down from the row's corner, on the title side, away from the play
    // button at the right. It then settles so any opening or closing finishes before the checks.
    // The ASSERT only ends this helper.
    void tapRow(VTOListViewController& list, int row) {
        auto cell = list.tableView()->cellForRowAtIndexPath(ui::NSIndexPath(row, 0));
        ASSERT_TRUE(cell);
        // Beside the play button: the title's side of the row.
        const ui::CGRect frame = driver_->frameInWindow(*cell);
        driver_->tap(ui::CGPoint{frame.minX() + 40, frame.minY() + 12});
        settle();
    }
};

class EpisodeViewTest : public test::Sandbox {};

// A new view with no episode shows four empty labels.
TEST_F(EpisodeViewTest, ShowsTheEpisodeAndNothingWithoutOne) {
    auto view = VTOPodcastEpisodeView::view();
    EXPECT_EQ(view->titleLabel().text(), "");
    EXPECT_EQ(view->dateLabel().text(), "");
    EXPECT_EQ(view->durationLabel().text(), "");
    EXPECT_EQ(view->descriptionLabel().text(), "");

    struct Case {
        std::string description;
        std::string shown;
        bool tagsShown;
    };
    // Markup is read only with both an opening bracket and a closing "/>".
    for (const Case& c : std::vector<Case>{{"<b>bold, not closed", "<b>bold, not closed", true},
                                           {"<p>One</p><br/><b>Two</b>", "One\nTwo", false},
                                           {"Plain / text", "Plain / text", false}}) {
        auto episode = VTOPodcastEpisode::fromJSON(episodeRecord(1, "Pilot", "http://h/1.mp3", c.description));
        ASSERT_TRUE(episode);
        view->setPodcastEpisode(*episode);
        EXPECT_EQ(view->titleLabel().text(), "Pilot");
        EXPECT_EQ(view->durationLabel().text(), "00:01:30");
        EXPECT_EQ(view->dateLabel().text(), mediumDateString(*episode->published()));
        // Text read as markup lands in the attributed text; otherwise the plain text property
        // holds the description.
        const std::string shown = view->descriptionLabel().attributedText()
                                      ? view->descriptionLabel().attributedText()->string()
                                      : view->descriptionLabel().text();
        // Only the first three characters of the expected text are looked for, such as "One" in
        // the markup case.
        EXPECT_NE(shown.find(c.shown.substr(0, 3)), std::string::npos) << c.description;
        EXPECT_EQ(shown.find("<b>") != std::string::npos, c.tagsShown) << c.description;
    }
    // Clearing the episode empties the labels again.
    view->setPodcastEpisode(std::nullopt);
    EXPECT_EQ(view->titleLabel().text(), "");
}

// The full list sorts by episode number, lowest first.
TEST_F(EpisodeListTest, EpisodesComeInEpisodeOrderAndASectionShowsTheFirstRecords) {
    auto list = showList();
    ASSERT_TRUE(list->dataSource()->dataArray());
    std::vector<std::string> titles;
    for (auto* row : rows(*list)) titles.push_back(row->episodeView().titleLabel().text());
    // Equal numbers keep the service's order.
    EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second (b)", "Second (a)", "Third"}));

    // A section keeps only the first setLength records as sent, here Third and Second (b), then
    // sorts them. The clock is advanced and the list settled so that the section's data has
    // arrived.
    auto section = VTOPodcastEpisodeListViewController::initWithType(VTOContentTypeSection, podcast(), "E", "", "");
    section->setLength(2);
    showInNavigation(section);
    driver_->advance(1);
    settle();
    titles.clear();
    ASSERT_TRUE(section->dataSource()->dataArray());
    // Items are turned back into episodes to read their titles; an episode without a title counts
    // as "".
    for (const auto& item : *section->dataSource()->dataArray())
        titles.push_back(vto_podcastEpisodeFromItem(item)->title().value_or(""));
    // The first two records (3 and 2b), sorted.
    EXPECT_EQ(titles, (std::vector<std::string>{"Second (b)", "Third"}));
}

// Every part of a row is on screen inside its row: the title, the
// description, the date behind the arrow, the duration and the play button.
TEST_F(EpisodeListTest, EveryPartOfARowShowsInsideIt) {
    auto list = showList();
    // Each part is checked on a closed row and again after row 0 is opened.
    for (bool open : {false, true}) {
        if (open) tapRow(*list, 0);
        auto* row = rows(*list)[0];
        ASSERT_TRUE(row);
        const ui::CGRect cell = driver_->frameInWindow(*row);
        auto& v = row->episodeView();
        struct Part {
            const char* name;
            ui::UIView* view;
        };
        for (const Part& p : {Part{"title", &v.titleLabel()}, Part{"description", &v.descriptionLabel()},
                              Part{"date", &v.dateLabel()}, Part{"duration", &v.durationLabel()},
                              Part{"arrow", &v.arrowView()}, Part{"play", &v.playButton()}}) {
            const ui::CGRect f = driver_->frameInWindow(*p.view);
            SCOPED_TRACE(std::string(p.name) + (open ? " (open)" : " (closed)"));
            EXPECT_TRUE(driver_->isVisible(*p.view));
            // Every part must be larger than 4 by 4 points and lie within its cell, with half a
            // point of slack for rounding, so a collapsed or overflowing part fails.
            EXPECT_GT(f.width(), 4);
            EXPECT_GT(f.height(), 4);
            EXPECT_GE(f.minX(), cell.minX());
            EXPECT_LE(f.maxX(), cell.maxX() + 0.5);
            EXPECT_GE(f.minY(), cell.minY() - 0.5);
            EXPECT_LE(f.maxY(), cell.maxY() + 0.5);
        }
        EXPECT_FALSE(driver_->textOf(v.dateLabel()).empty());
        EXPECT_FALSE(driver_->textOf(v.durationLabel()).empty());
        EXPECT_TRUE(v.arrowView().image());
        // The arrow and the date stand in front of the duration, on its line.
        EXPECT_LE(driver_->frameInWindow(v.arrowView()).maxX(), driver_->frameInWindow(v.dateLabel()).minX());
        EXPECT_LE(driver_->frameInWindow(v.dateLabel()).maxX(), driver_->frameInWindow(v.durationLabel()).minX());
        EXPECT_NEAR(driver_->frameInWindow(v.dateLabel()).midY(), driver_->frameInWindow(v.durationLabel()).midY(), 2);
    }
}

TEST_F(EpisodeListTest, ATapOpensOneRowAtATime) {
    auto list = showList();
    // The closed height is taken first, so opening and closing can be compared against it.
    const double closed = list->tableView()->rectForRowAtIndexPath(ui::NSIndexPath(0, 0)).height();
    tapRow(*list, 0);
    snapshotIfAsked("podcast-episodes");
    EXPECT_EQ(list->expandedRow(), 0);
    auto r = rows(*list);
    EXPECT_TRUE(r[0]->isExpanded());
    // An open row shows its whole description (0 means no line limit), a title of up to two lines
    // and a highlighted arrow.
    EXPECT_EQ(r[0]->episodeView().descriptionLabel().numberOfLines(), 0);
    EXPECT_EQ(r[0]->episodeView().titleLabel().numberOfLines(), 2);
    EXPECT_TRUE(r[0]->episodeView().arrowView().isHighlighted());
    // The whole description takes more room than its one line.
    EXPECT_GT(list->tableView()->rectForRowAtIndexPath(ui::NSIndexPath(0, 0)).height(), closed);

    // Opening row 2 closes row 0, which returns to one line, an unhighlighted arrow and exactly
    // its closed height.
    tapRow(*list, 2);
    r = rows(*list);
    EXPECT_EQ(list->expandedRow(), 2);
    EXPECT_FALSE(r[0]->isExpanded());
    EXPECT_TRUE(r[2]->isExpanded());
    EXPECT_EQ(r[0]->episodeView().descriptionLabel().numberOfLines(), 1);
    EXPECT_FALSE(r[0]->episodeView().arrowView().isHighlighted());
    EXPECT_DOUBLE_EQ(list->tableView()->rectForRowAtIndexPath(ui::NSIndexPath(0, 0)).height(), closed);

    // Tapping the open row again closes it; -1 means no row is open.
    tapRow(*list, 2);
    EXPECT_EQ(list->expandedRow(), -1);
    for (auto* row : rows(*list)) EXPECT_FALSE(row->isExpanded());
}

// A row whose title and description are already whole has nothing to
// open: it shows no arrow and a tap leaves it as it is; a row with more
// text shows the arrow, turns it and grows. On the phone and on the pad.
TEST_F(EpisodeListTest, OnlyARowWithMoreToShowOffersToOpen) {
    std::string longer = "A description much longer than one line of the row, ";
    // The long description is one sentence plus four repeats, far past one line, while the short
    // one fits on a single line.
    for (int i = 0; i < 4; ++i) longer += "with more words to read once the row is open, ";
    ns::Array records{episodeRecord(1, "Short", "http://127.0.0.1:9/short.mp3", "What makes it swing?"),
                      episodeRecord(2, "Long", "http://127.0.0.1:9/long.mp3", longer)};
    auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(ns::Value::dict(
        {{"id", 4712}, {"subdomain", "short"}, {"name", "Short"}, {"stationType", "podcast"}, {"podcastUrls", records}}));
    for (const char* profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        useDevice(profile);
        auto list = VTOPodcastEpisodeListViewController::initWithType(
            VTOContentTypeFull, ns::Value(std::shared_ptr<const VTOStation>(station)), "Episodes", "", "");
        showInNavigation(list, profile);
        // Row heights come from the table's rect for each row; the arrow counts as shown only when
        // the driver finds it visible.
        auto height = [&](int row) { return list->tableView()->rectForRowAtIndexPath(ui::NSIndexPath(row, 0)).height(); };
        auto arrowShows = [&](int row) { return driver_->isVisible(rows(*list)[row]->episodeView().arrowView()); };
        ASSERT_EQ(rows(*list).size(), 2u);
        EXPECT_FALSE(arrowShows(0));
        EXPECT_TRUE(arrowShows(1));

        const double shortRow = height(0), longRow = height(1);
        // A tap on the short row leaves its height unchanged and shows no arrow.
        tapRow(*list, 0);
        EXPECT_FALSE(arrowShows(0));
        EXPECT_DOUBLE_EQ(height(0), shortRow);
        tapRow(*list, 1);
        EXPECT_TRUE(arrowShows(1));
        EXPECT_TRUE(rows(*list)[1]->episodeView().arrowView().isHighlighted());
        // The long row must grow by more than 10 points once opened.
        EXPECT_GT(height(1), longRow + 10);
    }
}

// Rows take the height their episode needs on the pad, in both
// orientations and after new episodes land on the rows: no description is
// squeezed (cut) or stretched, and the date line keeps its place at the
// row's foot.
TEST_F(EpisodeListTest, RowHeightsFitTheirEpisodesAfterATurnAndNewEpisodesOnThePad) {
    // Shadows the fixture's useDevice. It sets a pad profile whose orientation follows the named
    // screen: landscape gives LandscapeLeft, anything else portrait. The ASSERT returns from this
    // lambda only.
    const auto useDevice = [](const char* profile) {
        const auto screen = ui::Screen::named(profile);
        ASSERT_TRUE(screen);
        device::DeviceProfile d;
        d.idiom = device::UserInterfaceIdiom::Pad;
        d.orientation = screen->orientation() == ui::UIInterfaceOrientation::Landscape
                            ? device::DeviceOrientation::LandscapeLeft
                            : device::DeviceOrientation::Portrait;
        device::Device::setProfileProvider([d] { return d; });
    };
    useDevice("pad");
    auto list = VTOPodcastEpisodeListViewController::initWithType(VTOContentTypeFull, podcast(), "Episodes", "", "");
    showInNavigation(list, "pad");
    // Row 0 is opened first, so every check below includes one open row.
    tapRow(*list, 0);
    ASSERT_EQ(list->expandedRow(), 0);

    // After each render, for every row: the description is at most the pad's text width wide (plus
    // 0.5). Its height is within a point of what sizeThatFits needs at that width, so it is
    // neither cut nor stretched. The duration's bottom sits 7 points above the cell's bottom, and
    // only row 0 is open.
    const auto checkRows = [&](const std::string& when) {
        host_->renderFrame();
        auto r = rows(*list);
        for (std::size_t i = 0; i < r.size(); ++i) {
            SCOPED_TRACE(when + ", row " + std::to_string(i));
            ASSERT_TRUE(r[i]);
            auto& v = r[i]->episodeView();
            const ui::CGRect cell = driver_->frameInWindow(*r[i]);
            const ui::CGRect text = driver_->frameInWindow(v.descriptionLabel());
            // The texts wrap at the pad's cap, not wider.
            EXPECT_LE(text.width(), VTOPodcastEpisodeView::kTextWidthPad + 0.5);
            const double needed = v.descriptionLabel().sizeThatFits({text.width(), 0}).height;
            EXPECT_NEAR(text.height(), needed, 1.0);
            EXPECT_NEAR(driver_->frameInWindow(v.durationLabel()).maxY(), cell.maxY() - 7, 1.0);
            EXPECT_EQ(r[i]->isExpanded(), i == 0);
        }
    };
    checkRows("pad");
    // Turns to landscape and back, changing both the device profile and the host screen before
    // settling.
    for (const char* profile : {"pad-landscape", "pad"}) {
        useDevice(profile);
        host_->setScreen(*ui::Screen::named(profile));
        settle();
        checkRows(profile);
    }

    // New episodes on the same rows: the open row now holds a much longer
    // text, the others a one-word one.
    std::string paragraph;
    // Thirty sentences make the new text for row 0 far longer than before.
    for (int i = 0; i < 30; ++i) paragraph += "Another sentence of the new and much longer episode text. ";
    ns::Array items{episodeRecord(1, "New first", "http://127.0.0.1:9/n1.mp3", paragraph),
                    episodeRecord(2, "New second", "http://127.0.0.1:9/n2.mp3", "Short."),
                    episodeRecord(3, "New third", "http://127.0.0.1:9/n3.mp3", "Short.")};
    const double before = list->tableView()->rectForRowAtIndexPath(ui::NSIndexPath(0, 0)).height();
    // After the new data and a reload, row 0 is still the open row; checkRows expects it, and its
    // height must grow by over 40 points.
    list->dataSource()->setDataArray(items);
    list->tableView()->reloadData();
    settle();
    EXPECT_GT(list->tableView()->rectForRowAtIndexPath(ui::NSIndexPath(0, 0)).height(), before + 40);
    checkRows("new episodes");
}

TEST_F(EpisodeListTest, ThePlayButtonPlaysTheRowsEpisodeByItsAddress) {
    auto list = showList();
    Requests requests;
    auto r = rows(*list);
    // Row 2 is "Second (a)": number 2, third record.
    auto& button = r[2]->episodeView().playButton();
    // The button sits at the row's right, inside the row's card.
    EXPECT_NEAR(driver_->frameInWindow(button).maxX(), 375 - 20, 1);
    driver_->tap(button);
    settle();
    ASSERT_FALSE(requests.seen.empty());
    EXPECT_EQ(requests.seen[0].first, kPlayNotification);
    const ns::Value info = requests.seen[0].second;
    // The value 2 matches both the number and the record index of "Second (a)".
    // streamURLForStation must turn it into ep2a's address, not ep2b's, to show that the request
    // belongs to this row.
    EXPECT_EQ(info.get("podcastEpisode").asInt(), 2);
    EXPECT_EQ(VTORadioStreamer::streamURLForStation(info.get("station"), info.get("podcastEpisode").asInt()),
              std::optional<std::string>("http://127.0.0.1:9/ep2a.mp3"));
}

// A podcast played without naming an episode (as its home card and its
// page's header play it) plays its latest record, which the page names by
// its index: that row shows pause, the others play, and a tap there pauses
// the radio on air. The row showed play, and its tap started the episode
// over in a new radio.
TEST_F(EpisodeListTest, TheRowOfTheLatestEpisodePlayedAsThePodcastShowsPauseAndATapPauses) {
    // The scripted playback and the router are created before the list and held in locals for the
    // whole test.
    vantuo::test::ScriptedPlayback playback;
    auto router = VTOAdScheduler::initWithRootViewController({});
    auto list = showList();
    // The podcast plays without naming an episode, and the engine reports playing before the rows
    // are read.
    auto engine = playback.play(podcast());
    ASSERT_TRUE(engine);
    engine->report(kRadioStatePlaying);
    settle();
    host_->renderFrame();
    auto r = rows(*list);
    ASSERT_EQ(r.size(), 4u);
    const auto shown = [&](int row) {
        return r[row]->episodeView().playButton().button().imageForState(ui::UIControlStateNormal);
    };
    // Row 3 is "Third", the first record.
    ASSERT_EQ(r[3]->episodeView().titleLabel().text(), "Third");
    // Only the latest record's row, "Third" at index 3, shows pause.
    EXPECT_EQ(shown(3), ui::UIImage::imageNamed("list_pause"));
    for (int row : {0, 1, 2}) EXPECT_EQ(shown(row), ui::UIImage::imageNamed("list_play")) << row;

    driver_->tap(r[3]->episodeView().playButton());
    settle();
    // The tap pauses the running engine once, starts no second radio, and the row goes back to
    // play.
    EXPECT_EQ(engine->pauses, 1);
    EXPECT_EQ(playback.radios.size(), 1u) << "the tap started the episode over";
    EXPECT_EQ(shown(3), ui::UIImage::imageNamed("list_play"));
}

// ------------------------------------------------------- the stored episodes

class StoredEpisodesTest : public test::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // Registers the podcast scenes, which showEpisodes then takes from the "Radio" storyboard.
        registerPodcastScenes();
    }
    // Inserts a stored episode with number 1 and the given status, linked to the station. It is
    // published daysAgo × 86400 seconds before now, so 4 days is 345600 seconds earlier.
    static void seedEpisode(cd::ManagedObjectContext& context, const cd::ManagedObjectPtr& station,
                            const std::string& title, double daysAgo, const std::string& duration, long status,
                            const std::string& address) {
        auto e = context.insertNewObject(model::kPodcastEpisodeEntity);
        e->setValue("title", title);
        e->setValue("contentDescription", "About " + title);
        e->setValue("published", ns::Date::now().addingTimeInterval(-daysAgo * 86400));
        e->setValue("duration", duration);
        e->setValue("streamURL", address);
        e->setValue("contentType", "audio/mpeg");
        e->setValue("episode", 1);
        e->setValue("streamPlayingStatus", status);
        e->setObject("station", station);
    }
    // Stores station 4711, and optionally two episodes, on a private context and saves it. It
    // settles so the main context sees the change, then shows the storyboard's episode screen for
    // that station id on the main context.
    std::shared_ptr<PodcastEpisodesTableViewController> showEpisodes(bool withEpisodes = true) {
        auto context = em_->createPrivateContext();
        context->performAndWait([&] {
            auto station = context->insertNewObject(model::kStationEntity);
            station->setValue("id", 4711);
            station->setValue("subdomain", "talking");
            station->setValue("name", "Talking");
            station->setValue("type", "podcast");
            if (withEpisodes) {
                // Same number, the older one stored first.
                // A duration the feed wrote in a form that cannot be read.
                seedEpisode(*context, station, "Older", 4, "90 min", 2, "http://127.0.0.1:9/old.mp3");
                seedEpisode(*context, station, "Newer", 0, "00:01:30", 0, "http://127.0.0.1:9/new.mp3");
            }
            ns::Error error;
            EXPECT_TRUE(context->save(&error)) << error.localizedDescription();
        });
        settle();
        auto board = ui::UIStoryboard::storyboardWithName("Radio");
        auto screen = std::dynamic_pointer_cast<PodcastEpisodesTableViewController>(
            board->instantiateViewControllerWithIdentifier("PodcastEpisodesTable"));
        EXPECT_TRUE(screen);
        screen->setPodcastStation(ns::Value(4711));
        screen->setManagedObjectContext(main_);
        showInNavigation(screen);
        return screen;
    }
    // Null when the row's cell is not a stored-episode cell.
    PodcastEpisodeTableViewCell* row(PodcastEpisodesTableViewController& screen, int i) {
        return dynamic_cast<PodcastEpisodeTableViewCell*>(
            screen.tableView()->cellForRowAtIndexPath(ui::NSIndexPath(i, 0)).get());
    }
    void tapRow(PodcastEpisodesTableViewController& screen, int i) {
        const ui::CGRect frame = driver_->frameInWindow(*row(screen, i));
        driver_->tap(ui::CGPoint{frame.minX() + 40, frame.minY() + 12});
        settle();
    }
};

// Both episodes carry number 1, yet the newer one comes first. Its details line reads day •
// duration • description. The unreadable "90 min" drops both the duration and its bullet.
TEST_F(StoredEpisodesTest, NewestFirstWithRelativeDaysAndOptionalDuration) {
    auto screen = showEpisodes();
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(screen->title(), ns::localized("vto_label_otherEpisodes"));
    auto* newer = row(*screen, 0);
    auto* older = row(*screen, 1);
    EXPECT_EQ(newer->titleLabel()->text(), "Newer");
    const std::string today = dayNameRelative(ns::Date::now());
    EXPECT_EQ(newer->detailsLabel()->attributedText()->string(),
              today + " • " + durationsForDurationString("00:01:30") + " • About Newer");
    const std::string weekday = dayNameRelative(ns::Date::now().addingTimeInterval(-4 * 86400));
    // The day four days back must differ from today's name, or the two rows' details could not be
    // told apart.
    EXPECT_NE(weekday, today);
    // No readable duration: the day, one bullet, the description.
    EXPECT_EQ(older->detailsLabel()->attributedText()->string(), weekday + " • About Older");
    // A closed row shows the localised "more" label.
    EXPECT_EQ(newer->moreLabel()->text(), ns::localized("vto_label_more"));
    EXPECT_FALSE(newer->moreLabel()->isHidden());
}

TEST_F(StoredEpisodesTest, TapsOpenAndCloseTheDetailsOneRowAtATime) {
    auto screen = showEpisodes();
    tapRow(*screen, 0);
    // Opening hides "more" and turns on the distance constraint; closing brings the details back
    // to two lines.
    EXPECT_TRUE(row(*screen, 0)->isOpen());
    EXPECT_TRUE(row(*screen, 0)->moreLabel()->isHidden());
    EXPECT_TRUE(row(*screen, 0)->distanceConstraint()->isActive());
    tapRow(*screen, 0);
    EXPECT_FALSE(row(*screen, 0)->isOpen());
    EXPECT_EQ(row(*screen, 0)->detailsLabel()->numberOfLines(), 2);
    tapRow(*screen, 0);
    // Opening row 1 closes row 0 and shows its "more" label again.
    tapRow(*screen, 1);
    EXPECT_FALSE(row(*screen, 0)->isOpen());
    EXPECT_FALSE(row(*screen, 0)->moreLabel()->isHidden());
    EXPECT_TRUE(row(*screen, 1)->isOpen());

    // A reused row comes back closed and unselected.
    auto* cell = row(*screen, 1);
    // prepareForReuse resets a row to closed and unselected, with the distance constraint off.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->isOpen());
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(cell->distanceConstraint()->isActive());
}

TEST_F(StoredEpisodesTest, PlayPausesThePlayingEpisodeAndPlaysAnyOtherByItsAddress) {
    auto screen = showEpisodes();
    snapshotIfAsked("stored-episodes");
    Requests requests;
    // The stored playing "Older" is paused, and the stopped "Newer" is asked to play.
    driver_->tap(*row(*screen, 1)->playButton());  // "Older", playing
    driver_->tap(*row(*screen, 0)->playButton());  // "Newer", stopped
    settle();
    ASSERT_EQ(requests.seen.size(), 2u);
    EXPECT_EQ(requests.seen[0].first, kPauseNotification);
    EXPECT_EQ(requests.seen[1].first, kPlayNotification);
    const ns::Value info = requests.seen[1].second;
    // The play request carries the stream address under kPlayInfoStreamURLKey. Its station and
    // podcastEpisode resolve to the same address; -1 is used when podcastEpisode is missing.
    EXPECT_EQ(info.get(kPlayInfoStreamURLKey).asString(), "http://127.0.0.1:9/new.mp3");
    EXPECT_EQ(VTORadioStreamer::streamURLForStation(info.get("station"), info.get("podcastEpisode").asInt(-1)),
              std::optional<std::string>("http://127.0.0.1:9/new.mp3"));
    // The button shows the stored status.
    EXPECT_EQ(row(*screen, 1)->playButton()->imageForState(ui::UIControlStateNormal),
              ui::UIImage::imageNamed("list_pause"));
}

// The podcast was played before its episodes were stored (from its home
// card): the episode on air, stored while it plays, shows pause in the
// list of stored episodes, and its tap pauses it.
TEST_F(StoredEpisodesTest, AnEpisodeStoredWhileItPlaysShowsPauseAndATapPausesIt) {
    vantuo::test::ScriptedPlayback playback;
    auto router = VTOAdScheduler::initWithRootViewController({});
    // The screen starts with no stored episodes.
    auto screen = showEpisodes(false);
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    auto engine = playback.play(podcast());  // its first record: "Third"
    ASSERT_TRUE(engine);
    engine->report(kRadioStatePlaying);
    settle();
    // The episodes are stored for station 4711 while "Third" plays, and the screen picks them up
    // once settled.
    em_->savePodcastEpisodes(
        ns::Value::dict({{"podcastUrls", ns::Array{episodeRecord(3, "Third", "http://127.0.0.1:9/ep3.mp3"),
                                                   episodeRecord(1, "First", "http://127.0.0.1:9/ep1.mp3")}}}),
        ns::Value(4711));
    settle();
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    PodcastEpisodeTableViewCell* third = nullptr;
    // Rows are found by title rather than position; only the "Third" row shows pause.
    for (int i = 0; i < 2; ++i) {
        auto* r = row(*screen, i);
        ASSERT_TRUE(r);
        const bool onAir = r->titleLabel()->text() == "Third";
        if (onAir) third = r;
        EXPECT_EQ(r->playButton()->imageForState(ui::UIControlStateNormal),
                  ui::UIImage::imageNamed(onAir ? "list_pause" : "list_play"))
            << r->titleLabel()->text();
    }
    ASSERT_TRUE(third);
    // Created after the rows are checked, so only the tap's single pause is recorded. The engine
    // pauses once and no new radio starts.
    Requests requests;
    driver_->tap(*third->playButton());
    settle();
    ASSERT_EQ(requests.seen.size(), 1u);
    EXPECT_EQ(requests.seen[0].first, kPauseNotification);
    EXPECT_EQ(engine->pauses, 1);
    EXPECT_EQ(playback.radios.size(), 1u);
}

// Both episode lists, rows closed and opened, on the phone and on the pad,
// leave the layout nothing it cannot satisfy ("Unable to satisfy" in the
// log).
TEST_F(StoredEpisodesTest, RowsLayOutWithoutConflictsOnThePhoneAndThePad) {
    for (const char* profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        useDevice(profile);
        // Captures the log for this profile's run only.
        vantuo::test::LogCapture log;
        auto stored = showEpisodes();
        // Both stored rows are opened in turn, then row 0 of the episode page is opened with the
        // same 40 and 12 point offset.
        tapRow(*stored, 0);
        tapRow(*stored, 1);
        auto page = VTOPodcastEpisodeListViewController::initWithType(VTOContentTypeFull, podcast(), "Episodes", "", "");
        showInNavigation(page, profile);
        auto cell = page->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0));
        ASSERT_TRUE(cell);
        driver_->tap(ui::CGPoint{driver_->frameInWindow(*cell).minX() + 40, driver_->frameInWindow(*cell).minY() + 12});
        settle();
        ASSERT_EQ(page->expandedRow(), 0);
        std::string conflicts;
        // Every log line containing "Unable to satisfy" is gathered and printed if the check
        // fails.
        for (const auto& line : log.lines())
            if (line.find("Unable to satisfy") != std::string::npos) conflicts += "\n" + line;
        EXPECT_TRUE(conflicts.empty()) << conflicts;
    }
}

}  // namespace
