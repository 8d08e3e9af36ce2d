/*
 * Resolves font names to a family and style, using a registry of alias names and a cache of which
 * faces fontconfig has. It builds immutable fonts whose Pango description carries the weight,
 * slant and absolute size read from the style text. Name lookup checks the aliases first, then
 * parses a "Family-Style" name and asks fontconfig for that exact face. Registry access is
 * serialised by the registry's mutex, while font metrics are measured lazily under the shared text
 * mutex with the shared Pango context.
 */
#include "ui/core/UIFont.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <map>
#include <optional>
#include <mutex>
#include <pango/pangocairo.h>

#include "ui/core/TextContext.h"

namespace ui {

namespace {

// A family and style as fontconfig names them, for example "Roboto" and "Light Italic".
struct Face {
    std::string family;
    std::string style;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Face, std::less<>> names;
    // Caches negative answers as well as positive ones, so fontconfig is asked about a missing
    // face only once.
    std::map<std::string, bool> installed;  // "family|style" -> present
};

Registry& registry() {
    // Built once on first use, with the alias names below preloaded; the Registry is
    // heap-allocated and is not freed here.
    static Registry* r = [] {
        auto* reg = new Registry;
        // The brand faces, drawn with the packaged open fonts.
        reg->names["RadioSans"] = {"Roboto", "Regular"};
        reg->names["RadioSans-Regular"] = {"Roboto", "Regular"};
        reg->names["RadioSans-Light"] = {"Roboto", "Light"};
        reg->names["RadioSans-LightItalic"] = {"Roboto", "Light Italic"};
        reg->names["RadioSans-Bold"] = {"Roboto", "Bold"};
        reg->names["RadioSans-Cond"] = {"Roboto Condensed", "Regular"};
        return reg;
    }();
    return *r;
}

constexpr const char* kSystemFamily = "Roboto";

// Whether fontconfig has exactly this face (not a fallback).
bool isInstalled(Registry& reg, const std::string& family, const std::string& style) {
    // Callers hold reg.mutex while this reads and writes the cache.
    const std::string key = family + "|" + style;
    if (auto it = reg.installed.find(key); it != reg.installed.end()) return it->second;
    bool found = false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr);
    // FcFontList returns only fonts that match both the family and the style, with no
    // substitution, so an empty set means the face is absent.
    if (FcFontSet* set = FcFontList(nullptr, pattern, os)) {
        found = set->nfont > 0;
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pattern);
    reg.installed[key] = found;
    return found;
}

UIFontDescriptorSymbolicTraits traitsOfStyle(const std::string& style) {
    UIFontDescriptorSymbolicTraits t = 0;
    // "Black" counts as bold, so "Black Italic" gives both bold and italic.
    if (style.find("Bold") != std::string::npos || style.find("Black") != std::string::npos) t |= UIFontDescriptorTraitBold;
    if (style.find("Italic") != std::string::npos) t |= UIFontDescriptorTraitItalic;
    return t;
}

std::string styleOfTraits(const std::string& baseStyle, UIFontDescriptorSymbolicTraits traits) {
    // Keep a weight the base has (Light) unless bold is asked for.
    std::string weight = "Regular";
    // The last weight found in this order wins. A base of "Light Italic" gives "Light Italic" when
    // italic is asked for, "Bold Italic" with bold and italic, and plain "Light" with no traits;
    // "Regular" with italic gives just "Italic".
    for (const char* w : {"Thin", "Light", "Medium", "Black"})
        if (baseStyle.find(w) != std::string::npos) weight = w;
    if (traits & UIFontDescriptorTraitBold) weight = "Bold";
    if (traits & UIFontDescriptorTraitItalic) return weight == "Regular" ? "Italic" : weight + " Italic";
    return weight;
}

std::string compactName(const std::string& family, const std::string& style) {
    std::string f = family, s = style;
    // Spaces are removed, so ("Roboto Condensed", "Light Italic") becomes
    // "RobotoCondensed-LightItalic".
    f.erase(std::remove(f.begin(), f.end(), ' '), f.end());
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return f + "-" + s;
}

// "Roboto-LightItalic" -> ("Roboto", "Light Italic").
std::optional<Face> parseName(std::string_view name) {
    // The last dash splits the family from the style. A name with no dash, a leading dash or a
    // trailing dash gives nullopt.
    const auto dash = name.rfind('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 >= name.size()) return std::nullopt;
    std::string family(name.substr(0, dash));
    std::string style;
    for (char c : name.substr(dash + 1)) {
        // Each capital after the first starts a new word, so "BoldItalic" becomes "Bold Italic".
        if (std::isupper(static_cast<unsigned char>(c)) && !style.empty()) style += ' ';
        style += c;
    }
    // "RobotoCondensed" -> "Roboto Condensed".
    std::string spaced;
    for (char c : family) {
        if (std::isupper(static_cast<unsigned char>(c)) && !spaced.empty() && spaced.back() != ' ') spaced += ' ';
        spaced += c;
    }
    return Face{spaced, style};
}

}  // namespace

UIFont::UIFont(std::string name, std::string family, std::string style, UIFontDescriptorSymbolicTraits traits,
               double size)
    : name_(std::move(name)), family_(std::move(family)), style_(std::move(style)), traits_(traits), size_(size) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family_.c_str());
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    // Later matches override earlier ones, so "Black" ends up heaviest. A style with none of these
    // words stays at normal weight.
    if (style_.find("Thin") != std::string::npos) weight = PANGO_WEIGHT_THIN;
    if (style_.find("Light") != std::string::npos) weight = PANGO_WEIGHT_LIGHT;
    if (style_.find("Medium") != std::string::npos) weight = PANGO_WEIGHT_MEDIUM;
    if (style_.find("Bold") != std::string::npos) weight = PANGO_WEIGHT_BOLD;
    if (style_.find("Black") != std::string::npos) weight = PANGO_WEIGHT_HEAVY;
    pango_font_description_set_weight(d, weight);
    pango_font_description_set_style(d, style_.find("Italic") != std::string::npos ? PANGO_STYLE_ITALIC
                                                                                    : PANGO_STYLE_NORMAL);
    // Negative sizes become 0. The absolute size is given in device units scaled by PANGO_SCALE,
    // so no resolution is applied to it.
    pango_font_description_set_absolute_size(d, std::max(0.0, size_) * PANGO_SCALE);
    desc_.reset(d, pango_font_description_free);
}

