/*
 * Exercises the fetched results controller over Tag objects: sectioning and index titles, and the
 * delegate callbacks it sends when changes arrive. Changes come by merge from private contexts, by
 * a sliced merge of a long import, or by edits made on the main context itself. A Recorder turns
 * each callback into a string, so a test can compare the whole sequence in order. The fixture
 * seeds four tags and merges every other context's save into the main context on the main run
 * loop, which is why changes appear only after the loop runs.
 */
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "data/FetchedResultsController.h"
#include "foundation/RunLoop.h"

namespace vantuo::test {
namespace {

using cd::key;
using CT = cd::FetchedResultsControllerDelegate::ChangeType;

// Section events read "+section name@index" or "-section name@index". Object events read "kind
// name from>to", with "-" for a missing index path; for example, "insert charlie ->2.0" is an
// insert at section 2, row 0.
struct Recorder : cd::FetchedResultsControllerDelegate {
    std::vector<std::string> events;
    void controllerWillChangeContent(cd::FetchedResultsController&) override { events.push_back("will"); }
    void controllerDidChangeContent(cd::FetchedResultsController&) override { events.push_back("did"); }
    void didChangeSection(cd::FetchedResultsController&, const cd::SectionInfo& s, std::size_t i, ChangeType t) override {
        // Any change type other than Insert is written as a removal.
        events.push_back(std::string(t == CT::Insert ? "+section " : "-section ") + s.name + "@" + std::to_string(i));
    }
    void didChangeObject(cd::FetchedResultsController&, const cd::ManagedObjectPtr& o, std::optional<cd::IndexPath> from,
                         ChangeType t, std::optional<cd::IndexPath> to) override {
        auto at = [](const std::optional<cd::IndexPath>& p) {
            return p ? std::to_string(p->section) + "." + std::to_string(p->row) : std::string("-");
        };
        const char* kind = t == CT::Insert ? "insert " : t == CT::Delete ? "delete " : t == CT::Move ? "move " : "update ";
        events.push_back(kind + o->value("name").asString() + " " + at(from) + ">" + at(to));
    }
};

class FetchedResultsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        coordinator_ = open();
        main_ = mainContext(coordinator_);
        // Under the localized sort these order alpha, Anna, bravo, then the escaped name, which
        // the index-path checks below rely on.
        for (const char* n : {"alpha", "Anna", "bravo", "\xC3\xA9lan"}) main_->insertNewObject("Tag")->setValue("name", n);
        ASSERT_TRUE(main_->save());
        token_ = ns::NotificationCenter::defaultCenter().addObserver(
            cd::kManagedObjectContextDidSaveNotification, nullptr, nullptr, [this](const ns::Notification& n) {
                if (n.sender == main_.get()) return;
                // The pointer is copied so the context lives until the queued merge runs. perform
                // only queues the merge, so it waits for the main run loop.
                auto main = main_;
                main->perform([main, n] { main->mergeChangesFromContextDidSaveNotification(n); });
            });
    }

    std::unique_ptr<cd::FetchedResultsController> controller() {
        cd::FetchRequest r("Tag");
        r.sortDescriptors = {cd::SortDescriptor::localized("name")};
        // Sectioned by name, so every distinct name is its own section and each section holds one
        // tag.
        auto frc = std::make_unique<cd::FetchedResultsController>(r, main_, "name");
        return frc;
    }

    void inBackground(const std::function<void(cd::ManagedObjectContext&)>& work) {
        auto ctx = privateContext(coordinator_);
        // An ASSERT that fails inside the lambda only leaves the lambda, but it still marks the
        // test failed.
        ctx->performAndWait([&] {
            work(*ctx);
            ASSERT_TRUE(ctx->save());
        });
        // Lets the queued merge and the controller's callbacks run, so the events are complete
        // when the caller checks them.
        runUntilIdle();
    }

    cd::PersistentStoreCoordinatorPtr coordinator_;
    cd::ManagedObjectContextPtr main_;
    ns::NotificationCenter::Token token_;
};

