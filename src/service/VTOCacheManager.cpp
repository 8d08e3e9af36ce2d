/*
 * Runs the periodic refresh of cached station lists on a private serial queue. initWithUrlCache
 * subscribes to the application's activation notifications and, when the application is active,
 * calls cacheLoop, which posts startLoop. Each round goes from waitForConnection to pass, then
 * waitStep, then afterWait and back to waitForConnection. The round ends in endLoop when the cache
 * is gone or the application is inactive. Expired entries are invalidated, and their list page is
 * handed on the main queue to the fetcher registered through setStationFetcher. The two atomic
 * flags cross threads, while the wait flags and the generation counter are touched only on the
 * queue.
 */
#include "service/VTOCacheManager.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "service/DiskURLCache.h"
#include "ui/UIApplication.h"

namespace vantuo {

namespace {

// The fetcher is process-wide and may be set from any thread; this mutex guards the weak pointer
// against the concurrent lock in the main-queue block of pass.
std::mutex g_fetcherMutex;
std::weak_ptr<VTOStationListRefetching> g_fetcher;

// A missing "pageindex" means page 1 and a number is taken as is; text is read as its leading
// integer, so " 3abc" gives 3, "-2" gives -2 and "x" gives 0.
long pageOf(const ns::Value& entry) {
    const ns::Value* page = entry.find("pageindex");
    if (!page) return 1;
    if (page->isNumber()) return static_cast<long>(page->asInt());
    // The page as the address carried it: its leading integer.
    const std::string text = page->asString();
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    // Accumulation stops once the value reaches 100000000, so long digit runs cannot overflow;
    // "123456789012" reads as 123456789.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 100000000; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

}  // namespace

VTOCacheManager::VTOCacheManager(std::weak_ptr<DiskURLCache> cache)
    : cache_(std::move(cache)), queue_(ns::DispatchQueue::serial(kQueueLabel)) {}

VTOCacheManager::~VTOCacheManager() = default;

std::shared_ptr<VTOCacheManager> VTOCacheManager::initWithUrlCache(const std::shared_ptr<DiskURLCache>& cache) {
    // Plain new is used because the constructor is private; observe must run after this, since
    // weak_from_this needs an owning shared_ptr to exist.
    std::shared_ptr<VTOCacheManager> manager(new VTOCacheManager(cache));
    // The starting state is read directly, as no notification reports the state the application is
    // already in.
    manager->applicationActive_ =
        ui::UIApplication::sharedApplication().applicationState() == ui::UIApplicationState::Active;
    manager->observe();
    if (manager->applicationActive()) manager->cacheLoop();
    return manager;
}

void VTOCacheManager::setStationFetcher(std::weak_ptr<VTOStationListRefetching> fetcher) {
    std::lock_guard lock(g_fetcherMutex);
    g_fetcher = std::move(fetcher);
}

void VTOCacheManager::observe() {
    std::weak_ptr<VTOCacheManager> weak = weak_from_this();
    auto& center = ns::NotificationCenter::defaultCenter();
    becameActive_ = center.addObserver(ui::UIApplicationDidBecomeActiveNotification, nullptr, nullptr,
                                       [weak](const ns::Notification& n) {
                                           if (auto self = weak.lock()) {
                                               // The flag is set before didBecomeActive so the loop
                                               // it may start finds the application active in
                                               // startLoop.
                                               self->applicationActive_ = true;
                                               self->didBecomeActive(n);
                                           }
                                       });
    // Both the resign and background notifications share this handler; the flag is cleared at
    // once, but the waits are ended on the queue because their flags belong to it alone.
    auto leaves = [weak](const ns::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        self->applicationActive_ = false;
        // A loop waiting out its minute, or for the connection, goes on now.
        self->queue_->async([weak] {
            if (auto s = weak.lock()) {
                s->endMinuteWait();
                s->endConnectionWait();
            }
        });
    };
    resignsActive_ = center.addObserver(ui::UIApplicationWillResignActiveNotification, nullptr, nullptr, leaves);
    enteredBackground_ = center.addObserver(ui::UIApplicationDidEnterBackgroundNotification, nullptr, nullptr, leaves);
}

void VTOCacheManager::didBecomeActive(const ns::Notification&) {
    // active_ stays true from cacheLoop until endLoop, so an activation while a loop runs does not
    // start a second one.
    if (!active_.load()) cacheLoop();
}

void VTOCacheManager::cacheLoop() {
    // Set before posting, so an activation arriving before startLoop runs cannot start a second
    // loop.
    active_ = true;
    std::weak_ptr<VTOCacheManager> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->startLoop();
    });
}

void VTOCacheManager::startLoop() {
    if (!applicationActive()) {
        endLoop();
        return;
    }
    waitForConnection();
}

