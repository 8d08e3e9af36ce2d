#include "foundation/MarkupCounter.h"

#include <algorithm>
#include <cstdint>
#include <utility>


namespace ns::markup {

namespace {

// libxml2's HTML parser reads a name of at most this many bytes and takes
// the rest for the next name.
constexpr std::size_t kHTMLNameBytes = 100;
// Text looked at again inside what a parser might take for something else
// (a quoted value, an entity's text): never deeper than this. Quotes of one
// kind cannot hold themselves, so the nesting ends by itself within three.
constexpr int kMaxNesting = 4;

// Steps over the end of a tag at `at` ('>', or '/>' of an empty element,
// which sets `closed`); false when none is there.
bool passTagEnd(const Scan& text, std::size_t& at, bool& closed) {
    if (text.is(at, '>')) {
        ++at;
        return true;
    }
    if (!text.startsWith(at, "/>")) return false;
    at += 2;
    closed = true;
    return true;
}

bool isHexDigit(unsigned char c) { return isDigit(c) || (lowerASCII(c) >= 'a' && lowerASCII(c) <= 'f'); }

// The text of an entity as the parser takes it: its character references
// replaced by what they stand for (other characters as 'x').
std::string withCharacterReferencesReplaced(const Scan& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.startsWith(i, "&#")) {
            const bool hex = text.at(i + 2) == 'x';
            const std::size_t digits = i + (hex ? 3 : 2);
            const std::size_t end = text.skipWhile(digits, hex ? isHexDigit : isDigit);
            if (end > digits && text.is(end, ';')) {
                std::uint32_t value = 0;
                for (const char c : text.slice(digits, end)) {
                    const auto d = static_cast<unsigned char>(c);
                    value = std::min<std::uint32_t>(
                        value * (hex ? 16 : 10) + (isDigit(d) ? d - '0' : lowerASCII(d) - 'a' + 10), 0x110000);
                }
                out += value < 0x80 ? static_cast<char>(value) : 'x';
                i = end + 1;
                continue;
            }
        }
        out += static_cast<char>(text.at(i++));
    }
    return out;
}

}  // namespace

void Counter::document(std::string_view text) {
    declaredAttributes_ = 0;
    parameterEntities_.clear();
    merged_ = {};
    documentSize_ = text.size();
    continued_ = 0;
    const Scan scan(text, result_.steps);
    exact(scan);
    parameterEntityReferences(scan);
}

bool Counter::done() const {
    return result_.most > kMaxAttributesPerElement || !result_.encodingProblem.empty();
}

void Counter::counted(std::size_t attributes) { result_.most = std::max(result_.most, attributes); }

// ---- the reading of markup of a known shape -------------------------------

// Comments, CDATA sections, instructions, values and HTML scripts are passed
// over. At the first place the parser might read otherwise, the rest is
// read taking every tag.
void Counter::exact(const Scan& text) {
    std::size_t i = 0;
    while (i < text.size() && !done()) {
        i = text.find('<', i);
        if (i == npos) return;
        const std::size_t next = html() ? exactHTMLMarkup(text, i) : exactXMLMarkup(text, i);
        if (next == npos) {
            content(text, i, 0);
            return;
        }
        i = next;
    }
}

// From `at` to the terminator after `bodyStart` (or the end), unless a
// character there could end it earlier (npos).
std::size_t Counter::passedOver(const Scan& text, std::size_t at, std::size_t bodyStart,
                                std::string_view terminator) const {
    const std::size_t end = text.find(terminator, std::min(bodyStart, text.size()));
    if (text.suspectIn(at, end)) return npos;
    return end == npos ? text.size() : end + terminator.size();
}

