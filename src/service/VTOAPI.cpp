/*
 * Resolves the web service's base address for the process's environment and an edition, and keeps
 * the chosen environment. The settings, meaning one address per environment and edition plus the
 * API key, are read once from the bundle's property list under a mutex, with environment variables
 * overriding the key and all hosts. The environment lives in an atomic cache that apiUrlForKey
 * fills from the user defaults on its first call. setAPIMode writes both the cache and the
 * defaults, then hands a restart alert to the installed presenter. Registered reset and model
 * hooks tie this into tests and into VTOUser.
 */
#include "service/VTOAPI.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "model/VTOUser.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kAPIResetRegistered =
    ns::SingletonResets::add("VTOAPI", [] { VTOAPI::resetForTesting(); });

constexpr const char* kAPILogCategory = "VTOAPI";

// kInternationalEdition is 9, the last index, so the international entry is the one every
// unmatched key falls to.
constexpr std::size_t kEnvironmentCount = 5;
constexpr std::size_t kEditionCount = 10;
constexpr std::size_t kInternationalEdition = kEditionCount - 1;

// Table keys of the resource file, in enumeration order.
constexpr std::array<const char*, kEnvironmentCount> kEnvironmentKeys = {"Production", "Beta", "Labs", "Test", "Dev"};
// Positions must match the edition indices used in Settings::addresses.
constexpr std::array<const char*, kEditionCount> kEditionKeys = {"de", "da", "es", "fr", "it",
                                                                 "pl", "pt", "sv", "at", "international"};
constexpr std::array<const char*, kEnvironmentCount> kDisplayNames = {"Production", "Radio Beta", "Radio Labs",
                                                                      "Radio Test", "Radio Dev"};

// addresses is indexed [environment][edition]; an entry stays empty when its host is missing or
// invalid. Once shared, the settings are const and never change, only replaced by a reload.
struct Settings {
    std::array<std::array<std::optional<std::string>, kEditionCount>, kEnvironmentCount> addresses;
    std::optional<std::string> apiKey;
};

// Starts at Production (0) until the defaults or setAPIMode say otherwise.
std::atomic<std::int32_t> gCachedEnvironment{VTOAPIEnvironmentProduction};
// Set after the first lookup or by setAPIMode, so apiUrlForKey consults the defaults only once.
std::atomic<bool> gDefaultsRead{false};

std::mutex gMutex;  // guards the two below
std::shared_ptr<const Settings> gSettings;
// Copied out under gMutex before it is called.
VTOAPI::AlertPresenter gPresenter;

// A DNS name of lower-case letters, digits and hyphens: labels of 1 to 63
// characters that neither start nor end with a hyphen, at least two labels;
// optionally ":port" (a local service).
bool isValidAPIHost(std::string_view host) {
    // The port is capped at five digits before accumulating, so number cannot exceed 99999 and
    // never overflows; "vantuo.test:4443" passes, ":0" and ":70000" fail.
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5) return false;
        unsigned number = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number == 0 || number > 65535) return false;
        host = host.substr(0, colon);
    }
    // 253 characters is the DNS name limit; a single label such as "localhost" fails the two-label
    // rule below.
    if (host.empty() || host.size() > 253) return false;
    std::size_t labels = 0;
    std::size_t start = 0;
    // The loop runs while start reaches the end, so a trailing dot gives an empty last label and
    // "a.b." is refused; upper-case letters are refused too.
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        ++labels;
        start = end + 1;
    }
    return labels >= 2;
}

