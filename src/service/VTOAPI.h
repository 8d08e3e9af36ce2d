#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantuo {

// The web service's environments. Production is what the shop build talks
// to; the others are test deployments chosen on test devices.
enum VTOAPIEnvironment : std::int32_t {
    VTOAPIEnvironmentProduction = 0,
    VTOAPIEnvironmentBeta = 1,
    VTOAPIEnvironmentLabs = 2,
    VTOAPIEnvironmentTest = 3,
    VTOAPIEnvironmentDev = 4,
};

// User default holding the chosen environment across launches.
inline constexpr const char* kVTOAPIModeKey = "VTOAPIMode";

// Resource (property list) with the web service's deployment settings: the
// API key ("APIKey") and the host of every environment and edition
// ("Environments").
inline constexpr const char* kVTOWebServiceResource = "VTOWebService";

// What the alert after a manual environment switch shows. The application
// delegate presents it as an alert with one default-style action.
struct VTOAPISwitchAlert {
    std::string title;
    std::string message;
    std::string actionTitle;
};

// The web-service environment of the process and the base addresses of the
// country editions. Class operations only.
//
// Every base address has the form "https://api." + host + "/" (the host may
// carry a port for a local service): callers
// append "info/v2/", swap the "api." label for another one, or strip the
// scheme and slashes to get the bare host.
//
// Lookups come from the main thread and from the REST client's queues; the
// cached environment and the read flag are single atomic words.
class VTOAPI {
public:
    // The environment: the user default when it holds one (which then also
    // replaces the cached value), else the cached value.
    static VTOAPIEnvironment APIMode();

    // The base address of the edition that the two-letter language key
    // selects ("de", "da", "es", "fr", "it", "pl", "pt", "sv", "at"; every
    // other key, and none, the international edition), in the cached
    // environment. The user default is consulted on the first lookup of the
    // process only. Absent for an environment outside 0...4 or a table entry
    // that is missing or malformed. VANTUO_API_HOST in the environment
    // ("vantuo.test:4443") replaces every host of the table, so that the
    // whole system can run against a local service.
    static std::optional<std::string> apiUrlForKey(std::optional<std::string_view> languageKey);

    // Display name of the cached environment: "Production", "Radio Beta",
    // "Radio Labs", "Radio Test", "Radio Dev" ("Production" for any other
    // value).
    static std::string currentAPIMode();

    static void setAPIMode(VTOAPIEnvironment environment);
    // Caches and stores the environment. A manual switch (automatic NO)
    // shows the restart alert, also when the environment did not change.
    static void setAPIMode(VTOAPIEnvironment environment, bool automaticlySwitched);

    // The web service's API key (40 lower-case hexadecimal digits): the
    // environment's VANTUO_API_KEY, else the deployment settings. Absent
    // (and logged, without the value) when neither holds a key of that
    // form. Never log it.
    static std::optional<std::string> APIKey();

    // Where the restart alert goes; the application delegate installs its
    // presenter. Without one the alert is only logged.
    using AlertPresenter = std::function<void(const VTOAPISwitchAlert&)>;
    static void setAlertPresenter(AlertPresenter presenter);

    // Forgets the cached environment, the read flag and the loaded settings
    // (tests that simulate a new process).
    static void resetForTesting();
};

// The application's language key for the web service: the first two
// characters of the main bundle's first preferred localization ("pt" for
// pt-BR, "zh" for zh-Hans); "" when the bundle names none.
std::string vto_applicationLanguageKey();

}  // namespace vantuo
