/*
 * Fetches the values the catalogue can be browsed by and turns each reply into a list of
 * VTOStationFilter models. A filter type indexes a small table of routes and short-list names, so
 * only types 0 to 4 have a request behind them. Every fetch sends a GET through the shared session
 * manager and maps the reply through filtersFromReply. That function trims the records to a limit,
 * stamps each with the type through addType, decodes them all as filters and resets their sort
 * order and localization. A type outside the table gets an absent list at once, without a request.
 */
#include "service/VTOStationFilterStore.h"

#include <algorithm>

#include "mapping/JSONAdapter.h"
#include "service/VTORadioSessionManager.h"
#include "service/VTOStoreSupport.h"

namespace vantuo {

namespace {

// One entry per browsable type: the route of the full list and the "list" value the short list
// takes.
struct FilterStoreTypeInfo {
    const char* path;
    const char* list;
};

// The position in this array is the filter type's value (country 0 to language 4), so the order
// must follow the enum.
constexpr FilterStoreTypeInfo kFilterStoreTypes[] = {
    {"search/getcountries", "country"}, {"search/getcities", "city"},       {"search/getgenres", "genre"},
    {"search/getTopics", "topic"},      {"search/getlanguages", "language"},
};

}  // namespace

std::shared_ptr<VTOStationFilterStore> VTOStationFilterStore::sharedStore() {
    // A function-local static is built once, on the first call, and every later call returns that
    // same instance.
    static const auto store = std::make_shared<VTOStationFilterStore>();
    return store;
}

std::string VTOStationFilterStore::typeToPath(VTOStationFilterType type) {
    // The check keeps larger types from indexing past the five entries; for example, type 5
    // (search) gives "".
    return type <= VTOStationFilterTypeLanguage ? kFilterStoreTypes[type].path : "";
}

std::string VTOStationFilterStore::typeToListParam(VTOStationFilterType type) {
    return type <= VTOStationFilterTypeLanguage ? kFilterStoreTypes[type].list : "";
}

ns::Array VTOStationFilterStore::addType(VTOStationFilterType type, const ns::Array& records) {
    ns::Array typed;
    typed.reserve(records.size());
    // The record is taken by value so that setting "type" changes the copy and leaves the caller's
    // array as it was.
    for (ns::Value record : records) {
        // The decoded filter reads its type from this key, so each filter gets the type the caller
        // asked for.
        if (record.isDictionary()) record.set("type", static_cast<long long>(type));
        typed.push_back(std::move(record));
    }
    return typed;
}

std::optional<VTOStationFilterList> VTOStationFilterStore::filtersFromReply(VTOStationFilterType type,
                                                                            const ns::Value& reply,
                                                                            std::optional<std::size_t> limit) {
    const ns::Array* records = reply.getArray();
    if (!records) return std::nullopt;
    ns::Array kept = *records;
    // Trimming happens before decoding; for example, 30 records with a limit of 10 keep the first
    // 10 and decode only those.
    if (limit && kept.size() > *limit) kept.resize(*limit);
    // If any record fails to decode, modelsOfClass gives nothing, and the whole reply counts as
    // undecodable.
    auto filters = mapping::JSONAdapter::modelsOfClass<VTOStationFilter>(ns::Value(addType(type, kept)));
    if (!filters) return std::nullopt;
    // Fresh filters are sorted by rank and not localized, as every filter
    // that lists hand to the station store.
    VTOStationFilterList list;
    list.reserve(filters->size());
    for (auto& f : *filters) {
        f->setSortOrder(VTOStationSortOrderRank);
        f->setQueryLocalized(false);
        list.push_back(std::move(f));
    }
    return list;
}

rx::Signal<std::optional<VTOStationFilterList>> VTOStationFilterStore::fetchAllFiltersFor(VTOStationFilterType type) {
    const std::string path = typeToPath(type);
    // A type with no full-list route answers with one absent list and completes, and no request is
    // sent.
    if (path.empty()) return rx::Signal<std::optional<VTOStationFilterList>>::just(std::nullopt);
    return vantuo::stores::sessionManager()->vto_GET(path, ns::Value()).map([type](const ns::Value& reply) {
        return filtersFromReply(type, reply);
    });
}

rx::Signal<std::optional<VTOStationFilterList>> VTOStationFilterStore::fetchTopFiltersFor(VTOStationFilterType type,
                                                                                          unsigned long count) {
    // The count is sent as "sizeperpage" and is also used as the decode limit, so a longer reply
    // is still cut to count. A type above 4 still sends a request, with an empty "list" value.
    const ns::Dictionary parameters{{"list", typeToListParam(type)}, {"sizeperpage", count}};
    return vantuo::stores::sessionManager()
        ->vto_GET("search/getshortlist", ns::Value(parameters))
        .map([type, count](const ns::Value& reply) { return filtersFromReply(type, reply, count); });
}

rx::Signal<std::optional<VTOStationFilterList>> VTOStationFilterStore::fetchCitiesForCountryFilter(
    const std::shared_ptr<VTOStationFilter>& countryFilter) {
    // A null country filter still sends the request, but with no parameters.
    const ns::Dictionary parameters = countryFilter ? countryFilter->parameters() : ns::Dictionary{};
    return vantuo::stores::sessionManager()
        ->vto_GET("search/getcities", ns::Value(parameters))
        .map([](const ns::Value& reply) { return filtersFromReply(VTOStationFilterTypeCity, reply); });
}

}  // namespace vantuo
