/*
 * Tests predicates and sort descriptors on a small saved store whose eight items mix nils,
 * different value types in one attribute, wildcard characters, quotes, an embedded NUL and
 * multi-byte text, with Parts and Profiles linked to item "a". Each check() compares the set of
 * matched ids with an expected set. The tests cover comparisons with nil, lists and logic, hostile
 * texts, key paths across to-one relationships, unknown keys and localized sorting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "DataTestSupport.h"

namespace vantuo::test {
namespace {

using cd::key;
using cd::Predicate;

// It is built by concatenation because a literal read as const char* would end at the NUL; the
// result is three bytes: x, NUL, y.
const std::string kNul = std::string("x") + '\0' + "y";

// Every case is answered three ways that must agree: by SQL against the
// file, by a fetch whose objects all carry unsaved changes (evaluated in
// memory), and by Predicate::evaluate on each object.
class PredicateTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        coordinator_ = open();
        ASSERT_TRUE(coordinator_);
        auto ctx = mainContext(coordinator_);
        struct Row {
            std::string s;
            // Every column is a Value, so any of them can be nil ({}).
            ns::Value i, v, b, d;
        };
        std::vector<Row> rows = {
            {"a", 1, 12, true, 1.5},       {"b", 2, "12", false, {}},  {"50%", 3, {}, {}, {}},
            {"a_c", {}, {}, {}, {}},       {"abc", 5, {}, {}, {}},     {"it's' OR '1'='1", {}, {}, {}, {}},
            {kNul, {}, {}, {}, {}},        {"\xF0\x9F\x8E\xB5 song", {}, {}, {}, {}},
        };
        for (const auto& r : rows) {
            auto item = ctx->insertNewObject("Item");
            item->setValue("s", r.s);
            item->setValue("i", r.i);
            item->setValue("v", r.v);
            item->setValue("b", r.b);
            item->setValue("d", r.d);
            if (r.s == "a") itemA_ = item;
        }
        auto profile = ctx->insertNewObject("Profile");
        profile->setValue("note", "x");
        // Only item "a" gets a profile and a part; the second Profile and Part stay unlinked and
        // give the nil cases of the key-path tests.
        itemA_->setObject("profile", profile);
        ctx->insertNewObject("Profile")->setValue("note", "lonely");
        auto part = ctx->insertNewObject("Part");
        part->setValue("name", "pa");
        part->setObject("owner", itemA_);
        ctx->insertNewObject("Part")->setValue("name", "orphan");
        ASSERT_TRUE(ctx->save());
    }

    std::set<std::string> viaStore(const std::string& entity, const Predicate& p, const char* id) {
        // A fresh context without changes, so the store answers the predicate in SQL.
        auto ctx = mainContext(coordinator_);
        std::set<std::string> out;
        for (auto& o : fetch(ctx, entity, p)) out.insert(o->value(id).asString());
        return out;
    }

    std::set<std::string> viaMemory(const std::string& entity, const Predicate& p, const char* id,
                                    std::set<std::string>* evaluated) {
        auto ctx = mainContext(coordinator_);
        // Every object of all three entities is marked changed and gets an inserted "pending"
        // object beside it, so the fetch must judge both updated and inserted objects in memory.
        for (const char* e : {"Item", "Part", "Profile"}) {
            for (auto& o : fetch(ctx, e)) {
                // Touch every object so that the fetch must judge it in memory.
                auto k = std::string(e) == "Item" ? "s" : std::string(e) == "Part" ? "name" : "note";
                auto value = o->value(k);
                // Setting another value and then the original one marks the object changed and
                // leaves its data as it was.
                o->setValue(k, ns::Value("tmp"));
                o->setValue(k, value);
                ctx->insertNewObject(e)->setValue(k, ns::Value("pending"));
                if (std::string(e) == entity && p.evaluate(*o)) evaluated->insert(o->value(id).asString());
            }
        }
        EXPECT_TRUE(ctx->hasChanges());
        std::set<std::string> out;
        for (auto& o : fetch(ctx, entity, p))
            if (o->value(id).asString() != "pending") out.insert(o->value(id).asString());
        return out;
    }

    void check(const std::string& entity, const char* id, const Predicate& p, std::set<std::string> expected) {
        SCOPED_TRACE(entity + ": " + p.description());
        EXPECT_EQ(viaStore(entity, p, id), expected);
        std::set<std::string> evaluated;
        EXPECT_EQ(viaMemory(entity, p, id, &evaluated), expected);
        EXPECT_EQ(evaluated, expected);
    }

    std::set<std::string> allItems() { return {"a", "b", "50%", "a_c", "abc", "it's' OR '1'='1", kNul, "\xF0\x9F\x8E\xB5 song"}; }
    std::set<std::string> allBut(std::set<std::string> drop) {
        auto all = allItems();
        for (auto& d : drop) all.erase(d);
        return all;
    }

    cd::PersistentStoreCoordinatorPtr coordinator_;
    cd::ManagedObjectPtr itemA_;
};

TEST_F(PredicateTest, ComparisonsAgreeInSqlAndInMemory) {
    // i holds 1, 2 and 3 for "a", "b" and "50%", 5 for "abc" and nil elsewhere, so > 2 matches
    // "50%" and "abc".
    check("Item", "s", key("i") == 1, {"a"});
    check("Item", "s", key("i") == 1.0, {"a"});
    check("Item", "s", key("i") != 1, allBut({"a"}));  // nil counts as different
    check("Item", "s", key("i") > 2, {"50%", "abc"});
    check("Item", "s", key("i") <= 2, {"a", "b"});
    check("Item", "s", !(key("i") < 3), allBut({"a", "b"}));  // NOT of a nil comparison is true
    check("Item", "s", key("i") == "1", {});  // a text never equals an integer attribute
    // v is the integer 12 in "a" and the text "12" in "b", and each value matches only its own
    // type.
    check("Item", "s", key("v") == 12, {"a"});
    check("Item", "s", key("v") == "12", {"b"});
    check("Item", "s", key("b") == true, {"a"});
    check("Item", "s", key("b") == false, {"b"});
    check("Item", "s", key("b").isNil(), allBut({"a", "b"}));
    check("Item", "s", key("d") >= 1.5, {"a"});
    check("Item", "s", key("s").isNotNil(), allItems());
    check("Item", "s", Predicate::truePredicate(), allItems());
}

TEST_F(PredicateTest, ListsAndLogic) {
    // The text "5" and the nil in the list match nothing, so only the rows with i 1 and 5 are
    // found.
    check("Item", "s", key("i").in({ns::Value(1), ns::Value(5), ns::Value("5"), ns::Value()}), {"a", "abc"});
    check("Item", "s", key("i").notIn({ns::Value(1), ns::Value(5)}), allBut({"a", "abc"}));
    check("Item", "s", key("i").in({}), {});
    // "b" passes because its v is the text "12"; "a" fails on v.
    check("Item", "s", (key("i") == 1 || key("s") == "b") && !(key("v") == 12), {"b"});
    check("Item", "s", key("i") == 1 && key("s") == "b", {});
}

TEST_F(PredicateTest, HostileTextsAreOnlyTexts) {
    check("Item", "s", key("s") == "it's' OR '1'='1", {"it's' OR '1'='1"});
    check("Item", "s", key("s") == "' OR 1=1 --", {});
    // The NUL is part of the compared value, so "x", the part before it, matches nothing.
    check("Item", "s", key("s") == kNul, {kNul});
    check("Item", "s", key("s") == "x", {});
    check("Item", "s", key("s").in({ns::Value("a"), ns::Value(kNul), ns::Value("50%")}), {"a", kNul, "50%"});
    check("Item", "s", key("s").beginsWith("a"), {"a", "a_c", "abc"});
    check("Item", "s", key("s").beginsWith("a_"), {"a_c"});   // "_" is no wildcard
    check("Item", "s", key("s").beginsWith("5%"), {});        // nor is "%"
    check("Item", "s", key("s").beginsWith("50%"), {"50%"});
    check("Item", "s", key("s").beginsWith("%"), {});
    check("Item", "s", key("s").beginsWith(std::string("x") + '\0'), {kNul});
    check("Item", "s", key("s").beginsWith("\xF0\x9F\x8E\xB5"), {"\xF0\x9F\x8E\xB5 song"});
    check("Item", "s", key("i").beginsWith("1"), {});  // only texts begin with anything
}

TEST_F(PredicateTest, KeyPathsThroughToOneRelationships) {
    check("Part", "name", key("owner.s") == "a", {"pa"});
    check("Part", "name", key("owner") == ns::Value(ns::ObjectPtr(itemA_)), {"pa"});
    check("Part", "name", key("owner") == itemA_->objectID().toValue(), {"pa"});
    check("Part", "name", key("owner").isNil(), {"orphan"});
    check("Part", "name", key("owner.i") > 0, {"pa"});
    // The orphan's owner.i is nil, so the comparison is false and its negation true.
    check("Part", "name", !(key("owner.i") > 5), {"pa", "orphan"});
    check("Part", "name", key("owner.profile.note") == "x", {"pa"});
    check("Profile", "note", key("item.s") == "a", {"x"});  // kept on the other side
    check("Profile", "note", key("item").isNil(), {"lonely"});
}

TEST_F(PredicateTest, UnknownKeyPathsAreErrors) {
    auto ctx = mainContext(coordinator_);
    // Item has no "nope", "tags" or "owner" key, so each fetch fails with the general error code.
    for (const auto& p : {key("nope") == 1, key("tags.name") == "x", key("owner") == 1}) {
        cd::FetchRequest r("Item");
        r.predicate = p;
        ns::Error e;
        EXPECT_FALSE(ctx->executeFetchRequest(r, &e)) << p.description();
        EXPECT_EQ(e.code(), cd::kCoreDataError);
    }
    cd::FetchRequest unknown("Nothing");
    EXPECT_FALSE(ctx->executeFetchRequest(unknown));
}

TEST_F(PredicateTest, LocalizedSortIgnoresCaseAndAgreesWithMemory) {
    auto ctx = mainContext(coordinator_);
    std::vector<std::string> names = {"b", "A", "\xC3\xA4", "a", "Z", "\xC3\xA9"};
    for (auto& n : names) ctx->insertNewObject("Tag")->setValue("name", n);
    ASSERT_TRUE(ctx->save());
    auto sorted = strings(fetch(mainContext(coordinator_), "Tag", std::nullopt, {cd::SortDescriptor::localized("name")}), "name");
    // Case is ignored, so "A" and "a" sit together, and the two multi-byte names fall among the
    // letters instead of after "Z".
    EXPECT_EQ(sorted, (std::vector<std::string>{"A", "a", "\xC3\xA4", "b", "\xC3\xA9", "Z"}));
    // Same order when the rows are judged in memory.
    auto pending = mainContext(coordinator_);
    // The insert gives this context unsaved changes and touching each tag marks it changed, so the
    // same sort runs in memory.
    pending->insertNewObject("Item");
    for (auto& t : fetch(pending, "Tag")) {
        auto n = t->value("name");
        t->setValue("name", "x");
        t->setValue("name", n);
    }
    EXPECT_TRUE(pending->hasChanges());
    EXPECT_EQ(strings(fetch(pending, "Tag", std::nullopt, {cd::SortDescriptor::localized("name")}), "name"), sorted);
    EXPECT_LT(cd::localizedCaseInsensitiveCompare("apple", "Banana"), 0);
    EXPECT_EQ(cd::localizedCaseInsensitiveCompare("ABC", "abc"), 0);
    // The plain comparator orders bytes: capitals first.
    EXPECT_EQ(strings(fetch(ctx, "Tag", std::nullopt, {cd::SortDescriptor("name")}), "name").front(), "A");
}

}  // namespace
}  // namespace vantuo::test
