#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// Sections of an alphabetical list in a locale: one per letter of its
// alphabet plus "#" for what begins with anything else (digits, signs,
// other scripts). Letters with accents and umlauts go to their base letter
// where the locale sorts them so ("Ä" under "A" in German, "É" under "E" in
// French) and have sections of their own where it does not (Swedish "Ä").
// Alphabets other than the Latin one get the letters A-Z besides their own.
// Immutable after construction; safe to share between threads.
class UILocalizedIndexedCollation {
public:
    // For the user's current locale; made once per locale and kept.
    static std::shared_ptr<const UILocalizedIndexedCollation> currentCollation();
    // For a locale such as "de_DE" or "fr"; an unknown one falls back to
    // the root alphabet.
    explicit UILocalizedIndexedCollation(const std::string& localeIdentifier);
    ~UILocalizedIndexedCollation();
    UILocalizedIndexedCollation(const UILocalizedIndexedCollation&) = delete;
    UILocalizedIndexedCollation& operator=(const UILocalizedIndexedCollation&) = delete;

    const std::string& localeIdentifier() const { return locale_; }
    // "A" … "Z" (as the locale has them), then "#".
    const std::vector<std::string>& sectionTitles() const { return titles_; }
    // The titles of the index at a list's edge: one per section.
    const std::vector<std::string>& sectionIndexTitles() const { return titles_; }
    // The section an index title leads to (out of range: the nearest one).
    int sectionForSectionIndexTitleAtIndex(int index) const;

    // The section of a name (UTF-8).
    int sectionForObject(std::string_view key) const;
    template <class T, class Key>
    int sectionForObject(const T& object, Key&& key) const {
        const std::string k = key(object);
        return sectionForObject(std::string_view(k));
    }

    // Sorted as the locale sorts names; equal names keep their order.
    std::vector<std::string> sortedArrayFromArray(const std::vector<std::string>& array) const;
    template <class T, class Key>
    std::vector<T> sortedArrayFromArray(const std::vector<T>& array, Key&& key) const {
        std::vector<std::string> keys;
        keys.reserve(array.size());
        for (const T& item : array) keys.push_back(key(item));
        std::vector<T> out;
        out.reserve(array.size());
        for (std::size_t i : sortedOrder(keys)) out.push_back(array[i]);
        return out;
    }

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;

    static void resetForTesting();

private:
    std::vector<std::size_t> sortedOrder(const std::vector<std::string>& keys) const;

    struct Icu;
    std::unique_ptr<Icu> icu_;
    std::string locale_;
    std::vector<std::string> titles_;
    std::vector<int> sectionOfBucket_;
};

}  // namespace ui
