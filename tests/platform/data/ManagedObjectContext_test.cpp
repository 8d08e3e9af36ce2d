/*
 * Tests the managed object context against a SQLite store. The checks cover values of every
 * attribute kind and relationship shape surviving a reopen, inverse upkeep, ordered relationships,
 * prefetching and delete rules. They also cover fetches that include unsaved changes, dictionary
 * fetches, one transaction per save, validation, merges, conflicting saves, and which thread runs
 * a context's blocks. Most tests read results back through a fresh context on the same coordinator
 * or file, so the checks see what was written rather than what one context holds in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "DataTestSupport.h"
#include "data/SQLiteStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace vantuo::test {
namespace {

using cd::key;
using cd::ManagedObjectPtr;

class ContextTest : public StoreTest {};

// Mixes quotes, percent and underscore wildcards, a statement separator and comment marker, an
// embedded NUL and non-ASCII bytes. The NUL is appended as a char because a C-string literal
// passed to std::string stops at the first NUL.
const std::string kHostile = std::string("it's \"50%\" _off_; DROP TABLE e_Item; --") + '\0' + "tail \xF0\x9F\x8E\xB5";

TEST_F(ContextTest, EveryKindOfValueSurvivesARestart) {
    ns::Dictionary extras{{"a", ns::Value(1)}, {"list", ns::Value(ns::Array{ns::Value("x"), ns::Value(2.5)})}};
    cd::ObjectID itemID, otherID;
    {
        auto coordinator = open();
        ASSERT_TRUE(coordinator);
        auto ctx = mainContext(coordinator);
        auto item = ctx->insertNewObject("Item");
        auto other = ctx->insertNewObject("Item");
        // This is 2^53 + 1, which a double cannot hold exactly, so the check fails if the integer
        // passes through a double on the way.
        item->setValue("i", 9007199254740993LL);
        item->setValue("b", true);
        // 0.1 is inexact in binary, so exact equality after the reload shows the stored double
        // kept every bit.
        item->setValue("d", 0.1);
        item->setValue("s", kHostile);
        // The quarter second checks that fractions of a second survive.
        item->setValue("dt", ns::Date(1700000000.25));
        item->setValue("bin", ns::Data{0, 1, 2, 255});
        item->setValue("t", ns::Value(extras));
        item->setValue("v", "12");  // a text stays a text
        other->setValue("v", 12);   // and a number a number
        for (const char* name : {"p1", "p2", "p3"}) {
            auto part = ctx->insertNewObject("Part");
            part->setValue("name", name);
            // Setting each part's owner appends the part to the item's ordered parts, so they read
            // back p1, p2, p3.
            part->setObject("owner", item);
        }
        auto tag = ctx->insertNewObject("Tag");
        tag->setValue("name", "pop");
        item->addObject("tags", tag);
        other->addObject("tags", tag);
        auto profile = ctx->insertNewObject("Profile");
        profile->setValue("note", "mine");
        item->setObject("profile", profile);
        auto list = ctx->insertNewObject("List");
        list->addObject("entries", other);
        // other goes in first, so entries must read back other, then item.
        list->addObject("entries", item);
        ns::Error e;
        ASSERT_TRUE(ctx->save(&e)) << e.localizedDescription();
        itemID = item->objectID();
        otherID = other->objectID();
    }
    // A new stack on the same file reads what the old one saved.
    auto coordinator = open();
    ASSERT_TRUE(coordinator);
    auto ctx = mainContext(coordinator);
    // The ID is rebuilt from the saved primary key, so finding the row depends only on what the
    // file holds.
    auto item = ctx->existingObjectWithID(cd::ObjectID(coordinator->managedObjectModel()->entityNamed("Item"), itemID.primaryKey()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value("i").asInt(), 9007199254740993LL);
    EXPECT_EQ(item->value("b"), ns::Value(true));
    EXPECT_EQ(item->value("d").asDouble(), 0.1);
    EXPECT_EQ(item->value("s").asString(), kHostile);
    EXPECT_EQ(item->value("dt").getDate()->timeIntervalSince1970(), 1700000000.25);
    EXPECT_EQ(*item->value("bin").getData(), (ns::Data{0, 1, 2, 255}));
    EXPECT_EQ(item->value("t"), ns::Value(extras));
    EXPECT_TRUE(item->value("v").isString());
    // def was never set, so it reads its model default.
    EXPECT_EQ(item->value("def").asInt(), -10);
    EXPECT_EQ(strings(item->objects("parts"), "name"), (std::vector<std::string>{"p1", "p2", "p3"}));
    ASSERT_EQ(item->countOf("tags"), 1u);
    // Both items joined the one tag, so from the tag's side items holds two.
    EXPECT_EQ(item->objects("tags")[0]->objects("items").size(), 2u);
    EXPECT_EQ(item->object("profile")->value("note").asString(), "mine");
    auto lists = item->objects("lists");
    ASSERT_EQ(lists.size(), 1u);
    auto entries = lists[0]->objectIDs("entries");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].primaryKey(), otherID.primaryKey());
    EXPECT_EQ(entries[1].primaryKey(), itemID.primaryKey());
    // Only other matches, because v holds the number 12 there and the text "12" on item; the
    // stored kinds stay apart.
    auto other = fetch(ctx, "Item", key("v") == 12);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(other[0]->value("v").isInteger());
    // Saved right after the full one, the nearly empty row took none of its
    // values.
    for (const char* empty : {"i", "b", "d", "s", "dt", "bin", "t"})
        EXPECT_TRUE(other[0]->value(empty).isNull()) << empty;
    // Its to-one relationship is empty as well.
    EXPECT_EQ(other[0]->object("profile"), nullptr);
}

// Join rows follow a many-to-many relationship from either side, whether a
// change only adds members or also takes some away.
TEST_F(ContextTest, ManyToManyMembershipsPersistAsTheyChange) {
    auto coordinator = open();
    auto ctx = mainContext(coordinator);
    auto tag = ctx->insertNewObject("Tag");
    std::vector<ManagedObjectPtr> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(ctx->insertNewObject("Item"));
        items.back()->setValue("i", i);
    }
    // Reads the tag's members through a fresh context, so the result reflects the join rows in the
    // store. Sorting makes the comparison independent of their order.
    auto stored = [&] {
        auto fresh = mainContext(coordinator);
        std::vector<long long> out;
        for (const auto& item : fresh->existingObjectWithID(tag->objectID())->objects("items"))
            out.push_back(item->value("i").asInt());
        std::sort(out.begin(), out.end());
        // Each i appears in out at most once, so the count is 1 for members and 0 for the rest.
        // Each item's own tag count must say the same.
        for (const auto& item : items)  // the other side agrees
            EXPECT_EQ(fresh->existingObjectWithID(item->objectID())->countOf("tags"),
                      std::count(out.begin(), out.end(), item->value("i").asInt()));
        return out;
    };
    tag->addObject("items", items[0]);
    tag->addObject("items", items[1]);
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(stored(), (std::vector<long long>{0, 1}));
    tag->addObject("items", items[2]);  // only added
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(stored(), (std::vector<long long>{0, 1, 2}));
    tag->removeObject("items", items[1]);  // taken away and added
    tag->addObject("items", items[3]);
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(stored(), (std::vector<long long>{0, 2, 3}));
    items[4]->addObject("tags", tag);  // from the other side
    items[0]->removeObject("tags", tag);
    ASSERT_TRUE(ctx->save());
    // The members are now 2, 3 and 4: item 4 joined and item 0 left, both through the Item side.
    EXPECT_EQ(stored(), (std::vector<long long>{2, 3, 4}));
}

TEST_F(ContextTest, InversesFollowEveryChangeAndPersist) {
    auto coordinator = open();
    auto ctx = mainContext(coordinator);
    auto a = ctx->insertNewObject("Item"), b = ctx->insertNewObject("Item");
    auto profile = ctx->insertNewObject("Profile");
    a->setObject("profile", profile);
    b->setObject("profile", profile);  // one-to-one: a loses it
    // Giving b the profile took it from a through the inverse, without touching a directly.
    EXPECT_EQ(a->object("profile"), nullptr);
    EXPECT_EQ(profile->object("item"), b);

    std::vector<ManagedObjectPtr> parts;
    for (const char* n : {"x", "y", "z"}) {
        auto p = ctx->insertNewObject("Part");
        p->setValue("name", n);
        a->addObject("parts", p);
        parts.push_back(p);
    }
    EXPECT_EQ(parts[0]->object("owner"), a);
    parts[1]->setObject("owner", b);  // moves to b's parts
    // Setting y's owner moved it out of a's ordered parts and into b's.
    EXPECT_EQ(strings(a->objects("parts"), "name"), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(strings(b->objects("parts"), "name"), (std::vector<std::string>{"y"}));
    ASSERT_TRUE(ctx->save());

    // Reorder after a save: insert at the front, move, remove.
    a->insertObject("parts", parts[1], 0);   // y joins a at the front
    a->moveObject("parts", 2, 0);            // z to the front
    // After the insert a holds y, x, z; moving index 2 to 0 gives z, y, x.
    EXPECT_EQ(strings(a->objects("parts"), "name"), (std::vector<std::string>{"z", "y", "x"}));
    // Inserting y into a also removed it from b, through the owner inverse.
    EXPECT_EQ(b->countOf("parts"), 0u);
    a->removeObject("parts", parts[0]);
    // Removing a part from a to-many relationship clears its owner but keeps the part, so the
    // fresh fetch below finds one ownerless Part, x.
    EXPECT_EQ(parts[0]->object("owner"), nullptr);
    ASSERT_TRUE(ctx->save());

    auto fresh = mainContext(coordinator);
    auto again = fresh->existingObjectWithID(a->objectID());
    EXPECT_EQ(strings(again->objects("parts"), "name"), (std::vector<std::string>{"z", "y"}));
    EXPECT_EQ(fresh->existingObjectWithID(b->objectID())->object("profile")->objectID(), profile->objectID());
    EXPECT_EQ(fetch(fresh, "Part", key("owner").isNil()).size(), 1u);
}

TEST_F(ContextTest, OrderedManyToManyKeepsItsOrderAcrossContexts) {
    auto coordinator = open();
    auto ctx = mainContext(coordinator);
    auto list = ctx->insertNewObject("List");
    std::vector<ManagedObjectPtr> items;
    for (int i = 0; i < 4; ++i) {
        auto it = ctx->insertNewObject("Item");
        it->setValue("i", i);
        list->addObject("entries", it);
        items.push_back(it);
    }
    ASSERT_TRUE(ctx->save());
    list->moveObject("entries", 3, 1);               // 0 3 1 2
    list->removeObject("entries", items[1]);         // 0 3 2
    list->insertObject("entries", items[1], 0);      // 1 0 3 2
    ASSERT_TRUE(ctx->save());
    auto other = mainContext(coordinator);
    auto ids = other->existingObjectWithID(list->objectID())->objects("entries");
    std::vector<long long> order;
    for (auto& o : ids) order.push_back(o->value("i").asInt());
    EXPECT_EQ(order, (std::vector<long long>{1, 0, 3, 2}));
    // The inverse side, Item.lists, was written too.
    EXPECT_EQ(other->existingObjectWithID(items[3]->objectID())->countOf("lists"), 1u);
}

// Read ahead for many objects at once, a relationship holds what each
// object would load by itself: in the same order, with the other side
// (List.entries) ordered too, and unsaved changes left alone.
TEST_F(ContextTest, PrefetchedRelationshipsHoldWhatEachObjectLoads) {
    auto coordinator = open();
    auto seed = mainContext(coordinator);
    auto list = seed->insertNewObject("List");
    std::vector<cd::ObjectID> ids;
    for (int i = 0; i < 3; ++i) {
        auto item = seed->insertNewObject("Item");
        item->setValue("i", i);
        for (int p = 0; p < i + 1; ++p) seed->insertNewObject("Part")->setObject("owner", item);
        // Inserting at the front reverses the order, so entries end as item 2, then item 0; item 1
        // belongs to no list.
        if (i != 1) list->insertObject("entries", item, 0);
        ids.push_back(item->objectID());
    }
    ASSERT_TRUE(seed->save());
    auto first = seed->existingObjectWithID(ids[2]);
    // Item 2 has three parts, and moving index 2 to 0 makes the stored order differ from the
    // insertion order.
    first->moveObject("parts", 2, 0);  // stored order differs from insertion
    ASSERT_TRUE(seed->save());

    auto loaded = mainContext(coordinator);
    std::map<std::string, std::vector<std::vector<cd::ObjectID>>> expected;
    // The expected IDs come from each object loading its own relationships one at a time.
    for (const char* rel : {"parts", "lists"})
        for (const auto& id : ids) expected[rel].push_back(loaded->existingObjectWithID(id)->objectIDs(rel));
    auto listed = loaded->existingObjectWithID(list->objectID())->objectIDs("entries");

    auto ahead = mainContext(coordinator);
    auto items = fetch(ahead, "Item", std::nullopt, {cd::SortDescriptor("i")});
    auto pending = ahead->insertNewObject("Item");
    // Adding a part loads item 0's parts and leaves an unsaved change, which the prefetch must not
    // overwrite.
    items[0]->addObject("parts", ahead->insertNewObject("Part"));  // an unsaved change
    auto parts = ahead->prefetchRelationship(items, "parts", true);
    // An unsaved object in the batch does not stop the prefetch for the others.
    ahead->prefetchRelationship({items[1], items[2], pending}, "lists", false);
    // Items 1 and 2 have 2 and 3 stored parts, which gives 5. Item 0 keeps its one stored part
    // plus the unsaved one, which makes 2.
    EXPECT_EQ(parts.size(), 5u);  // those of the two objects that had not loaded theirs
    EXPECT_EQ(items[0]->countOf("parts"), 2u);
    for (std::size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(items[k]->objectIDs("parts"), expected["parts"][k]);
        EXPECT_EQ(items[k]->objectIDs("lists"), expected["lists"][k]);
    }
    // The list has two entries, item 2 and item 0, and reading them ahead keeps that stored order.
    EXPECT_EQ(ahead->prefetchRelationship({ahead->existingObjectWithID(list->objectID())}, "entries", true).size(), 2u);
    EXPECT_EQ(ahead->existingObjectWithID(list->objectID())->objectIDs("entries"), listed);
    // profile is to-one, and asking to prefetch it throws invalid_argument.
    EXPECT_THROW(ahead->prefetchRelationship(items, "profile", false), std::invalid_argument);
}

TEST_F(ContextTest, DeleteRulesCascadeAndNullify) {
    auto coordinator = open();
    auto ctx = mainContext(coordinator);
    auto item = ctx->insertNewObject("Item");
    auto tag = ctx->insertNewObject("Tag");
    item->addObject("tags", tag);
    auto part = ctx->insertNewObject("Part");
    part->setObject("owner", item);
    auto list = ctx->insertNewObject("List");
    list->addObject("entries", item);
    ASSERT_TRUE(ctx->save());

    // Deleting the item cascades to its parts and takes it out of its tags and lists, all before
    // any save.
    ctx->deleteObject(item);
    EXPECT_TRUE(part->isDeleted());          // cascade
    EXPECT_EQ(tag->countOf("items"), 0u);    // nullify
    EXPECT_EQ(list->countOf("entries"), 0u);
    EXPECT_TRUE(fetch(ctx, "Part").empty()); // the fetch sees the pending delete
    ASSERT_TRUE(ctx->save());

    auto fresh = mainContext(coordinator);
    EXPECT_TRUE(fetch(fresh, "Item").empty());
    EXPECT_TRUE(fetch(fresh, "Part").empty());
    EXPECT_EQ(fresh->existingObjectWithID(tag->objectID())->countOf("items"), 0u);
    EXPECT_EQ(fresh->existingObjectWithID(list->objectID())->countOf("entries"), 0u);
    // Once the delete is saved, the object no longer belongs to any context.
    EXPECT_EQ(item->managedObjectContext(), nullptr);
}

TEST_F(ContextTest, FetchesSeeUnsavedChanges) {
    auto coordinator = open();
    auto ctx = mainContext(coordinator);
    for (const char* s : {"delta", "alpha", "charlie", "bravo"}) ctx->insertNewObject("Item")->setValue("s", s);
    ASSERT_TRUE(ctx->save());
    auto all = fetch(ctx, "Item", std::nullopt, {cd::SortDescriptor("s")});
    // Pending: one renamed, one deleted, one inserted.
    all[0]->setValue("s", "zulu");  // alpha -> zulu
    ctx->deleteObject(all[1]);      // bravo
    ctx->insertNewObject("Item")->setValue("s", "echo");
    // With alpha renamed, bravo deleted and echo inserted, the names become charlie, delta, echo,
    // zulu. Sorted descending with a limit of 2, that leaves zulu, echo.
    EXPECT_EQ(strings(fetch(ctx, "Item", std::nullopt, {cd::SortDescriptor("s")}), "s"),
              (std::vector<std::string>{"charlie", "delta", "echo", "zulu"}));
    EXPECT_EQ(strings(fetch(ctx, "Item", std::nullopt, {cd::SortDescriptor("s", false)}, 2), "s"),
              (std::vector<std::string>{"zulu", "echo"}));
    // The renamed object no longer matches its old stored value.
    EXPECT_TRUE(fetch(ctx, "Item", key("s") == "alpha").empty());
    EXPECT_EQ(ctx->countForFetchRequest(cd::FetchRequest("Item")), 4u);

    cd::FetchRequest distinct("Item");
    distinct.propertiesToFetch = {"def"};
    distinct.returnsDistinctResults = true;
    // Every item holds the default -10 in def, so the distinct results collapse to one row.
    auto rows = ctx->executeDictionaryFetchRequest(distinct);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].at("def").asInt(), -10);

    // The store itself is untouched until the save.
    auto other = mainContext(coordinator);
    EXPECT_EQ(strings(fetch(other, "Item", std::nullopt, {cd::SortDescriptor("s")}), "s"),
              (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
}

TEST_F(ContextTest, DictionaryFetchFromTheStoreDropsNilAndRepeats) {
    auto coordinator = open();
    auto ctx = mainContext(coordinator);
    for (int i : {3, 1, 3, 2}) ctx->insertNewObject("Item")->setValue("i", i);
    ctx->insertNewObject("Item");  // no i
    ASSERT_TRUE(ctx->save());
    cd::FetchRequest r("Item");
    r.propertiesToFetch = {"i"};
    r.returnsDistinctResults = true;
    r.sortDescriptors = {cd::SortDescriptor("i")};
    auto rows = mainContext(coordinator)->executeDictionaryFetchRequest(r);
    ASSERT_TRUE(rows);
    // The i values are 3, 1, 3, 2 and one missing, so the distinct rows are missing, 1, 2, 3. The
    // missing value sorts first and is left out of its row, which gives an empty dictionary.
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_TRUE((*rows)[0].empty());
    EXPECT_EQ((*rows)[1].at("i").asInt(), 1);
    EXPECT_EQ((*rows)[3].at("i").asInt(), 3);
}

TEST_F(ContextTest, TenThousandInsertsAreOneTransaction) {
    auto coordinator = open();
    auto ctx = privateContext(coordinator);
    // Counting commits beforehand lets the difference isolate this one save.
    auto before = coordinator->sqliteStore()->commitCount();
    ctx->performAndWait([&] {
        for (int i = 0; i < 10000; ++i) {
            auto item = ctx->insertNewObject("Item");
            item->setValue("i", i);
            auto part = ctx->insertNewObject("Part");
            part->setObject("owner", item);
        }
        ASSERT_TRUE(ctx->save());
    });
    // Twenty thousand inserts in one save make exactly one commit.
    EXPECT_EQ(coordinator->sqliteStore()->commitCount() - before, 1u);
    EXPECT_EQ(mainContext(coordinator)->countForFetchRequest(cd::FetchRequest("Part")), 10000u);
}

TEST_F(ContextTest, AWrongKindOfValueFailsTheSaveAndWritesNothing) {
    auto coordinator = open();
    auto ctx = mainContext(coordinator);
    auto ok = ctx->insertNewObject("Item");
    ok->setValue("i", 1);
    auto bad = ctx->insertNewObject("Item");
    bad->setValue("i", "not a number");
    // The mistyped value reads back as null, yet the save still fails naming Item.i and writes
    // neither object.
    EXPECT_TRUE(bad->value("i").isNull());
    ns::Error e;
    EXPECT_FALSE(ctx->save(&e));
    EXPECT_EQ(e.code(), cd::kValidationError);
    EXPECT_NE(e.localizedDescription().find("Item.i"), std::string::npos);
    EXPECT_EQ(mainContext(coordinator)->countForFetchRequest(cd::FetchRequest("Item")), 0u);
    // An unknown key throws at once rather than waiting for the save.
    EXPECT_THROW(ok->setValue("nope", 1), std::invalid_argument);
}

TEST_F(ContextTest, MergeKeepsInMemoryChangesAndTakesTheRest) {
    auto coordinator = open();
    auto main = mainContext(coordinator);
    auto item = main->insertNewObject("Item");
    item->setValue("s", "old");
    item->setValue("i", 1);
    auto doomed = main->insertNewObject("Item");
    ASSERT_TRUE(main->save());

    item->setValue("s", "mine");  // unsaved change in the main context
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        cd::kManagedObjectContextDidSaveNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            if (n.sender == main.get()) return;
            // perform queues the merge on the main context's queue; runUntilIdle below runs it
            // before the checks.
            main->perform([main, n] { main->mergeChangesFromContextDidSaveNotification(n); });
        });
    auto background = privateContext(coordinator);
    background->setName("worker");
    background->performAndWait([&] {
        auto theirs = background->existingObjectWithID(item->objectID());
        theirs->setValue("s", "theirs");
        theirs->setValue("i", 2);
        background->deleteObject(background->existingObjectWithID(doomed->objectID()));
        auto tag = background->insertNewObject("Tag");
        // The tag is new in the background context and reaches item only through the merge.
        tag->addObject("items", theirs);
        ASSERT_TRUE(background->save());
    });
    runUntilIdle();
    EXPECT_EQ(item->value("s").asString(), "mine");  // in-memory wins
    EXPECT_EQ(item->value("i").asInt(), 2);          // the rest comes from the store
    EXPECT_EQ(item->countOf("tags"), 1u);
    // The deleted row leaves the main context as well.
    EXPECT_EQ(doomed->managedObjectContext(), nullptr);

    // Saving the main context now writes its property and keeps theirs.
    ASSERT_TRUE(main->save());
    auto fresh = mainContext(coordinator)->existingObjectWithID(item->objectID());
    EXPECT_EQ(fresh->value("s").asString(), "mine");
    // The store ends with s mine from the main context and i 2 from the background save.
    EXPECT_EQ(fresh->value("i").asInt(), 2);
}

TEST_F(ContextTest, ConflictingSaveFollowsTheMergePolicy) {
    auto coordinator = open();
    auto setup = mainContext(coordinator);
    auto item = setup->insertNewObject("Item");
    item->setValue("s", "a");
    item->setValue("i", 1);
    ASSERT_TRUE(setup->save());

    auto first = mainContext(coordinator), second = mainContext(coordinator);
    auto mine = first->existingObjectWithID(item->objectID());
    auto theirs = second->existingObjectWithID(item->objectID());
    theirs->setValue("i", 2);
    ASSERT_TRUE(second->save());

    mine->setValue("s", "b");
    // The second context already saved i 2 over the row the first context loaded, so this save
    // meets a conflict.
    first->setMergePolicy(cd::ManagedObjectContext::MergePolicy::Error);
    ns::Error e;
    EXPECT_FALSE(first->save(&e));
    EXPECT_EQ(e.code(), cd::kManagedObjectMergeError);
    // The failed save keeps the first context's changes for another try.
    EXPECT_TRUE(first->hasChanges());

    first->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    ASSERT_TRUE(first->save(&e)) << e.localizedDescription();
    EXPECT_EQ(mine->value("i").asInt(), 2);  // refreshed with the merged row
    auto check = mainContext(coordinator)->existingObjectWithID(item->objectID());
    // The store keeps the first context's s of b beside the second context's i of 2.
    EXPECT_EQ(check->value("s").asString(), "b");
    EXPECT_EQ(check->value("i").asInt(), 2);
}

// An import changes an object, drops its own reference and saves: the
// context's changed set is the only hold while the merged row is read back.
TEST_F(ContextTest, ConflictingSaveOfAnObjectOnlyTheContextHolds) {
    auto coordinator = open();
    auto setup = mainContext(coordinator);
    auto item = setup->insertNewObject("Item");
    item->setValue("i", 1);
    ASSERT_TRUE(setup->save());

    auto first = mainContext(coordinator), second = mainContext(coordinator);
    // Once this statement ends, nothing outside the context holds the object.
    first->existingObjectWithID(item->objectID())->setValue("s", "b");  // reference dropped at once
    second->existingObjectWithID(item->objectID())->setValue("i", 2);
    ASSERT_TRUE(second->save());

    first->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    ns::Error e;
    // The merged row must be read back for an object that only the context keeps alive.
    ASSERT_TRUE(first->save(&e)) << e.localizedDescription();
    auto check = mainContext(coordinator)->existingObjectWithID(item->objectID());
    EXPECT_EQ(check->value("s").asString(), "b");
    EXPECT_EQ(check->value("i").asInt(), 2);
}

TEST_F(ContextTest, ContextsRunTheirBlocksOnTheirOwnQueues) {
    auto coordinator = open();
    auto main = mainContext(coordinator);
    auto background = privateContext(coordinator);
    std::thread::id caller = std::this_thread::get_id(), ran;
    // A private context runs the block on its own thread, not the caller's.
    background->performAndWait([&] { ran = std::this_thread::get_id(); });
    EXPECT_NE(ran, caller);
    // Nested performAndWait on the same queue runs at once.
    int depth = 0;
    // The inner block must not wait for the outer one to finish, or the call would never return.
    background->performAndWait([&] { background->performAndWait([&] { depth = 2; }); });
    EXPECT_EQ(depth, 2);
    // An exception reaches the waiting caller.
    EXPECT_THROW(background->performAndWait([] { throw std::runtime_error("boom"); }), std::runtime_error);

    bool mainRan = false;
    main->perform([&] {
        mainRan = ns::RunLoop::isMainThread();
    });
    // perform on the main context only queues the block; it runs on the main thread once the run
    // loop runs.
    EXPECT_FALSE(mainRan);
    runUntilIdle();
    EXPECT_TRUE(mainRan);
}

TEST_F(ContextTest, SaveWithoutAStoreFailsAndFetchFindsOnlyTheContext) {
    auto coordinator = cd::PersistentStoreCoordinator::create(testModel());
    auto ctx = mainContext(coordinator);
    ctx->insertNewObject("Item")->setValue("s", "x");
    // Without a store, the fetch finds only the object the context itself inserted.
    EXPECT_EQ(fetch(ctx, "Item").size(), 1u);
    ns::Error e;
    EXPECT_FALSE(ctx->save(&e));
    EXPECT_EQ(e.code(), cd::kPersistentStoreSaveError);
}

}  // namespace
}  // namespace vantuo::test
