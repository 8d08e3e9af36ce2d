#pragma once

// Internal to the data layer: what the query code may read of objects, and
// the phases of a context's save, which work on objects' saved state.

#include <functional>
#include <memory>

#include "data/ManagedObject.h"
#include "data/ManagedObjectContext.h"

namespace cd {

namespace detail {
class SQLiteStore;
}
struct SavePlan;
struct SaveOutcome;

struct ContextAccess {
    static const ns::Value& value(const ManagedObject& o, std::size_t attribute) { return o.values_[attribute]; }
    // The id at the end of a to-one relationship (read from the store when
    // needed); null when none.
    static ObjectID toOne(const ManagedObject& o, const RelationshipDescription& rel) {
        auto& self = const_cast<ManagedObject&>(o);
        if (!self.relations_[rel.index].loaded && self.context_) self.context_->loadRelation(self, rel);
        return self.relations_[rel.index].one;
    }
    static ManagedObjectPtr object(const ManagedObject& from, const ObjectID& id) {
        if (!from.context_ || !id) return nullptr;
        return from.context_->objectForID(id);
    }

    // The phases of ManagedObjectContext::save (ManagedObjectContext.cpp):
    // sort the changed objects, plan the relationship rows, write it all in
    // one transaction (each writer sets the error and leaves the rollback to
    // its caller), then mark the objects clean.
    static bool collectChanges(ManagedObjectContext& context, SavePlan& plan, ns::Error* error);
    static void planRelationships(ManagedObjectContext& context, SavePlan& plan);
    static void planJoinTable(SavePlan& plan, ManagedObject& o, const RelationshipDescription& rel,
                              const std::function<bool(const ObjectID&)>& isDeleted);
    static bool writeChanges(ManagedObjectContext& context, detail::SQLiteStore& store, const SavePlan& plan,
                             SaveOutcome& outcome, ns::Error* error);
    static bool writeDeletes(detail::SQLiteStore& store, const SavePlan& plan, ns::Error* error);
    static bool writeInserts(detail::SQLiteStore& store, const SavePlan& plan, std::size_t entities, ns::Error* error);
    static bool writeUpdates(ManagedObjectContext& context, detail::SQLiteStore& store, const SavePlan& plan,
                             SaveOutcome& outcome, ns::Error* error);
    static bool writeUpdate(ManagedObjectContext& context, detail::SQLiteStore& store, ManagedObject& o,
                            SaveOutcome& outcome, ns::Error* error);
    static bool writeRelationshipRows(detail::SQLiteStore& store, const SavePlan& plan, const SaveOutcome& outcome,
                                      ns::Error* error);
    static std::shared_ptr<ContextChanges> settle(ManagedObjectContext& context, const SavePlan& plan,
                                                  SaveOutcome& outcome);
};

}  // namespace cd
