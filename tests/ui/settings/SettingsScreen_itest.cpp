// The profile and settings screen against the user store and the fake web
// service: rows by account, the Wi-Fi switch, the account commands and the
// newsletter switch, the header's timer texts on the manual clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "foundation/NotificationCenter.h"
#include "mapping/JSONAdapter.h"
#include "model/EntityManager.h"
#include "support/fakeservice/HeldRoute.h"
#include "timer/VTOTimerStore.h"
#include "ui/ProgressHUD.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/kit/MessageBannerView.h"
#include "ui/settings/SettingsFixture.h"
#include "ui/settings/VTODockingModesController.h"
#include "ui/settings/VTOInfoScreenViewController.h"
#include "ui/settings/VTOSettingsScreenController.h"

namespace {

using namespace vantuo;

// Builds the user through the JSON mapping, as a reply of the service would be read. Only the user
// type and the newsletter flag vary; the id, name, mail and the empty picture are the same for
// every case.
VTOUserPtr userOfType(const char* type, bool newsletter = false) {
    return mapping::JSONAdapter::modelOfClass<VTOUser>(ns::Value::dict({{"id", 4711},
                                                                        {"userName", "listener"},
                                                                        {"email", "listener@example.org"},
                                                                        {"userType", type},
                                                                        {"picture", ""},
                                                                        {"newsletterAccept", newsletter}}));
}

// Adds two things to the settings frame: a fresh shared timer store, and a counter that stands in
// for the screen's return to the landing screen.
class SettingsScreenTest : public test::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        VTOTimerStore::resetSharedForTesting();
        // The handler replaces the real return to landing. Each call only counts, so a test can
        // see when the screen would have left it, and nothing is torn down in the middle of a
        // test.
        VTOSettingsScreenController::setReturnToLandingHandler([this](VTOSettingsScreenController&) { ++landings_; });
    }
    void TearDown() override {
        // Cleared first: the handler captures this, and the base teardown still runs loops that
        // could call it.
        VTOSettingsScreenController::setReturnToLandingHandler(nullptr);
        SettingsTest::TearDown();
        // Reset again after the base teardown has dropped the screen and drained the queues, so
        // the next test starts from a new shared store.
        VTOTimerStore::resetSharedForTesting();
    }

    // The own account of the fixtures, logged in.
    VTOUserPtr loggedIn() {
        // The credentials belong to the fake service's own account, so the login really goes
        // through the user store and the service. valueOf takes the user out of the store's
        // result.
        auto [login, password] = service_->fixtureCredentials();
        return valueOf(VTOUserStore::sharedStore()->loginWithUsername(login, password));
    }
    // Each call goes through show, which builds a new host and navigation controller. An earlier
    // screen is no longer the window's root. The user is set before show, so the first layout
    // already has that user's rows and header.
    std::shared_ptr<VTOSettingsScreenController> open(const VTOUserPtr& user, const std::string& profile = "phone-4.7") {
        auto screen = ui::UIViewController::make<VTOSettingsScreenController>(ui::UITableViewStyle::Grouped);
        screen->setUser(user);
        show(screen, profile);
        return screen;
    }
    // The reuse identifiers of a section's rows.
    std::vector<std::string> rows(VTOSettingsScreenController& screen, int section) {
        // Asks the controller's data source rather than the table's cells, so rows below the
        // visible area count too.
        std::vector<std::string> out;
        auto* table = screen.tableView();
        for (int row = 0; row < screen.numberOfRowsInSection(*table, section); ++row)
            out.push_back(screen.cellForRowAtIndexPath(*table, ui::NSIndexPath(row, section))->reuseIdentifier());
        return out;
    }
    // Scrolls the cell's row to the middle of the list, where a tap finds it.
    void showRow(VTOSettingsScreenController& screen, ui::UITableViewCell* cell) {
        ASSERT_TRUE(cell);
        auto* table = screen.tableView();
        // Only the three sections the screen is expected to have. The search compares the given
        // cell by identity with the table's cell at each index path.
        for (int section = 0; section < 3; ++section)
            for (int row = 0; row < screen.numberOfRowsInSection(*table, section); ++row)
                if (table->cellForRowAtIndexPath(ui::NSIndexPath(row, section)).get() == cell) {
                    // Without animation, so the settle that follows is enough for the row to reach
                    // its place.
                    table->scrollToRowAtIndexPath(ui::NSIndexPath(row, section), ui::UITableViewScrollPosition::Middle,
                                                  false);
                    settle();
                    return;
                }
        // FAIL is fatal but only leaves this helper. tapRow checks for it.
        FAIL() << "the cell is not in the table";
    }
    void tapRow(VTOSettingsScreenController& screen, ui::UITableViewCell* cell) {
        showRow(screen, cell);
        // After a fatal failure in showRow the cell's frame says nothing about where it is drawn,
        // so no tap is sent.
        if (::testing::Test::HasFatalFailure()) return;
        // The tap lands at the centre of the cell's frame in window coordinates, which is why the
        // row is scrolled into view first.
        driver_->tap(driver_->frameInWindow(*cell).center());
        settle();
    }
    // Settles first, so that a banner posted from a queue is on screen. Gives nullopt when no
    // banner view exists.
    std::optional<std::string> bannerText() {
        settle();
        auto* banner = driver_->find<MessageBannerView>();
        return banner ? banner->title() : std::nullopt;
    }

    // The number of times the screen asked to return to the landing screen during this test.
    int landings_ = 0;
};

