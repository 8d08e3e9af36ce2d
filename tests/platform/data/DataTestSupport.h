/*
 * Provides the data-layer test scaffolding: a model covering every attribute kind and relationship
 * shape, and a fixture that opens SQLite-backed coordinators on a file in the sandbox home. Tests
 * call open() for a coordinator, wrap it in a main or private context, and read results back
 * through fetch and strings. Opening again on the same path gives an independent stack over the
 * same file, which is how tests check what was really written.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/Errors.h"
#include "data/FetchRequest.h"
#include "data/ManagedObject.h"
#include "data/ManagedObjectContext.h"
#include "data/Model.h"
#include "data/PersistentStoreCoordinator.h"
#include "foundation/URL.h"
#include "support/TestEnvironment.h"

namespace vantuo::test {

// A model with every attribute kind and every relationship shape:
//   Item: attributes of each kind; parts (ordered one-to-many, cascade) to
//   Part.owner; tags (many-to-many) with Tag.items; profile (one-to-one) with
//   Profile.item; lists (many-to-many) with List.entries (ordered there).
inline cd::ModelBuilder testModelBuilder() {
    using T = cd::AttributeType;
    cd::ModelBuilder b("Test");
    // Every relationship names its inverse on the other entity, and the two declarations must
    // agree, as Part.owner, Tag.items, Profile.item and List.entries do below. def carries a
    // default of -10, which rows that never set it read back.
    b.entity("Item")
        .attribute("i", T::Integer, {}, true)
        .attribute("b", T::Boolean)
        .attribute("d", T::Double)
        .attribute("s", T::String, {}, true)
        .attribute("dt", T::Date)
        .attribute("bin", T::Binary)
        .attribute("t", T::Transformable)
        .attribute("v", T::Variant)
        .attribute("def", T::Integer, -10)
        .orderedToMany("parts", "Part", "owner", cd::DeleteRule::Cascade)
        .toMany("tags", "Tag", "items")
        .toOne("profile", "Profile", "item")
        .toMany("lists", "List", "entries");
    b.entity("Part").attribute("name", T::String).toOne("owner", "Item", "parts");
    b.entity("Tag").attribute("name", T::String).toMany("items", "Item", "tags");
    b.entity("Profile").attribute("note", T::String).toOne("item", "Item", "profile");
    b.entity("List").attribute("name", T::String).orderedToMany("entries", "Item", "lists");
    return b;
}

inline cd::ManagedObjectModelPtr testModel() {
    // Built on the first call and kept in a function-local static, so every coordinator in the
    // process shares one model object. C++ makes that first initialization thread-safe.
    static cd::ManagedObjectModelPtr model = testModelBuilder().build();
    return model;
}

inline ns::Dictionary migrateOptions() {
    return {{cd::kMigratePersistentStoresAutomaticallyOption, ns::Value(true)},
            {cd::kInferMappingModelAutomaticallyOption, ns::Value(true)}};
}

// A sandbox with a store file in its home folder.
class StoreTest : public Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        storePath_ = home() / "Test.sqlite";
    }

    const std::filesystem::path& storePath() const { return storePath_; }

    cd::PersistentStoreCoordinatorPtr open(cd::ManagedObjectModelPtr model = testModel(),
                                           ns::Dictionary options = migrateOptions(), ns::Error* error = nullptr) {
        // Each call makes a new coordinator, so two open() calls give two independent stacks over
        // one file; the restart test relies on this.
        auto coordinator = cd::PersistentStoreCoordinator::create(std::move(model));
        ns::Error e;
        auto* store = coordinator->addPersistentStore(cd::kSQLiteStoreType, "", ns::URL::fileURL(storePath_.string()),
                                                      options, &e);
        // The error is copied out whether or not adding the store failed. Only the null return
        // marks failure, so ASSERT_TRUE(open()) catches it.
        if (error) *error = e;
        return store ? coordinator : nullptr;
    }

    static cd::ManagedObjectContextPtr mainContext(const cd::PersistentStoreCoordinatorPtr& c) {
        auto ctx = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
        ctx->setPersistentStoreCoordinator(c);
        // With this policy, as the merge and conflict tests show, a conflicting save keeps the
        // context's own changed properties and takes the others from the store.
        ctx->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
        return ctx;
    }

    static cd::ManagedObjectContextPtr privateContext(const cd::PersistentStoreCoordinatorPtr& c) {
        auto ctx = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(c);
        ctx->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
        return ctx;
    }

    // A limit of 0, the default, returns every match, as the tests use it.
    static std::vector<cd::ManagedObjectPtr> fetch(const cd::ManagedObjectContextPtr& ctx, const std::string& entity,
                                                   std::optional<cd::Predicate> predicate = std::nullopt,
                                                   std::vector<cd::SortDescriptor> sort = {}, std::size_t limit = 0) {
        cd::FetchRequest r(entity);
        r.predicate = std::move(predicate);
        r.sortDescriptors = std::move(sort);
        r.fetchLimit = limit;
        ns::Error e;
        auto out = ctx->executeFetchRequest(r, &e);
        // A failed fetch records a non-fatal failure with the error text and yields an empty
        // vector. The caller's later size checks then fail instead of crashing.
        EXPECT_TRUE(out.has_value()) << e.localizedDescription();
        return out ? *out : std::vector<cd::ManagedObjectPtr>{};
    }

    static std::vector<std::string> strings(const std::vector<cd::ManagedObjectPtr>& objects, const char* key) {
        std::vector<std::string> out;
        // Keeps the input order, so callers can compare ordered results directly.
        for (const auto& o : objects) out.push_back(o->value(key).asString());
        return out;
    }

private:
    std::filesystem::path storePath_;
};

}  // namespace vantuo::test
