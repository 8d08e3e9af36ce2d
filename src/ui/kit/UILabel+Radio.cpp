#include "ui/kit/UILabel+Radio.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "foundation/Codec.h"
#include "foundation/HTMLPageText.h"
#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLLibrary.h"

namespace vantuo {

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The length of `text` cut to at most `limit` bytes without a part of a
// UTF-8 character at the end: the cut may fall inside a character, and a
// text that fills the limit exactly may end with the first bytes of one.
std::size_t utf8Boundary(const std::string& text, std::size_t limit) {
    const std::size_t end = std::min(limit, text.size());
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return end;
    --lead;
    const auto first = static_cast<unsigned char>(text[lead]);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return lead + length <= end ? end : lead;
}

// The text without byte sequences that are not UTF-8 (raw 8-bit bytes of a
// document in another code page).
std::string wellFormedUTF8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c >= 0) out.append(text, start, i - start);
    }
    return out;
}

bool named(const xmlNode* node, const char* name) {
    return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool isOneOf(const xmlNode* node, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (named(node, n)) return true;
    return false;
}

class TextCollector {
public:
    explicit TextCollector(ui::UIFontPtr base) : base_(std::move(base)) {}

    void walk(const xmlNode* node, int depth, bool bold, bool italic) {
        for (; node && !full_; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                // The HTML reader passes a stray byte after a malformed entity
                // reference through as it came, so its text is not always UTF-8.
                if (node->content)
                    appendText(ns::Codec::sanitizeUTF8(reinterpret_cast<const char*>(node->content)).c_str(), bold,
                               italic);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE) continue;
            // What is not text: scripts, styles, the head, embedded objects
            // and forms; images are never fetched.
            if (isOneOf(node, {"script", "style", "head", "title", "iframe", "object", "embed", "img", "svg",
                               "math", "noscript", "template", "select", "textarea", "button", "input"}))
                continue;
            if (named(node, "br")) {
                appendBreak();
                continue;
            }
            const bool block = isOneOf(node, {"p", "div", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6",
                                              "blockquote", "pre", "tr", "table", "section", "article"});
            if (block) paragraph();
            if (depth < kMaxHtmlDepth)
                walk(node->children, depth + 1, bold || isOneOf(node, {"b", "strong", "h1", "h2", "h3"}),
                     italic || isOneOf(node, {"i", "em", "cite"}));
            if (block) paragraph();
        }
    }

    ui::NSAttributedStringPtr result() {
        // No trailing line breaks or space.
        std::size_t end = text_.size();
        while (end > 0 && (text_[end - 1] == '\n' || text_[end - 1] == ' ')) --end;
        auto out = std::make_shared<ui::NSAttributedString>(text_.substr(0, end));
        for (const auto& run : runs_) {
            if (run.range.location >= end) break;
            ui::NSRange r = run.range;
            if (r.end() > end) r.length = end - r.location;
            out->addAttributes(run.attributes, r);
        }
        if (truncated_) out->append("\u2026");
        return out;
    }

private:
    void appendText(const char* content, bool bold, bool italic) {
        if (!content) return;
        const std::size_t start = text_.size();
        for (const char* p = content; *p; ++p) {
            const char c = *p;
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
                // Runs of white space show as one space, none at a line start.
                if (!text_.empty() && text_.back() != ' ' && text_.back() != '\n') push(' ');
            } else {
                push(c);
            }
            if (full_) break;
        }
        if ((bold || italic) && text_.size() > start) {
            ui::TextAttributes attributes;
            attributes.font = styledFont(bold, italic);
            if (attributes.font) runs_.push_back({ui::NSMakeRange(start, text_.size() - start), attributes});
        }
    }

    void appendBreak() {
        if (!text_.empty() && text_.back() == ' ') text_.pop_back();
        push('\n');
    }

    void paragraph() {
        if (text_.empty()) return;
        if (text_.back() == ' ') text_.pop_back();
        if (text_.size() >= 2 && text_[text_.size() - 1] == '\n' && text_[text_.size() - 2] == '\n') return;
        push('\n');
        if (text_.size() >= 2 && text_[text_.size() - 2] != '\n') push('\n');
    }

    void push(char c) {
        if (text_.size() >= kMaxHtmlTextBytes) {
            // A space or a line break past the limit cuts nothing: the text
            // ends without them anyway. Text that does not fit is cut.
            if (c == ' ' || c == '\n') return;
            // Drop a partly written character, wherever the limit fell.
            text_.resize(utf8Boundary(text_, kMaxHtmlTextBytes));
            full_ = truncated_ = true;
            return;
        }
        text_.push_back(c);
    }

    ui::UIFontPtr styledFont(bool bold, bool italic) const {
        const double size = base_ ? base_->pointSize() : 12;
        if (base_) {
            if (auto desc = base_->fontDescriptor()) {
                ui::UIFontDescriptorSymbolicTraits traits = desc->symbolicTraits();
                if (bold) traits |= ui::UIFontDescriptorTraitBold;
                if (italic) traits |= ui::UIFontDescriptorTraitItalic;
                if (auto styled = desc->fontDescriptorWithSymbolicTraits(traits))
                    return ui::UIFont::fontWithDescriptor(*styled, size);
            }
        }
        return bold ? ui::UIFont::boldSystemFontOfSize(size) : ui::UIFont::italicSystemFontOfSize(size);
    }

    ui::UIFontPtr base_;
    std::string text_;
    std::vector<ui::NSAttributedString::Run> runs_;
    bool full_ = false;
    bool truncated_ = false;
};

}  // namespace