TEST_F(SettingsScreenTest, AccountRowsFollowTheUserAndTheWiFiSwitchStartsOff) {
    struct Case {
        const char* what;
        VTOUserPtr user;
        std::vector<std::string> account;
        bool header;
    };
    // A null user and both anonymous types get only the login row; the account types get logout,
    // newsletter and delete. Only the null user has no header. The other two sections are the same
    // for every case.
    const Case cases[] = {
        {"no user", nullptr, {"VTOLoginRegisterCell"}, false},
        {"anonymous", userOfType("ANONYMOUS_FTU"), {"VTOLoginRegisterCell"}, true},
        {"returning anonymous", userOfType("ANONYMOUS_RU"), {"VTOLoginRegisterCell"}, true},
        {"own account", userOfType("REGULAR"), {"VTOLogoutCell", "VTONewsletterSwitch", "VTODeleteAccountCell"}, true},
        {"Facebook", userOfType("FACEBOOK"), {"VTOLogoutCell", "VTONewsletterSwitch", "VTODeleteAccountCell"}, true},
    };
    // Each open replaces the previous host, so every case is read from a newly built screen.
    for (const auto& c : cases) {
        auto screen = open(c.user);
        EXPECT_EQ(rows(*screen, 0), c.account) << c.what;
        EXPECT_EQ(rows(*screen, 1), (std::vector<std::string>{"VTOWifiOnlySwitch", "VTODockingModeCell"})) << c.what;
        EXPECT_EQ(rows(*screen, 2), std::vector<std::string>{"VTOInfoAboutCell"}) << c.what;
        EXPECT_EQ(screen->tableView()->tableHeaderView() != nullptr, c.header) << c.what;
        EXPECT_FALSE(screen->wifiOnly()->toggleSwitch()->isOn()) << c.what;
    }
    // After five screens were shown, the key is still unset: showing the switch writes nothing.
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kVTOWiFiOnlySwitchKey));

    auto screen = open(userOfType("REGULAR"));
    EXPECT_EQ(screen->title(), "Profile");
    // One tap both stores true and records exactly one click.
    driver_->tap(*screen->wifiOnly()->toggleSwitch());
    EXPECT_EQ(ns::UserDefaults::standard().objectForKey(kVTOWiFiOnlySwitchKey), ns::Value(true));
    EXPECT_EQ(clickSchemes(), std::vector<std::string>{"wifiOnly_on"});
    // A new screen shows what was stored.
    EXPECT_TRUE(open(nullptr)->wifiOnly()->toggleSwitch()->isOn());
}

