/*
 * Runs the entity manager against the real store stack that the application delegate builds in the
 * sandbox. Each test starts with fresh singletons. Imports run on a private context with
 * `performAndWait` and are saved there, and the main context sees the saved rows only after
 * `runUntilIdle` lets the main queue run the merge. Results are read through `stations`, which
 * fetches from the main context sorted by id, so expected vectors follow id order. TearDown
 * empties the queues before it resets the singletons, so no pending block runs against a later
 * test's objects.
 */
#include "model/EntityManager.h"

#include <gtest/gtest.h>

#include "app/VTOAppDelegate.h"
#include "foundation/Archive.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "model/Model.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using cd::key;
using cd::ManagedObjectPtr;

// The real wiring: the application delegate's stack in the sandbox's
// Documents folder, the entity manager with its main context.
class EntityManagerTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // Both singletons are reset first, so state from an earlier test does not carry into this
        // one.
        VTOAppDelegate::resetSharedForTesting();
        EntityManager::resetSharedInstanceForTesting();
        // As at launch: the delegate first, which installs the store stack.
        main_ = VTOAppDelegate::shared()->managedObjectContext();
        em_ = EntityManager::sharedInstance();
        // The manager gets the delegate's main context, the same context `stations` reads.
        em_->setMainContext(main_);
    }
    void TearDown() override {
        // Pending dispatch blocks and run-loop work are flushed while the current singletons still
        // exist; only after that are the singletons reset.
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
        Sandbox::TearDown();
    }

    // Runs an import the way every import runs: a private context, the
    // caller waiting.
    void import(const std::function<void(const cd::ManagedObjectContextPtr&)>& block) {
        // An `ASSERT` inside a helper returns only from the helper, so the test goes on after a
        // failure here.
        auto ctx = em_->createPrivateContext();
        ASSERT_TRUE(ctx);
        // The block and the save both run on the private context's queue, and the call returns
        // only when they are done.
        ctx->performAndWait([&] {
            block(ctx);
            em_->saveLocalContext(ctx);
        });
    }

    std::vector<ManagedObjectPtr> stations(cd::Predicate p = cd::Predicate()) {
        cd::FetchRequest r(model::kStationEntity);
        r.predicate = std::move(p);
        // Sorting by id makes index 0 the lowest id, which the tests' expected vectors rely on.
        r.sortDescriptors = {cd::SortDescriptor("id")};
        return *main_->executeFetchRequest(r);
    }

    ManagedObjectPtr addStation(const cd::ManagedObjectContextPtr& ctx, long long id, const std::string& subdomain) {
        // The row is inserted unsaved into `ctx`; callers add any further values.
        auto s = ctx->insertNewObject(model::kStationEntity);
        s->setValue("id", id);
        s->setValue("subdomain", subdomain);
        return s;
    }

    std::shared_ptr<EntityManager> em_;
    cd::ManagedObjectContextPtr main_;
};

TEST_F(EntityManagerTest, PrivateContextsAreNamedAndMergedIntoTheMainContext) {
    auto ctx = em_->createPrivateContext();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->name(), "RadioPrivateBackgroundContext");
    EXPECT_EQ(ctx->mergePolicy(), cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    EXPECT_EQ(ctx->persistentStoreCoordinator(), VTOAppDelegate::shared()->persistentStoreCoordinator());

    import([&](auto& c) { addStation(c, 1, "one")->setValue("name", "Old"); });
    runUntilIdle();
    auto one = stations();
    ASSERT_EQ(one.size(), 1u);
    import([&](auto& c) { em_->entityNamed(model::kStationEntity, ns::Value(1), "id", c)->setValue("name", "New"); });
    EXPECT_EQ(one[0]->value("name").asString(), "Old");  // the merge waits for the main queue
    runUntilIdle();
    EXPECT_EQ(one[0]->value("name").asString(), "New");

    // A context of another name is not merged.
    auto other = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    other->setName("Other");
    other->setPersistentStoreCoordinator(em_->persistentStoreCoordinator());
    // This observer feeds the other context's save straight into `mergeBackgroundChanges`, so a
    // main row still at "New" shows that the manager itself declines to merge it.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        cd::kManagedObjectContextDidSaveNotification, other.get(), nullptr,
        [this](const ns::Notification& n) { em_->mergeBackgroundChanges(n); });
    other->performAndWait([&] {
        auto row = other->existingObjectWithID(one[0]->objectID());
        row->setValue("name", "Elsewhere");
        ASSERT_TRUE(other->save());
    });
    runUntilIdle();
    EXPECT_EQ(one[0]->value("name").asString(), "New");
}

