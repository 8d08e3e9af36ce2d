#include "ui/core/SVGStyleSheet.h"

#include <algorithm>

namespace ui::svg_style {

namespace {

// At-rules inside at-rules deeper than this are passed over.
constexpr int kMaxStyleNesting = 8;

bool isStyleBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isIdentifierByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
    return letter || (b >= '0' && b <= '9') || b == '-' || b == '_' || b >= 0x80;
}

// Past a comment, a string or a bracketed part that starts at `i`, or `i`
// itself when none does. Unended, each runs to the end.
std::size_t pastAtom(std::string_view css, std::size_t i) {
    const std::size_t n = css.size();
    if (css.substr(i, 2) == "/*") {
        const std::size_t close = css.find("*/", i + 2);
        return close == std::string_view::npos ? n : close + 2;
    }
    if (css[i] == '"' || css[i] == '\'') {
        const char quote = css[i];
        for (++i; i < n && css[i] != quote; ++i)
            if (css[i] == '\\') ++i;
        return std::min(i + 1, n);
    }
    return i;
}

// The end of the block whose '{' is at `open` (its '}', or the end).
std::size_t blockEnd(std::string_view css, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < css.size();) {
        const std::size_t past = pastAtom(css, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (css[i] == '{') ++depth;
        if (css[i] == '}' && --depth == 0) return i;
        ++i;
    }
    return css.size();
}

// Where the prelude from `i` ends: at a '{' or ';' outside strings,
// comments, parentheses and brackets, or the end.
std::size_t preludeEnd(std::string_view css, std::size_t i) {
    int depth = 0;
    while (i < css.size()) {
        const std::size_t past = pastAtom(css, i);
        if (past != i) {
            i = past;
            continue;
        }
        const char c = css[i];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (depth == 0 && (c == '{' || c == ';')) return i;
        ++i;
    }
    return i;
}

// An identifier from `i`; false (and the reading gives up) where it holds
// an escape.
bool readIdentifier(std::string_view s, std::size_t& i, std::string& out) {
    const std::size_t start = i;
    while (i < s.size() && isIdentifierByte(s[i])) ++i;
    if (i < s.size() && s[i] == '\\') return false;
    out.assign(s.substr(start, i - start));
    return !out.empty();
}

// The subject of one compound selector, from its id, a class or its name;
// Any where it cannot be read.
StyleRule compoundSubject(std::string_view s) {
    StyleRule any;
    std::string type, id, klass, part;
    std::size_t i = 0;
    if (i < s.size() && (isIdentifierByte(s[i]) || s[i] == '*' || s[i] == '|')) {
        // [namespace|]name, either of them '*'.
        if (s[i] == '*')
            ++i;
        else if (s[i] != '|' && !readIdentifier(s, i, type))
            return any;
        if (i < s.size() && s[i] == '|') {
            ++i;
            type.clear();
            if (i < s.size() && s[i] == '*')
                ++i;
            else if (!readIdentifier(s, i, type))
                return any;
        }
    }
    while (i < s.size()) {
        const char c = s[i];
        if (c == '#' || c == '.') {
            ++i;
            if (!readIdentifier(s, i, part)) return any;
            std::string& into = c == '#' ? id : klass;
            if (into.empty()) into = part;
        } else if (c == '[' || c == ':') {
            // Attribute and pseudo-class conditions are passed over: the
            // rule may apply to more elements here than in the library.
            i = c == '[' ? s.find(']', i) : i + 1;
            if (i == std::string_view::npos) return any;
            if (c == '[') {
                ++i;
                continue;
            }
            if (i < s.size() && s[i] == ':') ++i;
            if (!readIdentifier(s, i, part)) return any;
            if (i < s.size() && s[i] == '(') {
                int depth = 0;
                for (; i < s.size(); ++i) {
                    if (s[i] == '(') ++depth;
                    if (s[i] == ')' && --depth == 0) break;
                }
                if (i >= s.size()) return any;
                ++i;
            }
        } else {
            return any;
        }
    }
    StyleRule rule = any;
    if (!id.empty())
        rule = {StyleRule::Subject::Id, id};
    else if (!klass.empty())
        rule = {StyleRule::Subject::Class, klass};
    else if (!type.empty())
        rule = {StyleRule::Subject::Type, type};
    // The compound is the subject alone: "#id", ".class", "name", "*".
    const std::string_view alone = s.substr(s.empty() || s[0] != '*' ? 0 : 1);
    switch (rule.subject) {
        case StyleRule::Subject::Any:
            rule.exact = alone.empty();
            break;
        case StyleRule::Subject::Type:
            rule.exact = alone == rule.name;
            break;
        case StyleRule::Subject::Class:
            rule.exact = alone.size() == rule.name.size() + 1 && alone[0] == '.';
            break;
        case StyleRule::Subject::Id:
            rule.exact = alone.size() == rule.name.size() + 1 && alone[0] == '#';
            break;
    }
    return rule;
}

// The subject of one complex selector: its last compound, after the last
// combinator (a blank, '>', '+' or '~' outside brackets and parentheses).
StyleRule selectorSubject(std::string_view selector) {
    while (!selector.empty() && isStyleBlank(selector.front())) selector.remove_prefix(1);
    while (!selector.empty() && isStyleBlank(selector.back())) selector.remove_suffix(1);
    std::size_t last = 0;
    bool combined = false;
    int depth = 0;
    for (std::size_t i = 0; i < selector.size(); ++i) {
        const char c = selector[i];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (depth == 0 && (isStyleBlank(c) || c == '>' || c == '+' || c == '~')) {
            last = i + 1;
            combined = true;
        }
    }
    StyleRule rule = compoundSubject(selector.substr(last));
    rule.exact = rule.exact && !combined;
    return rule;
}

// The prelude with its comments taken out (a comment stands where a blank
// may).
std::string withoutComments(std::string_view prelude) {
    std::string out;
    for (std::size_t i = 0; i < prelude.size();) {
        if (prelude.substr(i, 2) == "/*") {
            i = pastAtom(prelude, i);
            out += ' ';
            continue;
        }
        out += prelude[i++];
    }
    return out;
}

// Each selector of a list, split at the commas outside brackets and
// parentheses.
void addRules(std::string_view prelude, std::string_view declarations, StyleSheet& sheet) {
    const std::string selectors = withoutComments(prelude);
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= selectors.size(); ++i) {
        const char c = i < selectors.size() ? selectors[i] : ',';
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (c != ',' || (depth > 0 && i < selectors.size())) continue;
        StyleRule rule = selectorSubject(std::string_view(selectors).substr(start, i - start));
        rule.declarations = declarations;
        sheet.rules.push_back(std::move(rule));
        start = i + 1;
    }
}