TEST_F(SettingsScreenTest, HeaderModeAndClockTexts) {
    struct Mode {
        const char* type;
        VTOUserHeaderMode mode;
    };
    for (const Mode& m : {Mode{"ANONYMOUS_FTU", VTOUserHeaderModeNone}, Mode{"ANONYMOUS_RU", VTOUserHeaderModeNone},
                          Mode{"REGULAR", VTOUserHeaderModeCamera}, Mode{"FACEBOOK", VTOUserHeaderModeFacebook},
                          Mode{"GOOGLEPLUS", VTOUserHeaderModeGoogle}}) {
        auto user = userOfType(m.type);
        ASSERT_TRUE(user) << m.type;
        // A static mapping from the user's type to the header mode. Both anonymous types get no
        // button.
        EXPECT_EQ(VTOSettingsScreenController::headerModeForUserType(user->type()), m.mode) << m.type;
    }
    // A type outside the known ones falls back to no header button.
    EXPECT_EQ(VTOSettingsScreenController::headerModeForUserType(99), VTOUserHeaderModeNone);

    // Under an hour the text is mm:ss; from 3600 it is hh:mm:ss. 59.9 shows 00:59, so fractions
    // are cut rather than rounded. Negative values, even below minus an hour, show 00:00.
    const std::pair<double, const char*> clock[] = {{59.9, "00:59"},     {1800, "30:00"},   {3599, "59:59"},
                                                     {3600, "01:00:00"}, {5400, "01:30:00"}, {-3, "00:00"},
                                                     {-3700, "00:00"}};
    for (const auto& [seconds, text] : clock)
        EXPECT_EQ(VTOSettingsScreenController::textForTimeInterval(seconds), text) << seconds;
}

TEST_F(SettingsScreenTest, TheSleepTimerButtonCountsDownWhileShown) {
    auto screen = open(userOfType("REGULAR"));
    // The timer and alarm buttons of the screen's header. Every check below reads their texts.
    auto* controls = screen->timerControlsView();
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->timerTopText(), "Timer");
    EXPECT_EQ(controls->alarmTopText(), "Alarm");
    EXPECT_FALSE(controls->timerActive());

    // A chosen length while off, then the countdown while on.
    auto store = VTOTimerStore::sharedStore();
    // While the timer is off, its button shows the chosen length: 1800 seconds gives 30:00.
    store->updateTimerOfType(VTOTimerTypeSleep, ns::Value(1800.0), VTOTimerSettingKey::kCountdownTime);
    store->updateTimerOfType(VTOTimerTypeSleep, ns::Value(ns::Date::now().addingTimeInterval(1800)),
                             VTOTimerSettingKey::kEndDate);
    settle();
    EXPECT_EQ(controls->timerTopText(), "30:00");
    store->updateTimerOfType(VTOTimerTypeSleep, ns::Value(5400.0), VTOTimerSettingKey::kCountdownTime);
    store->updateTimerOfType(VTOTimerTypeSleep, ns::Value(ns::Date::now().addingTimeInterval(5400)),
                             VTOTimerSettingKey::kEndDate);
    // Switched on with 5400 seconds left, the button shows the countdown in the long form.
    store->updateTimerOfType(VTOTimerTypeSleep, ns::Value(true), VTOTimerSettingKey::kActive);
    settle();
    EXPECT_EQ(controls->timerTopText(), "01:30:00");
    EXPECT_TRUE(controls->timerActive());
    // Moves the manual clock one second: 5400 − 1 = 5399 gives 01:29:59.
    advance(1);
    EXPECT_EQ(controls->timerTopText(), "01:29:59");
    snapshotIfAsked("settings-phone");
    // 1 + 5399 + 30 seconds puts the clock 30 seconds past the end date.
    advance(5399 + 30);
    // Past its end: nothing left, never negative.
    EXPECT_EQ(controls->timerTopText(), "00:00");
}

