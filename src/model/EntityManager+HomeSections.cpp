// The home screen's sections: local stations, last played, editor's tips,
// recommended stations, the highlight categories, their placeholders and
// the clean-up when the application goes to the background.

#include <set>

#include "data/FetchRequest.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "model/EntityManager+ListImport.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"
#include "model/Model.h"
#include "system/NSDate+Formatter.h"

namespace vantuo {

using cd::key;

namespace {

// Writes the home screen's sections into station rows as flags and positions: local, editorTip and
// editorRank, recommended, sectionPosition, highlightPosition and lastPlayedPosition. Placeholder
// rows hold a section's title and number. Each save method reads a server reply and clears the old
// marks with changeStationAttribute. It then marks the stations found through a ListImport, which
// readAhead fills in a few queries, and ends with saveKeyedImport. Stations that a reply names but
// the store lacks are passed to the rest client's search once the import has returned. Category
// positions above kHighestHighlightSection are ignored.
constexpr long kHighestHighlightSection = 9;
// Subdomain prefix of the rows that deleteBundesligaStations deletes.
constexpr const char* kBundesligaPrefix = "Bundesliga_";

// The parsed lastModified date of an entry, which keyedStation receives along with the keys.
ns::Date lastModifiedOf(const ns::Value& entry) { return vantuo::dateForLastModifiedStringWithZeros(entry.get("lastModified")); }

// The integer value of a position: a number or a numeric text.
std::optional<long> positionOf(const ns::Value& v) {
    // A number is cast to long, so 2.7 gives 2. A bool is refused even if it tests as a number.
    if (v.isNumber() && !v.isBool()) return static_cast<long>(v.asDouble());
    // A text goes through asInt, so "3" gives 3.
    if (v.isString()) return static_cast<long>(v.asInt());
    return std::nullopt;
}

// The distinct non-empty texts of a list, in order.
ns::Array distinctTexts(const ns::Array& list) {
    ns::Array out;
    std::set<std::string> seen;
    for (const auto& v : list) {
        const auto* s = v.getString();
        // A value that is not text, or is empty text, or repeats an earlier text is dropped; each
        // first occurrence keeps its place.
        if (s && !s->empty() && seen.insert(*s).second) out.push_back(v);
    }
    return out;
}

}  // namespace

// The entry names its subdomain too: a station that the highlights stored by
// its subdomain alone, before its id was known, is found by it and given the
// id, instead of a second row being made beside it that the highlights would
// keep showing empty.
cd::ManagedObjectPtr EntityManager::stationOfHomeEntry(ListImport& list, const ns::Value& entry,
                                                       const cd::ManagedObjectContextPtr& context, bool request) {
    // An entry without a usable id is skipped, even when it has a subdomain.
    const ns::Value id = imports::stationId(entry.get("id"));
    if (id.isNull()) return nullptr;
    auto station = keyedStation(list, id, imports::wrappedText(entry.get("subdomain")), context, request,
                                lastModifiedOf(entry));
    // Only a row without an id gets one; an id already set is left as it is.
    if (station && station->value("id").isNull()) station->setValue("id", id);
    return station;
}

// --- local stations -----------------------------------------------------------------

void EntityManager::saveLocalStations(const ns::Value& json) {
    // Only the first category's matches are read.
    const ns::Value category = imports::firstOf(json.get("categories"));
    const auto& matches = imports::arrayOf(category.get("matches"));
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        // An empty reply keeps the previous local stations.
        if (!matches.empty()) {
            // Uses its own private context and saves there if it inserted or deleted a
            // placeholder.
            ensureLocalsSectionPlaceHolder();
            // Not the placeholder: its mark keeps it out of the highlights'
            // reset, and without it the next highlights reply took the
            // section away.
            changeStationAttribute("local", ns::Value(0), key("local") > 0 && key("sectionPlaceHolder") != true,
                                   context);
        }
        ListImport list;
        // false: no streams or groupings are prefetched, since only names, subdomains and marks
        // are written here.
        list.readAhead(matches, context, false);
        for (std::size_t i = 0; i < matches.size(); ++i) {
            const auto& match = matches[i];
            if (!match.isDictionary()) continue;
            auto station = stationOfHomeEntry(list, match, context, true);
            if (!station) continue;
            imports::copyIfPresent(station, "name", imports::wrappedText(match.get("name")));
            imports::copyIfPresent(station, "subdomain", imports::wrappedText(match.get("subdomain")));
            // local is the 1-based position in the reply, so the first match gets 1 and 0 means
            // not local. Skipped entries still use up their position.
            station->setValue("local", static_cast<long long>(i + 1));
            // Lists the row again under the name and subdomain it has now, so later entries with
            // the same key find this row.
            list.index(station);
        }
        saveKeyedImport(list, context);
    });
}

