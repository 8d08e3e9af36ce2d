#pragma once

// Internal to the data layer: what the query code may read of objects.

#include "data/ManagedObject.h"
#include "data/ManagedObjectContext.h"

namespace cd {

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
};

}  // namespace cd
