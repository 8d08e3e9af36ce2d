#pragma once

// The frame of the stores' tests: the fake web service on a loopback port
// (one per program) as the session manager's service and the application's
// API and web hosts, a fresh home with the real SQLite store behind the
// entity manager, fresh stores, cookie jar and URL cache, and the outside
// SDKs replaced by their scripted stand-ins.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLCache.h"
#include "rx/Signal.h"
#include "sdk/Device.h"
#include "sdk/FacebookLogin.h"
#include "sdk/GoogleSignIn.h"
#include "sdk/PushMessaging.h"
#include "service/DiskURLCache.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"
#include "service/VTORadioSessionManager.h"
#include "service/VTOSongStore.h"
#include "service/VTOStationStore.h"
#include "service/VTOUserStore.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/fakeservice/FakeWebService.h"
#include "support/fakeservice/SharedFakeService.h"
#include "ui/UIApplication.h"

namespace vantuo::test {

// What one subscription received.
template <class T>
struct Outcome {
    std::vector<T> values;
    std::optional<ns::Error> error;
    bool completed = false;
    bool ended() const { return completed || error.has_value(); }
};

class StoreTest : public SharedFakeService<Sandbox> {
protected:
    void SetUp() override {
        SharedFakeService::SetUp();
        // Every road to the service ends at the fake one: the REST client's
        // (the edition's API host) and the configuration and highlights
        // files' (the web host), not only the session manager's.
        const std::string port = std::to_string(service_->port());
        ::setenv("VANTUO_API_HOST", ("vantuo.test:" + port).c_str(), 1);
        ::setenv("VANTUO_WEB_HOST", ("www.vantuo.test:" + port).c_str(), 1);
        VTOAPI::resetForTesting();
        ui::UIApplication::resetForTesting();
        // No cache refresh loop runs in these tests.
        ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Background);
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));
        resetStores();
        VTOAppDelegate::resetSharedForTesting();
        EntityManager::resetSharedInstanceForTesting();
        // As at launch: the delegate first, which installs the store stack.
        main_ = VTOAppDelegate::shared()->managedObjectContext();
        em_ = EntityManager::sharedInstance();
        em_->setMainContext(main_);
        google_ = std::make_shared<sdk::ScriptedGoogleSignIn>();
        sdk::GoogleSignIn::setSharedInstance(google_);
        facebook_ = std::make_shared<sdk::ScriptedFacebookLogin>();
        sdk::FacebookLogin::setShared(facebook_);
        push_ = std::make_shared<sdk::PushMessagingRecorder>();
        sdk::PushMessaging::setShared(push_);
    }

    void TearDown() override {
        // The REST client's downloads run on queues of their own, and one
        // that lands starts its follow-up (the titles of the editor's
        // picks) from the address the environment names then: cancelled
        // and landed here, before the environment stops naming the fake
        // service, none can reach for the real one during the next test.
        RadioRestAPI::resetSharedInstanceForTesting();
        settle();
        letRequestsLand({service_});
        settle();
        resetStores();
        VTORadioSessionManager::setSharedManager(nullptr);
        em_.reset();
        main_.reset();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        sdk::GoogleSignIn::setSharedInstance(nullptr);
        sdk::FacebookLogin::setShared(nullptr);
        sdk::PushMessaging::setShared(nullptr);
        sdk::Device::setCurrentForTesting(std::nullopt);
        ui::UIApplication::resetForTesting();
        ::unsetenv("VANTUO_API_HOST");
        ::unsetenv("VANTUO_WEB_HOST");
        VTOAPI::resetForTesting();
        Sandbox::TearDown();
    }

    // A child test process (this program started again by a test, one it
    // can kill) talks to its parent's fake service: the parent gives it
    // serviceForChild() in an environment variable, the child passes that
    // to useParentsService, with the parent's home already taken.
    static std::string serviceForChild() {
        return service_->hostsMap() + "\n" + service_->caBundlePath().string() + "\n" + service_->apiBaseURL() + "\n";
    }
    static void useParentsService(const std::string& given) {
        std::istringstream service(given);
        std::string hosts, authority, base;
        std::getline(service, hosts, '\n');
        std::getline(service, authority, '\n');
        std::getline(service, base, '\n');
        net::CurlEngine::shared().setHostsMap(hosts);
        net::CurlEngine::shared().setCABundle(authority);
        net::HTTPCookieStorage::resetSharedForTesting();
        resetStores();
        VTORadioSessionManager::setSharedManager(VTORadioSessionManager::createWithServiceBaseAddress(base));
    }

    static void resetStores() {
        VTOStationStore::resetSharedStoreForTesting();
        VTOSongStore::resetSharedStoreForTesting();
        VTOUserStore::resetSharedStoreForTesting();
        VTOStationStore::setLocationAuthorizationStatusProvider(nullptr);
        VTOUserStore::setLoggedInTracker(nullptr);
    }

    static bool waitFor(const std::function<bool()>& done, double seconds = vantuo::test::kRealTimeBound) {
        return ns::RunLoop::main().runUntil(done, seconds);
    }

    // Lets background queues and the main loop finish what they started.
    void settle() {
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    }

    template <class T>
    static std::shared_ptr<Outcome<T>> subscribe(const rx::Signal<T>& signal) {
        auto o = std::make_shared<Outcome<T>>();
        signal.subscribe([o](const T& v) { o->values.push_back(v); }, [o](const ns::Error& e) { o->error = e; },
                         [o] { o->completed = true; });
        return o;
    }

    // Subscribes and waits for the end.
    template <class T>
    Outcome<T> await(const rx::Signal<T>& signal, double seconds = vantuo::test::kRealTimeBound) {
        auto o = subscribe(signal);
        EXPECT_TRUE(waitFor([&] { return o->ended(); }, seconds)) << "the signal did not end";
        return *o;
    }

    // The one value of a signal that must succeed.
    template <class T>
    T valueOf(const rx::Signal<T>& signal) {
        auto o = await(signal);
        EXPECT_FALSE(o.error) << o.error->localizedDescription();
        EXPECT_EQ(o.values.size(), 1u);
        return o.values.empty() ? T{} : o.values.front();
    }

    static std::vector<std::string> uids(const std::optional<VTOStationList>& stations) {
        std::vector<std::string> out;
        if (stations)
            for (const auto& s : *stations) out.push_back(s.uid().value_or("?"));
        return out;
    }

    static ns::Value json(std::string_view text) {
        auto value = ns::Value::fromJSON(text);
        EXPECT_TRUE(value) << text;
        return value.value_or(ns::Value());
    }

    // The application's disk cache as the process-wide URL cache, holding
    // one response on disk.
    static constexpr const char* kCachedAddress = "https://static.vantuo.test/config/app.json";
    // The disk cache as the launch installs it: on a new home it is not
    // online before an account refresh.
    std::shared_ptr<DiskURLCache> installLaunchDiskCache() {
        ns::UserDefaults::standard().set(kVTOEnableURLCacheKey, ns::Value(true));
        VTORadioSessionManager::setSharedManager(
            VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));
        auto cache = std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared());
        EXPECT_TRUE(cache && !cache->connected());
        return cache;
    }
    std::shared_ptr<DiskURLCache> installDiskCacheWithOneResponse() {
        auto cache = DiskURLCache::create(DiskURLCache::kDefaultMemoryCapacity, DiskURLCache::kDefaultDiskCapacity,
                                          DiskURLCache::defaultCachePath());
        net::URLCache::setShared(cache);
        const ns::URL address = *ns::URL::parse(kCachedAddress);
        net::HTTPHeaders fields;
        fields.set("Date", ns::DateFormat::formatHTTPDate(ns::Date::now()));
        fields.set("Content-Type", "application/json");
        fields.set("Cache-Control", "max-age=86400");
        const std::string body = "{\"user\":\"previous listener\"}";
        cache->storeCachedResponse(
            net::CachedURLResponse(net::HTTPURLResponse(address, 200, "HTTP/1.1", std::move(fields)),
                                   ns::Data(body.begin(), body.end())),
            net::URLRequest(address));
        settle();
        EXPECT_TRUE(cached(*cache));
        return cache;
    }
    bool cached(DiskURLCache& cache) {
        settle();
        return std::filesystem::exists(cache.diskCachePath() / *DiskURLCache::cacheKeyForURL(*ns::URL::parse(kCachedAddress))) ||
               cache.cachedResponseForRequest(net::URLRequest(*ns::URL::parse(kCachedAddress))).has_value();
    }

    // The current user's favourite stations in the local store, by id.
    std::vector<long long> localFavorites() {
        settle();
        auto context = em_->createPrivateContext();
        std::vector<long long> ids;
        if (!context) return ids;
        context->performAndWait([&] {
            if (auto user = em_->userWithID(em_->currentUserId(), context))
                for (const auto& s : user->objects("favoriteStations")) ids.push_back(s->value("id").asInt());
        });
        return ids;
    }

    std::shared_ptr<EntityManager> em_;
    cd::ManagedObjectContextPtr main_;
    std::shared_ptr<sdk::ScriptedGoogleSignIn> google_;
    std::shared_ptr<sdk::ScriptedFacebookLogin> facebook_;
    std::shared_ptr<sdk::PushMessagingRecorder> push_;
};

}  // namespace vantuo::test
