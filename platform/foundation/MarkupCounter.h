#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/MarkupScan.h"
#include "foundation/XMLAttributeBound.h"

// The reading behind countMarkupAttributes (internal to XMLAttributeBound).
namespace ns::markup {

// Counts the attributes of each element in one pass over the text (or a
// few, over what a parser might read as markup inside values and
// entities), into `result`.
class Counter {
public:
    Counter(MarkupSyntax syntax, MarkupAttributeCount& result) : syntax_(syntax), result_(result) {}

    // One reading of a whole document in one encoding.
    void document(std::string_view text);

private:
    // A tag as the reading that takes every tag reads it.
    struct TagReading {
        std::size_t attributes = 0;
    };
    // The most attributes of tags a text ends inside of: between their
    // attributes, right after an attribute's '=' (where what follows is
    // a value to the parser), or inside a value quoted with ' or ".
    struct Unended {
        std::optional<std::size_t> inBody;
        std::optional<std::size_t> atValue;
        std::optional<std::size_t> inSingleQuoted;
        std::optional<std::size_t> inDoubleQuoted;
        static Unended insideValue(unsigned char quote, std::size_t attributes);
        void merge(const Unended& other);
    };
    bool done() const;
    bool html() const { return syntax_ == MarkupSyntax::HTML; }
    void counted(std::size_t attributes);

    // The reading of markup of a known shape.
    void exact(const Scan& text);
    std::size_t passedOver(const Scan& text, std::size_t at, std::size_t bodyStart, std::string_view terminator) const;
    std::size_t exactXMLMarkup(const Scan& text, std::size_t i);
    std::size_t exactXMLStartTag(const Scan& text, std::size_t i);
    std::size_t exactHTMLMarkup(const Scan& text, std::size_t i);
    std::size_t exactHTMLComment(const Scan& text, std::size_t i) const;
    std::size_t exactHTMLDocumentType(const Scan& text, std::size_t i) const;
    std::size_t exactHTMLStartTag(const Scan& text, std::size_t i);
    std::size_t exactHTMLRawText(const Scan& text, std::size_t from, std::string_view name) const;
    void tagCounted(std::string_view name, std::size_t attributes);

    // The reading that takes every tag.
    Unended content(const Scan& text, std::size_t from, int depth);
    std::size_t quoted(const Scan& text, std::size_t at, int depth, bool entityText = false,
                       Unended* unended = nullptr);
    std::size_t startTag(const Scan& text, std::size_t at, int depth, Unended& unended);
    void continueTag(const Scan& text, std::size_t from, int depth, std::size_t attributes, bool atValue,
                     Unended& unended);
    void continueValue(const Scan& text, std::size_t from, unsigned char quote, int depth, std::size_t attributes,
                       Unended& unended);
    std::size_t tagBody(const Scan& text, std::size_t i, int depth, TagReading& tag, bool atValue, Unended& unended);
    std::size_t declaration(const Scan& text, std::size_t i, int depth);
    void declare(std::size_t attributes);
    void parameterEntityReferences(const Scan& text);

    const MarkupSyntax syntax_;
    MarkupAttributeCount& result_;
    std::size_t declaredAttributes_ = 0;
    static constexpr const char* kMergedHTMLElements[] = {"html", "head", "body"};
    std::array<std::size_t, 3> merged_{};
    std::map<std::string, std::size_t, std::less<>> parameterEntities_;
    // The steps of the readings of tags past the value they began in, and
    // the most a document may take (a few times its size).
    std::size_t documentSize_ = 0;
    std::size_t continued_ = 0;
    static constexpr std::size_t kContinuedStepsPerByte = 8;
    static constexpr std::size_t kContinuedSteps = 4096;
};

}  // namespace ns::markup