bool isValidAPIKey(std::string_view key) {
    if (key.size() != 40) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Without a readable dictionary the root becomes empty, so every get below yields an empty value:
// the key is absent and each table entry is logged and left empty.
std::shared_ptr<const Settings> loadSettings() {
    auto settings = std::make_shared<Settings>();
    auto path = ns::Bundle::main().pathForResource(kVTOWebServiceResource, "plist");
    std::optional<ns::Value> root = path ? ns::PropertyList::readFile(*path) : std::nullopt;
    if (!root || !root->isDictionary()) {
        ns::Log::error(kAPILogCategory, std::string("no readable web-service settings ") + kVTOWebServiceResource +
                                         ".plist; the web service has no address");
        root = ns::Value(ns::Dictionary{});
    }

    const char* fromEnvironment = std::getenv("VANTUO_API_KEY");
    const ns::Value storedKey = root->get("APIKey");
    // When VANTUO_API_KEY is set, the stored key is never tried, even if the variable's value is
    // malformed.
    const std::string key = fromEnvironment ? std::string(fromEnvironment) : storedKey.asString();
    if (isValidAPIKey(key)) {
        settings->apiKey = key;
    } else {
        ns::Log::error(kAPILogCategory, std::string("the API key ") + (fromEnvironment ? "of VANTUO_API_KEY" : "of the settings") +
                                         " is missing or not 40 lower-case hexadecimal digits");
    }

    // One host for every environment and edition: the whole system against a
    // local service (with the network engine's hosts map and CA bundle).
    if (const char* local = std::getenv("VANTUO_API_HOST")) {
        // A valid local host fills all 50 addresses and returns before the table is read; an
        // invalid one is logged and the table is used.
        if (isValidAPIHost(local)) {
            for (auto& editions : settings->addresses)
                for (auto& address : editions) address = "https://api." + std::string(local) + "/";
            return settings;
        }
        ns::Log::error(kAPILogCategory, "VANTUO_API_HOST is not a host name (with an optional port); ignored");
    }

    const ns::Value environments = root->get("Environments");
    for (std::size_t env = 0; env < kEnvironmentCount; ++env) {
        const ns::Value hosts = environments.get(kEnvironmentKeys[env]);
        for (std::size_t edition = 0; edition < kEditionCount; ++edition) {
            const ns::Value entry = hosts.get(kEditionKeys[edition]);
            const std::string* host = entry.getString();
            if (!host || !isValidAPIHost(*host)) {
                ns::Log::error(kAPILogCategory, std::string("environment table: no valid host for ") +
                                                 kEnvironmentKeys[env] + "/" + kEditionKeys[edition]);
                continue;
            }
            settings->addresses[env][edition] = "https://api." + *host + "/";
        }
    }
    return settings;
}

// The first caller loads under the lock and later callers share that snapshot; the returned
// pointer stays valid even if resetForTesting drops gSettings meanwhile.
std::shared_ptr<const Settings> settings() {
    std::lock_guard lock(gMutex);
    if (!gSettings) gSettings = loadSettings();
    return gSettings;
}

// Matching is exact and case-sensitive: "de" gives 0, while "DE", "international" and no key all
// give 9.
std::size_t editionForKey(std::optional<std::string_view> key) {
    if (key) {
        for (std::size_t i = 0; i < kInternationalEdition; ++i)
            if (*key == kEditionKeys[i]) return i;
    }
    return kInternationalEdition;
}

// The stored environment, when the defaults hold one. The value was written
// as an unsigned 32-bit number and is read back as an integer; a value that
// does not fit the enumeration wraps as it would on the platform and is
// refused by the lookups.
std::optional<std::int32_t> storedEnvironment() {
    auto& defaults = ns::UserDefaults::standard();
    // objectForKey separates an absent value from a stored 0, so an absent one leaves the cache
    // untouched.
    if (!defaults.objectForKey(kVTOAPIModeKey)) return std::nullopt;
    return static_cast<std::int32_t>(defaults.integerForKey(kVTOAPIModeKey));
}

// The user value's picture address needs the base address; the model layer
// asks through this hook rather than depending on the service layer.
[[maybe_unused]] const bool gUserLookupInstalled = [] {
    // Runs during static initialisation, so VTOUser can build picture addresses without including
    // this layer.
    VTOUser::setBaseAddressLookup([](const std::string& key) { return VTOAPI::apiUrlForKey(key); });
    return true;
}();

}  // namespace