// --- last played ----------------------------------------------------------------------

void EntityManager::updateLastPlayedPositions() {
    // Numbers every played station by recency: the most recent gets lastPlayedPosition 0, the next
    // gets 1, and so on. It runs asynchronously with perform and saves on its own context.
    auto context = createPrivateContext();
    if (!context) return;
    context->perform([context] {
        // A context without a store coordinator has no rows to number.
        if (!context->persistentStoreCoordinator()) return;
        cd::FetchRequest fetch(model::kStationEntity);
        fetch.predicate = key("lastPlayed").isNotNil();
        // false sorts newest first.
        fetch.sortDescriptors = {cd::SortDescriptor("lastPlayed", false)};
        auto rows = context->executeFetchRequest(fetch);
        if (!rows) return;
        for (std::size_t i = 0; i < rows->size(); ++i) (*rows)[i]->setValue("lastPlayedPosition", static_cast<long long>(i));
        ns::Error error;
        if (!context->save(&error)) warnOfStoreFailure("last-played positions not saved", error);
    });
}

// --- placeholders -------------------------------------------------------------------------

void EntityManager::ensureLocalsSectionPlaceHolder() {
    ensureSectionPlaceHolderWithSectionPosition(model::kSectionLocal, ns::localized("vto_label_localStations"));
}

void EntityManager::ensureLastPlayedSectionPlaceHolder() {
    ensureSectionPlaceHolderWithSectionPosition(model::kSectionLastPlayed, ns::localized("vto_label_recentlyListened"));
}

// Works in three blocks on one private context. It deletes placeholders with this title at another
// position, counts placeholders at this position, then inserts one if there is none. It saves only
// if something changed.
void EntityManager::ensureSectionPlaceHolderWithSectionPosition(long sectionPosition, const std::string& sectionName) {
    auto context = createPrivateContext();
    if (!context) return;
    bool deleted = false;
    context->performAndWait([&] {
        // Placeholders of this title left at another number.
        cd::FetchRequest stale(model::kStationEntity);
        // Example: a last-played placeholder left at an older section number is deleted before one
        // is made at sectionPosition.
        stale.predicate = key("sectionPlaceHolder") == true && key("sectionPosition") != sectionPosition &&
                          key("highlightedSection") == sectionName;
        if (auto rows = context->executeFetchRequest(stale)) {
            for (const auto& row : *rows) context->deleteObject(row);
            deleted = !rows->empty();
        }
    });
    std::size_t count = 0;
    context->performAndWait([&] {
        cd::FetchRequest existing(model::kStationEntity);
        // Matched by position alone, whatever its title; any count above zero prevents a new
        // placeholder.
        existing.predicate = key("sectionPlaceHolder") == true && key("sectionPosition") == sectionPosition;
        count = context->countForFetchRequest(existing).value_or(0);
    });
    context->performAndWait([&] {
        if (count == 0) {
            auto row = context->insertNewObject(model::kStationEntity);
            row->setValue("sectionPlaceHolder", true);
            row->setValue("highlighted", true);
            row->setValue("sectionPosition", sectionPosition);
            row->setValue("highlightedSection", sectionName);
            // Gives the placeholder a lastPlayed, so updateLastPlayedPositions numbers it too; the
            // distant past sorts it after every played station.
            if (sectionPosition == model::kSectionLastPlayed) row->setValue("lastPlayed", ns::Date::distantPast());
            // With local 1, this placeholder is not reset by resetClassicHighlightStations, whose
            // filter needs local 0.
            if (sectionPosition == model::kSectionLocal) row->setValue("local", 1);
        }
        // The stale placeholders go also when this one already exists.
        if (count == 0 || deleted) saveLocalContext(context);
    });
}

// --- editor's tips ------------------------------------------------------------------------------

void EntityManager::clearEditorSponsoredStations() {
    // Sponsored and plain tips are cleared separately, each in its own import and save.
    clearEditorTipsWithPredicate(key("editorTip") == true && key("sponsored") == true);
}

void EntityManager::clearEditorTips() { clearEditorTipsWithPredicate(key("editorTip") == true && key("sponsored") == false); }