TEST_F(FetchedResultsTest, SectionsAndIndexTitles) {
    cd::FetchRequest r("Tag");
    r.sortDescriptors = {cd::SortDescriptor::localized("name")};
    cd::FetchedResultsController frc(r, main_);
    ASSERT_TRUE(frc.performFetch());
    ASSERT_EQ(frc.sections().size(), 1u);
    EXPECT_EQ(frc.sections()[0].numberOfObjects(), 4u);
    EXPECT_EQ(frc.objectAtIndexPath({0, 1})->value("name").asString(), "Anna");

    auto grouped = controller();
    ASSERT_TRUE(grouped->performFetch());
    ASSERT_EQ(grouped->sections().size(), 4u);
    // Four sections give only three titles because alpha and Anna share the title A.
    EXPECT_EQ(grouped->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "\xC3\x89"}));
    EXPECT_EQ(grouped->sectionForSectionIndexTitle("B", 0), 2u);
    auto bravo = grouped->objectAtIndexPath({2, 0});
    EXPECT_EQ(grouped->indexPathForObject(bravo), (cd::IndexPath{2, 0}));
    // An index path past the last section yields nullptr rather than throwing.
    EXPECT_EQ(grouped->objectAtIndexPath({9, 0}), nullptr);
}

TEST_F(FetchedResultsTest, ChangesMergedFromAnotherContextReachTheDelegate) {
    auto frc = controller();
    auto recorder = std::make_shared<Recorder>();
    frc->setDelegate(recorder);
    ASSERT_TRUE(frc->performFetch());
    auto bravo = frc->objectAtIndexPath({2, 0})->objectID();
    auto alpha = frc->objectAtIndexPath({0, 0})->objectID();

    inBackground([&](cd::ManagedObjectContext& ctx) {
        ctx.insertNewObject("Tag")->setValue("name", "charlie");
        ctx.deleteObject(ctx.existingObjectWithID(bravo));
    });
    // Bravo's section at index 2 goes, and charlie, sorting between Anna and the escaped name,
    // takes index 2. Within one will/did pair, section changes come before object changes.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"will", "-section bravo@2", "+section charlie@2",
                                                          "delete bravo 2.0>-", "insert charlie ->2.0", "did"}));
    ASSERT_EQ(frc->fetchedObjects().size(), 4u);

    recorder->events.clear();
    inBackground([&](cd::ManagedObjectContext& ctx) { ctx.existingObjectWithID(alpha)->setValue("name", "zulu"); });
    // After the first step the order is alpha, Anna, charlie, escaped name. Renamed to zulu, alpha
    // leaves index 0 and sorts last, at 3, so it is reported as a move.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"will", "-section alpha@0", "+section zulu@3",
                                                          "move zulu 0.0>3.0", "did"}));

    // Changes of other entities do not disturb the controller.
    recorder->events.clear();
    inBackground([&](cd::ManagedObjectContext& ctx) { ctx.insertNewObject("Item"); });
    // The controller fetches only Tag, so an Item insert produces no callbacks at all.
    EXPECT_TRUE(recorder->events.empty());
}

