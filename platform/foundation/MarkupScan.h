#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// The markup count's reading of a document's characters (internal to
// XMLAttributeBound and MarkupCounter).
namespace ns::markup {

inline constexpr std::size_t npos = std::string_view::npos;

inline bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isHTMLNameStart(unsigned char c) { return isLetter(c) || c == '_' || c == ':' || c == '.'; }
inline bool isHTMLNameByte(unsigned char c) { return isHTMLNameStart(c) || isDigit(c) || c == '-'; }
inline bool isXMLNameStart(unsigned char c) { return isLetter(c) || c == '_' || c == ':' || c >= 0x80; }
inline bool isXMLNameByte(unsigned char c) { return isXMLNameStart(c) || isDigit(c) || c == '.' || c == '-'; }
inline bool isQuote(unsigned char c) { return c == '"' || c == '\''; }
// A byte of an unquoted value (or of what an HTML parser drops as no
// attribute): it runs to a blank or the tag's '>'.
inline bool isUnquotedValueByte(unsigned char c) { return !isBlank(c) && c != '>'; }
inline unsigned char lowerASCII(unsigned char c) { return isLetter(c) ? static_cast<unsigned char>(c | 0x20) : c; }

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerASCII(static_cast<unsigned char>(x)) == lowerASCII(static_cast<unsigned char>(y));
           });
}

// A document's text as the count reads it. Every look at its bytes goes
// through here and adds to `steps`, so a test can hold the count to a small
// multiple of the document's size whatever its shape: a scan that starts
// again from each of many places shows as steps of their number times the
// size.
class Scan {
public:
    Scan(std::string_view text, std::size_t& steps) : text_(text), steps_(&steps) {}

    // The same reading over other text (a part of this one, or what a
    // parser makes of it), counting into the same steps.
    Scan over(std::string_view text) const { return Scan(text, *steps_); }
    Scan part(std::size_t from, std::size_t count) const { return over(text_.substr(from, count)); }

    std::string_view text() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool within(std::size_t i) const { return i < text_.size(); }
    std::string_view slice(std::size_t from, std::size_t to) const {
        from = std::min(from, size());
        return text_.substr(from, std::clamp(to, from, size()) - from);
    }

    // The byte at `i`; 0 past the end.
    unsigned char at(std::size_t i) const {
        ++*steps_;
        return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
    }
    bool is(std::size_t i, char c) const { return within(i) && at(i) == static_cast<unsigned char>(c); }
    // A look at a place for a word of the count's own (a few bytes): a step.
    bool startsWith(std::size_t i, std::string_view prefix) const {
        ++*steps_;
        return i <= size() && text_.substr(i, prefix.size()) == prefix;
    }
    bool startsWithIgnoringCase(std::size_t i, std::string_view word) const {
        ++*steps_;
        return i <= size() && equalIgnoringCase(text_.substr(i, word.size()), word);
    }

    // Past the bytes from `i` that `keep` holds for (to the end at most).
    template <class Keep>
    std::size_t skipWhile(std::size_t i, Keep keep) const {
        while (i < text_.size() && keep(static_cast<unsigned char>(text_[i]))) {
            ++i;
            ++*steps_;
        }
        ++*steps_;
        return i;
    }
    std::size_t skipBlanks(std::size_t i) const { return skipWhile(i, isBlank); }

    // Where the byte or the text next stands from `from`, or npos.
    std::size_t find(char c, std::size_t from) const { return counted(from, text_.find(c, from)); }
    std::size_t find(std::string_view s, std::size_t from) const { return counted(from, text_.find(s, from)); }
    std::size_t findIgnoringCase(std::string_view word, std::size_t from) const {
        for (std::size_t i = from; i + word.size() <= text_.size(); ++i)
            if (lowerASCII(at(i)) == lowerASCII(static_cast<unsigned char>(word[0])) && startsWithIgnoringCase(i, word))
                return i;
        return npos;
    }
    // The end of the text where `i` is npos.
    std::size_t orEnd(std::size_t i) const { return std::min(i, size()); }

    // A byte from which libxml2 may take a character for none (a control
    // character, a surrogate, U+FFFE, U+FFFF, past U+10FFFF): it ends a
    // comment, a CDATA section, an instruction or a value there and reads on
    // from it as content.
    bool suspectAt(std::size_t i) const {
        const unsigned char c = at(i);
        if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
        if (c < 0xED) return false;
        const unsigned char next = at(i + 1);
        if (c == 0xED) return next >= 0xA0 && next <= 0xBF;
        if (c == 0xEF) return next == 0xBF && (at(i + 2) == 0xBE || at(i + 2) == 0xBF);
        if (c == 0xF4) return next >= 0x90;
        return c >= 0xF5;
    }
    // Whether such a byte stands from `from` up to `to` (npos: the end).
    bool suspectIn(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to && i < text_.size(); ++i)
            if (suspectAt(i)) return true;
        return false;
    }

private:
    std::size_t counted(std::size_t from, std::size_t found) const {
        *steps_ += (found == npos ? text_.size() : found) - std::min(from, text_.size()) + 1;
        return found;
    }

    std::string_view text_;
    std::size_t* steps_;
};

}  // namespace ns::markup