TEST_F(EntityManagerTest, WithoutACoordinatorThereIsNoPrivateContext) {
    // A manager made directly, not through `sharedInstance`, has no coordinator. It gives a null
    // context and an empty optional.
    auto bare = std::make_shared<EntityManager>();
    EXPECT_EQ(bare->createPrivateContext(), nullptr);
    EXPECT_FALSE(bare->stationdIdsForPredicate(cd::Predicate()));
}

TEST_F(EntityManagerTest, AFailedSaveIsSwallowedAndLeavesTheStoreAlone) {
    import([&](auto& c) {
        addStation(c, 1, "one");
        // The non-numeric id makes the whole save fail, so the valid station 1 is lost with it,
        // and the test passes only if nothing is thrown.
        c->insertNewObject(model::kStationEntity)->setValue("id", "not a number");
    });
    runUntilIdle();
    EXPECT_TRUE(stations().empty());
}

TEST_F(EntityManagerTest, NotificationsAreCoalescedByNameAndPostedWhenIdle) {
    std::vector<std::pair<std::string, const void*>> seen;
    // The observer has an empty name and no sender, so it sees every post and keeps only these two
    // names.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        "", nullptr, nullptr, [&](const ns::Notification& n) {
            if (n.name == kPlayStatusChangedNotification || n.name == kSearchSavedNotification)
                seen.emplace_back(n.name, n.sender);
        });
    em_->enqueueNotificationCoalescedOnName(kPlayStatusChangedNotification);
    em_->enqueueNotificationCoalescedOnName(kSearchSavedNotification);
    em_->enqueueNotificationCoalescedOnName(kPlayStatusChangedNotification);
    // Four requests under two names collapse to one post per name. The posts come in order of
    // first request, with the manager as sender.
    em_->enqueueNotificationCoalescedOnName(kPlayStatusChangedNotification);
    EXPECT_TRUE(seen.empty());
    runUntilIdle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, kPlayStatusChangedNotification);
    EXPECT_EQ(seen[1].first, kSearchSavedNotification);
    EXPECT_EQ(seen[0].second, em_.get());
}

TEST_F(EntityManagerTest, RowLookupsFindOrCreate) {
    import([&](auto& c) {
        auto genre = em_->entityNamed(model::kGenreEntity, ns::Value("Jazz"), c);
        EXPECT_TRUE(genre->isInserted());
        // A second lookup of "Jazz" returns the same inserted row rather than a new one.
        EXPECT_EQ(em_->entityNamed(model::kGenreEntity, ns::Value("Jazz"), c), genre);
        EXPECT_EQ(em_->userWithID(ns::Value(7), c), em_->userWithID(ns::Value(7), c));
        // A null id also finds or creates one shared anonymous user, distinct from user 7.
        auto anonymous = em_->userWithID(ns::Value(), c);
        EXPECT_EQ(em_->userWithID(ns::Value(), c), anonymous);
        EXPECT_NE(anonymous, em_->userWithID(ns::Value(7), c));
        // An unknown entity name gives null rather than a row.
        EXPECT_EQ(em_->entityNamed("NoSuchEntity", ns::Value(1), "id", c), nullptr);
    });
    import([&](auto& c) {
        // Saved rows are found again, by the same rule.
        EXPECT_FALSE(em_->entityNamed(model::kGenreEntity, ns::Value("Jazz"), c)->isInserted());
        EXPECT_FALSE(em_->userWithID(ns::Value(), c)->isInserted());
    });
}

