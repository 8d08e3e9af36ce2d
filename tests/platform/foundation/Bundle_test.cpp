/*
 * Tests ns::Bundle and ns::Locale against a temporary resources folder: choosing localizations
 * from language variables, reading string tables in several syntaxes and encodings, falling back
 * across languages and to the key, locating resources, reading the info dictionary, and
 * plural-aware counted texts. Each test builds on the fixture's folder and sets variables through
 * env_. It then either constructs a fresh Bundle or resets the main bundle so the new values
 * apply. Lookups through ns::localized and ns::localizedFormat go to the main bundle, so those
 * tests also set VANTUO_RESOURCES.
 */
#include "foundation/Bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>

#include "foundation/Paths.h"
#include "ScopedEnv.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A resources folder with English, German and Brazilian Portuguese tables.
class BundleTest : public ::testing::Test {
protected:
    // The English table mixes every syntax the parser accepts: a block comment, a line comment,
    // escapes, an unquoted key and value, and a key with no value. German, Brazilian Portuguese
    // and French hold one entry each; French lacks its closing semicolon. The other files give
    // pathForResource a localized, a Base and a root copy to choose from, and give the info
    // dictionary a nested dictionary and a German override.
    void SetUp() override {
        write("en.lproj/Localizable.strings",
              "/* Texts */\n"
              "\"vto_btn_ok\" = \"OK\";\n"
              "\"vto_label_only_en\" = \"English only\";\n"
              "// a line comment\n"
              "\"vto_msg_escapes\" = \"Say \\\"hi\\\"\\\\n\\nnext \\u00e9\";\n"
              "unquoted_key = unquoted.value;\n"
              "\"vto_same\";\n");
        write("de.lproj/Localizable.strings", "\"vto_btn_ok\" = \"Gut\"; /* trailing */\n");
        write("pt-BR.lproj/Localizable.strings", "\"vto_btn_ok\" = \"Certo\";\n");
        write("fr.lproj/Localizable.strings", "\"vto_btn_ok\" = \"D'accord\"\n");  // missing ";": malformed
        write("de.lproj/Landing.png", "de");
        write("Base.lproj/Main.storyboard", "base");
        write("Landing.png", "root");
        write("DefaultPreferences.plist", "<plist><dict/></plist>");
        write("Settings.bundle/Root.plist", "<plist><dict/></plist>");
        write("Info.plist",
              "<plist><dict><key>CFBundleIdentifier</key><string>com.example.test</string>"
              "<key>CFBundleShortVersionString</key><string>2.0</string>"
              "<key>SponsoredStations</key><dict><key>homeAdTag</key><string>home</string></dict></dict></plist>");
        write("de.lproj/InfoPlist.strings", "\"CFBundleShortVersionString\" = \"2.0-de\";");
    }

    // Creates any missing parent folders, then writes the text byte for byte; binary mode keeps
    // the UTF-16 test's bytes as given. Writing an existing path replaces it, which later tests
    // use to swap in other tables.
    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((dir_.path() / rel).parent_path());
        std::ofstream(dir_.path() / rel, std::ios::binary) << text;
    }

    // Sets the preferred languages, then builds a new Bundle on the folder; the tests build a
    // fresh one after each change instead of reusing an instance.
    ns::Bundle bundle(const char* languages) {
        env_.set("VANTUO_LANGUAGES", languages);
        return ns::Bundle(dir_.path());
    }

    vantuo::test::TempDir dir_;
    // Environment overrides for the test; the lambda given to ScopedEnv calls the Bundle and
    // Locale resetForTesting hooks, clearing state they hold from earlier variables.
    vantuo::test::ScopedEnv env_{[] {
        ns::Bundle::resetForTesting();
        ns::Locale::resetForTesting();
    }};
};