// Clears editorTip on matching rows; editorRank is left as it was.
void EntityManager::clearEditorTipsWithPredicate(const cd::Predicate& predicate) {
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        changeStationAttribute("editorTip", ns::Value(false), predicate, context);
        saveLocalContext(context);
    });
}

void EntityManager::saveEditorTips(const ns::Value& json) {
    // Only a list replaces the tips; an empty or broken reply keeps them.
    const auto* entries = json.getArray();
    if (!entries) return;
    // Both kinds of tip are cleared before the new list is marked, and every entry is marked as a
    // plain tip.
    clearEditorSponsoredStations();
    clearEditorTips();
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        ListImport list;
        list.readAhead(*entries, context, false);
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const auto& entry = (*entries)[i];
            if (!entry.isDictionary()) continue;
            auto station = stationOfHomeEntry(list, entry, context, true);
            if (!station) continue;
            imports::copyIfPresent(station, "name", imports::wrappedText(entry.get("name")));
            imports::copyIfPresent(station, "subdomain", imports::wrappedText(entry.get("subdomain")));
            station->setValue("editorTip", true);
            // editorRank is the 0-based index in the reply, with skipped entries counted.
            station->setValue("editorRank", static_cast<long long>(i));
            list.index(station);
        }
        saveKeyedImport(list, context);
    });
}

// --- recommended ----------------------------------------------------------------------------------

void EntityManager::saveRecommendedStations(const ns::Value& json) {
    const ns::Value pageItems = json.get("pageItems");
    const auto* items = pageItems.getArray();
    // A reply without a pageItems array changes nothing.
    if (!items) return;
    std::optional<ns::Array> missing;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        ns::Array ids;
        for (const auto& item : *items) {
            auto id = imports::stationId(item.get("id"));
            if (!id.isNull()) ids.push_back(id);
        }
        // Ids with no stored station, found before any row is made here. They are searched for
        // after the import returns.
        missing = filterForNotExistingStationIds(ids, context);

        // Leave the section; a station that a highlight category has taken
        // keeps that category.
        auto inSection = key("recommended") == true || key("sectionPosition") == model::kSectionRecommended;
        changeStationAttribute("recommended", ns::Value(false), inSection, context);
        changeStationAttribute("sectionPosition", ns::Value(model::kSectionNone), inSection, context);

        const std::string sectionTitle = ns::localized("vto_label_recommended");
        ListImport list;
        list.readAhead(*items, context, false);
        for (std::size_t i = 0; i < items->size(); ++i) {
            const auto& item = (*items)[i];
            if (!item.isDictionary()) continue;
            auto station = stationOfHomeEntry(list, item, context, false);
            if (!station) continue;
            imports::copyIfPresent(station, "name", imports::wrappedText(item.get("name")));
            imports::copyIfPresent(station, "subdomain", imports::wrappedText(item.get("subdomain")));
            list.index(station);
            auto section = station->value("sectionPosition");
            // Only a station at no section, or one already recommended, joins this section. A
            // station a highlight category holds keeps that category, though its name and
            // subdomain are still updated.
            if (section == ns::Value(model::kSectionRecommended) || section == ns::Value(model::kSectionNone)) {
                station->setValue("sectionPosition", model::kSectionRecommended);
                station->setValue("highlightedSection", sectionTitle);
                // highlightPosition is the index in pageItems, with skipped items counted.
                station->setValue("highlightPosition", static_cast<long long>(i));
                station->setValue("recommended", true);
                station->setValue("highlighted", true);
            }
        }
        saveKeyedImport(list, context);
    });
    // Searched after performImport returns, outside the import's context.
    if (missing && !missing->empty())
        if (auto rest = restClient()) rest->searchStationList(*missing);
}

// --- highlights ----------------------------------------------------------------------------------------

void EntityManager::resetClassicHighlightStations(const cd::ManagedObjectContextPtr& context) {
    // Moves to no section every station past the last-played section that is neither recommended
    // nor local. The local placeholder has local 1 and so keeps its section.
    changeStationAttribute("sectionPosition", ns::Value(model::kSectionNone),
                           key("sectionPosition") > model::kSectionLastPlayed &&
                               key("sectionPosition") != model::kSectionRecommended && key("local") == 0,
                           context);
}

