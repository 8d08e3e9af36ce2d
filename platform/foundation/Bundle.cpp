/*
 * Finds resources and localized text under a resource root directory and chooses the user's
 * preferred localizations from environment variables. Bundle::main builds one process-wide bundle
 * under gMainMutex. Its constructor matches userLanguages() against the ".lproj" directories that
 * localizations() finds, and the result fills preferred_. localizedString and pluralRuleForKey
 * search preferred_, then "en" and "Base", and each parses a table once per language and table
 * name and caches it under mutex_. Locale reads a locale identifier from the environment once and
 * caches it, and localizedFormat tries a plural rule before the plain string.
 */
#include "foundation/Bundle.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "foundation/Archive.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/PluralFormat.h"

#ifndef VANTUO_SOURCE_RESOURCES
// Resource root used when VANTUO_RESOURCES is unset or empty; see resourcesRoot().
#define VANTUO_SOURCE_RESOURCES "resources"
#endif

namespace ns {

namespace {

// Size limit handed to readFile when a string table is loaded: 8u << 20 = 8,388,608 bytes.
constexpr std::size_t kMaxTableSize = 8u << 20;

// An unset variable and an empty one both give "", so callers treat them alike.
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Lowers byte by byte with std::tolower, so only single-byte letters change.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
std::string stripLocale(std::string_view s) {
    // With no '.' or '@', find gives npos and substr keeps the whole string.
    auto end = s.find_first_of(".@");
    std::string id(s.substr(0, end));
    if (id == "C" || id == "POSIX") return {};
    return id;
}

// Because the loop runs while start <= size, a trailing separator produces one last empty part,
// which is dropped. Parts are trimmed of spaces only, so " a, ,b:" split on ",:" gives ["a", "b"].
std::vector<std::string> split(std::string_view s, std::string_view separators) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        auto end = s.find_first_of(separators, start);
        if (end == std::string_view::npos) end = s.size();
        auto part = s.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

// The user's languages, most preferred first, as locale identifiers with
// "_" or "-" ("de_DE", "pt-BR", "en").
std::vector<std::string> userLanguages() {
    std::vector<std::string> out;
    auto add = [&](std::string_view s) {
        std::string id = stripLocale(s);
        if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    // VANTUO_LANGUAGES replaces every other source, but only when it yields at least one
    // identifier; commas and colons both separate entries.
    if (auto v = envOrEmpty("VANTUO_LANGUAGES"); !v.empty()) {
        for (auto& p : split(v, ",:")) add(p);
        if (!out.empty()) return out;
    }
    // LANGUAGE lists fallbacks in order; the locale itself comes after them.
    std::string locale;
    // The first non-empty of these variables is the locale; an empty LC_ALL falls through to
    // LC_MESSAGES.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto v = envOrEmpty(name); !v.empty()) {
            locale = v;
            break;
        }
    }
    if (auto v = envOrEmpty("LANGUAGE"); !v.empty()) {
        for (auto& p : split(v, ":")) add(p);
    }
    // add() drops duplicates, so a locale already listed in LANGUAGE keeps its earlier, higher
    // place.
    if (!locale.empty()) add(locale);
    return out;
}

// An empty part counts as safe because callers use it to mean "none". Absolute paths and any ".."
// component are refused, while "." and inner separators pass.
bool safeRelative(const std::string& part) {
    if (part.empty()) return true;
    std::filesystem::path p(part);
    if (p.is_absolute()) return false;
    for (const auto& c : p)
        if (c == "..") return false;
    return true;
}

// The platform's ".strings" text format:
//   /* comment */  // comment
//   "key" = "value";   key = value;   "key";  (the value is the key)
// Quoted strings take \" \\ \n \t \r \' \uXXXX \UXXXX escapes. Anything
// malformed makes the whole table unreadable (absent).
class StringsParser {
public:
    explicit StringsParser(std::string_view s) : s_(s) {}