std::size_t Counter::exactXMLMarkup(const Scan& text, std::size_t i) {
    switch (text.at(i + 1)) {
    case '!':
        if (text.startsWith(i, "<!--")) return passedOver(text, i, i + 4, "-->");
        if (text.startsWith(i, "<![CDATA[")) return passedOver(text, i, i + 9, "]]>");
        for (const std::string_view word : {"ENTITY", "ATTLIST", "DOCTYPE", "ELEMENT", "NOTATION"})
            if (text.startsWith(i + 2, word)) {
                const std::size_t end = declaration(text, i + 2, 0);
                return text.suspectIn(i, end) ? npos : end;
            }
        return npos;
    case '?': {
        const unsigned char c = text.at(i + 2);
        return isLetter(c) || c == '_' || c == ':' ? passedOver(text, i, i + 2, "?>") : npos;
    }
    case '/': {
        std::size_t j = text.skipWhile(i + 2, isXMLNameByte);
        if (j == i + 2) return npos;
        j = text.skipBlanks(j);
        if (!text.is(j, '>')) return npos;
        return j + 1;
    }
    default:
        return isXMLNameStart(text.at(i + 1)) ? exactXMLStartTag(text, i) : npos;
    }
}

std::size_t Counter::exactXMLStartTag(const Scan& text, std::size_t i) {
    std::size_t j = text.skipWhile(i + 1, isXMLNameByte);
    std::size_t attributes = 0;
    bool closed = false;
    while (true) {
        const std::size_t blanks = j;
        j = text.skipBlanks(j);
        if (!text.within(j)) return npos;
        if (passTagEnd(text, j, closed)) break;
        // An attribute: a name after a blank, '=', a quoted value of no
        // '<' and no character the parser would stop at.
        if (j == blanks || !isXMLNameStart(text.at(j))) return npos;
        j = text.skipWhile(j, isXMLNameByte);
        j = text.skipBlanks(j);
        if (!text.is(j, '=')) return npos;
        j = text.skipBlanks(j + 1);
        if (!isQuote(text.at(j))) return npos;
        const std::size_t end = text.find(static_cast<char>(text.at(j)), j + 1);
        if (end == npos) return npos;
        const Scan value = text.part(j + 1, end - j - 1);
        if (value.find('<', 0) != npos || value.suspectIn(0, value.size())) return npos;
        ++attributes;
        j = end + 1;
    }
    counted(attributes);
    return j;
}

std::size_t Counter::exactHTMLMarkup(const Scan& text, std::size_t i) {
    switch (text.at(i + 1)) {
    case '!': {
        if (text.startsWith(i, "<!--")) return exactHTMLComment(text, i);
        if (!text.startsWithIgnoringCase(i + 2, "DOCTYPE")) return npos;
        const std::size_t end = exactHTMLDocumentType(text, i);
        // A document type amid the page is read, and then, in the same
        // step, a comment, an instruction or a tag: any other '<' right after
        // it is text to the parser ("</x <b ...>" holds an element b).
        if (end == npos || !text.is(end, '<') || text.startsWith(end, "<!--")) return end;
        const unsigned char after = text.at(end + 1);
        return after == '?' || isLetter(after) ? end : end + 1;
    }
    case '?': {
        // An instruction ends at its first '>'. A target that runs into a
        // byte past ASCII the parser may give up on (where a broken sequence
        // makes it read on as ISO-8859-1), and read what follows as markup.
        if (!isHTMLNameStart(text.at(i + 2)) || text.at(text.skipWhile(i + 2, isHTMLNameByte)) >= 0x80) return npos;
        const std::size_t close = text.find('>', i);
        if (text.suspectIn(i, close)) return npos;
        return close == npos ? text.size() : close + 1;
    }
    case '/': {
        if (!isLetter(text.at(i + 2))) return npos;
        const std::size_t j = text.skipWhile(i + 2, isHTMLNameByte);
        if (j - i - 2 > kHTMLNameBytes) return npos;
        // A recovering parser passes over what else an end tag holds,
        // quotes and all, up to its '>'.
        const std::size_t close = text.find('>', j);
        if (text.suspectIn(j, close)) return npos;
        return close == npos ? text.size() : close + 1;
    }
    default:
        if (isLetter(text.at(i + 1))) return exactHTMLStartTag(text, i);
        // A '<' before no letter is text.
        return i + 1;
    }
}

