#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MarkupScan.h"
#include "foundation/XMLAttributeBound.h"

// The reading behind countMarkupAttributes (internal to XMLAttributeBound).
namespace ns::markup {

// An encoding an HTML meta element names, and where the parser reads on in
// it.
struct MetaCharset {
    std::string name;
    std::size_t at = 0;
};

// How a reading of an HTML page takes its meta elements.
enum class Metas {
    // The page is read as bytes: the meta element the parser takes its
    // encoding from ends the reading where the parser switches
    // (metaSwitch()); where the markup before it cannot be followed, every
    // one the reading meets may switch (possibleMetaSwitches()).
    Follow,
    // The page is read in an encoding the parser keeps.
    Ignore,
};

// Counts the attributes of each element and the namespace declarations in
// scope, in one pass over the text (or a few, over what a parser might
// read as markup inside values and entities), into `result`.
class Counter {
public:
    Counter(MarkupSyntax syntax, MarkupAttributeCount& result) : syntax_(syntax), result_(result) {}

    // One reading of a whole document in one encoding.
    void document(std::string_view text, Metas metas = Metas::Ignore);

    // Where the parser of a page read as bytes switches to the encoder a
    // meta element names, for certain.
    const std::optional<MetaCharset>& metaSwitch() const { return metaSwitch_; }
    // Where it might, when the reading could not follow the page to its
    // first meta element: each is read again from there.
    const std::vector<MetaCharset>& possibleMetaSwitches() const { return possibleMetaSwitches_; }

private:
    struct TagAttribute {
        std::string_view name;
        std::optional<std::string_view> value;
    };
    // A tag as the reading that takes every tag reads it.
    struct TagReading {
        std::size_t attributes = 0;
        std::size_t declarations = 0;
        bool open = false;  // ended by '>' (not "/>")
    };
    // The most attributes of tags a text ends inside of: between their
    // attributes, or right after an attribute's '=' (where what follows is
    // a value to the parser).
    struct Unended {
        std::optional<std::size_t> inBody;
        std::optional<std::size_t> atValue;
        void merge(const Unended& other);
    };
    // Whether a reading of a page read as bytes has met the meta element
    // the parser takes its encoding from.
    enum class MetaState { Undecided, Decided, Unsure };

    bool done() const;
    bool html() const { return syntax_ == MarkupSyntax::HTML; }
    void counted(std::size_t attributes);
    void namespacesInScope(std::size_t declarations);
    void openElement(std::size_t declarations);
    void closeElement();
    void loseScopes();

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
    void metaElement(const Scan& text, const std::vector<TagAttribute>& attributes, std::size_t tagEnd);
    void possibleMetaCharsets(const Scan& tag, std::size_t end);

    // The reading that takes every tag.
    Unended content(const Scan& text, std::size_t from, int depth);
    std::size_t quoted(const Scan& text, std::size_t at, int depth, bool entityText = false,
                       Unended* unended = nullptr);
    std::size_t startTag(const Scan& text, std::size_t at, int depth, Unended& unended);
    void continueTag(const Scan& text, std::size_t from, int depth, std::size_t attributes, bool atValue,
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
    // The declarations of each open element, and their sum.
    std::vector<std::size_t> scopes_;
    std::size_t inScope_ = 0;
    // Declarations whose element's end cannot be told: in scope to the end.
    std::size_t looseNamespaces_ = 0;
    // The steps of the readings of tags past the value they began in, and
    // the most a document may take (a few times its size).
    std::size_t documentSize_ = 0;
    std::size_t continued_ = 0;
    static constexpr std::size_t kContinuedStepsPerByte = 8;
    static constexpr std::size_t kContinuedSteps = 4096;
    Metas metas_ = Metas::Ignore;
    MetaState metaState_ = MetaState::Undecided;
    std::optional<MetaCharset> metaSwitch_;
    static constexpr std::size_t kMaxMetaCharsets = 4;
    std::vector<MetaCharset> possibleMetaSwitches_;
};

}  // namespace ns::markup
