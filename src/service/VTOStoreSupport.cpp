/*
 * Supplies what the stores share: the session manager, the disk cache, checks of a reply's
 * "success" and "errorCode", and trimming of a reply's lists to the page asked for before
 * decoding. cutListsToPage walks the four list keys of a reply, its categories and its two
 * bookmark holders. Across a category list it spends one station budget, so a grouped reply keeps
 * at most `limit` stations in all. integerValue parses whole-text decimal integers, and
 * dropAccountCacheFlag clears the stored account flag.
 */
#include "service/VTOStoreSupport.h"

#include <charconv>

#include "foundation/UserDefaults.h"
#include "net/URLCache.h"
#include "service/DiskURLCache.h"
#include "service/NSError+Radio.h"
#include "service/VTORadioSessionManager.h"

namespace vantuo::stores {

std::shared_ptr<VTORadioSessionManager> sessionManager() { return VTORadioSessionManager::sharedManager(); }

std::shared_ptr<DiskURLCache> sharedDiskURLCache() {
    // The cast yields nullptr when the shared cache is some other kind of cache.
    return std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared());
}

bool replySucceeded(const ns::Value& reply) {
    const ns::Value* success = reply.find("success");
    if (!success || !success->isNumber()) return false;
    // A missing key, a string "1" or any other number counts as no success.
    return success->getDouble() == 1.0;
}

namespace {

constexpr const char* kStoreSupportListKeys[] = {"items", "pageItems", "matches", "stations"};

// The entries of a record's lists.
std::size_t storeSupportHeld(const ns::Value& holder) {
    // Adds the lengths under all four keys: a category with 3 "items" and 2 "stations" holds 5.
    std::size_t held = 0;
    for (const char* key : kStoreSupportListKeys)
        if (const ns::Value* list = holder.find(key); list && list->isArray()) held += list->size();
    return held;
}

// Cuts a list to what is left of `budget`, which gives up what the list
// keeps; counts the entries that went.
void cutStoreSupportList(ns::Value& list, std::size_t& budget, std::size_t& dropped) {
    if (!list.isArray()) return;
    // Example: 5 entries with a budget of 3 keeps 3, adds 2 to dropped and leaves a budget of 0,
    // so any later list in the same budget is emptied.
    if (list.size() > budget) {
        dropped += list.size() - budget;
        list.mutableArray().resize(budget);
    }
    budget -= list.size();
}

// The lists of a record (a reply, a category, a bookmark list), each cut
// to what is left of `budget`. Nothing is copied for a list that fits.
void cutStoreSupportHolder(ns::Value& holder, std::size_t& budget, std::size_t& dropped) {
    if (!holder.isDictionary()) return;
    for (const char* key : kStoreSupportListKeys) {
        const ns::Value* list = holder.find(key);
        if (!list || !list->isArray()) continue;
        // Only an overflowing list is reached through mutableDictionary, so a list that fits is
        // not written to.
        if (list->size() <= budget) {
            budget -= list->size();
            continue;
        }
        cutStoreSupportList(holder.mutableDictionary()[key], budget, dropped);
    }
}

// Each list of a record cut to `limit` entries.
void cutStoreSupportPages(ns::Value& holder, std::size_t limit, std::size_t& dropped) {
    if (!holder.isDictionary()) return;
    for (const char* key : kStoreSupportListKeys) {
        const ns::Value* list = holder.find(key);
        if (!list || !list->isArray() || list->size() <= limit) continue;
        // Unlike cutStoreSupportHolder, each list gets a fresh budget of `limit`, not a shared
        // one.
        std::size_t budget = limit;
        cutStoreSupportList(holder.mutableDictionary()[key], budget, dropped);
    }
}

// A list of categories, cut to `limit` categories whose lists together hold
// at most `limit` entries.
void cutStoreSupportCategories(ns::Value& categories, std::size_t limit, std::size_t& dropped) {
    if (!categories.isArray()) return;
    // Two budgets: one caps the number of categories, the other caps the stations over the
    // categories kept. Example: limit 4 and 6 categories of 2 stations each: 2 categories go, the
    // first two stay whole, the third and fourth are emptied, and dropped ends at 6.
    std::size_t categoryBudget = limit;
    cutStoreSupportList(categories, categoryBudget, dropped);
    std::size_t budget = limit;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const std::size_t held = storeSupportHeld(categories[i]);
        if (held <= budget) {
            budget -= held;
            continue;
        }
        cutStoreSupportHolder(categories.mutableArray()[i], budget, dropped);
    }
}

}  // namespace

std::size_t cutListsToPage(ns::Value& reply, std::size_t limit) {
    std::size_t dropped = 0;
    if (reply.isArray()) {
        // Stations, or categories of stations (the highlights).
        cutStoreSupportCategories(reply, limit, dropped);
        return dropped;
    }
    if (!reply.isDictionary()) return dropped;
    cutStoreSupportPages(reply, limit, dropped);
    if (const ns::Value* categories = reply.find("categories"); categories && categories->isArray()) {
        std::size_t held = 0;
        for (const ns::Value& category : *categories->getArray()) held += storeSupportHeld(category);
        // Measuring first leaves the reply untouched when every category fits.
        if (categories->size() > limit || held > limit)
            cutStoreSupportCategories(reply.mutableDictionary()["categories"], limit, dropped);
    }
    // The favourites reply: each list is a page of its own.
    for (const char* key : {"stationBookmarks", "podcastBookmarks"}) {
        const ns::Value* bookmarks = reply.find(key);
        if (!bookmarks || !bookmarks->isDictionary()) continue;
        bool fits = true;
        for (const char* list : kStoreSupportListKeys) fits = fits && bookmarks->get(list).size() <= limit;
        // Each bookmark holder's lists are cut one by one to `limit`, with no budget shared
        // between them.
        if (!fits) cutStoreSupportPages(reply.mutableDictionary()[key], limit, dropped);
    }
    return dropped;
}

bool replyReportsFailure(const ns::Value& reply) {
    if (!reply.isDictionary()) return false;
    // A "success" other than 1 reports failure even when "errorCode" is 0.
    if (reply.find("success") && !replySucceeded(reply)) return true;
    const ns::Value* code = reply.find("errorCode");
    if (!code || code->isNull()) return false;
    if (code->isNumber()) return code->getDouble() != 0;
    // A non-numeric code, such as a string, counts as a failure.
    return true;
}

rx::Signal<ns::Value> failingOnServiceFailure(const rx::Signal<ns::Value>& replies) {
    return replies.flattenMap([](const ns::Value& reply) {
        // The reply becomes an error signal, so subscribers get the decoded service error in place
        // of a value.
        if (replyReportsFailure(reply)) return rx::Signal<ns::Value>::error(vantuo::vto_errorFromWebServiceResult(reply));
        return rx::Signal<ns::Value>::just(reply);
    });
}

std::optional<long long> integerValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A sign of '+', whitespace, trailing text ("12a") or a value beyond long long makes the parse
    // fail and gives no value.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

void dropAccountCacheFlag() {
    auto& defaults = ns::UserDefaults::standard();
    defaults.removeObjectForKey(DiskURLCache::kUserAccountCacheKey);
    // Writes the removal at once rather than at the next periodic save.
    defaults.synchronize();
}

}  // namespace vantuo::stores