// A comment ends at its first "-->" or "--!>": both looked for in one pass
// from its start, so a page of comment after comment is read once.
std::size_t Counter::exactHTMLComment(const Scan& text, std::size_t i) const {
    std::size_t close = text.find("--", i + 4);
    while (close != npos && !text.is(close + 2, '>') && !text.startsWith(close + 2, "!>"))
        close = text.find("--", close + 1);
    if (text.suspectIn(i, close)) return npos;
    if (close == npos) return text.size();
    return close + (text.is(close + 2, '!') ? 4 : 3);
}

// <!DOCTYPE name [PUBLIC "id" ["uri"] | SYSTEM "uri"] ...>: the parser
// reads the literals, then passes over everything up to a '>'.
std::size_t Counter::exactHTMLDocumentType(const Scan& text, std::size_t i) const {
    std::size_t j = text.skipBlanks(i + 9);
    const auto literal = [&]() -> bool {
        if (!isQuote(text.at(j))) return true;
        const std::size_t end = text.find(static_cast<char>(text.at(j)), j + 1);
        if (end == npos || text.suspectIn(j, end)) return false;
        j = text.skipBlanks(end + 1);
        return true;
    };
    if (text.at(j) >= 0x80) return npos;
    j = text.skipWhile(j, isHTMLNameByte);
    if (text.at(j) >= 0x80) return npos;
    j = text.skipBlanks(j);
    const bool isPublic = text.startsWithIgnoringCase(j, "PUBLIC");
    if (isPublic || text.startsWithIgnoringCase(j, "SYSTEM")) {
        j = text.skipBlanks(j + 6);
        if (!literal() || (isPublic && !literal())) return npos;
    }
    const std::size_t close = text.find('>', j);
    if (text.suspectIn(j, close)) return npos;
    return close == npos ? text.size() : close + 1;
}

std::size_t Counter::exactHTMLStartTag(const Scan& text, std::size_t i) {
    std::size_t j = text.skipWhile(i + 1, isHTMLNameByte);
    const std::string_view name = text.slice(i + 1, j);
    if (name.size() > kHTMLNameBytes) return npos;
    std::size_t attributes = 0;
    bool closed = false;
    while (true) {
        j = text.skipBlanks(j);
        if (!text.within(j)) return npos;
        if (passTagEnd(text, j, closed)) break;
        if (!isHTMLNameStart(text.at(j))) return npos;
        const std::size_t nameStart = j;
        j = text.skipWhile(j, isHTMLNameByte);
        if (j - nameStart > kHTMLNameBytes) return npos;
        ++attributes;
        std::size_t k = text.skipBlanks(j);
        if (text.is(k, '=')) {
            k = text.skipBlanks(k + 1);
            if (isQuote(text.at(k))) {
                const std::size_t end = text.find(static_cast<char>(text.at(k)), k + 1);
                if (end == npos || text.suspectIn(k, end)) return npos;
                j = end + 1;
            } else {
                const std::size_t end = text.skipWhile(k, isUnquotedValueByte);
                if (text.suspectIn(k, end)) return npos;
                j = end;
            }
        }
    }
    tagCounted(name, attributes);
    // A script's or a style's text is no markup up to the end tag of its
    // name (a recovering parser reads no other end tag there).
    if (!closed && (equalIgnoringCase(name, "script") || equalIgnoringCase(name, "style")))
        return exactHTMLRawText(text, j, name);
    return j;
}

std::size_t Counter::exactHTMLRawText(const Scan& text, std::size_t from, std::string_view name) const {
    std::size_t end = text.find("</", from);
    while (end != npos && !text.startsWithIgnoringCase(end + 2, name)) end = text.find("</", end + 2);
    if (text.suspectIn(from, end)) return npos;
    return end == npos ? text.size() : end;
}

