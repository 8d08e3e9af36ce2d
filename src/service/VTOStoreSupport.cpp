#include "service/VTOStoreSupport.h"

#include <charconv>

#include "foundation/UserDefaults.h"
#include "net/URLCache.h"
#include "service/DiskURLCache.h"
#include "service/VTORadioSessionManager.h"

namespace vantuo::stores {

std::shared_ptr<VTORadioSessionManager> sessionManager() { return VTORadioSessionManager::sharedManager(); }

std::shared_ptr<DiskURLCache> sharedDiskURLCache() {
    return std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared());
}

bool replySucceeded(const ns::Value& reply) {
    const ns::Value* success = reply.find("success");
    if (!success || !success->isNumber()) return false;
    return success->getDouble() == 1.0;
}

std::size_t cutListsToPage(ns::Value& reply, std::size_t limit) {
    std::size_t dropped = 0;
    const auto cut = [&](ns::Value& list) {
        if (!list.isArray() || list.size() <= limit) return;
        dropped += list.size() - limit;
        list.mutableArray().resize(limit);
    };
    const auto cutHolder = [&](ns::Value& holder) {
        if (!holder.isDictionary()) return;
        for (const char* key : {"items", "pageItems", "matches", "stations"}) {
            if (!holder.find(key) || !holder.get(key).isArray() || holder.get(key).size() <= limit) continue;
            cut(holder.mutableDictionary()[key]);
        }
    };
    if (reply.isArray()) {
        cut(reply);
        return dropped;
    }
    if (!reply.isDictionary()) return dropped;
    cutHolder(reply);
    if (const ns::Value* categories = reply.find("categories"); categories && categories->isArray()) {
        bool large = false;
        for (const ns::Value& category : *categories->getArray())
            for (const char* key : {"matches", "stations", "pageItems"})
                large = large || category.get(key).size() > limit;
        if (large)
            for (ns::Value& category : reply.mutableDictionary()["categories"].mutableArray()) cutHolder(category);
    }
    for (const char* key : {"stationBookmarks", "podcastBookmarks"}) {
        const ns::Value* bookmarks = reply.find(key);
        if (bookmarks && bookmarks->get("pageItems").size() > limit) cutHolder(reply.mutableDictionary()[key]);
    }
    return dropped;
}

bool replyReportsFailure(const ns::Value& reply) {
    if (!reply.isDictionary()) return false;
    if (reply.find("success") && !replySucceeded(reply)) return true;
    const ns::Value* code = reply.find("errorCode");
    if (!code || code->isNull()) return false;
    if (code->isNumber()) return code->getDouble() != 0;
    return true;
}

std::optional<long long> integerValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

void dropAccountCacheFlag() {
    auto& defaults = ns::UserDefaults::standard();
    defaults.removeObjectForKey(DiskURLCache::kUserAccountCacheKey);
    defaults.synchronize();
}

}  // namespace vantuo::stores
