// Where the receivers come from: the settings' list, and DNS-SD on the
// local network through the Avahi daemon (its client library talks to the
// daemon and browses on a thread of its own; what it finds is handed to the
// main run loop). The daemon is followed: when it stops, the receivers it
// found leave the list, and when it is back they are found again.

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "sdk/Cast.h"
#include "foundation/TerminalText.h"

namespace sdk {

namespace {

bool multicastDiscoveryEnabled() {
    const char* env = std::getenv(CastDiscoveryManager::kMulticastEnvironmentKey);
    if (!env) return true;
    const std::string value = env;
    return !(value == "0" || value == "off" || value == "no" || value == "false");
}

// The settings' text: the user default (a text, or a list of texts) and
// then the environment.
std::string configuredReceiversText() {
    std::string text;
    if (auto value = ns::UserDefaults::standard().objectForKey(CastDiscoveryManager::kCastReceiversDefaultsKey)) {
        if (const auto* single = value->getString()) text = *single;
        if (const auto* list = value->getArray())
            for (const auto& entry : *list)
                if (const auto* item = entry.getString()) text += "," + *item;
    }
    if (const char* env = std::getenv(CastDiscoveryManager::kCastReceiversEnvironmentKey)) text += std::string(",") + env;
    return text;
}

// Hands what the browser thread found to the main loop, for as long as the
// browser lives.
struct DiscoveryMailbox {
    std::mutex mutex;
    CastDiscoveryManager* manager = nullptr;  // main thread reads it; null once the browser is gone
};

// Everything Avahi's side holds. Only the poll thread touches it (the
// client's calls wait on the daemon over D-Bus, which must never hold up the
// main thread: a frozen daemon would freeze the window), and, once the poll
// thread stopped, the thread that frees it.
struct AvahiDiscoverySide {
    // A service instance as the browser names it.
    using InstanceKey = std::tuple<AvahiIfIndex, AvahiProtocol, std::string>;

    std::shared_ptr<DiscoveryMailbox> mailbox;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    std::map<InstanceKey, AvahiServiceResolver*> resolvers;
    // What each instance resolved to, on each interface and protocol it
    // was seen on; the list has one row per instance name.
    std::map<InstanceKey, CastDevice> devices;
    bool toldWaiting = false;
    AvahiTimeout* retry = nullptr;
    int busFolderFd = -1;
    AvahiWatch* busFolderWatch = nullptr;

    void post(std::function<void(CastDiscoveryManager&)> block) {
        ns::RunLoop::main().post([mailbox = mailbox, block = std::move(block)] {
            CastDiscoveryManager* manager = nullptr;
            {
                std::lock_guard lock(mailbox->mutex);
                manager = mailbox->manager;
            }
            if (manager) block(*manager);
        });
    }

    // Poll thread: made from a zero time-out, so the launch does not wait
    // for the daemon. NO_FAIL: without a daemon the client waits for one,
    // and follows it when it goes and comes back.
    // A client cannot be made without a system bus. Its socket's folder is
    // then watched and the client made when something appears there; the
    // long retry covers a bus this cannot see, the short one a machine
    // where the folder cannot be watched.
    static constexpr int kRetrySeconds = 5;
    static constexpr int kWatchedRetrySeconds = 300;

    static void makeClient(AvahiTimeout* timeout, void* data) {
        auto* self = static_cast<AvahiDiscoverySide*>(data);
        avahi_threaded_poll_get(self->poll)->timeout_free(timeout);
        if (self->retry == timeout) self->retry = nullptr;
        self->tryClient();
    }

    void tryClient() {
        if (client) return;
        const AvahiPoll* api = avahi_threaded_poll_get(poll);
        int error = 0;
        client = avahi_client_new(api, AVAHI_CLIENT_NO_FAIL, &AvahiDiscoverySide::clientChanged, this, &error);
        if (client) {
            stopWatchingForBus();
            return;
        }
        if (!toldWaiting)
            ns::Log::info("cast", std::string("no receivers on the network: DNS-SD is not available (") +
                                      avahi_strerror(error) + "); only the receivers the settings name are listed");
        toldWaiting = true;
        waitForBus();
    }

    void waitForBus() {
        if (!watchForBus()) {
            retryLater(kRetrySeconds * 1000);
            return;
        }
        // It may have come between the failed attempt and the watch.
        std::error_code ec;
        retryLater(std::filesystem::exists(systemBusSocket(), ec) ? 500 : kWatchedRetrySeconds * 1000);
    }

    void retryLater(int milliseconds) {
        const AvahiPoll* api = avahi_threaded_poll_get(poll);
        struct timeval when{};
        avahi_elapse_time(&when, milliseconds, 0);
        if (retry)
            api->timeout_update(retry, &when);
        else
            retry = api->timeout_new(api, &when, &AvahiDiscoverySide::makeClient, this);
    }