// An HTML element's attributes counted; the attributes of a second html,
// head or body tag are added to the first one's element, each after a look
// through those it has.
void Counter::tagCounted(std::string_view name, std::size_t attributes) {
    counted(attributes);
    for (std::size_t k = 0; k < std::size(kMergedHTMLElements); ++k)
        if (equalIgnoringCase(name, kMergedHTMLElements[k])) {
            merged_[k] = std::min(merged_[k] + attributes, kMaxAttributesPerElement * 4);
            counted(merged_[k]);
        }
}

// ---- the reading that takes every tag --------------------------------------

Counter::Unended Counter::Unended::insideValue(unsigned char quote, std::size_t attributes) {
    Unended unended;
    (quote == '"' ? unended.inDoubleQuoted : unended.inSingleQuoted) = attributes;
    return unended;
}

void Counter::Unended::merge(const Unended& other) {
    const auto most = [](std::optional<std::size_t>& a, const std::optional<std::size_t>& b) {
        if (b) a = std::max(a.value_or(0), *b);
    };
    most(inBody, other.inBody);
    most(atValue, other.atValue);
    most(inSingleQuoted, other.inSingleQuoted);
    most(inDoubleQuoted, other.inDoubleQuoted);
}

// Every '<' before a name is taken for a tag, wherever it stands: inside
// comments, CDATA sections, instructions, scripts and declarations too. A
// parser that recovers from broken markup ends those elsewhere than a
// reader of well-formed markup would (a comment at a character it takes for
// none, an instruction without its target), and what a reader passed over
// as a comment could be an element of thousands of attributes to the
// parser. Gives the tags the text ends inside of.
Counter::Unended Counter::content(const Scan& text, std::size_t from, int depth) {
    Unended unended;
    std::size_t i = from;
    while (i < text.size() && !done()) {
        i = text.find('<', i);
        if (i == npos) break;
        const unsigned char next = text.at(i + 1);
        if (!html() && next == '!' && (text.startsWith(i, "<!ENTITY") || text.startsWith(i, "<!ATTLIST"))) {
            i = declaration(text, i + 2, depth);
        } else if (html() ? isLetter(next) : isXMLNameStart(next)) {
            i = startTag(text, i + 1, depth, unended);
        } else {
            ++i;
        }
    }
    return unended;
}

// A quoted value or literal from `at` (its quote): the position after it. A
// NUL ends it too, as it ends a value for libxml2. What it holds is looked
// at for tags as well: a parser that gave up on the element before it reads
// it as text. A tag it holds and does not end goes on past its end to the
// parser (which ended something else inside it, an instruction at its '>'),
// with the closing quote as the start of a value where the tag was at one:
// it is read on from there too. Tags that run to the end of the text are
// told in `unended`.
std::size_t Counter::quoted(const Scan& text, std::size_t at, int depth, bool entityText, Unended* unended) {
    const unsigned char quote = text.at(at);
    const std::size_t end = text.skipWhile(at + 1, [quote](unsigned char c) { return c != quote && c != '\0'; });
    if (depth < kMaxNesting) {
        const Scan inside = text.part(at + 1, end - at - 1);
        const Unended within = content(inside, 0, depth + 1);
        Unended past;
        if (!text.within(end)) past = within;
        if (text.within(end) && within.atValue) continueTag(text, end, depth + 1, *within.atValue, true, past);
        if (text.within(end) && within.inBody) continueTag(text, end, depth + 1, *within.inBody, false, past);
        // A value begun inside and not ended there goes on past this quote
        // to its own closing quote (this one, when it is the same).
        if (text.within(end) && within.inSingleQuoted)
            continueValue(text, quote == '\'' ? end : end + 1, '\'', depth + 1, *within.inSingleQuoted, past);
        if (text.within(end) && within.inDoubleQuoted)
            continueValue(text, quote == '"' ? end : end + 1, '"', depth + 1, *within.inDoubleQuoted, past);
        if (unended) unended->merge(past);
        // An entity's text as the parser takes it, its character references
        // replaced: "&#60;" is a '<' there. The parser reads an entity's
        // markup apart from what stands around its use.
        if (entityText && inside.find("&#", 0) != npos) {
            const std::string replaced = withCharacterReferencesReplaced(inside);
            content(text.over(replaced), 0, depth + 1);
        }
    }
    return text.is(end, static_cast<char>(quote)) ? end + 1 : end;
}