UIFontPtr UIFont::fontWithName(std::string_view name, double size) {
    auto& reg = registry();
    Face face;
    {
        std::lock_guard lock(reg.mutex);
        // Alias names resolve without a fontconfig check. Any other name must be installed
        // exactly, or the result is nullptr.
        if (auto it = reg.names.find(name); it != reg.names.end()) {
            face = it->second;
        } else {
            auto parsed = parseName(name);
            if (!parsed) {
                // A bare family name is its regular face.
                parsed = Face{std::string(name), "Regular"};
            }
            if (!isInstalled(reg, parsed->family, parsed->style)) return nullptr;
            face = *parsed;
        }
    }
    // The font keeps the name as it was asked for, not the resolved face's name; its traits come
    // from the style words.
    return std::make_shared<const UIFont>(std::string(name), face.family, face.style, traitsOfStyle(face.style), size);
}

UIFontPtr UIFont::systemFontOfSize(double size) {
    return std::make_shared<const UIFont>("Roboto-Regular", kSystemFamily, "Regular", 0, size);
}

UIFontPtr UIFont::boldSystemFontOfSize(double size) {
    return std::make_shared<const UIFont>("Roboto-Bold", kSystemFamily, "Bold", UIFontDescriptorTraitBold, size);
}

UIFontPtr UIFont::italicSystemFontOfSize(double size) {
    return std::make_shared<const UIFont>("Roboto-Italic", kSystemFamily, "Italic", UIFontDescriptorTraitItalic, size);
}

UIFontPtr UIFont::fontWithDescriptor(const UIFontDescriptor& d, double size) {
    return std::make_shared<const UIFont>(compactName(d.family(), d.style()), d.family(), d.style(),
                                          d.symbolicTraits(), size > 0 ? size : d.pointSize());
}

std::vector<std::string> UIFont::fontNamesForFamilyName(std::string_view family) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::vector<std::string> out;
    for (const auto& [name, face] : reg.names)
        if (face.family == family || name.rfind(std::string(family), 0) == 0) out.push_back(name);
    return out;
}

void UIFont::registerFontName(std::string name, std::string family, std::string style) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Replaces any existing alias with that name, and makes no installation check.
    reg.names[std::move(name)] = {std::move(family), std::move(style)};
}

UIFontPtr UIFont::fontWithSize(double size) const {
    return std::make_shared<const UIFont>(name_, family_, style_, traits_, size);
}

UIFontDescriptorPtr UIFont::fontDescriptor() const {
    return std::make_shared<const UIFontDescriptor>(family_, style_, traits_, size_);
}

UIFontDescriptorPtr UIFontDescriptor::fontDescriptorWithSymbolicTraits(UIFontDescriptorSymbolicTraits traits) const {
    const std::string style = styleOfTraits(style_, traits);
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Returns nullptr when fontconfig lacks the derived face, for example a bold style that the
    // family does not ship.
    if (!isInstalled(reg, family_, style)) return nullptr;
    return std::make_shared<const UIFontDescriptor>(family_, style, traits, size_);
}

const UIFont::Metrics& UIFont::metrics() const {
    std::lock_guard lock(detail::textMutex());
    // Metrics are measured once per font and then kept. The text mutex guards both this lazy fill
    // and the shared Pango context.
    if (!metrics_) {
        auto m = std::make_shared<Metrics>();
        PangoContext* ctx = detail::textContext();
        if (PangoFontMetrics* fm = pango_context_get_metrics(ctx, desc_.get(), nullptr)) {
            m->ascent = pango_font_metrics_get_ascent(fm) / double(PANGO_SCALE);
            m->descent = pango_font_metrics_get_descent(fm) / double(PANGO_SCALE);
            m->lineHeight = pango_font_metrics_get_height(fm) / double(PANGO_SCALE);
            // When Pango reports no line height, ascent plus descent is used instead.
            if (m->lineHeight <= 0) m->lineHeight = m->ascent + m->descent;
            pango_font_metrics_unref(fm);
        }
        PangoLayout* layout = pango_layout_new(ctx);
        pango_layout_set_font_description(layout, desc_.get());
        // Cap height is taken as the ink height of a single "H" laid out in this font.
        pango_layout_set_text(layout, "H", 1);
        PangoRectangle ink;
        pango_layout_get_extents(layout, &ink, nullptr);
        m->capHeight = ink.height / double(PANGO_SCALE);
        g_object_unref(layout);
        metrics_ = m;
    }
    return *metrics_;
}

double UIFont::ascender() const { return metrics().ascent; }
// Negated so that the descender reads as a negative offset below the baseline.
double UIFont::descender() const { return -metrics().descent; }
double UIFont::lineHeight() const { return metrics().lineHeight; }
double UIFont::capHeight() const { return metrics().capHeight; }

}  // namespace ui