TEST_F(SettingsScreenTest, LogoutLeavesOnlyAfterTheReplyAndLoginLeavesAtOnce) {
    auto user = loggedIn();
    auto screen = open(user);
    {
        // Replies to user/logout are held until release, so the logout request stays open.
        test::HeldRoute held(*service_, "user/logout");
        tapRow(*screen, screen->logout());
        EXPECT_EQ(clickSchemes(), std::vector<std::string>{"logout"});
        settle();
        // While the reply is held, the screen has not left.
        EXPECT_EQ(landings_, 0);
        held.release();
        // The reply reaches the main loop through the background queues, so the wait drains them
        // until the handler has been called.
        ASSERT_TRUE(waitForScreen([&] { return landings_ == 1; }));
    }

    // Login or register: no request, the account cache flag and the cached
    // replies go, the landing screen at once.
    ns::UserDefaults::standard().set(kVTOUserAccountCacheKey, ns::Value(true));
    // Gives a URL cache with one stored reply, so the check below can see that it was emptied.
    auto cache = installDiskCacheWithOneResponse();
    auto anonymous = open(userOfType("ANONYMOUS_FTU"));
    // The request count before the tap, to show that login or register sends nothing.
    const auto before = service_->requests().size();
    tapRow(*anonymous, anonymous->loginRegister());
    // Two, because the logout above already counted one. It is read right after the tap, without
    // waiting.
    EXPECT_EQ(landings_, 2);
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kVTOUserAccountCacheKey));
    EXPECT_FALSE(cache->cachedResponseForRequest(net::URLRequest(*ns::URL::parse(kCachedAddress))));
    EXPECT_EQ(service_->requests().size(), before);
}

TEST_F(SettingsScreenTest, DeletingAsksFirstAndAFailureShowsTheBannerUnderNoOverlay) {
    auto screen = open(loggedIn());
    tapRow(*screen, screen->deleteAccount());
    auto alert = ui::AlertPresenter::visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title.value_or(""), "Delete account");
    // Cancel: no request and no overlay; the screen view and click went.
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("Cancel"));
    // The manual clock moves on so that the steps timed after the alert closes run.
    advance(0.5);
    settle();
    EXPECT_TRUE(service_->requestsFor("user/delete").empty());
    // The overlay would be placed on the navigation controller's view.
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(*nav_->view()));
    EXPECT_EQ(screenNames(), std::vector<std::string>{"My profile settings delete account"});
    EXPECT_EQ(clickSchemes(), std::vector<std::string>{"delete account"});

    // The service refuses, once the test has seen the overlay.
    auto gate = std::make_shared<std::promise<void>>();
    // A shared future, captured by value, so the responder holds its own handle to the gate.
    std::shared_future<void> opened = gate->get_future().share();
    // Replies to other paths go on as usual, since the responder returns nullopt. The delete
    // request blocks in wait until the test opens the gate, so the overlay stays up while the
    // request is outstanding.
    service_->setResponder([opened](const test::RecordedRequest& r, const auto&) -> std::optional<test::FakeResponse> {
        if (r.path.find("user/delete") == std::string::npos) return std::nullopt;
        opened.wait();
        return test::FakeResponse::error(500, 500, "busy");
    });
    tapRow(*screen, screen->deleteAccount());
    advance(0.5);
    // OK confirms the question; only now is the request sent.
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("OK"));
    // Three half-second steps of the clock, each settled, give the overlay time to appear.
    for (int i = 0; i < 3; ++i) {
        advance(0.5);
        settle();
    }
    EXPECT_TRUE(ui::ProgressHUD::HUDForView(*nav_->view()));
    gate->set_value();
    // Opening the gate lets the 500 reply through. The overlay goes once it has reached the main
    // loop.
    ASSERT_TRUE(waitForScreen([&] { return !ui::ProgressHUD::HUDForView(*nav_->view()); }));
    // Cleared, so the responder and its future do not outlive the test.
    service_->setResponder(nullptr);
    EXPECT_EQ(landings_, 0);
    // One request only: the cancelled question sent none.
    EXPECT_EQ(service_->requestsFor("user/delete").size(), 1u);
    EXPECT_EQ(bannerText().value_or("<none>"), "Your account could not be deleted. Please try again later.");
    // A failure leaves the delete row unselected.
    EXPECT_FALSE(screen->deleteAccount()->isSelected());
}