ui::NSAttributedStringPtr attributedStringFromHTML(const std::string& html, const ui::UIFontPtr& baseFont) {
    const std::size_t length = utf8Boundary(html, kMaxHtmlInputBytes);
    // No network, no error output; recover from broken markup. The HTML
    // reader knows the standard entities only and reads no document type.
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    // The text is UTF-8; what the parser would stop at (a control character
    // in a comment) is taken out first, so it reads the markup the count reads.
    const std::string text = ns::htmlPageText(std::string_view(html).substr(0, length), "UTF-8").text;
    // An element of thousands of attributes would cost the parser their
    // number squared: such text is shown as it is.
    if (!ns::markupOverAttributeBound(text, ns::MarkupSyntax::HTML, "UTF-8").empty()) return nullptr;
    ns::quietXMLReportsOnThisThread();
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
    if (!doc) return nullptr;
    TextCollector collector(baseFont);
    collector.walk(doc->children, 0, false, false);
    return collector.result();
}

void setHtml(ui::UILabel& label, const std::optional<std::string>& html, const ui::UIFontPtr& font) {
    if (!html) {
        label.setAttributedText(nullptr);
        label.setText({});
        return;
    }
    if (html->find('<') == std::string::npos || html->find("/>") == std::string::npos) {
        label.setText(*html);
        return;
    }
    auto attributed = attributedStringFromHTML(*html, font ? font : label.font());
    if (!attributed) {
        label.setText(*html);
        return;
    }
    if (font) {
        auto plain = std::make_shared<ui::NSAttributedString>(attributed->string());
        ui::TextAttributes attributes;
        attributes.font = font;
        plain->addAttributes(attributes, ui::NSMakeRange(0, plain->length()));
        attributed = plain;
    }
    label.setAttributedText(attributed);
}

std::optional<std::string> plainTextFromRTF(const std::string& rtf) {
    if (rtf.rfind("{\\rtf", 0) != 0) return std::nullopt;
    std::string out;
    // Per group: whether its text is skipped (font tables, styles, pictures,
    // "{\*" destinations).
    std::vector<bool> skip{false};
    int skipChars = 0;  // characters after \uN that stand in for it
    const std::size_t n = rtf.size();
    for (std::size_t i = 0; i < n && out.size() < kMaxHtmlTextBytes;) {
        const char c = rtf[i];
        if (c == '{') {
            skip.push_back(skip.back());
            ++i;
            continue;
        }
        if (c == '}') {
            if (skip.size() > 1) skip.pop_back();
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (skipChars > 0) --skipChars;
            else if (!skip.back()) out.push_back(c);
            ++i;
            continue;
        }
        // A control symbol or word.
        if (i + 1 >= n) break;
        const char next = rtf[i + 1];
        if (next == '\\' || next == '{' || next == '}') {
            if (!skip.back()) out.push_back(next);
            i += 2;
            continue;
        }
        if (next == '*') {
            skip.back() = true;
            i += 2;
            continue;
        }
        if (next == '\'') {
            // A character of the document's code page, taken as Latin-1.
            if (i + 3 < n + 0 && std::isxdigit(static_cast<unsigned char>(rtf[i + 2])) &&
                std::isxdigit(static_cast<unsigned char>(rtf[i + 3]))) {
                const unsigned value = std::stoul(rtf.substr(i + 2, 2), nullptr, 16);
                if (skipChars > 0) --skipChars;
                else if (!skip.back()) {
                    if (value < 0x80) out.push_back(static_cast<char>(value));
                    else {
                        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
                        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
                    }
                }
            }
            i += 4;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
        const std::string word = rtf.substr(i + 1, j - i - 1);
        std::size_t k = j;
        if (k < n && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
            ++k;
            while (k < n && k - j < 10 && std::isdigit(static_cast<unsigned char>(rtf[k]))) ++k;
        }
        const std::string param = rtf.substr(j, k - j);
        if (k < n && rtf[k] == ' ') ++k;
        i = k;
        if (word.empty()) {
            ++i;
            continue;
        }
        if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
            word == "header" || word == "footer") {
            skip.back() = true;
        } else if (!skip.back()) {
            if (word == "par" || word == "line") out.push_back('\n');
            else if (word == "tab") out.push_back('\t');
            else if (word == "u" && !param.empty()) {
                long code = std::strtol(param.c_str(), nullptr, 10);
                if (code < 0) code += 65536;
                const auto cp = static_cast<unsigned>(code);
                if (cp < 0x80) out.push_back(static_cast<char>(cp));
                else if (cp < 0x800) {
                    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                } else if (cp < 0xD800 || cp > 0xDFFF) {
                    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                }
                skipChars = 1;
            }
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return wellFormedUTF8(out);
}

void setRTF(ui::UILabel& label, const std::string& rtf) {
    if (auto text = plainTextFromRTF(rtf)) {
        label.setAttributedText(std::make_shared<ui::NSAttributedString>(*text));
    } else {
        label.setText(rtf);
    }
}

}  // namespace vantuo