// A start tag from its name at `at`: counts its attributes, returns the
// position after it.
std::size_t Counter::startTag(const Scan& text, std::size_t at, int depth, Unended& unended) {
    const auto nameByte = [this](unsigned char c) {
        return html() ? isHTMLNameByte(c) : !isBlank(c) && c != '>' && c != '/';
    };
    const std::size_t nameEnd = text.skipWhile(at, nameByte);
    const std::string_view name = text.slice(at, nameEnd);
    TagReading tag;
    // What of an HTML name is past the parser's 100 bytes it reads as
    // attributes.
    tag.attributes = html() && !name.empty() ? (name.size() - 1) / kHTMLNameBytes : 0;
    const std::size_t i = tagBody(text, nameEnd, depth, tag, false, unended);
    if (html()) tagCounted(name, tag.attributes);
    else counted(tag.attributes);
    return i;
}

// A tag the parser reads on with from `from`, past the end of the value it
// began in, `attributes` into it. The most of these readings a document
// holds is a few times its size; markup that tangles them further counts as
// over the bound.
void Counter::continueTag(const Scan& text, std::size_t from, int depth, std::size_t attributes, bool atValue,
                          Unended& unended) {
    const std::size_t before = result_.steps;
    TagReading tag;
    tag.attributes = attributes;
    tagBody(text, from, depth, tag, atValue, unended);
    counted(tag.attributes);
    continued_ += result_.steps - before;
    if (continued_ > kContinuedStepsPerByte * documentSize_ + kContinuedSteps)
        counted(kMaxAttributesPerElement + 1);
}

// A tag the parser reads on with inside a value quoted with `quote`, from
// `from` to that quote (or a NUL), then with its attributes after it.
void Counter::continueValue(const Scan& text, std::size_t from, unsigned char quote, int depth,
                            std::size_t attributes, Unended& unended) {
    const std::size_t before = result_.steps;
    const std::size_t close = text.skipWhile(from, [quote](unsigned char c) { return c != quote && c != '\0'; });
    continued_ += result_.steps - before;
    if (!text.within(close)) {
        unended.merge(Unended::insideValue(quote, attributes));
        return;
    }
    continueTag(text, text.is(close, static_cast<char>(quote)) ? close + 1 : close, depth, attributes, false,
                unended);
}

