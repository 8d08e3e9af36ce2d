#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoFontDescription PangoFontDescription;

namespace ui {

using UIFontDescriptorSymbolicTraits = std::uint32_t;
inline constexpr UIFontDescriptorSymbolicTraits UIFontDescriptorTraitItalic = 1u << 0;
inline constexpr UIFontDescriptorSymbolicTraits UIFontDescriptorTraitBold = 1u << 1;
inline constexpr UIFontDescriptorSymbolicTraits UIFontDescriptorTraitCondensed = 1u << 6;

class UIFont;

// Describes a face: its family, traits and size; turns into a font through
// the registry.
class UIFontDescriptor {
public:
    UIFontDescriptor(std::string family, std::string style, UIFontDescriptorSymbolicTraits traits, double size)
        : family_(std::move(family)), style_(std::move(style)), traits_(traits), size_(size) {}

    const std::string& family() const { return family_; }
    // fontconfig style ("Regular", "Light Italic", ...).
    const std::string& style() const { return style_; }
    UIFontDescriptorSymbolicTraits symbolicTraits() const { return traits_; }
    double pointSize() const { return size_; }
    // The same family with the given traits; nullptr when the family has no
    // such face.
    std::shared_ptr<const UIFontDescriptor> fontDescriptorWithSymbolicTraits(UIFontDescriptorSymbolicTraits traits) const;

private:
    std::string family_;
    std::string style_;
    UIFontDescriptorSymbolicTraits traits_;
    double size_;
};

using UIFontDescriptorPtr = std::shared_ptr<const UIFontDescriptor>;

// A face at a size. Faces are found by name through a registry over
// fontconfig: the brand names ("RadioSans", "RadioSans-Light", ...) map to
// packaged open fonts, and "Family-Style" names of installed fonts work as
// well. An unknown name gives no font.
class UIFont {
public:
    static std::shared_ptr<const UIFont> fontWithName(std::string_view name, double size);
    static std::shared_ptr<const UIFont> systemFontOfSize(double size);
    static std::shared_ptr<const UIFont> boldSystemFontOfSize(double size);
    static std::shared_ptr<const UIFont> italicSystemFontOfSize(double size);
    // size 0 keeps the descriptor's size.
    static std::shared_ptr<const UIFont> fontWithDescriptor(const UIFontDescriptor& descriptor, double size);
    // Names the registry knows (brand names and installed faces).
    static std::vector<std::string> fontNamesForFamilyName(std::string_view family);
    // Adds a name for an installed face (family and fontconfig style).
    static void registerFontName(std::string name, std::string family, std::string style);

    const std::string& fontName() const { return name_; }
    const std::string& familyName() const { return family_; }
    double pointSize() const { return size_; }
    std::shared_ptr<const UIFont> fontWithSize(double size) const;
    UIFontDescriptorPtr fontDescriptor() const;

    // Metrics in points, from the face itself.
    double ascender() const;
    double descender() const;  // negative, as the platform's
    double lineHeight() const;
    double capHeight() const;

    // Owned by the font; valid for its lifetime.
    const PangoFontDescription* pangoDescription() const { return desc_.get(); }

    UIFont(std::string name, std::string family, std::string style, UIFontDescriptorSymbolicTraits traits,
           double size);

    bool operator==(const UIFont& o) const { return name_ == o.name_ && size_ == o.size_; }

private:
    struct Metrics {
        double ascent = 0, descent = 0, lineHeight = 0, capHeight = 0;
    };
    const Metrics& metrics() const;

    std::string name_;
    std::string family_;
    std::string style_;
    UIFontDescriptorSymbolicTraits traits_;
    double size_;
    std::shared_ptr<PangoFontDescription> desc_;
    mutable std::shared_ptr<const Metrics> metrics_;
};

using UIFontPtr = std::shared_ptr<const UIFont>;

}  // namespace ui
