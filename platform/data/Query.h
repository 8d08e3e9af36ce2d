#pragma once

// Internal to the data layer: key paths, and predicates and sort orders
// turned into SQL (with bound parameters only) or evaluated in memory, with
// the same answers both ways.

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "data/FetchRequest.h"
#include "data/Model.h"
#include "data/SqlValue.h"
#include "foundation/Error.h"

namespace cd {
class ManagedObject;
}

namespace cd::detail {

struct ResolvedKeyPath {
    std::vector<const RelationshipDescription*> hops;  // to-one steps
    const AttributeDescription* attribute = nullptr;   // the last step, or
    const RelationshipDescription* toOne = nullptr;    // a to-one relationship as the last step
};

bool resolveKeyPath(const EntityDescription& entity, std::string_view path, ResolvedKeyPath& out, std::string* error);

// The value at the key path as the store would hold it, read in memory
// (unsaved changes included).
SqlValue storageValue(const ManagedObject& object, const ResolvedKeyPath& path);
// A constant compared with the key path's value.
SqlValue constantFor(const ResolvedKeyPath& path, const ns::Value& constant);

class SqlBuilder {
public:
    explicit SqlBuilder(const EntityDescription& root) : root_(root) {}
    // The SQL expression of the key path's value (joins added as needed).
    std::string column(const ResolvedKeyPath& path);
    // A placeholder for the value ("?N").
    std::string bind(SqlValue v);
    const std::string& joins() const { return joins_; }
    std::vector<SqlValue> binds;
    // Entities whose tables the query reads (root included).
    std::unordered_set<const EntityDescription*> entities;

private:
    std::string aliasFor(const ResolvedKeyPath& path, std::size_t hops);
    const EntityDescription& root_;
    std::map<std::string, std::string> aliases_;
    std::string joins_;
    int next_ = 1;
};

// Compiles the predicate into a WHERE expression. False with an error for a
// key path that names nothing (or a to-many step).
bool compilePredicate(const Predicate& predicate, const EntityDescription& entity, SqlBuilder& builder,
                      std::string& sql, ns::Error* error);
bool evaluatePredicate(const Predicate& predicate, const ManagedObject& object);

struct CompiledSort {
    std::vector<ResolvedKeyPath> paths;
    std::vector<SortDescriptor> descriptors;
};
bool resolveSort(const std::vector<SortDescriptor>& sorts, const EntityDescription& entity, CompiledSort& out,
                 ns::Error* error);
std::string orderBy(const CompiledSort& sort, SqlBuilder& builder);  // without "ORDER BY", pk last
// <0 when a sorts before b (pk breaks ties).
int compareObjects(const CompiledSort& sort, const ManagedObject& a, const ManagedObject& b);

}  // namespace cd::detail