// The question answered, the delete row is drawn as before it was tapped,
// not in the selection's grey.
TEST_F(SettingsScreenTest, TheDeleteRowIsDrawnUnmarkedAfterCancel) {
    auto screen = open(loggedIn());
    auto* cell = screen->deleteAccount();
    ASSERT_TRUE(cell);
    // Where the tap will find it, so the pixel read before and after is the row's.
    showRow(*screen, cell);
    const ui::CGRect frame = driver_->frameInWindow(*cell);
    // Right of the text, inside the row.
    const ui::CGPoint spot{frame.origin.x + frame.size.width - 30, frame.origin.y + frame.size.height / 2};
    // The colour at that spot before any tap, so it can be compared with the colour after the
    // question was answered.
    const auto unmarked = driver_->pixelAt(spot);
    tapRow(*screen, cell);
    ASSERT_TRUE(ui::AlertPresenter::visibleAlert());
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("Cancel"));
    // Three settled half-second steps, so the alert's closing and any fading of the selection are
    // over.
    for (int i = 0; i < 3; ++i) {
        advance(0.5);
        settle();
    }
    EXPECT_FALSE(ui::AlertPresenter::visibleAlert());
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(cell->isHighlighted());
    const auto drawn = driver_->pixelAt(spot);
    // The three colour channels of both pixels go into the failure message.
    EXPECT_EQ(drawn, unmarked) << drawn.r << "," << drawn.g << "," << drawn.b << " against " << unmarked.r << ","
                               << unmarked.g << "," << unmarked.b;
}

TEST_F(SettingsScreenTest, EachNewsletterToggleIsItsOwnRequestAndAFailureTurnsTheSwitchBack) {
    auto screen = open(loggedIn());
    auto* toggle = screen->newsletter()->toggleSwitch();
    EXPECT_TRUE(toggle->isOn());  // the fixture's account has the newsletter
    int updates = 0;
    auto observer = ns::NotificationCenter::defaultCenter().addObserver(
        kVTOUpdatedUserNotification, nullptr, nullptr, [&](const ns::Notification&) { ++updates; });

    // Only the next reply to user/update is a 500 error; later ones are answered as usual.
    service_->script("user/update", test::FakeResponse::error(500, 500, "busy"), 1);
    driver_->tap(*toggle);
    // The tap turned the switch off. The failure turns it on again, which is what the wait watches
    // for.
    ASSERT_TRUE(waitForScreen([&] { return toggle->isOn(); }));
    // A failed update posts no updated-user notification.
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(bannerText());

    // The error banner is removed, so bannerText below can only find the success banner.
    MessageBanner::resetForTesting();
    driver_->tap(*toggle);
    // The second tap is a request of its own, and this time it succeeds.
    ASSERT_TRUE(waitForScreen([&] { return updates == 1; }));
    EXPECT_FALSE(toggle->isOn());
    const auto sent = service_->requestsFor("user/update");
    ASSERT_EQ(sent.size(), 2u);
    // The value sent is the switch's new state after the tap.
    EXPECT_EQ(sent.back().param("newsletter"), "false");
    EXPECT_EQ(bannerText().value_or("<none>"), "You will no longer get the newsletter.");
    // Both taps are recorded with the same scheme, including the one that failed.
    EXPECT_EQ(clickSchemes(), (std::vector<std::string>{"newsletter_off", "newsletter_off"}));
}