    static std::filesystem::path systemBusSocket() {
        const std::string prefix = "unix:path=";
        if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && std::string(address).rfind(prefix, 0) == 0) {
            std::string path = std::string(address).substr(prefix.size());
            path = path.substr(0, path.find(','));
            return path;
        }
        return "/run/dbus/system_bus_socket";
    }

    // Watches the nearest folder there is on the way to the bus's socket
    // for what is made or moved into it.
    bool watchForBus() {
        stopWatchingForBus();
        std::error_code ec;
        std::filesystem::path folder = systemBusSocket().parent_path();
        while (!folder.empty() && folder != folder.parent_path() && !std::filesystem::is_directory(folder, ec))
            folder = folder.parent_path();
        if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
        busFolderFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (busFolderFd < 0) return false;
        const AvahiPoll* api = avahi_threaded_poll_get(poll);
        if (inotify_add_watch(busFolderFd, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0)
            busFolderWatch =
                api->watch_new(api, busFolderFd, AVAHI_WATCH_IN, &AvahiDiscoverySide::busFolderChanged, this);
        if (busFolderWatch) return true;
        stopWatchingForBus();
        return false;
    }

    void stopWatchingForBus() {
        if (busFolderWatch) avahi_threaded_poll_get(poll)->watch_free(busFolderWatch);
        busFolderWatch = nullptr;
        if (busFolderFd >= 0) ::close(busFolderFd);
        busFolderFd = -1;
    }

    static void busFolderChanged(AvahiWatch*, int fd, AvahiWatchEvent, void* data) {
        char events[4096];
        while (::read(fd, events, sizeof events) > 0) {
        }
        static_cast<AvahiDiscoverySide*>(data)->tryClient();
    }

    // Poll thread (also from inside avahi_client_new, before it returned).
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<AvahiDiscoverySide*>(data);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            self->toldWaiting = false;
            self->browse(client);
            break;
        case AVAHI_CLIENT_CONNECTING:
            // No daemon (yet, or any more): what it found is gone with it.
            self->forgetNetwork();
            if (!self->toldWaiting)
                ns::Log::info("cast", "no receivers on the network until the DNS-SD daemon runs; only the receivers "
                                      "the settings name are listed");
            self->toldWaiting = true;
            break;
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(client);
            self->forgetNetwork();
            ns::Log::warning("cast", std::string("DNS-SD stopped: ") + avahi_strerror(error));
            if (error != AVAHI_ERR_DISCONNECTED) break;
            // The daemon went away: wait for it to come back.
            avahi_client_free(client);
            self->client = nullptr;
            int again = 0;
            self->client = avahi_client_new(avahi_threaded_poll_get(self->poll), AVAHI_CLIENT_NO_FAIL,
                                            &AvahiDiscoverySide::clientChanged, self, &again);
            if (!self->client) self->waitForBus();
            break;
        }
        }
    }

    void browse(AvahiClient* c) {
        if (browser) return;
        browser = avahi_service_browser_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, CastDiscoveryManager::kServiceType,
                                            nullptr, AvahiLookupFlags(0), &AvahiDiscoverySide::browsed, this);
        if (!browser) {
            ns::Log::warning("cast", std::string("cannot browse for receivers: ") + avahi_strerror(avahi_client_errno(c)));
            return;
        }
        ns::Log::info("cast", "looking for receivers on the local network");
    }

    // Drops the browser and what it found; the main loop forgets the
    // receivers.
    void forgetNetwork() {
        for (auto& [key, resolver] : resolvers) avahi_service_resolver_free(resolver);
        resolvers.clear();
        if (browser) avahi_service_browser_free(browser);
        browser = nullptr;
        std::set<std::string> gone;
        for (const auto& [key, device] : devices) gone.insert(device.deviceID);
        devices.clear();
        if (gone.empty()) return;
        post([gone](CastDiscoveryManager& manager) {
            for (const auto& id : gone) manager.deviceLost(id);
        });
    }

    // Poll thread.
    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<AvahiDiscoverySide*>(data);
        if (event == AVAHI_BROWSER_FAILURE) {
            const int error = self->client ? avahi_client_errno(self->client) : AVAHI_ERR_FAILURE;
            ns::Log::warning("cast", std::string("DNS-SD browsing failed: ") + avahi_strerror(error));
            return;
        }
        if (!name || !type || !domain) return;
        const InstanceKey key{interface, protocol, name};
        if (event == AVAHI_BROWSER_NEW) {
            if (self->resolvers.count(key)) return;
            // The address as IPv4: an IPv6 link-local address would need its
            // interface, which the text form loses.
            auto* resolver = avahi_service_resolver_new(self->client, interface, protocol, name, type, domain,
                                                        AVAHI_PROTO_INET, AvahiLookupFlags(0),
                                                        &AvahiDiscoverySide::resolved, self);
            if (resolver) self->resolvers[key] = resolver;
        } else if (event == AVAHI_BROWSER_REMOVE) {
            if (auto it = self->resolvers.find(key); it != self->resolvers.end()) {
                avahi_service_resolver_free(it->second);
                self->resolvers.erase(it);
            }
            auto found = self->devices.find(key);
            if (found == self->devices.end()) return;
            const std::string deviceID = found->second.deviceID;
            self->devices.erase(found);
            // The same instance may still be seen on another interface: its
            // row stays, with what was found there.
            for (const auto& [other, device] : self->devices)
                if (std::get<2>(other) == name) {
                    self->post([device = device](CastDiscoveryManager& manager) { manager.deviceFound(device); });
                    return;
                }
            self->post([deviceID](CastDiscoveryManager& manager) { manager.deviceLost(deviceID); });
        }
    }

    // Poll thread. The resolver keeps following the service: a changed
    // name or address arrives here again.
    static void resolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char*, const char*, const char*,
                         const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<AvahiDiscoverySide*>(data);
        if (event != AVAHI_RESOLVER_FOUND || !name || !address) return;
        char text[AVAHI_ADDRESS_STR_MAX] = {0};
        avahi_address_snprint(text, sizeof text, address);
        std::vector<std::string> entries;
        for (AvahiStringList* entry = txt; entry; entry = avahi_string_list_get_next(entry))
            entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                                 avahi_string_list_get_size(entry));
        auto device = castDeviceFromService(name, text, port, entries);
        if (!device) return;
        self->devices[InstanceKey{interface, protocol, name}] = *device;
        self->post([device = *device](CastDiscoveryManager& manager) { manager.deviceFound(device); });
    }

    // After the poll thread stopped.
    ~AvahiDiscoverySide() {
        stopWatchingForBus();
        for (auto& [key, resolver] : resolvers) avahi_service_resolver_free(resolver);
        if (browser) avahi_service_browser_free(browser);
        if (client) avahi_client_free(client);
        if (poll) avahi_threaded_poll_free(poll);
    }
};