TEST_F(BundleTest, PreferredLocalizationsFollowTheUserAndTheBundle) {
    struct Case {
        const char* languages;
        std::vector<std::string> expected;
    } cases[] = {
        {"de", {"de"}},
        {"de_AT,en", {"de", "en"}},      // region falls back to the language
        {"pt_BR.UTF-8", {"pt-BR"}},      // a locale form with an encoding
        {"it,de", {"de"}},               // languages the bundle lacks are skipped
        {"it", {"en"}},                  // nothing matches: the development language
        {"EN-us:DE", {"en", "de"}},      // case and separators do not matter
    };
    // The result keeps the user's order. A region such as de_AT is reduced to de when only
    // de.lproj exists, and the encoding suffix is dropped from pt_BR.UTF-8 before it is matched to
    // pt-BR.
    for (const auto& c : cases) EXPECT_EQ(bundle(c.languages).preferredLocalizations(), c.expected) << c.languages;
    // The localizations are the .lproj folders sorted by name, with Base left out and fr kept even
    // though its table is malformed.
    EXPECT_EQ(bundle("en").localizations(), (std::vector<std::string>{"de", "en", "fr", "pt-BR"}));
}

// With VANTUO_LANGUAGES unset, the languages come from the POSIX locale variables.
TEST_F(BundleTest, LanguagesFromTheLocaleVariables) {
    env_.set("VANTUO_LANGUAGES", nullptr);
    env_.set("LANGUAGE", nullptr);
    env_.set("LC_ALL", nullptr);
    // LC_MESSAGES and LANG are both set, yet only LC_MESSAGES counts: fr from LANG does not appear
    // and the result is just de.
    env_.set("LC_MESSAGES", "de_DE.UTF-8");
    env_.set("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(ns::Bundle(dir_.path()).preferredLocalizations(), (std::vector<std::string>{"de"}));
    // LANGUAGE is a colon-separated list placed ahead of the locale variable, so de from
    // LC_MESSAGES comes last.
    env_.set("LANGUAGE", "pt_BR:en");
    EXPECT_EQ(ns::Bundle(dir_.path()).preferredLocalizations(), (std::vector<std::string>{"pt-BR", "en", "de"}));
    env_.set("LANGUAGE", nullptr);
    env_.set("LC_MESSAGES", nullptr);
    // The C locale names no language, so the development language en is used.
    env_.set("LANG", "C");
    EXPECT_EQ(ns::Bundle(dir_.path()).preferredLocalizations(), (std::vector<std::string>{"en"}));
}

TEST_F(BundleTest, LocalizedStringsWithEscapesAndFallbacks) {
    auto de = bundle("de");
    EXPECT_EQ(de.localizedString("vto_btn_ok"), "Gut");
    EXPECT_EQ(de.localizedString("vto_label_only_en"), "English only");  // falls back to English
    EXPECT_EQ(de.localizedString("vto_missing"), "vto_missing");        // then to the key
    EXPECT_EQ(de.localizedString("vto_missing", "Default"), "Default");
    // A missing table gives back the key, because the default passed here is empty.
    EXPECT_EQ(de.localizedString("vto_btn_ok", "", "NoSuchTable"), "vto_btn_ok");

    auto en = bundle("en");
    EXPECT_EQ(en.localizedString("vto_msg_escapes"), "Say \"hi\"\\n\nnext \xC3\xA9");
    // An unquoted key and value are read as plain tokens, and the dot stays part of the value.
    EXPECT_EQ(en.localizedString("unquoted_key"), "unquoted.value");
    // An entry with a key and no value maps the key to itself.
    EXPECT_EQ(en.localizedString("vto_same"), "vto_same");

    // A malformed table counts as empty: French falls back to English.
    EXPECT_EQ(bundle("fr").localizedString("vto_btn_ok"), "OK");
    // The underscore form pt_BR selects the pt-BR table.
    EXPECT_EQ(bundle("pt_BR").localizedString("vto_btn_ok"), "Certo");
}

TEST_F(BundleTest, StringTablesInOtherEncodingsAndFormats) {
    // UTF-16 with a byte-order mark.
    std::u16string text = u"\"vto_btn_ok\" = \"Gut \u00fc\";";
    // Little-endian UTF-16: the byte-order mark FF FE first, then each code unit's low byte before
    // its high byte.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    // Replaces the German table from SetUp, so the lookup succeeds only if the UTF-16 file is
    // decoded.
    write("de.lproj/Localizable.strings", bytes);
    // A table may also be an XML property list whose top dictionary maps keys to strings; this one
    // is looked up by the table name Plist.
    write("de.lproj/Plist.strings", "<?xml version=\"1.0\"?><plist><dict><key>k</key><string>v</string></dict></plist>");
    auto de = bundle("de");
    EXPECT_EQ(de.localizedString("vto_btn_ok"), "Gut \xC3\xBC");
    EXPECT_EQ(de.localizedString("k", "", "Plist"), "v");
}

TEST_F(BundleTest, MalformedTablesAreEmpty) {
    const char* bad[] = {
        "\"a\" = \"unterminated;",
        "\"a\" \"b\";",
        "\"a\" = ;",
        "/* never closed \"a\" = \"b\";",
        "\"a\" = \"b\"; \"c\" = \"d\"",
        "\"a\" = \"\\u12\";",
    };
    for (const char* text : bad) {
        write("en.lproj/Bad.strings", text);
        EXPECT_EQ(bundle("en").localizedString("a", "", "Bad"), "a") << text;
    }
}

TEST_F(BundleTest, ResourcePaths) {
    auto de = bundle("de");
    // The preferred language's .lproj is searched first, so de finds its own copy, while en has no
    // English copy and gets the root file.
    EXPECT_EQ(de.pathForResource("Landing", "png"), dir_.path() / "de.lproj/Landing.png");
    EXPECT_EQ(bundle("en").pathForResource("Landing", "png"), dir_.path() / "Landing.png");
    // Base.lproj is used when neither the language folder nor the root has the file.
    EXPECT_EQ(de.pathForResource("Main", "storyboard"), dir_.path() / "Base.lproj/Main.storyboard");
    EXPECT_EQ(de.pathForResource("DefaultPreferences", "plist"), dir_.path() / "DefaultPreferences.plist");
    // A folder counts as a resource, and the third argument searches inside a subfolder.
    EXPECT_EQ(de.pathForResource("Settings", "bundle"), dir_.path() / "Settings.bundle");
    EXPECT_EQ(de.pathForResource("Root", "plist", "Settings.bundle"), dir_.path() / "Settings.bundle/Root.plist");
    EXPECT_FALSE(de.pathForResource("Missing", "png"));
    // Names cannot leave the resources folder.
    EXPECT_FALSE(de.pathForResource("../Landing", "png", "de.lproj"));
    // This subfolder climbs out and back in by the folder's own name, so it would land inside the
    // folder again, yet it is still refused.
    EXPECT_FALSE(de.pathForResource("Root", "plist", "../" + dir_.path().filename().string() + "/Settings.bundle"));
    // An absolute name is refused as well.
    EXPECT_FALSE(de.pathForResource("/etc/passwd", ""));
}

TEST_F(BundleTest, InfoDictionary) {
    auto en = bundle("en");
    EXPECT_EQ(en.bundleIdentifier(), "com.example.test");
    EXPECT_EQ(en.objectForInfoDictionaryKey("CFBundleShortVersionString"), ns::Value("2.0"));
    EXPECT_FALSE(en.objectForInfoDictionaryKey("Missing"));
    // valueForKeyPath walks nested dictionaries one dot-separated key at a time.
    EXPECT_EQ(ns::Value(en.infoDictionary()).valueForKeyPath("SponsoredStations.homeAdTag"), ns::Value("home"));
    // Localized values win.
    EXPECT_EQ(bundle("de").objectForInfoDictionaryKey("CFBundleShortVersionString"), ns::Value("2.0-de"));
    // A bundle without an Info.plist has an empty one.
    vantuo::test::TempDir empty;
    // A folder with no Info.plist at all.
    ns::Bundle bare(empty.path());
    EXPECT_TRUE(bare.infoDictionary().empty());
    EXPECT_EQ(bare.bundleIdentifier(), "");
}

TEST_F(BundleTest, MainBundleUsesTheProjectResources) {
    // With VANTUO_RESOURCES unset, main() uses the project's own resources, whose identifier and
    // display name are checked below.
    env_.set("VANTUO_RESOURCES", nullptr);
    env_.set("VANTUO_LANGUAGES", "en");
    // main() keeps its bundle between calls, so it is reset after the variables change for the new
    // values to apply.
    ns::Bundle::resetForTesting();
    auto& main = ns::Bundle::main();
    EXPECT_EQ(main.bundleIdentifier(), "com.vantuo.app");
    EXPECT_EQ(main.objectForInfoDictionaryKey("CFBundleDisplayName"), ns::Value("Vantuo"));
    EXPECT_EQ(ns::localized("Vantuo"), "Vantuo");

    env_.set("VANTUO_RESOURCES", dir_.path().c_str());
    env_.set("VANTUO_LANGUAGES", "de");
    ns::Bundle::resetForTesting();
    // With VANTUO_RESOURCES pointing at the test folder and the main bundle reset, ns::localized
    // reads the fixture's German table.
    EXPECT_EQ(ns::localized("vto_btn_ok"), "Gut");
}

// Counted texts from the ".stringsdict" tables: the count's plural form in
// the language of the table that has the key, the count as text or in a
// later argument, "zero" when the rule has it; a key without rules keeps
// its plain text.
TEST_F(BundleTest, CountedTextsTakeThePluralFormOfTheirTablesLanguage) {
    // Builds one plural-rule variable: its name, the NSStringPluralRuleType spec, the d value
    // type, and the form strings passed in extra.
    auto variable = [](const char* name, const char* extra) {
        return std::string("<key>") + name + "</key><dict><key>NSStringFormatSpecTypeKey</key>"
               "<string>NSStringPluralRuleType</string><key>NSStringFormatValueTypeKey</key><string>d</string>" +
               extra + "</dict>";
    };
    // Builds one table entry: the key, then the format, where %#@name@ marks the place for the
    // variable's chosen form, then the variables.
    auto entry = [](const char* key, const char* format, const std::string& variables) {
        return std::string("<key>") + key + "</key><dict><key>NSStringLocalizedFormatKey</key><string>" + format +
               "</string>" + variables + "</dict>";
    };
    write("en.lproj/Localizable.stringsdict",
          "<plist><dict>" +
              entry("%d found", "%#@stations@",
                    variable("stations", "<key>one</key><string>%d station found</string>"
                                         "<key>other</key><string>%d stations found</string>")) +
              entry("%d songs", "%#@songs@",
                    variable("songs", "<key>zero</key><string>No songs</string>"
                                      "<key>one</key><string>One song</string>"
                                      "<key>other</key><string>%d songs</string>")) +
              entry("%@ has %d items", "%@ has %#@items@ (%@)",
                    variable("items", "<key>one</key><string>%d item</string>"
                                      "<key>other</key><string>%d items</string>")) +
              "</dict></plist>");
    // French has only the stations entry.
    write("fr.lproj/Localizable.stringsdict",
          "<plist><dict>" +
              entry("%d found", "%#@stations@",
                    variable("stations", "<key>one</key><string>%d station trouvée</string>"
                                         "<key>other</key><string>%d stations trouvées</string>")) +
              "</dict></plist>");
    // localizedFormat reads through the main bundle, so the main bundle must point at this folder.
    env_.set("VANTUO_RESOURCES", dir_.path().c_str());
    struct Case {
        const char* languages;
        const char* key;
        std::vector<ns::FormatArg> args;
        const char* expected;
    } cases[] = {
        {"en", "%d found", {std::int64_t{0}}, "0 stations found"},
        {"en", "%d found", {std::int64_t{1}}, "1 station found"},
        {"en", "%d found", {std::int64_t{2}}, "2 stations found"},
        {"en", "%d found", {std::string("1")}, "1 station found"},
        {"fr", "%d found", {std::int64_t{0}}, "0 station trouvée"},   // French counts 0 as one
        {"fr", "%d found", {std::int64_t{1}}, "1 station trouvée"},
        {"fr", "%d found", {std::int64_t{2}}, "2 stations trouvées"},
        {"de", "%d found", {std::int64_t{1}}, "1 station found"},     // the English rules, by English counting
        {"fr", "%d songs", {std::int64_t{0}}, "No songs"},            // only English has the key
        {"en", "%d songs", {std::int64_t{1}}, "One song"},
        {"en", "%d songs", {std::int64_t{7}}, "7 songs"},
        {"en", "%@ has %d items", {std::string("Radio One"), std::int64_t{1}, std::string("new")},
         "Radio One has 1 item (new)"},
        {"en", "%@ has %d items", {std::string("Radio One"), std::int64_t{3}, std::string("new")},
         "Radio One has 3 items (new)"},
        {"en", "vto_btn_ok", {}, "OK"},
    };
    // Each case resets the main bundle after setting the languages. French counting puts 0 in the
    // one form. German has no stringsdict, so the English entry and English counting apply. The
    // songs key exists only in English, so a French lookup uses it and count 0 takes its zero
    // form. The text "1" is read as the count 1. In the items entry the count is the second
    // argument, while the first and third fill the %@ markers.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.languages) + " " + c.key);
        env_.set("VANTUO_LANGUAGES", c.languages);
        ns::Bundle::resetForTesting();
        EXPECT_EQ(ns::localizedFormat(c.key, c.args), c.expected);
    }
}

