/*
 * Builds, for one locale, an ICU collator for sorting and an ICU alphabetic index for sectioning,
 * each with a root-locale fallback, and maps each index bucket to a section. The constructor gives
 * each letter bucket its own section in bucket order and sends every other bucket to a final "#"
 * section, so titles_ always ends with "#". sectionForObject finds a key's bucket and translates
 * it through that map; compare and sortedOrder use the collator. currentCollation keeps one
 * instance per locale in a mutex-guarded cache, and a registered reset clears that cache.
 */
#include "ui/lists/UILocalizedIndexedCollation.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"

namespace ui {

namespace {

constexpr const char* kOtherTitle = "#";

// The length is passed explicitly, so string_views need not be null-terminated.
icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::mutex gCacheMutex;
// Entries are shared and const, so callers keep their instance after a reset drops it from the
// cache.
std::map<std::string, std::shared_ptr<const UILocalizedIndexedCollation>> gCache;

// Registers resetForTesting with SingletonResets during static initialisation.
[[maybe_unused]] const bool kResetRegistered = ns::SingletonResets::add(
    "ui::UILocalizedIndexedCollation", [] { UILocalizedIndexedCollation::resetForTesting(); });

}  // namespace

// Defined here, so the header names it only and includes no ICU headers.
struct UILocalizedIndexedCollation::Icu {
    std::unique_ptr<icu::Collator> collator;
    std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
};

UILocalizedIndexedCollation::UILocalizedIndexedCollation(const std::string& localeIdentifier)
    : icu_(std::make_unique<Icu>()), locale_(localeIdentifier) {
    const icu::Locale locale(localeIdentifier.c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu_->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !icu_->collator) {
        ns::Log::warning("ui.collation", "no collator for locale \"" + localeIdentifier + "\"; using the root order");
        status = U_ZERO_ERROR;
        icu_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // ICU calls return at once when handed a failed status, so it is cleared before the index is
    // built.
    status = U_ZERO_ERROR;
    icu::AlphabeticIndex builder(locale, status);
    // Station names in Latin letters are common everywhere: a Cyrillic or
    // Japanese alphabet gets A-Z as well, so they do not all end under "#".
    if (U_SUCCESS(status)) builder.addLabels(icu::Locale::getEnglish(), status);
    if (U_SUCCESS(status)) icu_->index.reset(builder.buildImmutableIndex(status));
    // A failure in building, in adding the English labels or in freezing the index falls back to
    // the root alphabet without the extra labels; if that fails too, index stays null and each key
    // goes to "#".
    if (U_FAILURE(status) || !icu_->index) {
        ns::Log::warning("ui.collation", "no alphabet for locale \"" + localeIdentifier + "\"; using the root one");
        status = U_ZERO_ERROR;
        icu::AlphabeticIndex root(icu::Locale::getRoot(), status);
        icu_->index.reset(U_SUCCESS(status) ? root.buildImmutableIndex(status) : nullptr);
    }
    // Letters get a section each, in the alphabet's order; the buckets
    // before, between and after the letters all share the last one, "#".
    const int32_t buckets = icu_->index ? icu_->index->getBucketCount() : 0;
    // -1 marks buckets without a letter section; the loop below rewrites them to "#".
    sectionOfBucket_.assign(buckets, -1);
    for (int32_t b = 0; b < buckets; ++b) {
        const auto* bucket = icu_->index->getBucket(b);
        if (bucket->getLabelType() != U_ALPHAINDEX_NORMAL) continue;
        std::string label;
        bucket->getLabel().toUTF8String(label);
        sectionOfBucket_[b] = static_cast<int>(titles_.size());
        titles_.push_back(std::move(label));
    }
    // With no index there are no buckets, and "#" becomes section 0, the only one.
    const int other = static_cast<int>(titles_.size());
    titles_.push_back(kOtherTitle);
    for (int& s : sectionOfBucket_)
        if (s < 0) s = other;
}

UILocalizedIndexedCollation::~UILocalizedIndexedCollation() = default;

std::shared_ptr<const UILocalizedIndexedCollation> UILocalizedIndexedCollation::currentCollation() {
    const std::string locale = ns::Locale::currentIdentifier();
    std::lock_guard lock(gCacheMutex);
    auto& slot = gCache[locale];
    if (!slot) slot = std::make_shared<const UILocalizedIndexedCollation>(locale);
    return slot;
}

void UILocalizedIndexedCollation::resetForTesting() {
    std::lock_guard lock(gCacheMutex);
    gCache.clear();
}

int UILocalizedIndexedCollation::sectionForSectionIndexTitleAtIndex(int index) const {
    // Titles and sections correspond one to one; clamping sends -3 to 0 and any index past the end
    // to the last section, "#".
    return std::clamp(index, 0, static_cast<int>(titles_.size()) - 1);
}

int UILocalizedIndexedCollation::sectionForObject(std::string_view key) const {
    // The constructor always appends "#" last, so this is its section.
    const int other = static_cast<int>(titles_.size()) - 1;
    if (!icu_->index) return other;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t bucket = icu_->index->getBucketIndex(unicode(key), status);
    // An ICU failure or a bucket outside the map goes to "#".
    if (U_FAILURE(status) || bucket < 0 || bucket >= static_cast<int32_t>(sectionOfBucket_.size())) return other;
    return sectionOfBucket_[bucket];
}

int UILocalizedIndexedCollation::compare(std::string_view a, std::string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = icu_->collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // On a collation error, falls back to the byte order of the UTF-8 strings, which gives the
    // same sign convention.
    if (U_FAILURE(status)) return a.compare(b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::vector<std::size_t> UILocalizedIndexedCollation::sortedOrder(const std::vector<std::string>& keys) const {
    // One sort key per name, so a long list costs one collation per name
    // instead of one per comparison.
    std::vector<std::string> sortKeys(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const icu::UnicodeString s = unicode(keys[i]);
        // Called first with no buffer to learn the key's length, then again to fill a buffer of
        // that size.
        int32_t len = icu_->collator->getSortKey(s, nullptr, 0);
        // A non-positive length leaves an empty key, which sorts before any other.
        sortKeys[i].resize(static_cast<std::size_t>(std::max(len, 0)));
        if (len > 0)
            icu_->collator->getSortKey(s, reinterpret_cast<uint8_t*>(sortKeys[i].data()), len);
    }
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // ICU sort keys are made to be compared bytewise; stable_sort keeps the input order of equal
    // keys.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sortKeys[a] < sortKeys[b]; });
    return order;
}

std::vector<std::string> UILocalizedIndexedCollation::sortedArrayFromArray(const std::vector<std::string>& array) const {
    // Uses each string as its own key, so the template overload does the sorting.
    return sortedArrayFromArray(array, [](const std::string& s) { return s; });
}

}  // namespace ui