class AvahiCastBrowser : public CastDiscoveryManager::NetworkBrowser {
public:
    // Starts the poll thread and leaves the rest to it; returns at once.
    static std::unique_ptr<AvahiCastBrowser> start(CastDiscoveryManager& manager) {
        auto side = std::make_shared<AvahiDiscoverySide>();
        side->mailbox = std::make_shared<DiscoveryMailbox>();
        side->mailbox->manager = &manager;
        side->poll = avahi_threaded_poll_new();
        if (!side->poll) return nullptr;
        const AvahiPoll* api = avahi_threaded_poll_get(side->poll);
        struct timeval now{};
        if (!api->timeout_new(api, &now, &AvahiDiscoverySide::makeClient, side.get())) return nullptr;
        if (avahi_threaded_poll_start(side->poll) < 0) return nullptr;
        return std::unique_ptr<AvahiCastBrowser>(new AvahiCastBrowser(std::move(side)));
    }

    // The poll thread may be waiting on a daemon that does not answer:
    // another thread stops and frees it, and nobody waits for that.
    ~AvahiCastBrowser() override {
        {
            std::lock_guard lock(side_->mailbox->mutex);
            side_->mailbox->manager = nullptr;
        }
        std::thread([side = std::move(side_)]() mutable {
            avahi_threaded_poll_stop(side->poll);
            side.reset();
        }).detach();
    }

private:
    explicit AvahiCastBrowser(std::shared_ptr<AvahiDiscoverySide> side) : side_(std::move(side)) {}

    std::shared_ptr<AvahiDiscoverySide> side_;
};

}  // namespace

void CastDiscoveryManager::startDiscovery() {
    if (active_) return;
    active_ = true;
    std::vector<std::string> errors;
    const auto named = parseConfiguredReceivers(configuredReceiversText(), &errors);
    for (const auto& error : errors) ns::Log::warning("cast", "a receiver in the settings is left out: " + ns::terminalQuoted(error));
    for (const auto& device : named) {
        if (deviceWithUniqueID(device.deviceID)) continue;
        devices_.push_back(device);
    }
    if (!named.empty()) publish();
    if (multicastDiscoveryEnabled()) browser_ = AvahiCastBrowser::start(*this);
}

void CastDiscoveryManager::stopDiscovery() {
    if (!active_) return;
    active_ = false;
    browser_.reset();
}

}  // namespace sdk
