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
