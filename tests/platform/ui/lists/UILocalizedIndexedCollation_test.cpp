/*
 * Tests the collation that puts names into one section per letter of a locale's alphabet plus a
 * final "#" section, and sorts names with accented letters beside their base letters. The fixture
 * switches the process locale through the VANTUO_LOCALE environment variable. It resets ns::Locale
 * after every change so currentCollation reads the new value, and TearDown puts the environment
 * back. Most tests build a collation for an explicit identifier; one builds it from the current
 * locale.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "support/TestEnvironment.h"
#include "ui/lists/UILocalizedIndexedCollation.h"

namespace ui {
namespace {

using Strings = std::vector<std::string>;

class UILocalizedIndexedCollationTest : public vantuo::test::Sandbox {
protected:
    // Sets back the value saved by the first useLocale call, or unsets the variable when nothing
    // was saved. It then resets the locale cache so a later test does not inherit de_DE or sv_SE.
    void TearDown() override {
        if (saved_)
            setenv("VANTUO_LOCALE", saved_->c_str(), 1);
        else
            unsetenv("VANTUO_LOCALE");
        ns::Locale::resetForTesting();
        Sandbox::TearDown();
    }
    // Only the first call records the variable's earlier value, so a second switch (de_DE, then
    // sv_SE) does not save de_DE as the value to put back.
    void useLocale(const char* id) {
        if (!touched_) {
            touched_ = true;
            if (const char* v = std::getenv("VANTUO_LOCALE")) saved_ = v;
        }
        setenv("VANTUO_LOCALE", id, 1);
        // Without this reset the new value of the variable would not be read, and currentCollation
        // could still answer for the previous locale.
        ns::Locale::resetForTesting();
    }
    static std::string titleOf(const UILocalizedIndexedCollation& c, const std::string& name) {
        // at() throws on an index past the titles, so a bad section number fails the test instead
        // of reading out of range.
        return c.sectionTitles().at(c.sectionForObject(name));
    }

private:
    bool touched_ = false;
    std::optional<std::string> saved_;
};

TEST_F(UILocalizedIndexedCollationTest, TitlesAreTheAlphabetThenHash) {
    for (const char* locale : {"de_DE", "fr_FR", "en_US", "C"}) {
        SCOPED_TRACE(locale);
        const UILocalizedIndexedCollation c(locale);
        Strings expected;
        for (char l = 'A'; l <= 'Z'; ++l) expected.push_back(std::string(1, l));
        expected.push_back("#");
        EXPECT_EQ(c.sectionTitles(), expected);
        EXPECT_EQ(c.sectionIndexTitles(), expected);
        // Index titles match section titles one to one here, so index 3 ("D") gives section 3.
        EXPECT_EQ(c.sectionForSectionIndexTitleAtIndex(3), 3);
        // Index 99 lies past the 27 titles and clamps to the last section, 26, which is "#".
        EXPECT_EQ(c.sectionForSectionIndexTitleAtIndex(99), 26) << "out of range: the nearest section";
    }
    // Where the locale's alphabet has letters of its own, they get sections.
    const UILocalizedIndexedCollation sv("sv_SE");
    // Only the last four titles are checked: sv_SE adds Å, Ä and Ö after the shared letters and
    // still ends with "#".
    const Strings& t = sv.sectionTitles();
    // Guards the end() - 4 below, which needs at least four titles.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(Strings(t.end() - 4, t.end()), (Strings{"Å", "Ä", "Ö", "#"}));
}

TEST_F(UILocalizedIndexedCollationTest, NamesGoUnderTheirLetterOrHash) {
    // Digits, punctuation, the empty string and Cyrillic names all go to "#" under de_DE, while
    // accented Latin letters go under their base letter. sv_SE gives Å and Ä their own sections.
    // ru_RU keeps a section for the Latin "E".
    struct {
        const char* locale;
        const char* name;
        const char* title;
    } cases[] = {
        {"de_DE", "Ärzte", "A"},         {"de_DE", "Österreich 1", "O"}, {"de_DE", "über FM", "U"},
        {"de_DE", "Zürich Radio", "Z"},  {"de_DE", "1Live", "#"},        {"de_DE", "99 Luftballons", "#"},
        {"de_DE", "Радио Москва", "#"},  {"de_DE", "", "#"},             {"de_DE", "@home", "#"},
        {"fr_FR", "École FM", "E"},      {"fr_FR", "Ça Bouge", "C"},     {"fr_FR", "Île de France", "I"},
        {"fr_FR", "3 Mâts", "#"},        {"sv_SE", "Ärlig Radio", "Ä"},  {"sv_SE", "Ångest", "Å"},
        // Latin names keep their letters beside another alphabet.
        {"ru_RU", "Europa Plus", "E"},   {"ru_RU", "Радио Рекорд", "Р"},
    };
    for (auto& c : cases) {
        const UILocalizedIndexedCollation collation(c.locale);
        EXPECT_EQ(titleOf(collation, c.name), c.title) << c.locale << " \"" << c.name << "\"";
    }
}

TEST_F(UILocalizedIndexedCollationTest, SortsAccentsWithTheirLetters) {
    const UILocalizedIndexedCollation de("de_DE");
    // Accents only break ties: "Ärzte" sits with the A words and orders by its following letters,
    // so it lands between "Apfel" and "Äther".
    EXPECT_EQ(de.sortedArrayFromArray(Strings{"Zebra", "Äther", "Apfel", "Ärzte", "Ober", "Österreich", "Ulm", "Übel"}),
              (Strings{"Apfel", "Ärzte", "Äther", "Ober", "Österreich", "Übel", "Ulm", "Zebra"}));
    const UILocalizedIndexedCollation fr("fr_FR");
    // Letter case is ignored in the order as well: "école" falls between "Eagle" and "Émile", and
    // lowercase "zoé" still comes last.
    EXPECT_EQ(fr.sortedArrayFromArray(Strings{"Émile", "zoé", "école", "Eagle", "Ça va"}),
              (Strings{"Ça va", "Eagle", "école", "Émile", "zoé"}));
    // Ä compares as A, so the comparison is decided at the second letter, t before z.
    EXPECT_LT(de.compare("Äther", "Azur"), 0);
    EXPECT_EQ(de.compare("Ulm", "Ulm"), 0);
}

TEST_F(UILocalizedIndexedCollationTest, SectionsOfAStationListInTheCurrentLocale) {
    // Objects by a key: section each, then sort each section; equal names
    // keep their order.
    struct Station {
        std::string name;
        int id;
        bool operator==(const Station&) const = default;
    };
    useLocale("de_DE");
    // currentCollation builds from the locale just set, which the next assertion confirms.
    auto collation = UILocalizedIndexedCollation::currentCollation();
    ASSERT_EQ(collation->localeIdentifier(), "de_DE");
    const std::vector<Station> stations{{"Ödland", 1}, {"1Live", 2}, {"Oldies", 3}, {"Antenne", 4},
                                        {"Ärger", 5},  {"Oldies", 6}, {"80er Hits", 7}};
    auto key = [](const Station& s) { return s.name; };
    // One bucket for each section title, including "#".
    std::vector<std::vector<Station>> sections(collation->sectionTitles().size());
    // The key projection lets the collation section Station values by their name.
    for (const Station& s : stations) sections[collation->sectionForObject(s, key)].push_back(s);
    // Each bucket is sorted by key. The two "Oldies" (ids 3 and 6) keep their input order because
    // the sort is stable.
    for (auto& section : sections) section = collation->sortedArrayFromArray(section, key);

    // Collects the ids of the bucket whose title matches, in their sorted order.
    auto ids = [&](const char* title) {
        std::vector<int> out;
        for (std::size_t i = 0; i < sections.size(); ++i)
            if (collation->sectionTitles()[i] == title)
                for (auto& s : sections[i]) out.push_back(s.id);
        return out;
    };
    EXPECT_EQ(ids("A"), (std::vector<int>{4, 5}));
    // Ödland sorts as "Odland", so d before l places it ahead of both Oldies.
    EXPECT_EQ(ids("O"), (std::vector<int>{1, 3, 6})) << "Ödland before Oldies";
    // "1Live" sorts ahead of "80er Hits" because 1 comes before 8.
    EXPECT_EQ(ids("#"), (std::vector<int>{2, 7}));

    // A new locale gives a new collation.
    useLocale("sv_SE");
    EXPECT_EQ(UILocalizedIndexedCollation::currentCollation()->localeIdentifier(), "sv_SE");
    // Under sv_SE, Ö has its own section, so the same name that went under "O" in de_DE now gets
    // "Ö".
    EXPECT_EQ(titleOf(*UILocalizedIndexedCollation::currentCollation(), "Ödland"), "Ö");
}

}  // namespace
}  // namespace ui
