#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"

namespace ui {

enum class NSTextAlignment { Left, Center, Right, Justified, Natural };

enum class NSLineBreakMode {
    ByWordWrapping, ByCharWrapping, ByClipping, ByTruncatingHead, ByTruncatingTail, ByTruncatingMiddle
};

// Ranges count bytes of the UTF-8 text (the strings are UTF-8 throughout).
struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const NSRange&) const = default;
};
inline NSRange NSMakeRange(std::size_t location, std::size_t length) { return {location, length}; }

struct NSParagraphStyle {
    NSTextAlignment alignment = NSTextAlignment::Natural;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::ByWordWrapping;
    double lineSpacing = 0;         // extra points between lines
    double lineHeightMultiple = 0;  // 0 = natural; 1.2 = lines 20% taller
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double paragraphSpacing = 0;
    double firstLineHeadIndent = 0;  // points before the first line (the text's first paragraph style counts)
    bool operator==(const NSParagraphStyle&) const = default;
};

// The attributes text can carry; unset ones fall back to the label's own.
struct TextAttributes {
    UIFontPtr font;
    UIColorPtr foregroundColor;
    UIColorPtr backgroundColor;
    std::optional<NSParagraphStyle> paragraphStyle;
    std::optional<double> kern;  // points between characters
    bool underline = false;
    bool strikethrough = false;
};

// Text with attributes over ranges. Later ranges win where they overlap.
class NSAttributedString {
public:
    struct Run {
        NSRange range;
        TextAttributes attributes;
    };

    NSAttributedString() = default;
    explicit NSAttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return text_.size(); }
    const std::vector<Run>& runs() const { return runs_; }

    // Mutations (of the mutable form on the platform).
    void addAttributes(const TextAttributes& attributes, NSRange range);
    void append(const NSAttributedString& other);
    void append(const std::string& text, const TextAttributes& attributes = {});

    // Attributes at a byte offset, merged in order.
    TextAttributes attributesAtIndex(std::size_t index) const;
    // The first range of `needle`, or {npos, 0}.
    NSRange rangeOfString(const std::string& needle) const;

    // A stable fingerprint of text and attributes, for caches.
    std::size_t hash() const;
    bool operator==(const NSAttributedString& o) const;

private:
    std::string text_;
    std::vector<Run> runs_;
};

using NSAttributedStringPtr = std::shared_ptr<const NSAttributedString>;

}  // namespace ui
