#pragma once

// A sandbox with a disk URL cache in the temporary home, shared by the
// cache's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLCache.h"
#include "sdk/Device.h"
#include "service/DiskURLCache.h"
#include "support/TestEnvironment.h"
#include "ui/UIApplication.h"

namespace vantuo::test {

class DiskURLCacheFixture : public Sandbox {
protected:
    static constexpr const char* kBase = "https://api.vantuo.test/info/v2/";

    void SetUp() override {
        Sandbox::SetUp();
        ui::UIApplication::resetForTesting();
        // The refresh loop has tests of its own; here the application is in
        // the background so that no loop runs.
        ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Background);
        net::HTTPCookieStorage::resetSharedForTesting();
        setSystemVersion("12.0");
    }

    void TearDown() override {
        cache_.reset();
        settle();
        sdk::Device::setCurrentForTesting(std::nullopt);
        net::HTTPCookieStorage::resetSharedForTesting();
        ui::UIApplication::resetForTesting();
        Sandbox::TearDown();
    }

    static void setSystemVersion(const std::string& version) {
        sdk::DeviceInfo device;
        device.name = "Test device";
        device.model = "x86_64";
        device.systemName = "Linux";
        device.systemVersion = version;
        sdk::Device::setCurrentForTesting(device);
    }

    std::filesystem::path folder() const { return ns::Paths::caches() / "HTTPResponseCache"; }

    std::shared_ptr<DiskURLCache> makeCache(std::size_t diskCapacity = DiskURLCache::kDefaultDiskCapacity,
                                            std::size_t memoryCapacity = DiskURLCache::kDefaultMemoryCapacity) {
        cache_ = DiskURLCache::create(memoryCapacity, diskCapacity, folder());
        settle();
        return cache_;
    }

    // A new process: the cache object and the user defaults are read again
    // from the files in the home folder.
    std::shared_ptr<DiskURLCache> relaunch(std::size_t diskCapacity = DiskURLCache::kDefaultDiskCapacity,
                                           std::size_t memoryCapacity = DiskURLCache::kDefaultMemoryCapacity) {
        cache_.reset();
        settle();
        restart();
        return makeCache(diskCapacity, memoryCapacity);
    }

    // Lets the cache's queues finish their work.
    void settle() {
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        ns::DispatchQueue::drainAll();
    }

    static ns::URL url(const std::string& text) { return *ns::URL::parse(text); }
    static net::URLRequest request(const std::string& address) { return net::URLRequest(url(address)); }

    // A response as the service sends it: dated now unless the headers say
    // otherwise.
    static net::CachedURLResponse response(const std::string& address, int status,
                                           std::vector<std::pair<std::string, std::string>> headers,
                                           std::string body = "{\"success\":1}") {
        net::HTTPHeaders fields;
        fields.set("Date", ns::DateFormat::formatHTTPDate(ns::Date::now()));
        fields.set("Content-Type", "application/json");
        for (auto& [name, value] : headers) fields.set(name, value);
        return net::CachedURLResponse(net::HTTPURLResponse(url(address), status, "HTTP/1.1", std::move(fields)),
                                      ns::Data(body.begin(), body.end()));
    }

    std::filesystem::path fileFor(const std::string& address) const {
        return folder() / *DiskURLCache::cacheKeyForURL(url(address));
    }

    bool onDisk(const std::string& address) const { return std::filesystem::exists(fileFor(address)); }

    static std::string bodyOf(const net::CachedURLResponse& r) { return std::string(r.data().begin(), r.data().end()); }

    std::shared_ptr<DiskURLCache> cache_;
};

}  // namespace vantuo::test