// Waits until the cache is connected; leaving the active state ends the
// wait too, and the pass still runs once. Both come as events
// (connectionEstablished, the application's notifications): looking every
// second woke an offline program once a second for as long as it ran.
void VTOCacheManager::waitForConnection() {
    auto cache = cache_.lock();
    if (!cache) {
        endLoop();
        return;
    }
    // When the application is inactive the pass still runs once; waitStep then sees the inactive
    // state and afterWait ends the loop.
    if (cache->connected() || !applicationActive()) {
        pass();
        return;
    }
    // The loop halts here until connectionEstablished or a leave notification calls
    // endConnectionWait.
    waitingForConnection_ = true;
}

void VTOCacheManager::connectionEstablished() {
    std::weak_ptr<VTOCacheManager> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->endConnectionWait();
    });
}

void VTOCacheManager::endConnectionWait() {
    // Only the first wake resumes the loop; repeated wakes find the flag cleared and do nothing.
    if (!waitingForConnection_) return;
    waitingForConnection_ = false;
    waitForConnection();
}

void VTOCacheManager::pass() {
    try {
        if (auto cache = cache_.lock()) {
            const ns::Dictionary info = cache->refreshInfo();
            const ns::Date now = ns::Date::now();
            for (const auto& [refreshKey, entry] : info) {
                auto expires = entry.get("expires").getDate();
                const std::string key = entry.get("key").asString();
                // Only entries whose date has already passed and whose key is still in use are
                // handled; for example, an entry that expired a second ago with useCacheForKey
                // true is invalidated.
                if (!expires || !cache->useCacheForKey(key) || !(*expires < now)) continue;
                cache->invalidateCacheForKey(key);
                const ns::Value* filterType = entry.find("stationFilter");
                // An entry without a numeric filter type is invalidated but not refetched.
                if (!filterType || !filterType->isNumber()) continue;
                const auto type = static_cast<VTOStationFilterType>(filterType->asInt());
                std::shared_ptr<VTOStationFilter> filter;
                if (const ns::Value* queryValue = entry.find("queryValue"); queryValue && queryValue->isString())
                    filter = VTOStationFilter::filterWithType(type, queryValue->asString());
                else
                    filter = VTOStationFilter::filterWithType(type);
                const long page = pageOf(entry);
                // The fetcher is looked up only when the block runs on the main queue, so a store
                // released in the meantime is simply skipped.
                ns::DispatchQueue::main()->async([filter, page] {
                    std::shared_ptr<VTOStationListRefetching> fetcher;
                    {
                        std::lock_guard lock(g_fetcherMutex);
                        fetcher = g_fetcher.lock();
                    }
                    if (fetcher) fetcher->refetchStationsWithFilter(filter, page);
                });
            }
        }
    } catch (const std::exception& e) {
        ns::Log::warning("VTOCacheManager", std::string("refresh pass failed: ") + e.what());
    } catch (...) {
        ns::Log::warning("VTOCacheManager", "refresh pass failed");
    }
    // This runs after a failed pass as well as a successful one, so an exception never stops the
    // loop.
    waitStep(ns::Clock::current().monotonic());
}

// The minute between passes, in one wait (a step each second woke the
// program sixty times a minute while nothing happened); leaving the active
// state ends it at once (endMinuteWait).
void VTOCacheManager::waitStep(double start) {
    if (!applicationActive()) {
        afterWait();
        return;
    }
    std::weak_ptr<VTOCacheManager> weak = weak_from_this();
    // The generation marks this timer; endMinuteWait bumps it, so a timer firing after an ended
    // wait returns without running afterWait a second time.
    const std::uint64_t generation = ++waitGeneration_;
    waitingOutMinute_ = true;
    // The wait lasts one second beyond kPassInterval, counted from the pass's start: start 100 and
    // now 100.4 give a wait of 60.6 seconds, and an overdue wait is clamped to zero.
    const double left = std::max(0.0, start + kPassInterval + 1 - ns::Clock::current().monotonic());
    queue_->after(left, [weak, generation] {
        auto self = weak.lock();
        if (!self || generation != self->waitGeneration_) return;
        self->waitingOutMinute_ = false;
        self->afterWait();
    });
}

void VTOCacheManager::endMinuteWait() {
    // Acts only during a minute's wait; otherwise a leave notification arriving during a pass or a
    // connection wait would start a second chain.
    if (!waitingOutMinute_) return;
    waitingOutMinute_ = false;
    ++waitGeneration_;
    afterWait();
}

void VTOCacheManager::afterWait() {
    if (applicationActive())
        waitForConnection();
    else
        endLoop();
}

// Clearing active_ lets the next activation start a fresh loop.
void VTOCacheManager::endLoop() { active_ = false; }

}  // namespace vantuo