    // Each entry is a token, then an optional "= token", then ';'. A later duplicate key
    // overwrites an earlier one, and a table with no entries is an empty map, not absent.
    std::optional<std::map<std::string, std::string>> parse() {
        std::map<std::string, std::string> out;
        for (;;) {
            if (!skipSpace()) return std::nullopt;
            if (pos_ >= s_.size()) return out;
            std::string key, value;
            if (!token(key)) return std::nullopt;
            if (!skipSpace()) return std::nullopt;
            // The `"key";` form maps the key to itself.
            if (pos_ < s_.size() && s_[pos_] == ';') {
                ++pos_;
                out.insert_or_assign(key, key);
                continue;
            }
            if (pos_ >= s_.size() || s_[pos_] != '=') return std::nullopt;
            ++pos_;
            if (!skipSpace() || !token(value) || !skipSpace()) return std::nullopt;
            if (pos_ >= s_.size() || s_[pos_] != ';') return std::nullopt;
            ++pos_;
            out.insert_or_assign(std::move(key), std::move(value));
        }
    }

private:
    // The characters allowed in an unquoted token; such tokens take no escapes.
    static bool isWordChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '$' ||
               c == ':' || c == '/';
    }

    bool skipSpace() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (s_.substr(pos_, 2) == "/*") {
                auto end = s_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return false;
                pos_ = end + 2;
            } else if (s_.substr(pos_, 2) == "//") {
                auto end = s_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    // Needs exactly `digits` hex digits. pos_ moves only on success, so a failed read leaves the
    // position where it was.
    bool hex(std::size_t digits, std::uint32_t& out) {
        if (pos_ + digits > s_.size()) return false;
        out = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            char c = s_[pos_ + i];
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0) return false;
            out = out * 16 + static_cast<std::uint32_t>(v);
        }
        pos_ += digits;
        return true;
    }

    // Appends to `out`, so callers must pass an empty string. A quoted token that reaches the end
    // of input without its closing quote fails.
    bool token(std::string& out) {
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] != '"') {
            std::size_t start = pos_;
            while (pos_ < s_.size() && isWordChar(s_[pos_])) ++pos_;
            if (pos_ == start) return false;
            out.assign(s_.substr(start, pos_ - start));
            return true;
        }
        ++pos_;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case '0': out += '\0'; break;
                case 'u':
                case 'U': {
                    std::uint32_t cp;
                    if (!hex(4, cp)) return false;
                    // A surrogate pair written as two escapes.
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\U") {
                        // If the second escape is not a low surrogate, pos_ is restored so that
                        // escape is parsed again on its own, and the high surrogate is appended
                        // alone.
                        std::size_t save = pos_;
                        pos_ += 2;
                        std::uint32_t low;
                        if (hex(4, low) && low >= 0xDC00 && low <= 0xDFFF)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        else
                            pos_ = save;
                    } else if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                        std::size_t save = pos_;
                        pos_ += 2;
                        std::uint32_t low;
                        if (hex(4, low) && low >= 0xDC00 && low <= 0xDFFF)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        else
                            pos_ = save;
                    }
                    Codec::appendUTF8(out, cp);
                    break;
                }
                default: out += e;  // \" \\ \' and any other character stand for themselves
            }
        }
        return false;  // unterminated string
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Tables saved as UTF-16 (with a byte-order mark) are read as UTF-8.
std::string toUTF8(const std::string& bytes) {
    // A UTF-8 byte-order mark is stripped; the rest is used as is.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.size() >= 2) {
        auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        bool le = b0 == 0xFF && b1 == 0xFE, be = b0 == 0xFE && b1 == 0xFF;
        if (le || be) {
            std::string out;
            std::uint32_t pending = 0;
            // The loop needs two bytes per unit, so an odd trailing byte is ignored.
            for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
                auto x = static_cast<unsigned char>(bytes[i]), y = static_cast<unsigned char>(bytes[i + 1]);
                std::uint32_t unit = le ? (x | (y << 8)) : ((x << 8) | y);
                // A high surrogate waits in `pending`; a second high surrogate in a row turns the
                // first into U+FFFD.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (pending) Codec::appendUTF8(out, 0xFFFD);
                    pending = unit;
                    continue;
                }
                if (unit >= 0xDC00 && unit <= 0xDFFF && pending) {
                    Codec::appendUTF8(out, 0x10000 + ((pending - 0xD800) << 10) + (unit - 0xDC00));
                    pending = 0;
                    continue;
                }
                // Any other unit, including a low surrogate with nothing pending, first flushes a
                // pending high surrogate as U+FFFD and then is appended itself.
                if (pending) Codec::appendUTF8(out, 0xFFFD);
                pending = 0;
                Codec::appendUTF8(out, unit);
            }
            if (pending) Codec::appendUTF8(out, 0xFFFD);
            return out;
        }
    }
    // Input without a byte-order mark is returned unchanged.
    return bytes;
}

