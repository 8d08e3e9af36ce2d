#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Value.h"

namespace ns {

// The application bundle: resources under src/resources (or the folder named
// by VANTUO_RESOURCES). Localized resources live in "<lang>.lproj/" folders;
// string tables are "<table>.strings" files in the platform's text format
// ("key" = "value";) or property lists.
class Bundle {
public:
    static Bundle& main();
    static void resetForTesting();  // re-reads VANTUO_RESOURCES and the languages

    explicit Bundle(std::filesystem::path root);

    const std::filesystem::path& resourcePath() const { return root_; }
    // Looks in the preferred localization's .lproj, then Base.lproj, then the root.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& ext,
                                                         const std::string& subdirectory = {}) const;
    // The localized text of the key in the table ("Localizable" when empty);
    // falls back to `value` when given and not empty, else to the key.
    std::string localizedString(const std::string& key, const std::string& value = {},
                                const std::string& table = {}) const;
    // The plural rules of the key in the table's ".stringsdict" (a property
    // list: key -> rules, see PluralFormat.h), from the first localization
    // that has them, in the same order as the texts; absent when none has.
    struct PluralRule {
        Dictionary rule;
        std::string localization;
    };
    std::optional<PluralRule> pluralRuleForKey(const std::string& key, const std::string& table = {}) const;
    // Languages the bundle has (its .lproj folders), ordered by the user's
    // preference (VANTUO_LANGUAGES, else LANGUAGE/LC_ALL/LC_MESSAGES/LANG),
    // "en" as the development language fallback.
    std::vector<std::string> preferredLocalizations() const;
    std::vector<std::string> localizations() const;
    // Info.plist in the resources root (CFBundleShortVersionString, ...).
    const Dictionary& infoDictionary() const;
    std::optional<Value> objectForInfoDictionaryKey(const std::string& key) const;
    std::string bundleIdentifier() const;

private:
    std::filesystem::path root_;
    mutable std::optional<Dictionary> info_;
    mutable std::map<std::string, std::map<std::string, std::string>> tables_;  // "lang/table" -> strings
    mutable std::map<std::string, Dictionary> pluralTables_;                     // "lang/table" -> rules
    mutable std::mutex mutex_;
    std::vector<std::string> preferred_;
};

// The user's locale (VANTUO_LOCALE, else LC_ALL/LANG; "en_US" when unset).
namespace Locale {
std::string currentIdentifier();  // "de_DE"
std::string languageCode();       // "de"
std::string countryCode();        // "DE"
std::vector<std::string> preferredLanguages();  // "de-DE", "en"
void resetForTesting();
}  // namespace Locale

// Shorthand for Bundle::main().localizedString(key).
std::string localized(const std::string& key);

// The localized text of the key filled with the arguments: by the key's
// plural rules when the main bundle has them (so "%d stations found" says
// "1 station found"), else the key's text from the strings table.
std::string localizedFormat(const std::string& key, const std::vector<FormatArg>& args);
template <class... Args>
std::string localizedFormatv(const std::string& key, Args&&... args) {
    std::vector<FormatArg> v;
    (v.push_back(toFormatArg(std::forward<Args>(args))), ...);
    return localizedFormat(key, v);
}

}  // namespace ns