// Reads the defaults on every call, unlike apiUrlForKey, but leaves gDefaultsRead as it is.
VTOAPIEnvironment VTOAPI::APIMode() {
    if (auto stored = storedEnvironment()) gCachedEnvironment.store(*stored);
    return static_cast<VTOAPIEnvironment>(gCachedEnvironment.load());
}

std::optional<std::string> VTOAPI::apiUrlForKey(std::optional<std::string_view> languageKey) {
    if (!gDefaultsRead.load()) {
        if (auto stored = storedEnvironment()) gCachedEnvironment.store(*stored);
        gDefaultsRead.store(true);
    }
    const std::int32_t env = gCachedEnvironment.load();
    // A cached value of 7 or -1 gives no address; an environment in range can still give none when
    // its table entry was empty.
    if (env < 0 || env >= static_cast<std::int32_t>(kEnvironmentCount)) return std::nullopt;
    return settings()->addresses[static_cast<std::size_t>(env)][editionForKey(languageKey)];
}

std::string VTOAPI::currentAPIMode() {
    const std::int32_t env = gCachedEnvironment.load();
    // Environment 0 and any out-of-range value both give index 0, "Production"; the defaults are
    // not read here.
    if (env < 1 || env >= static_cast<std::int32_t>(kEnvironmentCount)) return kDisplayNames[0];
    return kDisplayNames[static_cast<std::size_t>(env)];
}

void VTOAPI::setAPIMode(VTOAPIEnvironment environment) { setAPIMode(environment, false); }

void VTOAPI::setAPIMode(VTOAPIEnvironment environment, bool automaticlySwitched) {
    // Marking the defaults as read first stops a later first lookup from replacing this choice
    // with the stored one.
    gDefaultsRead.store(true);
    gCachedEnvironment.store(environment);
    auto& defaults = ns::UserDefaults::standard();
    // Stored as an unsigned 32-bit number, which storedEnvironment reads back as an integer.
    defaults.set(kVTOAPIModeKey, ns::Value(static_cast<std::uint32_t>(environment)));
    defaults.synchronize();
    // An automatic switch ends here, with no alert.
    if (automaticlySwitched) return;

    const std::string name = currentAPIMode();
    VTOAPISwitchAlert alert;
    alert.message = ns::formatv("API has been set to : %@. Please restart the App.", name);
    alert.title = ns::Bundle::main().localizedString("API Swytch", "", "");
    alert.actionTitle = ns::Bundle::main().localizedString("vto_btn_ok", "", "");
    // The presenter is copied under the lock and called outside it, so a presenter that calls
    // setAlertPresenter does not deadlock on the non-recursive mutex.
    AlertPresenter presenter;
    {
        std::lock_guard lock(gMutex);
        presenter = gPresenter;
    }
    if (presenter) {
        presenter(alert);
    } else {
        // The message is quoted for the terminal before it is logged.
        ns::Log::info(kAPILogCategory, ns::terminalQuoted(alert.message));
    }
}

// The first call may trigger the full settings load, including the host table.
std::optional<std::string> VTOAPI::APIKey() { return settings()->apiKey; }

void VTOAPI::setAlertPresenter(AlertPresenter presenter) {
    std::lock_guard lock(gMutex);
    gPresenter = std::move(presenter);
}

// Dropping gSettings makes the next lookup reload the property list and the environment variables.
void VTOAPI::resetForTesting() {
    gCachedEnvironment.store(VTOAPIEnvironmentProduction);
    gDefaultsRead.store(false);
    std::lock_guard lock(gMutex);
    gSettings.reset();
}

std::string vto_applicationLanguageKey() {
    const auto languages = ns::Bundle::main().preferredLocalizations();
    if (languages.empty()) return {};
    // "pt-BR" gives "pt"; a localization shorter than two characters is returned whole.
    return languages.front().substr(0, 2);
}

}  // namespace vantuo