// A file that cannot be read gives an empty map. Callers cache that map, so the file is not tried
// again for this bundle.
std::map<std::string, std::string> loadTable(const std::filesystem::path& file) {
    auto bytes = readFile(file, kMaxTableSize);
    if (!bytes) return {};
    std::string text = toUTF8(*bytes);
    std::string_view head(text);
    // Leading whitespace is skipped only to detect the format; the parsers still get the full
    // text.
    while (!head.empty() && (head.front() == ' ' || head.front() == '\n' || head.front() == '\r' || head.front() == '\t'))
        head.remove_prefix(1);
    // An XML property list is read as a dictionary, and only its string values are kept; other
    // value types are dropped silently.
    if (head.substr(0, 5) == "<?xml" || head.substr(0, 6) == "<plist") {
        std::map<std::string, std::string> out;
        if (auto v = PropertyList::parseXML(text); v && v->isDictionary()) {
            for (const auto& [k, e] : *v->getDictionary())
                if (auto* s = e.getString()) out.emplace(k, *s);
            return out;
        }
        Log::warning("Bundle", "ignoring malformed string table " + file.string());
        return {};
    }
    // A malformed table is logged and treated as empty rather than partly used.
    if (auto table = StringsParser(text).parse()) return std::move(*table);
    Log::warning("Bundle", "ignoring malformed string table " + file.string());
    return {};
}

// Guards gMain and gRetired.
std::mutex gMainMutex;
std::unique_ptr<Bundle> gMain;
// Bundles replaced by resetForTesting stay alive: callers may hold references.
std::vector<std::unique_ptr<Bundle>> gRetired;

// The environment variable wins over the compiled-in default.
std::filesystem::path resourcesRoot() {
    if (auto v = envOrEmpty("VANTUO_RESOURCES"); !v.empty()) return v;
    return VANTUO_SOURCE_RESOURCES;
}

}  // namespace

// Built lazily on first use. After resetForTesting, the next call builds a new bundle from the
// current environment.
Bundle& Bundle::main() {
    std::lock_guard lock(gMainMutex);
    if (!gMain) gMain = std::make_unique<Bundle>(resourcesRoot());
    return *gMain;
}

// Moves the bundle into gRetired instead of destroying it, so references returned by earlier
// main() calls stay valid.
void Bundle::resetForTesting() {
    std::lock_guard lock(gMainMutex);
    if (gMain) gRetired.push_back(std::move(gMain));
}

// For each wanted language, the full tag is tried first, then the bare language. Matching ignores
// case and treats '_' and '-' as equal. For example, wanted "pt_BR" with {"en", "pt"} present
// fails on "pt-BR", then matches "pt", so preferred_ gets "pt".
Bundle::Bundle(std::filesystem::path root) : root_(std::move(root)) {
    auto have = localizations();
    for (const auto& wanted : userLanguages()) {
        std::string dashed = wanted;
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        std::string language = dashed.substr(0, dashed.find('-'));
        for (const auto& candidate : {dashed, language}) {
            auto it = std::find_if(have.begin(), have.end(), [&](const std::string& h) {
                std::string hd = h;
                std::replace(hd.begin(), hd.end(), '_', '-');
                return lower(hd) == lower(candidate);
            });
            if (it != have.end()) {
                if (std::find(preferred_.begin(), preferred_.end(), *it) == preferred_.end()) preferred_.push_back(*it);
                break;
            }
        }
    }
    // "en" is the fallback even when no en.lproj exists.
    if (preferred_.empty()) preferred_.push_back("en");
}