// The attributes of a tag from `i` (past its name, or at a value where
// `atValue`) to its end: the position after its '>', or the end of the text
// (told in `unended`).
std::size_t Counter::tagBody(const Scan& text, std::size_t i, int depth, TagReading& tag, bool atValue,
                             Unended& unended) {
    // The text may end inside a quoted value: the tag goes on past it where
    // the text stands inside a value of another tag (quoted()).
    bool endsInValue = false;
    const auto value = [&](std::size_t j) {
        if (!isQuote(text.at(j))) return text.skipWhile(j, isUnquotedValueByte);
        const unsigned char quote = text.at(j);
        const std::size_t after = quoted(text, j, depth, false, &unended);
        if (!text.within(after) && !(after > j + 1 && text.at(after - 1) == quote)) {
            endsInValue = true;
            unended.merge(Unended::insideValue(quote, tag.attributes));
        }
        return after;
    };
    if (atValue) i = value(i);
    while (i < text.size() && !done()) {
        const unsigned char c = text.at(i);
        // A '/' before no '>' starts a bogus attribute to the HTML parser,
        // which it drops below.
        if (isBlank(c) || (c == '/' && (!html() || text.at(i + 1) == '>'))) {
            ++i;
            continue;
        }
        if (c == '>') return i + 1;
        if (html() && !isHTMLNameStart(c)) {
            // libxml2 drops what is no name up to the next blank or '>',
            // quotes and all.
            i = text.skipWhile(i, isUnquotedValueByte);
            continue;
        }
        const std::size_t nameStart = i;
        i = text.skipWhile(i, [this](unsigned char b) {
            return html() ? isHTMLNameByte(b) : !isBlank(b) && b != '>' && b != '=';
        });
        tag.attributes += html() ? (i - nameStart + kHTMLNameBytes - 1) / kHTMLNameBytes : 1;
        if (tag.attributes > kMaxAttributesPerElement) {
            counted(tag.attributes);
            return i;
        }
        std::size_t j = text.skipBlanks(i);
        if (!text.is(j, '=')) continue;
        j = text.skipBlanks(j + 1);
        if (!text.within(j)) {
            Unended atValue;
            atValue.atValue = tag.attributes;
            unended.merge(atValue);
            return j;
        }
        i = value(j);
    }
    if (!done() && !endsInValue) {
        Unended inBody;
        inBody.inBody = tag.attributes;
        unended.merge(inBody);
    }
    return i;
}

// A markup declaration after "<!", up to its '>' or to a '<' outside its
// literals (which no declaration holds: a parser that reads it as text
// reads a tag there). Every literal is looked at as an entity's text (the
// parser may read it as markup where it is used); the attributes an
// attribute-list declaration gives an element count with all others the
// document declares, and with those a parameter entity brings each time it
// is used.
std::size_t Counter::declaration(const Scan& text, std::size_t i, int depth) {
    const std::size_t wordStart = i;
    i = text.skipWhile(i, isLetter);
    const std::string_view word = text.slice(wordStart, i);
    const bool attributeList = word == "ATTLIST";
    const bool entity = word == "ENTITY";
    std::string parameterEntity;
    std::size_t declared = 0;
    while (i < text.size()) {
        const unsigned char c = text.at(i);
        if (c == '>' || c == '<') break;
        if (isQuote(c)) {
            const std::size_t before = declaredAttributes_;
            i = quoted(text, i, depth, true);
            if (attributeList) ++declared;
            // What a parameter entity's text declares counts again at each
            // use.
            if (entity && !parameterEntity.empty()) parameterEntities_[parameterEntity] = declaredAttributes_ - before;
            continue;
        }
        if (entity && c == '%' && isBlank(text.at(i + 1))) {
            const std::size_t start = text.skipBlanks(i + 1);
            i = text.skipWhile(start, [](unsigned char b) { return !isBlank(b) && !isQuote(b) && b != '>'; });
            parameterEntity = std::string(text.slice(start, i));
            continue;
        }
        if (attributeList && c == '#' && (text.at(i + 1) == 'R' || text.at(i + 1) == 'I')) ++declared;
        ++i;
    }
    declare(declared);
    return text.is(i, '>') ? i + 1 : i;
}

void Counter::declare(std::size_t attributes) {
    declaredAttributes_ = std::min(declaredAttributes_ + attributes, kMaxAttributesPerElement * 4);
    counted(declaredAttributes_);
}

// The uses of parameter entities ("%name;"): each name read up to its ';',
// so that a text of '%' after '%' costs what its bytes cost.
void Counter::parameterEntityReferences(const Scan& text) {
    if (parameterEntities_.empty()) return;
    for (std::size_t at = text.find('%', 0); at != npos && !done(); at = text.find('%', at + 1)) {
        const std::size_t end =
            text.skipWhile(at + 1, [](unsigned char c) { return c != ';' && c != '%' && !isBlank(c); });
        if (!text.is(end, ';')) continue;
        const auto it = parameterEntities_.find(text.slice(at + 1, end));
        if (it != parameterEntities_.end()) declare(it->second);
    }
}

}  // namespace ns::markup
