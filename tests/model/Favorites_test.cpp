/*
 * Tests the entity manager's favourite stations: moving, adding, removing and undoing a change,
 * tying favourites to the logged-in account, reporting their count, and taking a bookmark reply.
 * Each test starts from a store whose user without an id has the favourites a, b and c (ids 1 to
 * 3), plus a station d (id 4) that is not one. Notices are caught by observe, which records each
 * overlay message under its notification name, and read back by overlays. In the tests, calls
 * passing true post no notice and never reach the bookmarks-updated handler; calls passing false
 * post one, and the handler runs three seconds later.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/Bundle.h"
#include "model/ImportFixture.h"

using namespace vantuo;

namespace {

using cd::key;
using vantuo::test::ImportTest;
using Subdomains = std::vector<std::string>;

class FavoritesTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // Texts with two placeholders, so that every one is filled.
        std::filesystem::create_directories(resources_.path() / "en.lproj");
        // The file sits under en.lproj in the temporary resources directory; the stored text has
        // two %s, and both are expected to be filled with "My stations".
        std::ofstream(resources_.path() / "en.lproj" / "Localizable.strings")
            << "\"vto_msg_success_favouriteStored\" = \"Added to %s. Find it in %s.\";\n"
               "\"vto_msg_success_favouriteRemoved\" = \"Removed from %s.\";\n"
               "\"vto_msg_error_favouritesStoringBroken\" = \"Favourites cannot be stored.\";\n"
               "\"vto_label_myStations\" = \"My stations\";\n";
        ::setenv("VANTUO_RESOURCES", resources_.path().c_str(), 1);
        // Reset after the variable is set, so that the bundle in use is built with the temporary
        // resources directory.
        ns::Bundle::resetForTesting();

        // The user is looked up with a null id, which the favorites helper matches as a nil id.
        // Station 4 is created but never added, so tests can add it as a station that is stored
        // but not a favourite.
        seed([&](auto& c) {
            auto user = em_->userWithID(ns::Value(), c);
            for (auto [id, s] : {std::pair{1, "a"}, {2, "b"}, {3, "c"}})
                user->addObject("favoriteStations", addStation(c, id, s));
            addStation(c, 4, "d");
        });
    }
    // Undone in reverse order of SetUp, so a later test never finds a bundle still reading this
    // test's directory.
    void TearDown() override {
        ::unsetenv("VANTUO_RESOURCES");
        ns::Bundle::resetForTesting();
        ImportTest::TearDown();
    }

    // A null userId fetches users whose id is nil, and any other value fetches by equal id. If not
    // exactly one user matches, the result is a single entry such as "<0 users>", so a failed
    // comparison shows the count.
    Subdomains favorites(const ns::Value& userId = ns::Value()) {
        auto rows = fetch(model::kUserEntity, userId.isNull() ? key("id").isNil() : key("id") == userId);
        if (rows.size() != 1) return {"<" + std::to_string(rows.size()) + " users>"};
        return subdomains(rows[0]->objects("favoriteStations"));
    }
    // Runs the loop until idle first, so queued notifications are delivered. It then empties the
    // record, so each call sees only what arrived since the last one.
    std::vector<std::string> overlays(const char* name) {
        runUntilIdle();
        auto out = overlays_[name];
        overlays_[name].clear();
        return out;
    }
    // The observer lasts only as long as the returned pointer is held, which is why tests keep it
    // in a local. Every notice is expected to come without a sender.
    std::shared_ptr<ns::NotificationCenter::Token> observe(const char* name) {
        return std::make_shared<ns::NotificationCenter::Token>(ns::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [this, name](const ns::Notification& n) {
                EXPECT_EQ(n.sender, nullptr);
                overlays_[name].push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString());
            }));
    }

    vantuo::test::TempDir resources_;
    std::map<std::string, std::vector<std::string>> overlays_;
};

// A station is moved behind another; 0 or a negative id puts it at the top. Trace: {3, 1} puts c
// after a, giving a, c, b; {2, 0} gives b, a, c; {1, 0} and {1, -5} leave the order alone but
// still count as a change. A station that is not a favourite, or one placed behind a non-favourite
// or missing station, yields no change.
TEST_F(FavoritesTest, AMoveFollowsTheOtherStationOrGoesToTheTop) {
    struct Case {
        long long station, behind;
        Subdomains expected;
        bool changed;
    };
    const Case cases[] = {
        {3, 1, {"a", "c", "b"}, true},  {1, 3, {"b", "c", "a"}, true},  {2, 1, {"a", "b", "c"}, true},
        {2, 0, {"b", "a", "c"}, true},  {1, 0, {"a", "b", "c"}, true},  {1, -5, {"a", "b", "c"}, true},
        {4, 1, {"a", "b", "c"}, false},  // not a favourite
        {1, 4, {"a", "b", "c"}, false},  // behind a station that is none
        {1, 99, {"a", "b", "c"}, false},
    };
    for (const auto& c : cases) {
        auto change = em_->moveFavoriteStation(ns::Value(c.station), ns::Value(c.behind), true);
        EXPECT_EQ(favorites(), c.expected) << c.station << " behind " << c.behind;
        EXPECT_EQ(change.has_value(), c.changed) << c.station << " behind " << c.behind;
        // Each case is undone so that the next one starts again from a, b, c.
        if (change) em_->undoFavoriteChange(*change);
        EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c"})) << "undo of " << c.station << " behind " << c.behind;
    }
    EXPECT_FALSE(stationBySubdomain("") || station(99));  // moves create nothing
}

// An unknown subdomain or id is appended and asked of the REST service under "subdomain" or
// "station" respectively. Re-adding id 1 leaves "a" first.
TEST_F(FavoritesTest, AddingAnUnknownStationCreatesRequestsAndAppendsIt) {
    auto success = observe(kSuccessNotification);
    int updates = 0;
    em_->setBookmarksUpdatedHandler([&] { ++updates; });
    ASSERT_TRUE(em_->addFavoriteStation(ns::Value("newfm"), true));
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c", "newfm"}));
    EXPECT_EQ(rest_->arguments("subdomain"), (std::vector<ns::Value>{ns::Value("newfm")}));
    ASSERT_TRUE(em_->addFavoriteStation(ns::Value(77), true));
    EXPECT_EQ(rest_->arguments("station"), (std::vector<ns::Value>{ns::Value(77)}));
    EXPECT_EQ(favorites().size(), 5u);
    // Adding again keeps the place.
    em_->addFavoriteStation(ns::Value(1), true);
    EXPECT_EQ(favorites().front(), "a");
    // The store's own calls show nothing and tell nobody.
    advance(5);
    EXPECT_TRUE(overlays(kSuccessNotification).empty());
    EXPECT_EQ(updates, 0);
}

// Trace: 2.9 s after the add there is no update, and at 3.0 s there is one. The removal and the
// move each add another update after 3 s, for 3 in all, even though the move posts no notice.
TEST_F(FavoritesTest, AMessageActionShowsTheNoticeAndTheStoreHearsThreeSecondsLater) {
    auto success = observe(kSuccessNotification);
    int updates = 0;
    em_->setBookmarksUpdatedHandler([&] { ++updates; });
    em_->addFavoriteStation(ns::Value("d"), false);
    EXPECT_EQ(overlays(kSuccessNotification),
              (std::vector<std::string>{"Added to My stations. Find it in My stations."}));
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c", "d"}));
    advance(2.9);
    EXPECT_EQ(updates, 0);
    advance(0.1);
    EXPECT_EQ(updates, 1);

    em_->removeFavoriteStation(ns::Value(2), false);
    EXPECT_EQ(overlays(kSuccessNotification), (std::vector<std::string>{"Removed from My stations."}));
    em_->moveFavoriteStation(ns::Value(4), ns::Value(0), false);
    EXPECT_TRUE(overlays(kSuccessNotification).empty());  // a move has no notice
    EXPECT_EQ(favorites(), (Subdomains{"d", "a", "c"}));
    advance(3);
    EXPECT_EQ(updates, 3);
}

// Undoing an add removes the station only if it was new. Undoing a removal puts b back behind its
// predecessor a, even after d was added: a, c, d becomes a, b, c, d. With a also removed, b goes
// back to its former index 1 in c, d, giving c, b, d.
TEST_F(FavoritesTest, ARefusedChangeIsTakenBack) {
    // Add, refused.
    auto added = em_->addFavoriteStation(ns::Value(4), true);
    ASSERT_TRUE(added);
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c", "d"}));
    em_->undoFavoriteChange(*added);
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c"}));
    // Adding one that already was a favourite: taking it back keeps it.
    auto again = em_->addFavoriteStation(ns::Value(2), true);
    em_->undoFavoriteChange(*again);
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c"}));

    // Remove, refused after another change: back behind its predecessor.
    auto removed = em_->removeFavoriteStation(ns::Value(2), true);
    em_->addFavoriteStation(ns::Value(4), true);
    EXPECT_EQ(favorites(), (Subdomains{"a", "c", "d"}));
    em_->undoFavoriteChange(*removed);
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c", "d"}));
    // Its predecessor gone meanwhile: back at its former index.
    removed = em_->removeFavoriteStation(ns::Value(2), true);
    em_->removeFavoriteStation(ns::Value(1), true);
    em_->undoFavoriteChange(*removed);
    EXPECT_EQ(favorites(), (Subdomains{"c", "b", "d"}));
    // Undoing twice changes nothing more.
    em_->undoFavoriteChange(*removed);
    EXPECT_EQ(favorites(), (Subdomains{"c", "b", "d"}));
}

// The backup under kUserBackupKey is an archived dictionary holding id 31. Additions go to that
// user, in the order d, a, while the seeded user without an id keeps a, b, c.
TEST_F(FavoritesTest, FavouritesBelongToTheLoggedInAccount) {
    auto bytes = ns::Archive::encode(ns::Value::dict({{"id", ns::Value(31)}}));
    ns::UserDefaults::standard().set(EntityManager::kUserBackupKey, ns::Value(ns::Data(bytes.begin(), bytes.end())));
    em_->addFavoriteStation(ns::Value(4), true);
    em_->addFavoriteStation(ns::Value(1), true);
    EXPECT_EQ(favorites(ns::Value(31)), (Subdomains{"d", "a"}));
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c"}));
}

// The fixture's count reaches the device information handler as the string "12". A null reply and
// a null stationBookmarks call nothing.
TEST_F(FavoritesTest, TheFavouritesCountGoesToThePushService) {
    std::vector<ns::Dictionary> updates;
    em_->setDeviceInformationHandler([&](const ns::Dictionary& info) { updates.push_back(info); });
    em_->saveBookmarks(fixture("bookmarks.json"));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (ns::Dictionary{{"number_of_favorites", ns::Value("12")}}));
    // No count, no news; the local store is not touched.
    em_->saveBookmarks(ns::Value());
    em_->saveBookmarks(json(R"({"stationBookmarks": null})"));
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c"}));
}

// A reply with success 0 posts the localized error text and adds nothing. A true success, or a
// null reply, adds the station and posts one success notice each.
TEST_F(FavoritesTest, AMessageActionsBookmarkReplyAddsOnlyWhatTheServiceAccepted) {
    auto success = observe(kSuccessNotification);
    auto failure = observe(kErrorNotification);
    em_->saveBookmarkReply(json(R"({"success": 0, "errorCode": 326, "errorMessage": "limit"})"), ns::Value("d"));
    EXPECT_EQ(overlays(kErrorNotification), (std::vector<std::string>{"Favourites cannot be stored."}));
    EXPECT_TRUE(overlays(kSuccessNotification).empty());
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c"}));

    em_->saveBookmarkReply(json(R"({"success": true})"), ns::Value("d"));
    em_->saveBookmarkReply(ns::Value(), ns::Value("e"));  // an empty reply, as before
    EXPECT_EQ(favorites(), (Subdomains{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(overlays(kSuccessNotification).size(), 2u);
}

}  // namespace