// The address of an @import prelude: url(...) or a string.
void addImport(std::string_view prelude, StyleSheet& sheet) {
    std::size_t i = 7;
    while (i < prelude.size() && isStyleBlank(prelude[i])) ++i;
    if (i >= prelude.size()) return;
    std::size_t start = i, end = prelude.size();
    if (prelude.substr(i, 4) == "url(") {
        start = i + 4;
        while (start < prelude.size() && isStyleBlank(prelude[start])) ++start;
        end = prelude.find(')', start);
        if (end == std::string_view::npos) end = prelude.size();
    }
    if (start < prelude.size() && (prelude[start] == '"' || prelude[start] == '\'')) {
        end = prelude.find(prelude[start], start + 1);
        if (end == std::string_view::npos) end = prelude.size();
        ++start;
    } else {
        while (end > start && isStyleBlank(prelude[end - 1])) --end;
    }
    sheet.imports.emplace_back(prelude.substr(start, end - start));
}

void readRules(std::string_view css, StyleSheet& sheet, int depth) {
    std::size_t i = 0;
    while (i < css.size()) {
        const std::size_t past = pastAtom(css, i);
        if (past != i && css[i] == '/') {
            i = past;
            continue;
        }
        if (isStyleBlank(css[i]) || css[i] == '}') {
            ++i;
            continue;
        }
        const std::size_t end = preludeEnd(css, i);
        const std::string_view prelude = css.substr(i, end - i);
        const bool atRule = prelude.front() == '@';
        if (end >= css.size() || css[end] == ';') {
            if (prelude.substr(0, 7) == "@import") addImport(prelude, sheet);
            i = end + 1;
            continue;
        }
        const std::size_t close = blockEnd(css, end);
        const std::string_view block = css.substr(end + 1, close - std::min(close, end + 1));
        if (!atRule)
            addRules(prelude, block, sheet);
        else if (depth < kMaxStyleNesting)
            readRules(block, sheet, depth + 1);
        i = close + 1;
    }
}

}  // namespace

void readStyleSheet(std::string_view css, StyleSheet& sheet) { readRules(css, sheet, 0); }

}  // namespace ui::svg_style