TEST_F(EntityManagerTest, CurrentUserIdComesFromTheArchivedAccount) {
    EXPECT_TRUE(em_->currentUserId().isNull());
    // The archived account is a dictionary; `currentUserId` takes its `id` from it.
    auto bytes = ns::Archive::encode(ns::Value::dict({{"id", ns::Value(31)}, {"email", ns::Value("a@b.c")}}));
    ns::UserDefaults::standard().set(EntityManager::kUserBackupKey, ns::Value(ns::Data(bytes.begin(), bytes.end())));
    EXPECT_EQ(em_->currentUserId(), ns::Value(31));
    // Bytes that do not decode as an archive give a null id, not an error.
    ns::UserDefaults::standard().set(EntityManager::kUserBackupKey, ns::Value(ns::Data{1, 2, 3}));
    EXPECT_TRUE(em_->currentUserId().isNull());
}

TEST_F(EntityManagerTest, BulkChangesSeeTheContextAsItStands) {
    import([&](auto& c) {
        for (long long id : {1, 2, 3}) addStation(c, id, "s" + std::to_string(id));
    });
    import([&](auto& c) {
        // Unsaved: station 3 moves to section 0 before the changes run.
        em_->entityNamed(model::kStationEntity, ns::Value(3), "id", c)->setValue("sectionPosition", 0);
        // Station 3's unsaved move to section 0 is included, so every station ends at
        // `kSectionNone`.
        em_->changeStationAttribute("sectionPosition", ns::Value(0), ns::Value(model::kSectionNone), c);
        // After the first change every station matches, so all become local 1.
        em_->changeStationAttribute("local", ns::Value(1), key("sectionPosition") == model::kSectionNone, c);
        // The second change with the same predicate reaches only rows that
        // still match after the first.
        em_->changeEntity(model::kStationEntity, "name", ns::Value("x"), key("local") == 0, c);
        // With `false`, every rank other than 5 becomes 9, as the check below relies on.
        em_->changeStationAttribute("editorRank", false, ns::Value(5), ns::Value(9), c);
    });
    runUntilIdle();
    for (auto& s : stations()) {
        EXPECT_EQ(s->value("sectionPosition").asInt(), model::kSectionNone);
        EXPECT_EQ(s->value("local").asInt(), 1);
        // No row still had local 0 when the name change ran, so every name stays null.
        EXPECT_TRUE(s->value("name").isNull());
        EXPECT_EQ(s->value("editorRank").asInt(), 9);  // every rank was != 5
    }
}

TEST_F(EntityManagerTest, StationIdsAndMissingEntries) {
    import([&](auto& c) {
        addStation(c, 7, "seven")->setValue("highlighted", true);
        addStation(c, 8, "eight");
        auto twin = addStation(c, 7, "seven-again");
        twin->setValue("highlighted", true);
    });
    // Both rows with id 7 are highlighted, yet the result holds 7 once.
    EXPECT_EQ(em_->highlightStationIds(), (ns::Array{ns::Value(7)}));
    EXPECT_EQ(em_->stationdIdsForPredicate(key("id") > 7), (ns::Array{ns::Value(8)}));

    import([&](auto& c) {
        auto ids = [](std::initializer_list<ns::Value> v) { return std::optional<ns::Array>(ns::Array(v)); };
        EXPECT_EQ(em_->filterForNotExistingStationIds(ids({5, 7, 9}), c), ids({5, 9}));
        // A string that reads as a number is matched against numeric ids, so "7" is dropped.
        EXPECT_EQ(em_->filterForNotExistingStationIds(ids({"5", "7"}), c), ids({"5"}));
        EXPECT_EQ(em_->filterForNotExistingStationIds(ids({"a", "b"}), c), ids({"a", "b"}));
        // Strings that are not numbers are matched against subdomains. Both copies of "eight" go,
        // since a station has that subdomain.
        EXPECT_EQ(em_->filterForNotExistingStationIds(ids({"eight", "nine", "eight"}), c), ids({"nine"}));
        EXPECT_EQ(em_->filterForNotExistingStationIds(ids({}), c), ids({}));
        // No input gives no output, while an empty list gives an empty list.
        EXPECT_EQ(em_->filterForNotExistingStationIds(std::nullopt, c), std::nullopt);
        // Unsaved rows count as existing.
        addStation(c, 9, "nine");
        EXPECT_EQ(em_->filterForNotExistingStationIds(ids({5, 9}), c), ids({5}));
    });
}

