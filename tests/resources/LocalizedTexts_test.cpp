// Every text key the application's sources ask for has an English text, so
// that no screen, alert or error shows a raw key.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "foundation/Bundle.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = VANTUO_SOURCE_ROOT;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys a source text uses: the literal first argument of a lookup
// (`ns::localized("...")`, `localizedString("..."`), and any literal shaped
// like the application's own keys ("vto_<kind>_<name>"), which also finds
// keys kept in tables and handed to a lookup later.
std::set<std::string> keysUsedIn(const std::string& text) {
    static const std::regex lookup(R"re(\blocalized(?:String)?\(\s*"((?:[^"\\]|\\.)*)")re");
    static const std::regex shaped(R"re("(vto_[a-z]+_[A-Za-z0-9_]+)")re");
    std::set<std::string> keys;
    for (const std::regex* pattern : {&lookup, &shaped}) {
        for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it)
            keys.insert((*it)[1].str());
    }
    return keys;
}

// key -> the files that use it, for every C++ file under `folder`.
std::map<std::string, std::set<std::string>> keysUnder(const fs::path& folder) {
    std::map<std::string, std::set<std::string>> uses;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp")) continue;
        for (const std::string& key : keysUsedIn(readAll(entry.path())))
            uses[key].insert(fs::relative(entry.path(), kRoot).string());
    }
    return uses;
}

TEST(LocalizedTexts, theScanFindsEachFormOfLookup) {
    const std::string source = R"src(
        a = ns::localized("vto_label_one");
        b = ns::Bundle::main().localizedString("API Swytch", "", "");
        c = bundle.localizedString(
                "Vantuo", "");
        static const char* kTable[] = {"vto_error_two"};
        d = ns::localized(key);                      // a variable: found through its table
        e = "vto";                                   // not a key
        f = std::string("VTOLastStationList");       // a defaults key, not a text
        g = localizedDescription("vto");             // not a lookup
    )src";
    EXPECT_EQ(keysUsedIn(source),
              (std::set<std::string>{"vto_label_one", "API Swytch", "Vantuo", "vto_error_two"}));
}

TEST(LocalizedTexts, everyKeyTheSourcesUseHasAnEnglishText) {
    // A bundle holding only the English table, read by the application's
    // own parser: a key another language has, or a line the parser cannot
    // read, does not count.
    vantuo::test::TempDir bundle;
    fs::create_directories(bundle.path() / "en.lproj");
    fs::copy_file(kRoot / "src/resources/en.lproj/Localizable.strings",
                  bundle.path() / "en.lproj/Localizable.strings");
    const ns::Bundle english(bundle.path());

    const auto uses = keysUnder(kRoot / "src");
    ASSERT_FALSE(uses.empty()) << "no lookups found under " << (kRoot / "src");
    std::ostringstream missing;
    for (const auto& [key, files] : uses) {
        const std::string text = english.localizedString(key, "\x01");
        if (text != "\x01" && !text.empty()) continue;
        missing << "\n  \"" << key << "\" (used in";
        for (const std::string& file : files) missing << " " << file;
        missing << ")";
    }
    EXPECT_TRUE(missing.str().empty()) << "keys without an English text in src/resources/en.lproj/Localizable.strings:"
                                       << missing.str();
}

}  // namespace