TEST_F(SettingsScreenTest, RowsOpenTheDockingModesAndTheInfoMenu) {
    // The pad screen is shown only when a snapshot is asked for. It plays no part in the checks.
    if (std::getenv("VANTUO_SNAPSHOT_DIR")) {
        open(userOfType("GOOGLEPLUS"), "pad");
        snapshotIfAsked("settings-pad");
    }
    auto screen = open(userOfType("REGULAR"));
    tapRow(*screen, screen->dockingMode());
    advance(0.5);
    settle();
    auto* docking = dynamic_cast<VTODockingModesController*>(nav_->topViewController());
    ASSERT_TRUE(docking);
    // Titled after what it shows, as its row is.
    EXPECT_EQ(docking->title(), "Docking mode");
    // Popped without animation, so a settle brings the settings screen back on top.
    nav_->popViewControllerAnimated(false);
    settle();
    auto* table = screen->tableView();
    // Row 0 of section 2 is the info row, as in the rows test.
    tapRow(*screen, table->cellForRowAtIndexPath(ui::NSIndexPath(0, 2)).get());
    advance(0.5);
    settle();
    EXPECT_TRUE(dynamic_cast<VTOInfoScreenViewController*>(nav_->topViewController()));
}

}  // namespace

namespace {

TEST_F(SettingsScreenTest, ANewPhotoIsUploadedAndShownAndAFailureIsReportedOnce) {
    // The photo library holds one picture; there is no camera.
    const auto library = home() / "Pictures";
    std::filesystem::create_directories(library);
    {
        const auto png = ui::UIImage::imageWithColor(*ui::UIColor::colorWithRGBA(0.9, 0.3, 0.2, 1), {40, 40})->pngData();
        std::ofstream(library / "me.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    ::setenv("VANTUO_PHOTO_LIBRARY", library.c_str(), 1);
    int updates = 0, errors = 0;
    auto updated = ns::NotificationCenter::defaultCenter().addObserver(
        kVTOUpdatedUserNotification, nullptr, nullptr, [&](const ns::Notification&) { ++updates; });
    auto failed = ns::NotificationCenter::defaultCenter().addObserver(
        kErrorNotification, nullptr, nullptr, [&](const ns::Notification&) { ++errors; });

    auto screen = open(loggedIn());
    auto* header = screen->userHeaderView();
    ASSERT_TRUE(header && header->changePictureButton());
    // An ASSERT in this lambda ends only the lambda, not the test. The following waits then time
    // out.
    const auto pickPhoto = [&] {
        driver_->tap(*header->changePictureButton());
        settle();
        auto sheet = ui::AlertPresenter::visibleAlert();
        ASSERT_TRUE(sheet);
        std::vector<std::string> titles;
        for (const auto& a : sheet->actions) titles.push_back(a.title);
        // Only the library and Cancel are offered, because there is no camera.
        EXPECT_EQ(titles, (std::vector<std::string>{"Choose photo", "Cancel"}));
        ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("Choose photo"));
        for (int i = 0; i < 3; ++i) {
            advance(0.5);
            settle();
        }
        // The picker draws the library's pictures as tiles. The single picture is its only tile.
        auto* tile = driver_->findByClass("PhotoTile");
        ASSERT_TRUE(tile);
        driver_->tap(*tile);
        advance(0.5);
        settle();
    };

    // The first upload gets a 400 reply with the service's error code 108; the next is answered as
    // usual.
    service_->script("user/update", test::FakeResponse::error(400, 108, "Invalid image format"), 1);
    pickPhoto();
    // The failure arrives as an error notification and not as an updated user.
    ASSERT_TRUE(waitForScreen([&] { return errors == 1; }));
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(driver_->find<MessageBannerView>());  // the tab interface shows it, not this screen

    pickPhoto();
    ASSERT_TRUE(waitForScreen([&] { return updates == 1; }));
    // Still one: the second upload raised no new error.
    EXPECT_EQ(errors, 1);
    ASSERT_TRUE(screen->user()->pictureUrl());
    // The stored user's picture address now names a file with the account's id.
    EXPECT_NE(screen->user()->pictureUrl()->absoluteString().find("4711.jpg"), std::string::npos);
    ASSERT_TRUE(screen->userHeaderView());
    EXPECT_EQ(screen->userHeaderView()->userLogoUrl(), screen->user()->pictureUrl());
    // Each pick records the two clicks in the same order.
    EXPECT_EQ(clickSchemes(), (std::vector<std::string>{"change photo", "open gallery", "change photo", "open gallery"}));
    ::unsetenv("VANTUO_PHOTO_LIBRARY");
}

}  // namespace