// Collects directory names ending in ".lproj" with at least one character before the suffix,
// leaving out Base. An iteration error stops the scan and returns what was gathered so far.
// Sorting makes the order independent of the directory listing.
std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.size() > 6 && name.ends_with(".lproj") && it->is_directory(ec)) {
            auto lang = name.substr(0, name.size() - 6);
            if (lang != "Base") out.push_back(lang);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Bundle::preferredLocalizations() const { return preferred_; }

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& ext,
                                                             const std::string& subdirectory) const {
    // The name may contain '/' (a sub-path) but not "..", and it may not be absolute. The
    // extension may not contain '/'.
    if (name.empty() || !safeRelative(name) || !safeRelative(subdirectory) || !safeRelative(ext) ||
        ext.find('/') != std::string::npos)
        return std::nullopt;
    std::string file = ext.empty() ? name : name + "." + ext;
    std::filesystem::path base = subdirectory.empty() ? root_ : root_ / subdirectory;
    std::vector<std::filesystem::path> candidates;
    // Search order is each preferred localization, then Base.lproj, then the unlocalized base
    // directory. The first existing path wins, and a directory also counts.
    for (const auto& lang : preferred_) candidates.push_back(base / (lang + ".lproj") / file);
    candidates.push_back(base / "Base.lproj" / file);
    candidates.push_back(base / file);
    for (const auto& c : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(c, ec)) return c;
    }
    return std::nullopt;
}

// The table name must be a single path component. A key missing from every searched table yields
// `value`, or the key itself when `value` is empty.
std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    std::string tableName = table.empty() ? "Localizable" : table;
    if (safeRelative(tableName) && tableName.find('/') == std::string::npos) {
        std::vector<std::string> langs = preferred_;
        for (const char* extra : {"en", "Base"})
            if (std::find(langs.begin(), langs.end(), extra) == langs.end()) langs.push_back(extra);
        // The lock is held while tables load, so concurrent lookups wait. Every table, even an
        // empty one, is cached for this bundle's lifetime, so later file edits are not seen.
        std::lock_guard lock(mutex_);
        for (const auto& lang : langs) {
            auto cacheKey = lang + "/" + tableName;
            auto it = tables_.find(cacheKey);
            if (it == tables_.end())
                it = tables_.emplace(cacheKey, loadTable(root_ / (lang + ".lproj") / (tableName + ".strings"))).first;
            auto hit = it->second.find(key);
            if (hit != it->second.end()) return hit->second;
        }
    }
    return value.empty() ? key : value;
}

// Uses the same language order as localizedString. A missing ".stringsdict" file and a malformed
// one both cache an empty dictionary; only the malformed one is logged.
std::optional<Bundle::PluralRule> Bundle::pluralRuleForKey(const std::string& key, const std::string& table) const {
    const std::string tableName = table.empty() ? "Localizable" : table;
    if (!safeRelative(tableName) || tableName.find('/') != std::string::npos) return std::nullopt;
    std::vector<std::string> langs = preferred_;
    for (const char* extra : {"en", "Base"})
        if (std::find(langs.begin(), langs.end(), extra) == langs.end()) langs.push_back(extra);
    std::lock_guard lock(mutex_);
    for (const auto& lang : langs) {
        const auto cacheKey = lang + "/" + tableName;
        auto it = pluralTables_.find(cacheKey);
        if (it == pluralTables_.end()) {
            Dictionary rules;
            const auto file = root_ / (lang + ".lproj") / (tableName + ".stringsdict");
            std::error_code ec;
            if (std::filesystem::exists(file, ec)) {
                if (auto v = PropertyList::readFile(file); v && v->isDictionary())
                    rules = *v->getDictionary();
                else
                    Log::warning("Bundle", "ignoring malformed plural rules " + file.string());
            }
            it = pluralTables_.emplace(cacheKey, std::move(rules)).first;
        }
        const auto hit = it->second.find(key);
        // A non-dictionary entry is skipped and the search moves on to the next language. A hit
        // from Base reports "en" as the localization that pluralFormat uses.
        if (hit != it->second.end() && hit->second.isDictionary())
            return PluralRule{*hit->second.getDictionary(), lang == "Base" ? std::string("en") : lang};
    }
    return std::nullopt;
}