TEST_F(EntityManagerTest, StreamChangesMarkTheOwningStation) {
    import([&](auto& c) {
        for (long long id : {1, 2}) {
            // Stations 1 and 2 each own one stream, and station 3 owns a podcast episode, each
            // reached by its URL.
            auto s = addStation(c, id, "s" + std::to_string(id));
            auto stream = c->insertNewObject(model::kStreamEntity);
            stream->setValue("streamURL", "http://stream/" + std::to_string(id));
            stream->setObject("station", s);
        }
        auto podcast = addStation(c, 3, "pod");
        auto episode = c->insertNewObject(model::kPodcastEpisodeEntity);
        episode->setValue("streamURL", "http://episode/1");
        episode->setObject("station", podcast);
    });
    runUntilIdle();
    int statusChanges = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kPlayStatusChangedNotification, nullptr, nullptr, [&](const ns::Notification&) { ++statusChanges; });
    auto report = [](const char* url, int status) {
        ns::NotificationCenter::defaultCenter().post(
            "StreamChanged", nullptr,
            ns::Value::dict({{"streamURL", ns::Value(url)}, {"streamStatus", ns::Value(status)}}));
    };
    auto statuses = [&] {
        std::vector<long long> out;
        for (auto& s : stations()) out.push_back(s->value("streamPlayingStatus").asInt());
        return out;
    };
    report("http://stream/1", 2);
    runUntilIdle();
    // The reported status lands on the station owning the stream, and the others stay 0.
    EXPECT_EQ(statuses(), (std::vector<long long>{2, 0, 0}));
    EXPECT_EQ(statusChanges, 1);
    report("http://stream/2", 2);
    runUntilIdle();
    // Reporting stream 2 puts station 1 back to 0, so at most one station plays at a time.
    EXPECT_EQ(statuses(), (std::vector<long long>{0, 2, 0}));
    report("http://episode/1", 1);
    runUntilIdle();
    EXPECT_EQ(statuses(), (std::vector<long long>{0, 0, 1}));
    cd::FetchRequest episodes(model::kPodcastEpisodeEntity);
    // For an episode, the episode row is marked too, not only its station.
    EXPECT_EQ((*main_->executeFetchRequest(episodes))[0]->value("streamPlayingStatus").asInt(), 1);
    report("http://nowhere", 3);
    runUntilIdle();
    // An unknown URL clears every station.
    EXPECT_EQ(statuses(), (std::vector<long long>{0, 0, 0}));
    // Saved through the application delegate: a new stack sees it.
    auto fresh = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
    // A separate context on the same coordinator reads the store itself, so this count shows the
    // cleared statuses were saved.
    fresh->setPersistentStoreCoordinator(em_->persistentStoreCoordinator());
    cd::FetchRequest playing(model::kStationEntity);
    playing.predicate = key("streamPlayingStatus") != 0;
    EXPECT_EQ(fresh->countForFetchRequest(playing), 0u);
}

TEST_F(EntityManagerTest, APlayRequestRemembersTheLastStation) {
    auto play = [](ns::Value userInfo) { ns::NotificationCenter::defaultCenter().post("VTOPlayNotification", nullptr, userInfo); };
    // The station's subdomain and uid are remembered in the standard defaults.
    play(ns::Value::dict({{"station", ns::Value::dict({{"subdomain", ns::Value("radio1")}, {"uid", ns::Value("101")}})}}));
    runUntilIdle();
    auto& defaults = ns::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey("recentStationSubdomain"), "radio1");
    EXPECT_EQ(defaults.stringForKey("recentStationID"), "101");
    // A play request with no station removes both keys rather than keeping the last ones.
    play(ns::Value::dict({}));
    runUntilIdle();
    EXPECT_FALSE(defaults.objectForKey("recentStationSubdomain"));
    EXPECT_FALSE(defaults.objectForKey("recentStationID"));
}

TEST_F(EntityManagerTest, TheSingletonIsMadeOnceAndClearsStaleStatuses) {
    EXPECT_EQ(EntityManager::sharedInstance(), em_);
    import([&](auto& c) { addStation(c, 1, "one")->setValue("streamPlayingStatus", 2); });
    runUntilIdle();
    em_->registerNotifications();  // a second registration adds no second handler
    em_->setAllStationsToNotPlaying();
    // The cleared status is already visible in the main context without running the run loop.
    EXPECT_EQ(stations()[0]->value("streamPlayingStatus").asInt(), 0);
}

}  // namespace
