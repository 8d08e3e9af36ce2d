#pragma once

// The rules of an SVG's style sheets as the weighing of pictures from
// outside reads them (ImageBounds): what each rule's declarations are, and
// which elements it may apply to, by the last compound of each of its
// selectors. Linear in the text; never stricter than the SVG library's
// matching, so a rule applies here to every element it applies to there
// (and may apply to more).

#include <string>
#include <string_view>
#include <vector>

namespace ui::svg_style {

// One selector of a rule and the rule's declarations.
struct StyleRule {
    // The elements it may apply to: any, or those of a name, a class or an
    // id (the subject's id first, then a class, then its name).
    enum class Subject { Any, Type, Class, Id };
    Subject subject = Subject::Any;
    std::string name;
    // Its selector is the subject alone (`rect`, `.logo`, `#a`, `*`): it
    // applies to every element of that subject, none other.
    bool exact = false;
    // Its declaration block, without the braces: a view into the text read.
    std::string_view declarations;
};

struct StyleSheet {
    // A rule of n selectors is n of these.
    std::vector<StyleRule> rules;
    // The addresses of its @import rules, as written.
    std::vector<std::string> imports;
};

// Adds the rules of `css` (which the caller keeps while the rules are used)
// to `sheet`. Rules inside an at-rule's block (@media, @supports, ...) count
// as rules of the sheet.
void readStyleSheet(std::string_view css, StyleSheet& sheet);

}  // namespace ui::svg_style
