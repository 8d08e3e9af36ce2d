#include "web/ReadableText.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "foundation/Codec.h"
#include "foundation/HTMLPageText.h"
#include "foundation/Log.h"
#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLLibrary.h"

namespace web {
namespace {

// Elements whose content is not shown: code and styling that never runs
// here, embedded documents and media that are never fetched, and controls
// whose values are not page text.
const std::set<std::string, std::less<>> kDropped = {
    "script", "style", "template", "iframe", "frame", "frameset", "object", "embed", "applet", "svg",
    "math",   "canvas", "video",   "audio",  "source", "track",   "map",    "head",  "select", "textarea",
    "input",  "link",   "meta",    "dialog"};

const std::set<std::string, std::less<>> kBlocks = {
    "p",    "div",   "section", "article", "header", "footer",     "nav",     "aside", "main",  "form",
    "table", "tr",   "dl",      "dt",      "dd",     "figure",     "figcaption", "address", "center", "hr",
    "ul",   "ol",    "body",    "html",    "fieldset", "legend",   "caption", "details", "summary", "noscript"};

constexpr int kMaxDepth = 200;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string nameOf(xmlNode* n) {
    std::string s = n->name ? reinterpret_cast<const char*>(n->name) : "";
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<std::string> attr(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return std::nullopt;
    std::string s = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return s;
}

std::string collapse(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (isSpace(c)) {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

class Builder {
public:
    explicit Builder(ns::URL base) : base_(std::move(base)) {}

    ReadableText result;

    void walk(xmlNode* node, int depth) {
        for (xmlNode* n = node; n; n = n->next) {
            // What the page shows is bounded; the rest of the tree is not read.
            if (full()) return;
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                // The HTML parser passes a stray byte after a malformed entity
                // reference through as it came, so its text is not always UTF-8.
                text(n->content ? ns::Codec::sanitizeUTF8(reinterpret_cast<const char*>(n->content)) : "");
                continue;
            }
            if (n->type != XML_ELEMENT_NODE || depth > kMaxDepth) continue;
            element(n, depth);
        }
    }

    void findHead(xmlNode* node, int depth) {
        for (xmlNode* n = node; n && depth <= kMaxDepth; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            std::string name = nameOf(n);
            if (name == "title" && result.title.empty()) {
                xmlChar* t = xmlNodeGetContent(n);
                if (t) {
                    result.title = collapse(ns::Codec::sanitizeUTF8(reinterpret_cast<const char*>(t)));
                    xmlFree(t);
                }
            } else if (name == "base" && !baseSeen_) {
                // Only a web address can be the base: any other scheme would
                // turn every relative link on the page into one of its own.
                if (auto href = attr(n, "href"))
                    if (auto u = base_.resolve(*href); u && (u->scheme() == "http" || u->scheme() == "https")) {
                        base_ = *u;
                        baseSeen_ = true;
                    }
            }
            if (name != "body") findHead(n->children, depth + 1);
        }
    }

    void finish() { flush(); }

private:
    void element(xmlNode* n, int depth) {
        std::string name = nameOf(n);
        if (kDropped.count(name)) return;
        if (name == "br") {
            append("\n", true);
            return;
        }
        if (name == "img") {
            if (auto alt = attr(n, "alt"); alt && !collapse(*alt).empty()) text(ns::Codec::sanitizeUTF8(*alt));
            return;
        }
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            block(TextBlock::Kind::Heading, name[1] - '0', n, depth);
            return;
        }
        if (name == "li") {
            block(TextBlock::Kind::ListItem, listDepth_, n, depth);
            return;
        }
        if (name == "pre") {
            ++pre_;
            block(TextBlock::Kind::Preformatted, 0, n, depth);
            --pre_;
            return;
        }
        if (name == "blockquote") {
            block(TextBlock::Kind::Quote, 0, n, depth);
            return;
        }
        if (name == "ul" || name == "ol") {
            flush();
            ++listDepth_;
            walk(n->children, depth + 1);
            --listDepth_;
            flush();
            return;
        }
        if (name == "td" || name == "th") {
            space_ = true;
            walk(n->children, depth + 1);
            space_ = true;
            return;
        }
        if (name == "a") {
            std::optional<std::string> saved = link_;
            if (auto href = attr(n, "href")) {
                // A script address does nothing without script; judged after
                // resolution, whatever spelling or base led to it.
                if (auto u = base_.resolve(collapse(*href)); u && u->scheme() != "javascript")
                    link_ = u->absoluteString();
            }
            walk(n->children, depth + 1);
            link_ = saved;
            return;
        }
        if (name == "strong" || name == "b") {
            ++strong_;
            walk(n->children, depth + 1);
            --strong_;
            return;
        }
        if (name == "em" || name == "i") {
            ++emphasis_;
            walk(n->children, depth + 1);
            --emphasis_;
            return;
        }
        if (kBlocks.count(name)) {
            flush();
            walk(n->children, depth + 1);
            flush();
            return;
        }
        walk(n->children, depth + 1);  // inline: span, code, small, ...
    }

    void block(TextBlock::Kind kind, int level, xmlNode* n, int depth) {
        flush();
        TextBlock::Kind savedKind = kind_;
        int savedLevel = level_;
        kind_ = kind;
        level_ = level;
        walk(n->children, depth + 1);
        flush();
        kind_ = savedKind;
        level_ = savedLevel;
    }

    void text(std::string_view t) {
        if (pre_) {
            append(t, true);
            return;
        }
        std::string out;
        for (char c : t) {
            if (isSpace(c)) {
                space_ = true;
            } else {
                if (space_ && (!current_.runs.empty() || !out.empty())) out += ' ';
                space_ = false;
                out += c;
            }
        }
        if (!out.empty()) append(out, false);
    }

    void append(std::string_view t, bool raw) {
        if (raw && space_ && !current_.runs.empty() && t != "\n") {
            current_.runs.back().text += ' ';
        }
        if (raw) space_ = false;
        if (t == "\n" && current_.runs.empty()) return;  // a break at the start of a block
        TextRun run{std::string(t), link_, strong_ > 0, emphasis_ > 0};
        if (!current_.runs.empty()) {
            TextRun& last = current_.runs.back();
            if (last.link == run.link && last.strong == run.strong && last.emphasis == run.emphasis) {
                last.text += run.text;
                return;
            }
        }
        current_.runs.push_back(std::move(run));
    }

    void flush() {
        space_ = false;
        // Trailing breaks and spaces say nothing.
        while (!current_.runs.empty()) {
            std::string& t = current_.runs.back().text;
            while (!t.empty() && (t.back() == '\n' || (kind_ != TextBlock::Kind::Preformatted && t.back() == ' ')))
                t.pop_back();
            if (!t.empty()) break;
            current_.runs.pop_back();
        }
        if (!current_.runs.empty()) {
            current_.kind = kind_;
            current_.level = level_;
            for (const auto& run : current_.runs) keptBytes_ += run.text.size();
            result.blocks.push_back(std::move(current_));
        }
        current_ = TextBlock{};
    }

    bool full() const { return keptBytes_ > kMaxReadableBytes || result.blocks.size() > kMaxReadableBlocks; }

    ns::URL base_;
    bool baseSeen_ = false;
    std::size_t keptBytes_ = 0;
    TextBlock current_;
    TextBlock::Kind kind_ = TextBlock::Kind::Paragraph;
    int level_ = 0;
    int pre_ = 0, strong_ = 0, emphasis_ = 0, listDepth_ = 0;
    bool space_ = false;
    std::optional<std::string> link_;
};

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

}  // namespace

std::string TextBlock::text() const {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

std::string ReadableText::plainText() const {
    std::string out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            out += (blocks[i].kind == TextBlock::Kind::ListItem && blocks[i - 1].kind == TextBlock::Kind::ListItem)
                       ? "\n"
                       : "\n\n";
        out += blocks[i].text();
    }
    return out;
}

std::vector<Link> ReadableText::links() const {
    std::vector<Link> out;
    for (const auto& b : blocks)
        for (const auto& r : b.runs)
            if (r.link) out.push_back({collapse(r.text), *r.link});
    return out;
}

namespace {

// The length of `text`'s first `room` bytes, backed off to a character's start.
std::size_t readableCutAt(const std::string& text, std::size_t room) {
    if (room >= text.size()) return text.size();
    while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
    return room;
}

ReadableText boundedReadableText(ReadableText r) {
    std::size_t bytes = 0;
    bool tooManyBlocks = false;
    for (std::size_t b = 0; b < r.blocks.size(); ++b) {
        if (b == kMaxReadableBlocks) {
            r.blocks.resize(b);
            tooManyBlocks = true;
            break;
        }
        auto& runs = r.blocks[b].runs;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (bytes + runs[k].text.size() <= kMaxReadableBytes) {
                bytes += runs[k].text.size();
                continue;
            }
            runs[k].text.resize(readableCutAt(runs[k].text, kMaxReadableBytes - bytes));
            runs.resize(runs[k].text.empty() ? k : k + 1);
            r.blocks.resize(runs.empty() ? b : b + 1);
            r.blocks.push_back(TextBlock{TextBlock::Kind::Paragraph, 0, {TextRun{"\u2026", {}, false, false}}});
            return r;
        }
    }
    if (tooManyBlocks)
        r.blocks.push_back(TextBlock{TextBlock::Kind::Paragraph, 0, {TextRun{"\u2026", {}, false, false}}});
    return r;
}

}  // namespace

ReadableText readableTextFromHTML(std::string_view html, const ns::URL& base, const std::string& charset) {
    xmlInitParser();
    ns::quietXMLReportsOnThisThread();
    // No network, no external entities (NOENT and DTDLOAD stay off), errors
    // recovered and not printed.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    // A page shows 100,000 bytes of text at most; a document ten times that
    // holds them in any ordinary markup, and the parser's tree of the rest
    // would only cost time and memory.
    html = html.substr(0, kMaxParsedHTMLBytes);
    // Decoded as a browser decodes it, and handed to the parser as UTF-8:
    // no meta element switches it, and no byte the parser stops at decides
    // where a comment or a script ends.
    const ns::HTMLPageText page = ns::htmlPageText(html, charset);
    // An element of thousands of attributes costs the parser their number
    // squared: such a page is refused before it is read.
    if (const std::string why = ns::markupOverAttributeBound(page.text, ns::MarkupSyntax::HTML, "UTF-8");
        !why.empty()) {
        ns::Log::info("web", "page not read: " + why);
        return {};
    }
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(page.text.data(), static_cast<int>(page.text.size()),
                                                        base.absoluteString().c_str(), "UTF-8", options));
    Builder builder(base);
    if (!doc) return builder.result;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    builder.findHead(root, 0);
    builder.walk(root, 0);
    builder.finish();
    return boundedReadableText(std::move(builder.result));
}

ReadableText readableTextFromPlainText(std::string_view text) {
    ReadableText r;
    std::string t(text);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    if (!t.empty()) r.blocks.push_back(TextBlock{TextBlock::Kind::Preformatted, 0, {TextRun{t, {}, false, false}}});
    return boundedReadableText(std::move(r));
}

}  // namespace web
