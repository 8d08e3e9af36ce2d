#pragma once

// The keyed look-up of an import of many station entries, shared by the
// EntityManager files whose imports use it. Private to the model.

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/FetchRequest.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"
#include "model/Model.h"

namespace vantuo {

// A list import looks up thousands of stations; a fetch per entry (with the
// batch's unsaved rows judged again in memory each time) cost most of its
// time. The stations the reply names are read in a few queries up front and
// kept here under the keys they have in the import's context, updated as
// entries change them, so that a lookup answers what the fetch would: the
// one row with the id or the subdomain. When several rows match, the entry
// takes the fetch after all, which picks among them as always.
//
// Rows are listed by object id. The rows read ahead are held here (the
// context holds unchanged objects weakly, and the entries will change
// them); the rows the import makes are not: once their batch is saved the
// context lets them go, so a long list's objects do not all stay in memory
// until its end, and the next batch reuses their memory.
struct EntityManager::ListImport {
    std::unordered_map<long long, std::vector<cd::ObjectID>> byId;
    std::unordered_map<std::string, std::vector<cd::ObjectID>> bySubdomain;
    // The keys each row is listed under.
    std::unordered_map<cd::ObjectID, std::pair<ns::Value, ns::Value>> listed;
    // "Genre", "Topic" and "Type" rows by name: found or made once.
    std::map<std::pair<std::string, std::string>, cd::ManagedObjectPtr> groupings;
    // The stored stations and their streams, read ahead.
    std::vector<cd::ManagedObjectPtr> stored, streams;
    // The stations made without a save of their own, or named with a newer
    // date, in the order of the entries: each to be asked of the service once
    // the import is saved, by its key and whether to ask by number.
    std::vector<std::pair<ns::Value, bool>> toRequest;

    static void drop(std::vector<cd::ObjectID>& rows, const cd::ObjectID& row) {
        rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
    }

    // Lists the row under the keys it has now.
    void index(const cd::ManagedObjectPtr& row) {
        const cd::ObjectID objectID = row->objectID();
        ns::Value id = row->value("id"), subdomain = row->value("subdomain");
        auto it = listed.find(objectID);
        if (it != listed.end()) {
            if (it->second.first == id && it->second.second == subdomain) return;
            if (it->second.first.isNumber()) drop(byId[it->second.first.asInt()], objectID);
            if (const auto* s = it->second.second.getString()) drop(bySubdomain[*s], objectID);
        }
        if (id.isNumber()) byId[id.asInt()].push_back(objectID);
        if (const auto* s = subdomain.getString()) bySubdomain[*s].push_back(objectID);
        listed[objectID] = {std::move(id), std::move(subdomain)};
    }

    // The rows with the id or the subdomain (checked keys, either may be
    // null); a row of an earlier batch is read again if the context let it go.
    std::vector<cd::ManagedObjectPtr> matching(const ns::Value& id, const ns::Value& subdomain,
                                               const cd::ManagedObjectContextPtr& context) const {
        std::vector<cd::ObjectID> ids;
        if (id.isNumber())
            if (auto it = byId.find(id.asInt()); it != byId.end()) ids = it->second;
        if (const auto* s = subdomain.getString())
            if (auto it = bySubdomain.find(*s); it != bySubdomain.end())
                for (const auto& row : it->second)
                    if (std::find(ids.begin(), ids.end(), row) == ids.end()) ids.push_back(row);
        std::vector<cd::ManagedObjectPtr> out;
        out.reserve(ids.size());
        for (const auto& objectID : ids)
            if (auto row = context->existingObjectWithID(objectID)) out.push_back(std::move(row));
        return out;
    }

    // Reads the stations the entries name, with their streams and groupings
    // when the entries will replace them.
    void readAhead(const ns::Array& items, const cd::ManagedObjectContextPtr& context, bool withRelations = true) {
        // A store without stations (the first catalogue after installing)
        // has nothing to read: one row's query instead of one per 500 keys.
        cd::FetchRequest any(model::kStationEntity);
        any.fetchLimit = 1;
        if (auto rows = context->executeFetchRequest(any); rows && rows->empty()) return;
        ns::Array ids, subdomains;
        for (const auto& entry : items) {
            if (!entry.isDictionary()) continue;
            auto id = imports::stationId(entry.get("id"));
            auto subdomain = imports::nonEmptyText(imports::wrappedText(entry.get("subdomain")));
            if (!id.isNull()) ids.push_back(id);
            if (!subdomain.isNull()) subdomains.push_back(subdomain);
        }
        constexpr std::size_t kKeysPerQuery = 500;  // SQLite looks bound names up linearly
        for (std::size_t at = 0; at < std::max(ids.size(), subdomains.size()); at += kKeysPerQuery) {
            auto slice = [&](const ns::Array& all) {
                auto from = std::min(at, all.size()), to = std::min(at + kKeysPerQuery, all.size());
                return ns::Array(all.begin() + static_cast<std::ptrdiff_t>(from),
                                 all.begin() + static_cast<std::ptrdiff_t>(to));
            };
            cd::FetchRequest fetch(model::kStationEntity);
            fetch.predicate = cd::key("id").in(slice(ids)) || cd::key("subdomain").in(slice(subdomains));
            auto rows = context->executeFetchRequest(fetch);
            if (!rows) continue;  // those entries look their stations up one by one
            for (auto& row : *rows) {
                if (listed.count(row->objectID())) continue;
                index(row);
                stored.push_back(std::move(row));
            }
        }
        if (!withRelations) return;
        streams = context->prefetchRelationship(stored, "streamURLs", true);
        for (const char* grouping : {"genres", "topics", "types"}) context->prefetchRelationship(stored, grouping, false);
    }
};

}  // namespace vantuo