TEST_F(BundleTest, Locale) {
    struct Case {
        const char* vantuoLocale;
        const char* lcAll;
        const char* lang;
        const char* identifier;
        const char* language;
        const char* country;
    } cases[] = {
        {"de_DE", "fr_FR.UTF-8", "it_IT", "de_DE", "de", "DE"},
        {nullptr, "fr_CA.UTF-8", "it_IT", "fr_CA", "fr", "CA"},
        {nullptr, nullptr, "it_IT.UTF-8@euro", "it_IT", "it", "IT"},
        {nullptr, "C", "POSIX", "en_US", "en", "US"},
        {"pt-BR", nullptr, nullptr, "pt_BR", "pt", "BR"},
        {"es", nullptr, nullptr, "es", "es", ""},
    };
    // VANTUO_LOCALE wins over LC_ALL, and LC_ALL over LANG. An encoding suffix and an @ modifier
    // are dropped, and C and POSIX become en_US. A hyphenated identifier comes back with an
    // underscore, and a language alone gives an empty country.
    for (const auto& c : cases) {
        env_.set("VANTUO_LOCALE", c.vantuoLocale);
        env_.set("LC_ALL", c.lcAll);
        env_.set("LANG", c.lang);
        // Resetting makes Locale read the variables just set.
        ns::Locale::resetForTesting();
        EXPECT_EQ(ns::Locale::currentIdentifier(), c.identifier);
        EXPECT_EQ(ns::Locale::languageCode(), c.language);
        EXPECT_EQ(ns::Locale::countryCode(), c.country);
    }
    env_.set("VANTUO_LANGUAGES", "de_DE,en");
    // preferredLanguages follows VANTUO_LANGUAGES with hyphens in place of underscores and keeps
    // de-DE whole rather than reducing it to a bundle's de.
    EXPECT_EQ(ns::Locale::preferredLanguages(), (std::vector<std::string>{"de-DE", "en"}));
}

}  // namespace