// A long import merged in slices: the list shows nothing of it until the
// last pass and all of it after; saves arriving meanwhile join the merge, and
// a save of the main context between two passes loses neither side's values.
TEST_F(FetchedResultsTest, ASlicedMergeShowsTheWholeImportAfterItsLastPass) {
    token_ = ns::NotificationCenter::defaultCenter().addObserver(
        cd::kManagedObjectContextDidSaveNotification, nullptr, nullptr, [this](const ns::Notification& n) {
            // Merges straight through mergeChangesInSlices, which spreads the work over run-loop
            // passes, with no perform hop.
            if (n.sender != main_.get()) main_->mergeChangesInSlices(n);
        });
    // Going by the check after the first pass, 2 here is the number of object ids merged in one
    // pass.
    main_->setMergeSlicing({1.0, 2});
    for (int i = 0; i < 4; ++i) main_->insertNewObject("Item")->setValue("i", i);
    ASSERT_TRUE(main_->save());
    auto items = fetch(main_, "Item", std::nullopt, {cd::SortDescriptor("i")});
    auto frc = controller();
    auto recorder = std::make_shared<Recorder>();
    frc->setDelegate(recorder);
    ASSERT_TRUE(frc->performFetch());
    const auto bravo = frc->objectAtIndexPath({2, 0})->objectID();

    auto background = privateContext(coordinator_);
    auto saveInBackground = [&](const std::function<void(cd::ManagedObjectContext&)>& work) {
        background->performAndWait([&] {
            work(*background);
            ASSERT_TRUE(background->save());
        });
    };
    saveInBackground([&](cd::ManagedObjectContext& ctx) {
        for (const auto& item : items) ctx.existingObjectWithID(item->objectID())->setValue("s", "theirs");
        ctx.insertNewObject("Tag")->setValue("name", "charlie");
        // This save touches six objects: four items, one new tag and one deleted tag. At two ids
        // per pass, the merge needs at least three passes.
        ctx.deleteObject(ctx.existingObjectWithID(bravo));
    });
    ASSERT_TRUE(main_->isMerging());
    ASSERT_TRUE(ns::RunLoop::main().runOnce(0));  // the first pass: two ids
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(frc->fetchedObjects().size(), 4u);

    // A save of the main context between passes, over rows the merge has not
    // refreshed yet; and a second import save that joins the merge.
    items.back()->setValue("i", 40);
    // items.back() is the item with i 3. The main context saves i 40 on it before that item's s of
    // theirs has been merged in, and both values must survive.
    ASSERT_TRUE(main_->save());
    saveInBackground([&](cd::ManagedObjectContext& ctx) { ctx.insertNewObject("Tag")->setValue("name", "delta"); });

    int passes = 1;
    while (main_->isMerging()) {
        ASSERT_TRUE(ns::RunLoop::main().runOnce(0));
        ++passes;
        // Only the pass that ends the merge may report changes.
        if (main_->isMerging()) {
            EXPECT_TRUE(recorder->events.empty());
        }
    }
    EXPECT_GE(passes, 3);
    // Both imports show up as a single will/did batch, because delta's save joined the merge
    // already under way.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"will", "-section bravo@2", "+section charlie@2",
                                                          "+section delta@3", "delete bravo 2.0>-",
                                                          "insert charlie ->2.0", "insert delta ->3.0", "did"}));
    EXPECT_EQ(strings(frc->fetchedObjects(), "name"),
              (std::vector<std::string>{"alpha", "Anna", "charlie", "delta", "\xC3\xA9lan"}));
    // A fresh context reads the store itself, showing both values were written and not just held
    // in memory.
    auto stored = fetch(mainContext(coordinator_), "Item", std::nullopt, {cd::SortDescriptor("i")});
    ASSERT_EQ(stored.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(items[k]->value("s").asString(), "theirs");
        EXPECT_EQ(stored[k]->value("s").asString(), "theirs");
    }
    EXPECT_EQ(items.back()->value("i").asInt(), 40);
    EXPECT_EQ(stored.back()->value("i").asInt(), 40);
}

TEST_F(FetchedResultsTest, EditsOnTheMainContextShowOnceProcessed) {
    cd::FetchRequest r("Tag");
    // The match is case-sensitive, as the check below shows: only alpha is fetched, not Anna.
    r.predicate = key("name").beginsWith("a");
    r.sortDescriptors = {cd::SortDescriptor("name")};
    cd::FetchedResultsController frc(r, main_);
    auto recorder = std::make_shared<Recorder>();
    frc.setDelegate(recorder);
    ASSERT_TRUE(frc.performFetch());
    ASSERT_EQ(frc.fetchedObjects().size(), 1u);
    auto alpha = frc.fetchedObjects()[0];
    alpha->setValue("name", "always");
    main_->insertNewObject("Tag")->setValue("name", "aardvark");
    EXPECT_TRUE(recorder->events.empty());  // not before the run loop processes the changes
    runUntilIdle();
    // aardvark sorts before always, so it takes row 0 and the renamed always moves from row 0 to
    // row 1.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"will", "insert aardvark ->0.0", "move always 0.0>0.1", "did"}));
}

}  // namespace
}  // namespace vantuo::test
