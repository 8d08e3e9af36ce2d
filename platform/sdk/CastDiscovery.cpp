// Where the receivers come from: the settings' list, and DNS-SD on the
// local network through the Avahi daemon (its client library browses on a
// thread of its own; what it finds is handed to the main run loop).

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "sdk/Cast.h"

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

class AvahiCastBrowser : public CastDiscoveryManager::NetworkBrowser {
public:
    static std::unique_ptr<AvahiCastBrowser> start(CastDiscoveryManager& manager) {
        auto browser = std::unique_ptr<AvahiCastBrowser>(new AvahiCastBrowser(manager));
        if (!browser->open()) return nullptr;
        return browser;
    }

    ~AvahiCastBrowser() override {
        {
            std::lock_guard lock(mailbox_->mutex);
            mailbox_->manager = nullptr;
        }
        if (started_) avahi_threaded_poll_stop(poll_);
        for (auto& [key, resolver] : resolvers_) avahi_service_resolver_free(resolver);
        if (browser_) avahi_service_browser_free(browser_);
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
    }

private:
    // A service instance as the browser names it.
    using InstanceKey = std::tuple<AvahiIfIndex, AvahiProtocol, std::string>;

    explicit AvahiCastBrowser(CastDiscoveryManager& manager) : mailbox_(std::make_shared<DiscoveryMailbox>()) {
        mailbox_->manager = &manager;
    }

    bool open() {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return false;
        int error = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &AvahiCastBrowser::clientChanged,
                                   this, &error);
        if (!client_) {
            ns::Log::info("cast", std::string("no receivers on the network: DNS-SD is not available (") +
                                      avahi_strerror(error) + "); only the receivers the settings name are listed");
            return false;
        }
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             CastDiscoveryManager::kServiceType, nullptr, AvahiLookupFlags(0),
                                             &AvahiCastBrowser::browsed, this);
        if (!browser_) {
            ns::Log::warning("cast", std::string("cannot browse for receivers: ") +
                                         avahi_strerror(avahi_client_errno(client_)));
            return false;
        }
        if (avahi_threaded_poll_start(poll_) < 0) return false;
        started_ = true;
        ns::Log::info("cast", "looking for receivers on the local network");
        return true;
    }

    void post(std::function<void(CastDiscoveryManager&)> block) {
        auto mailbox = mailbox_;
        ns::RunLoop::main().post([mailbox, block = std::move(block)] {
            CastDiscoveryManager* manager = nullptr;
            {
                std::lock_guard lock(mailbox->mutex);
                manager = mailbox->manager;
            }
            if (manager) block(*manager);
        });
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void*) {
        if (state == AVAHI_CLIENT_FAILURE)
            ns::Log::warning("cast", std::string("DNS-SD stopped: ") + avahi_strerror(avahi_client_errno(client)));
    }

    // Browser thread.
    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<AvahiCastBrowser*>(data);
        if (!name || !type || !domain) return;
        const InstanceKey key{interface, protocol, name};
        if (event == AVAHI_BROWSER_NEW) {
            if (self->resolvers_.count(key)) return;
            // The address as IPv4: an IPv6 link-local address would need its
            // interface, which the text form loses.
            auto* resolver = avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain,
                                                        AVAHI_PROTO_INET, AvahiLookupFlags(0),
                                                        &AvahiCastBrowser::resolved, self);
            if (resolver) self->resolvers_[key] = resolver;
        } else if (event == AVAHI_BROWSER_REMOVE) {
            if (auto it = self->resolvers_.find(key); it != self->resolvers_.end()) {
                avahi_service_resolver_free(it->second);
                self->resolvers_.erase(it);
            }
            auto found = self->devices_.find(key);
            if (found == self->devices_.end()) return;
            const std::string deviceID = found->second;
            self->devices_.erase(found);
            // The same receiver may still be seen on another interface.
            for (const auto& [other, id] : self->devices_)
                if (id == deviceID) return;
            self->post([deviceID](CastDiscoveryManager& manager) { manager.deviceLost(deviceID); });
        } else if (event == AVAHI_BROWSER_FAILURE) {
            ns::Log::warning("cast", std::string("DNS-SD browsing failed: ") +
                                         avahi_strerror(avahi_client_errno(self->client_)));
        }
    }

    // Browser thread. The resolver keeps following the service: a changed
    // name or address arrives here again.
    static void resolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char*, const char*, const char*,
                         const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<AvahiCastBrowser*>(data);
        if (event != AVAHI_RESOLVER_FOUND || !name || !address) return;
        char text[AVAHI_ADDRESS_STR_MAX] = {0};
        avahi_address_snprint(text, sizeof text, address);
        std::vector<std::string> entries;
        for (AvahiStringList* entry = txt; entry; entry = avahi_string_list_get_next(entry))
            entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                                 avahi_string_list_get_size(entry));
        auto device = castDeviceFromService(name, text, port, entries);
        if (!device) return;
        self->devices_[InstanceKey{interface, protocol, name}] = device->deviceID;
        self->post([device = *device](CastDiscoveryManager& manager) { manager.deviceFound(device); });
    }

    std::shared_ptr<DiscoveryMailbox> mailbox_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    bool started_ = false;
    // Browser thread only (and the destructor, once it stopped).
    std::map<InstanceKey, AvahiServiceResolver*> resolvers_;
    std::map<InstanceKey, std::string> devices_;
};

}  // namespace

void CastDiscoveryManager::startDiscovery() {
    if (active_) return;
    active_ = true;
    std::vector<std::string> errors;
    const auto named = parseConfiguredReceivers(configuredReceiversText(), &errors);
    for (const auto& error : errors) ns::Log::warning("cast", "a receiver in the settings is left out: " + error);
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