// Read once. A missing or non-dictionary Info.plist caches an empty dictionary. The reference
// stays valid because info_ is only filled once.
const Dictionary& Bundle::infoDictionary() const {
    std::lock_guard lock(mutex_);
    if (!info_) {
        info_.emplace();
        if (auto v = PropertyList::readFile(root_ / "Info.plist"); v && v->isDictionary()) *info_ = *v->getDictionary();
    }
    return *info_;
}

std::optional<Value> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    // Localized values (InfoPlist.strings) win over the plain Info.plist.
    std::string localizedValue = localizedString(key, "\x01", "InfoPlist");
    if (localizedValue != "\x01") return Value(localizedValue);
    const Dictionary& info = infoDictionary();
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return it->second;
}

// Reads only the plain Info.plist, never the localized InfoPlist.strings. The result is empty when
// the key is absent or not a string.
std::string Bundle::bundleIdentifier() const {
    const Dictionary& info = infoDictionary();
    auto it = info.find(std::string_view("CFBundleIdentifier"));
    if (it == info.end() || !it->second.isString()) return {};
    return *it->second.getString();
}

namespace Locale {

namespace {
std::mutex gLocaleMutex;
// Cached identifier; it is cleared by Locale::resetForTesting.
std::optional<std::string> gIdentifier;

// Unlike userLanguages, this reads neither LC_MESSAGES nor LANGUAGE. Hyphens become underscores,
// so "pt-BR" gives "pt_BR"; with nothing set, the result is "en_US".
std::string identifierFromEnvironment() {
    for (const char* name : {"VANTUO_LOCALE", "LC_ALL", "LANG"}) {
        std::string id = stripLocale(envOrEmpty(name));
        if (!id.empty()) {
            std::replace(id.begin(), id.end(), '-', '_');
            return id;
        }
    }
    return "en_US";
}
}  // namespace

std::string currentIdentifier() {
    std::lock_guard lock(gLocaleMutex);
    if (!gIdentifier) gIdentifier = identifierFromEnvironment();
    return *gIdentifier;
}

// The part before the first '_', or the whole identifier when there is none.
std::string languageCode() {
    std::string id = currentIdentifier();
    return id.substr(0, id.find('_'));
}

// For example, "es_419" gives "419", and "en" with no '_' gives "".
std::string countryCode() {
    std::string id = currentIdentifier();
    auto us = id.find('_');
    if (us == std::string::npos) return {};
    std::string rest = id.substr(us + 1);
    // "zh_Hant_TW": the region is the last two-letter or three-digit part.
    auto parts = split(rest, "_");
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (it->size() == 2 || (it->size() == 3 && std::isdigit(static_cast<unsigned char>((*it)[0])))) return *it;
    return {};
}

// Identifiers are converted to hyphens before duplicates are checked, so "pt_BR" and "pt-BR" count
// as one. With no languages found, the result falls back to the current locale identifier.
std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    for (auto id : userLanguages()) {
        std::replace(id.begin(), id.end(), '_', '-');
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    if (out.empty()) {
        auto id = currentIdentifier();
        std::replace(id.begin(), id.end(), '_', '-');
        out.push_back(id);
    }
    return out;
}

// The next currentIdentifier call reads the environment again.
void resetForTesting() {
    std::lock_guard lock(gLocaleMutex);
    gIdentifier.reset();
}

}  // namespace Locale

std::string localized(const std::string& key) { return Bundle::main().localizedString(key); }

// A plural rule is tried first. When pluralFormat returns an empty string, the plain table lookup
// is used instead. Either result is then passed through format with the same arguments.
std::string localizedFormat(const std::string& key, const std::vector<FormatArg>& args) {
    const Bundle& bundle = Bundle::main();
    if (auto plural = bundle.pluralRuleForKey(key)) {
        const std::string expanded = pluralFormat(plural->rule, args, plural->localization);
        if (!expanded.empty()) return format(expanded, args);
    }
    return format(bundle.localizedString(key), args);
}

}  // namespace ns
