#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data/Predicate.h"
#include "data/SortDescriptor.h"

namespace cd {

// What to fetch: the rows of one entity that match the predicate, in the
// order of the sort descriptors (else in the order they were inserted), at
// most fetchLimit of them (0: all). A context answers with its unsaved
// changes included.
//
// Dictionary results (ManagedObjectContext::executeDictionaryFetchRequest)
// give, per row, a dictionary of the propertiesToFetch (attribute names or
// to-one key paths; a nil value leaves its key out); returnsDistinctResults
// drops repeated dictionaries, keeping the first.
struct FetchRequest {
    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;
    std::vector<std::string> propertiesToFetch;
    bool returnsDistinctResults = false;

    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
    static FetchRequest fetchRequestWithEntityName(std::string entity) { return FetchRequest(std::move(entity)); }
};

}  // namespace cd