void EntityManager::saveHighlightStations(const ns::Value& json) {
    // Only a list of categories replaces the highlights; an empty or broken
    // file keeps them.
    const auto* categories = json.getArray();
    // Not even the reset runs without a list.
    if (!categories) return;
    ns::Array missing;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        // The stations the file names are read once and looked up by key: a
        // fetch per entry judged every row the import had made so far again.
        ns::Array entries, subdomains;
        for (const auto& category : *categories) {
            // Entries of every category, in order; a category that is not a dictionary adds
            // nothing here.
            for (const auto& entry : imports::arrayOf(category.get("stations"))) {
                if (!entry.isDictionary()) continue;
                entries.push_back(entry);
                subdomains.push_back(entry.get("subdomain"));
            }
        }
        ListImport list;
        list.readAhead(entries, context, false);
        // These are subdomains, whatever they begin with.
        for (const auto& subdomain : distinctTexts(subdomains))
            if (list.matching(ns::Value(), subdomain, context).empty()) missing.push_back(subdomain);

        // Runs after the look-ups and before the categories are applied, so a station that is
        // named again gets its new section in the same save.
        resetClassicHighlightStations(context);

        for (const auto& category : *categories) {
            if (!category.isDictionary()) continue;
            long section = 0;  // a category without position lands at 0
            if (const auto* position = category.find("position")) {
                auto value = positionOf(*position);
                // A position that is neither a number nor a text skips the whole category.
                if (!value) continue;
                section = *value;
            }
            // Only positions above 9 are dropped; negative positions are kept.
            if (section > kHighestHighlightSection) continue;
            // A name that is not text leaves the section title null.
            const ns::Value title = category.get("name").isString() ? category.get("name") : ns::Value();
            for (const auto& entry : imports::arrayOf(category.get("stations"))) {
                if (!entry.isDictionary()) continue;
                const ns::Value subdomain = imports::nonEmptyText(entry.get("subdomain"));
                // Highlight entries are matched by subdomain alone, not by id.
                auto station = keyedStation(list, ns::Value(), subdomain, context, false, lastModifiedOf(entry));
                if (!station) continue;
                // An entry without a position gets 0. One with an unreadable position keeps its
                // former highlightPosition.
                if (const auto* position = entry.find("position")) {
                    if (auto value = positionOf(*position)) station->setValue("highlightPosition", static_cast<long long>(*value));
                } else {
                    station->setValue("highlightPosition", 0);
                }
                station->setValue("sectionPosition", static_cast<long long>(section));
                station->setValue("subdomain", subdomain);
                station->setValue("highlightedSection", title);
                station->setValue("highlighted", true);
            }
        }
        saveKeyedImport(list, context);
    });
    // Searched only after performImport returns.
    if (!missing.empty())
        if (auto rest = restClient()) rest->searchStationList(missing);
}

// --- background clean-up -----------------------------------------------------------------------------

void EntityManager::deleteBundesligaStations() {
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        cd::FetchRequest fetch(model::kStationEntity);
        // A prefix, compared character by character: "_" is no wildcard.
        fetch.predicate = key("subdomain").beginsWith(kBundesligaPrefix);
        auto rows = context->executeFetchRequest(fetch);
        if (!rows) return;
        // These rows are deleted outright, not just taken out of a section.
        for (const auto& row : *rows) context->deleteObject(row);
        saveLocalContext(context);
    });
}

void EntityManager::cleanHomeSponsoredStations() {
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        cd::FetchRequest fetch(model::kStationEntity);
        // Sponsored stations outside home slots 1 to 6 leave the section and get slot 0; those in
        // slots 1 to 6 stay.
        fetch.predicate = key("sectionPosition") == model::kSectionSponsored &&
                          (key("homeSponsoredPosition") < 1 || key("homeSponsoredPosition") > 6);
        auto rows = context->executeFetchRequest(fetch);
        if (!rows) return;
        for (const auto& row : *rows) {
            row->setValue("sectionPosition", model::kSectionNone);
            row->setValue("homeSponsoredPosition", 0);
        }
        saveLocalContext(context);
    });
}

void EntityManager::cleanRecentStations() {
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        // Placeholders keep the last-played section and every other row leaves it; lastPlayed and
        // lastPlayedPosition are left unchanged.
        changeStationAttribute("sectionPosition", ns::Value(model::kSectionNone),
                               key("sectionPosition") == model::kSectionLastPlayed && key("sectionPlaceHolder") == false,
                               context);
        saveLocalContext(context);
    });
}

}  // namespace vantuo
