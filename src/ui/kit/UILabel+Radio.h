#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ui/core/UILabel.h"

namespace vantuo {

// Texts from the web (podcast descriptions) are read as HTML for their
// text only: paragraphs, line breaks, bold, italic and links (as text);
// scripts, styles, images and embedded objects are dropped, nothing is
// fetched, and only the standard entities are known. Input past
// kMaxHtmlInputBytes is cut before reading, elements nested deeper than
// kMaxHtmlDepth give no text, and the result stops at kMaxHtmlTextBytes.
inline constexpr std::size_t kMaxHtmlInputBytes = 256 * 1024;
inline constexpr int kMaxHtmlDepth = 64;
inline constexpr std::size_t kMaxHtmlTextBytes = 32 * 1024;

// Sets the label's text from `html`: nothing clears it; a text without "<"
// or without "/>" (no self-closing tag) is set as it stands; otherwise the
// HTML's text with its bold and italic ranges, in `font` over the whole text
// when one is given. Text that cannot be read as HTML is set as it stands.
void setHtml(ui::UILabel& label, const std::optional<std::string>& html, const ui::UIFontPtr& font);
// Sets the label's text from a rich-text document (its paragraphs and
// characters; formatting is dropped); other text is set as it stands.
void setRTF(ui::UILabel& label, const std::string& rtf);

// The attributed text setHtml would set (exposed for tests); nullptr when
// the text cannot be read as HTML.
ui::NSAttributedStringPtr attributedStringFromHTML(const std::string& html, const ui::UIFontPtr& baseFont);
// The text of a rich-text document; nullopt when it is none.
std::optional<std::string> plainTextFromRTF(const std::string& rtf);

}  // namespace vantuo
