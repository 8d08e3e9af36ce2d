#include "ui/core/TextLayout.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <fribidi.h>
#include <list>
#include <optional>
#include <pango/pangocairo.h>
#include <string_view>
#include <unordered_map>

#include "ui/core/TextContext.h"

namespace ui {

namespace detail {

std::recursive_mutex& textMutex() {
    static std::recursive_mutex m;
    return m;
}

namespace {

PangoContext* makeTextContext(std::optional<PangoDirection> direction) {
    static PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* c = pango_font_map_create_context(map);
    if (direction) pango_context_set_base_dir(c, *direction);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    // One user-space unit is one point.
    pango_cairo_context_set_resolution(c, 72);
    pango_context_set_round_glyph_positions(c, FALSE);
    return c;
}

}  // namespace

PangoContext* textContext() {
    static PangoContext* ctx = makeTextContext(std::nullopt);
    return ctx;
}

PangoContext* textContext(bool rightToLeft) {
    static PangoContext* ltr = makeTextContext(PANGO_DIRECTION_LTR);
    static PangoContext* rtl = makeTextContext(PANGO_DIRECTION_RTL);
    return rightToLeft ? rtl : ltr;
}

}  // namespace detail

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

std::uint64_t gBuilds = 0;
std::uint64_t gLinesLaidOut = 0;

// The lines of a layout (laying it out), counted for linesLaidOut().
int countedLines(PangoLayout* layout) {
    const int lines = pango_layout_get_line_count(layout);
    gLinesLaidOut += static_cast<std::uint64_t>(std::max(lines, 0));
    return lines;
}

guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

void addColor(PangoAttrList* list, const UIColor& c, guint start, guint end, bool background) {
    PangoAttribute* a = background ? pango_attr_background_new(channel(c.red()), channel(c.green()), channel(c.blue()))
                                   : pango_attr_foreground_new(channel(c.red()), channel(c.green()), channel(c.blue()));
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(list, a);
    PangoAttribute* alpha = background ? pango_attr_background_alpha_new(channel(c.alpha()))
                                       : pango_attr_foreground_alpha_new(channel(c.alpha()));
    alpha->start_index = start;
    alpha->end_index = end;
    pango_attr_list_insert(list, alpha);
}

void insert(PangoAttrList* list, PangoAttribute* a, guint start, guint end) {
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(list, a);
}

UIFontPtr scaledFont(const UIFontPtr& font, double scale) {
    return scale == 1.0 ? font : font->fontWithSize(font->pointSize() * scale);
}

// The direction a text's paragraphs take from their own words: the first
// letter of each that is strongly left-to-right or right-to-left, skipping
// what stands in isolates (U+2066..U+2069), as the bidirectional
// algorithm's paragraph rules say. Pango's own choice looks into isolates,
// and takes an override for a letter: a sentence that begins with an
// isolated right-to-left name was turned around whole. Given only for text
// with direction controls, where the two may differ, and whose paragraphs
// agree; else none, and Pango chooses as always.
std::optional<bool> ownRightToLeft(std::string_view text) {
    bool controls = false, mixed = false, decided = false;
    std::optional<bool> found;
    int depth = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;
            continue;
        }
        p = g_utf8_next_char(p);
        if (c == '\n' || c == '\r' || c == 0x2029) {
            depth = 0;
            decided = false;
        } else if (c >= 0x2066 && c <= 0x2068) {
            controls = true;
            ++depth;
        } else if (c == 0x2069) {
            controls = true;
            depth = std::max(0, depth - 1);
        } else if (c >= 0x202A && c <= 0x202E) {
            controls = true;
        } else if (depth == 0 && !decided) {
            const FriBidiCharType type = fribidi_get_bidi_type(c);
            if (type != FRIBIDI_TYPE_LTR && type != FRIBIDI_TYPE_RTL && type != FRIBIDI_TYPE_AL) continue;
            const bool rtl = type != FRIBIDI_TYPE_LTR;
            mixed |= found && *found != rtl;
            found = rtl;
            decided = true;
        }
    }
    if (!controls || mixed) return std::nullopt;
    return found;
}

// Lays out once with the given text (which may be a cut of the original).
// `ownEllipsis`: the text is a cut that ends with its "…" already, so Pango
// adds none (its ellipsis bounds each paragraph, not the layout).
PangoLayout* buildLayout(const NSAttributedString& text, const TextLayoutParams& p, int maxLines,
                         bool ownEllipsis = false) {
    const std::optional<bool> rightToLeft = ownRightToLeft(text.string());
    PangoLayout* layout =
        pango_layout_new(rightToLeft ? detail::textContext(*rightToLeft) : detail::textContext());
    // Pango flips the alignment of a paragraph it finds right-to-left; with
    // the direction given, the layout does so itself.
    if (rightToLeft) pango_layout_set_auto_dir(layout, FALSE);
    // Pango would end the text at a NUL: it stands in for another control
    // character of the same length, so the text after it is drawn and the
    // runs' byte ranges still hold.
    std::string s = text.string();
    std::replace(s.begin(), s.end(), '\0', '\x1A');
    pango_layout_set_text(layout, s.data(), static_cast<int>(s.size()));
    UIFontPtr font = p.font ? p.font : UIFont::systemFontOfSize(17);
    font = scaledFont(font, p.fontScale);
    pango_layout_set_font_description(layout, font->pangoDescription());

    PangoAttrList* list = pango_attr_list_new();
    std::optional<NSParagraphStyle> paragraph;
    for (const auto& run : text.runs()) {
        const guint start = static_cast<guint>(run.range.location), end = static_cast<guint>(run.range.end());
        const TextAttributes& a = run.attributes;
        if (a.font) insert(list, pango_attr_font_desc_new(scaledFont(a.font, p.fontScale)->pangoDescription()), start, end);
        if (a.foregroundColor) addColor(list, *a.foregroundColor, start, end, false);
        if (a.backgroundColor) addColor(list, *a.backgroundColor, start, end, true);
        if (a.kern) insert(list, pango_attr_letter_spacing_new(static_cast<int>(*a.kern * PANGO_SCALE)), start, end);
        if (a.underline) insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
        if (a.strikethrough) insert(list, pango_attr_strikethrough_new(TRUE), start, end);
        if (a.paragraphStyle) {
            if (a.paragraphStyle->lineHeightMultiple > 0)
                insert(list, pango_attr_line_height_new(a.paragraphStyle->lineHeightMultiple), start, end);
            if (a.paragraphStyle->minimumLineHeight > 0)
                insert(list, pango_attr_line_height_new_absolute(
                                 static_cast<int>(a.paragraphStyle->minimumLineHeight * PANGO_SCALE)),
                       start, end);
            if (!paragraph && start == 0) paragraph = a.paragraphStyle;
        }
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);

    NSTextAlignment alignment = p.alignment;
    NSLineBreakMode mode = p.lineBreakMode;
    if (paragraph) {
        if (paragraph->alignment != NSTextAlignment::Natural) alignment = paragraph->alignment;
        mode = paragraph->lineBreakMode == NSLineBreakMode::ByWordWrapping ? p.lineBreakMode : paragraph->lineBreakMode;
        if (paragraph->lineSpacing > 0) pango_layout_set_spacing(layout, static_cast<int>(paragraph->lineSpacing * PANGO_SCALE));
        // Pango indents the first line of every paragraph of the text.
        if (paragraph->firstLineHeadIndent > 0)
            pango_layout_set_indent(layout, static_cast<int>(paragraph->firstLineHeadIndent * PANGO_SCALE));
    }
    const bool flipped = rightToLeft.value_or(false);
    switch (alignment) {
        case NSTextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case NSTextAlignment::Right:
            pango_layout_set_alignment(layout, flipped ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT);
            break;
        case NSTextAlignment::Justified: pango_layout_set_justify(layout, TRUE); break;
        default: pango_layout_set_alignment(layout, flipped ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT); break;
    }
    if (p.width >= 0) {
        pango_layout_set_width(layout, static_cast<int>(std::floor(p.width * PANGO_SCALE)));
        pango_layout_set_wrap(layout, mode == NSLineBreakMode::ByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
        if (mode == NSLineBreakMode::ByTruncatingTail) ellipsize = PANGO_ELLIPSIZE_END;
        if (mode == NSLineBreakMode::ByTruncatingHead) ellipsize = PANGO_ELLIPSIZE_START;
        if (mode == NSLineBreakMode::ByTruncatingMiddle) ellipsize = PANGO_ELLIPSIZE_MIDDLE;
        if (maxLines > 0 && ellipsize != PANGO_ELLIPSIZE_NONE && !ownEllipsis) {
            pango_layout_set_ellipsize(layout, ellipsize);
            pango_layout_set_height(layout, -maxLines);
        }
        // Wrapping a single line makes no sense: clipping modes keep it whole.
        if (maxLines == 1 && ellipsize == PANGO_ELLIPSIZE_NONE) pango_layout_set_width(layout, -1);
    }
    return layout;
}

int lineLimit(PangoLayout* layout, const TextLayoutParams& p) {
    int limit = p.numberOfLines > 0 ? p.numberOfLines : INT32_MAX;
    if (p.height >= 0) {
        // Lines that do not fit the height are dropped (at least one stays).
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        int fit = 0;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            if ((logical.y + logical.height) / double(PANGO_SCALE) > p.height + 0.5) break;
            ++fit;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        limit = std::min(limit, std::max(fit, 1));
    }
    return limit;
}

struct Entry {
    NSAttributedString text;
    TextLayoutParams params;
    std::shared_ptr<const TextLayout> layout;
    std::list<std::size_t>::iterator order;
};

bool sameParams(const TextLayoutParams& a, const TextLayoutParams& b) {
    auto sameFont = [](const UIFontPtr& x, const UIFontPtr& y) { return x == y || (x && y && *x == *y); };
    return sameFont(a.font, b.font) && sameColor(a.textColor, b.textColor) && a.alignment == b.alignment &&
           a.lineBreakMode == b.lineBreakMode && a.numberOfLines == b.numberOfLines && a.width == b.width &&
           a.height == b.height && a.fontScale == b.fontScale;
}

std::size_t paramsHash(const TextLayoutParams& p) {
    std::size_t h = std::hash<double>()(p.width) * 31 + std::hash<double>()(p.height);
    h = h * 31 + std::hash<int>()(p.numberOfLines) + std::size_t(p.alignment) * 7 + std::size_t(p.lineBreakMode) * 131;
    if (p.font) h = h * 31 + std::hash<std::string>()(p.font->fontName()) + std::hash<double>()(p.font->pointSize());
    if (p.textColor) h = h * 31 + std::hash<std::string>()(p.textColor->hexString());
    return h * 31 + std::hash<double>()(p.fontScale);
}

struct Cache {
    std::unordered_multimap<std::size_t, Entry> map;
    std::list<std::size_t> order;  // most recent first (keys)
    std::size_t bytes = 0;         // of the layouts in `map`
};

Cache& cache() {
    static Cache c;
    return c;
}

// What Pango keeps for a laid-out text: the text and one break record per
// character, each line, and per run its item and glyph string (glyphs and
// clusters, in space that grows by doubling, so up to twice the glyphs).
std::size_t bytesOfLayout(PangoLayout* layout) {
    // Measured against the heap: the layout object with its font and
    // attribute records, an ellipsis's own run, and per character besides
    // its break record a few bytes of Pango's own.
    constexpr std::size_t kPerLayout = 4096;
    constexpr std::size_t kPerCharacter = sizeof(PangoLogAttr) + 4;
    constexpr std::size_t kPerRecord = 64;  // an allocation's own keeping, a list node
    std::size_t bytes = kPerLayout;
    const int length = pango_layout_get_character_count(layout);
    bytes += std::strlen(pango_layout_get_text(layout)) + std::size_t(std::max(length, 0) + 1) * kPerCharacter;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        bytes += sizeof(PangoLayoutLine) + kPerRecord;
        for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
            const auto* run = static_cast<const PangoGlyphItem*>(r->data);
            bytes += sizeof(PangoGlyphItem) + sizeof(PangoItem) + sizeof(PangoGlyphString) + 3 * kPerRecord;
            if (run->glyphs)
                bytes += 2 * std::size_t(std::max(run->glyphs->num_glyphs, 0)) * (sizeof(PangoGlyphInfo) + sizeof(int));
        }
    }
    return bytes;
}

}  // namespace

TextLayout::TextLayout(PangoLayout* layout, const TextLayoutParams& params, bool truncated)
    : layout_(layout), truncated_(truncated) {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    size_ = {std::max(0, logical.width) / double(PANGO_SCALE), std::max(0, logical.height) / double(PANGO_SCALE)};
    lineCount_ = pango_layout_get_line_count(layout_);
    firstBaseline_ = pango_layout_get_baseline(layout_) / double(PANGO_SCALE);
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    while (pango_layout_iter_next_line(it)) {
    }
    lastBaseline_ = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
    pango_layout_iter_free(it);
    truncated_ = truncated_ || pango_layout_is_ellipsized(layout_);
    color_ = params.textColor ? params.textColor : UIColor::blackColor();
    bytes_ = bytesOfLayout(layout_);
}

TextLayout::~TextLayout() {
    std::lock_guard lock(detail::textMutex());
    g_object_unref(layout_);
}

namespace {

// The length of a line break at `i` (LF, CR, CR LF, VT, FF, NEL, U+2028,
// U+2029: what ends a line in Pango), or 0.
std::size_t lineBreakLengthForLayout(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    switch (byte(i)) {
        case '\n':
        case '\v':
        case '\f': return 1;
        case '\r': return byte(i + 1) == '\n' ? 2 : 1;
        case 0xC2: return byte(i + 1) == 0x85 ? 2 : 0;
        case 0xE2: return byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9) ? 3 : 0;
        default: return 0;
    }
}

// Where a text longer than kMaxLaidOutCharacters or kMaxLaidOutLines is cut
// so that, with the ellipsis after it, it holds as many: after its first
// kMaxLaidOutCharacters - 1 characters, or before the line break that would
// start one line more, whichever comes first. npos when it fits both.
std::size_t layoutCutOf(std::string_view text) {
    std::size_t characters = 0;
    std::size_t breaks = 0;
    std::size_t ellipsisAt = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {  // inside a character
            ++i;
            continue;
        }
        const std::size_t breakLength = lineBreakLengthForLayout(text, i);
        const std::size_t count = breakLength == 2 && text[i] == '\r' ? 2 : 1;  // CR LF is two characters
        if (ellipsisAt == std::string_view::npos && characters + count >= kMaxLaidOutCharacters) ellipsisAt = i;
        if (characters + count > kMaxLaidOutCharacters) return ellipsisAt;
        if (breakLength && ++breaks == kMaxLaidOutLines) return i;
        characters += count;
        i += breakLength ? breakLength : 1;
    }
    return std::string_view::npos;
}

// The text up to byte `cut`, with its attributes.
NSAttributedString prefixOf(const NSAttributedString& text, std::size_t cut) {
    NSAttributedString shorter(text.string().substr(0, cut));
    for (const auto& run : text.runs())
        if (run.range.location < cut)
            shorter.addAttributes(run.attributes, {run.range.location, std::min(run.range.end(), cut) - run.range.location});
    return shorter;
}

// Where the first `characters` characters of UTF-8 text end; its size when
// it has no more.
std::size_t endOfCharacters(std::string_view text, std::size_t characters) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters-- == 0) return i;
    return text.size();
}

// Lines made by wrapping count as much as those the text's own breaks start,
// and boundedForLayout cannot see them: at a narrow width (width 0 gives
// every character a line) 8,000 characters make 8,000 lines, and Pango's
// work for a word longer than a line grows with the square of the word. So
// a text that wraps is laid out in beginnings, from one of a character for
// every line kept (the label's own number of lines, or the bound's when it
// has none or more) and two more (64 at least), each next one as long as
// the last one's lines say is needed and a quarter more, but two to eight
// times as long, until one makes more lines than are kept and one besides
// (its last line may be a word cut short, which changes no line before
// it). That beginning's layout holds every line that is kept; none is made
// when the whole text makes no more lines than that, or does not wrap. A
// label of two lines thus lays out a beginning of four, not of 252.
PangoLayout* overlongWrappedBeginning(const NSAttributedString& text, const TextLayoutParams& params) {
    // A single line (ellipsized or clipped) does not wrap.
    if (params.width < 0 || params.numberOfLines == 1) return nullptr;
    // Every line, as wrapping makes them, without Pango's own ellipsis.
    TextLayoutParams wrapped = params;
    wrapped.numberOfLines = 0;
    const std::string& s = text.string();
    const std::size_t kept = params.numberOfLines > 0
                                 ? std::min(static_cast<std::size_t>(params.numberOfLines), kMaxLaidOutLines)
                                 : kMaxLaidOutLines;
    const std::size_t wanted = kept + 2;
    // The first beginning: as many characters as lines are wanted, and no
    // fewer than a short title holds, so that a text of one or two lines'
    // length is laid out once, whole.
    constexpr std::size_t kFirstBeginning = 64;
    for (std::size_t characters = std::max(wanted, kFirstBeginning);;) {
        const std::size_t end = endOfCharacters(s, characters);
        if (end >= s.size()) return nullptr;
        PangoLayout* layout = buildLayout(prefixOf(text, end), wrapped, 0);
        const std::size_t lines = static_cast<std::size_t>(std::max(countedLines(layout), 1));
        if (lines >= wanted) return layout;
        g_object_unref(layout);
        const std::size_t estimate = characters * wanted / lines * 5 / 4;
        characters = std::clamp(estimate, 2 * characters, 8 * characters);
    }
}

// Whether Pango put its own ellipsis into the line.
bool hasPangoEllipsis(PangoLayoutLine* line) {
    for (GSList* r = line->runs; r; r = r->next)
        if (static_cast<PangoGlyphItem*>(r->data)->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) return true;
    return false;
}

// The end of text[start, end) without the line breaks and, when `spaces`,
// the blanks at its end.
std::size_t trimmedEnd(std::string_view text, std::size_t start, std::size_t end, bool spaces) {
    while (end > start) {
        const char c = text[end - 1];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || (spaces && (c == ' ' || c == '\t'))) {
            --end;
        } else if (end - start >= 2 && lineBreakLengthForLayout(text, end - 2) == 2) {
            end -= 2;  // NEL
        } else if (end - start >= 3 && lineBreakLengthForLayout(text, end - 3) == 3) {
            end -= 3;  // U+2028, U+2029
        } else {
            break;
        }
    }
    return end;
}

// Where a laid-out text is cut to keep `limit` lines: `end` bytes of it,
// after the start of the last kept line (`lineStart`).
struct LineCut {
    std::size_t lineStart = 0;
    std::size_t end = 0;
};

// The width of the ellipsis as it would be drawn after text with these
// attributes, in Pango units.
int ellipsisWidth(const TextAttributes& attributes, const TextLayoutParams& params) {
    TextLayoutParams single = params;
    single.width = -1;
    PangoLayout* layout = buildLayout(NSAttributedString(kEllipsis, attributes), single, 1);
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
    g_object_unref(layout);
    return logical.width;
}

// Where the text of `layout` is cut after line `limit`. With `ellipsis` the
// cut leaves room on that line for the "…" that follows it, so the "…"
// ends the line instead of wrapping onto one of its own.
LineCut cutAfterLine(PangoLayout* layout, const NSAttributedString& text, const TextLayoutParams& params, int limit,
                     bool ellipsis) {
    const std::string& s = text.string();
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, limit - 1);
    LineCut cut{static_cast<std::size_t>(line->start_index),
                static_cast<std::size_t>(line->start_index + line->length)};
    cut.end = trimmedEnd(s, cut.lineStart, cut.end, ellipsis);
    if (!ellipsis || params.width < 0) return cut;
    // A line Pango ellipsized runs to the end of its paragraph: its own
    // words are measured on the lines the text makes without an ellipsis
    // (the lines before it are the same).
    PangoLayout* natural = nullptr;
    if (hasPangoEllipsis(line)) {
        TextLayoutParams wrapped = params;
        wrapped.numberOfLines = 0;
        natural = buildLayout(prefixOf(text, cut.end), wrapped, 0);
        countedLines(natural);
        line = pango_layout_get_line_readonly(natural, limit - 1);
        if (!line || static_cast<std::size_t>(line->start_index) != cut.lineStart) {
            g_object_unref(natural);  // not the lines Pango made: the cut stays at the paragraph's end
            return cut;
        }
        cut.end = trimmedEnd(s, cut.lineStart, static_cast<std::size_t>(line->start_index + line->length), true);
    }
    int room = static_cast<int>(std::floor(params.width * PANGO_SCALE));
    const int indent = pango_layout_get_indent(natural ? natural : layout);
    if (pango_layout_line_is_paragraph_start(line) ? indent > 0 : indent < 0) room -= std::abs(indent);
    room -= ellipsisWidth(text.attributesAtIndex(cut.end > 0 ? cut.end - 1 : 0), params);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    if (logical.width > room) {
        // The graphemes that end before `room`: the one under it starts there
        // or before, and is left out.
        int index = 0, trailing = 0;
        pango_layout_line_x_to_index(line, std::max(room, 0), &index, &trailing);
        if (room <= 0) index = line->start_index;
        cut.end = trimmedEnd(s, cut.lineStart, std::clamp<std::size_t>(index, cut.lineStart, cut.end), true);
    }
    if (natural) g_object_unref(natural);
    return cut;
}

// The start of the UTF-8 character before byte `at` (not before `floor`).
std::size_t characterBefore(std::string_view text, std::size_t at, std::size_t floor) {
    if (at <= floor) return floor;
    --at;
    while (at > floor && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// The cut text laid out, with its "…" when `ellipsis`, in the text's own
// wrapping. Should shaping across the cut still push the "…" onto a line of
// its own, the kept part of the last line shrinks until it fits.
PangoLayout* layOutCut(const NSAttributedString& text, const TextLayoutParams& params, int limit, LineCut cut,
                       bool ellipsis) {
    TextLayoutParams cutParams = params;
    cutParams.numberOfLines = limit;
    const std::string& s = text.string();
    for (std::size_t step = 1;; step *= 2) {
        NSAttributedString shorter = prefixOf(text, cut.end);
        // The ellipsis takes the attributes of the text before it.
        if (ellipsis) shorter.append(kEllipsis, cut.end > 0 ? text.attributesAtIndex(cut.end - 1) : TextAttributes{});
        PangoLayout* layout = buildLayout(shorter, cutParams, limit, true);
        if (countedLines(layout) <= limit || cut.end <= cut.lineStart) return layout;
        g_object_unref(layout);
        for (std::size_t i = 0; i < step; ++i) cut.end = characterBefore(s, cut.end, cut.lineStart);
        cut.end = trimmedEnd(s, cut.lineStart, cut.end, true);
    }
}

}  // namespace

std::shared_ptr<const TextLayout> TextLayout::build(const NSAttributedString& text, const TextLayoutParams& params) {
    // A layout of the whole text, or of a beginning that makes more lines
    // than the bound: its lines are cut below, as those of a layout the
    // parameters allow fewer lines.
    PangoLayout* layout = overlongWrappedBeginning(text, params);
    if (!layout) {
        layout = buildLayout(text, params, params.numberOfLines);
        countedLines(layout);
    }
    bool truncated = false;
    const int wanted = lineLimit(layout, params);
    const int limit = std::min(wanted, static_cast<int>(kMaxLaidOutLines));
    if (pango_layout_get_line_count(layout) > limit) {
        // Too many lines (more paragraphs than allowed, a height that holds
        // fewer, or more than the bound): keep the first `limit` lines and
        // mark the cut. The bound's cut always shows.
        const bool ellipsis = params.lineBreakMode == NSLineBreakMode::ByTruncatingTail ||
                              params.lineBreakMode == NSLineBreakMode::ByTruncatingMiddle ||
                              params.lineBreakMode == NSLineBreakMode::ByTruncatingHead || wanted > limit;
        LineCut cut = cutAfterLine(layout, text, params, limit, ellipsis);
        g_object_unref(layout);
        layout = layOutCut(text, params, limit, cut, ellipsis);
        truncated = true;
    }
    return std::make_shared<const TextLayout>(layout, params, truncated);
}

std::string boundedForLayout(std::string text) {
    const std::size_t cut = layoutCutOf(text);
    if (cut == std::string::npos) return text;
    text.resize(cut);
    return text + kEllipsis;
}

NSAttributedStringPtr boundedForLayout(NSAttributedStringPtr text) {
    if (!text) return text;
    const std::size_t kept = layoutCutOf(text->string());
    if (kept == std::string::npos) return text;
    auto bounded = std::make_shared<NSAttributedString>(prefixOf(*text, kept));
    bounded->append(kEllipsis, text->attributesAtIndex(kept));
    return bounded;
}

std::shared_ptr<const TextLayout> TextLayout::make(const std::string& text, const TextLayoutParams& params) {
    return make(NSAttributedString(boundedForLayout(text)), params);
}

std::shared_ptr<const TextLayout> TextLayout::make(const NSAttributedString& text, const TextLayoutParams& params) {
    if (layoutCutOf(text.string()) != std::string::npos) {
        auto whole = std::make_shared<NSAttributedString>(text);
        if (auto bounded = boundedForLayout(whole); bounded != whole) return make(*bounded, params);
    }
    std::lock_guard lock(detail::textMutex());
    auto& c = cache();
    const std::size_t key = text.hash() * 1000003u ^ paramsHash(params);
    auto [lo, hi] = c.map.equal_range(key);
    for (auto it = lo; it != hi; ++it) {
        if (it->second.text == text && sameParams(it->second.params, params)) {
            c.order.splice(c.order.begin(), c.order, it->second.order);
            return it->second.layout;
        }
    }
    ++gBuilds;
    auto made = build(text, params);
    c.order.push_front(key);
    c.map.emplace(key, Entry{text, params, made, c.order.begin()});
    c.bytes += made->bytes();
    // The least recently used go first; the one just made always stays.
    while (c.map.size() > 1 && (c.map.size() > kCacheCountLimit || c.bytes > kCacheByteLimit)) {
        const std::size_t old = c.order.back();
        auto [a, b] = c.map.equal_range(old);
        for (auto it = a; it != b; ++it)
            if (it->second.order == std::prev(c.order.end())) {
                c.bytes -= it->second.layout->bytes();
                c.map.erase(it);
                break;
            }
        c.order.pop_back();
    }
    return made;
}

std::uint64_t TextLayout::buildCount() {
    std::lock_guard lock(detail::textMutex());
    return gBuilds;
}

std::uint64_t TextLayout::linesLaidOut() {
    std::lock_guard lock(detail::textMutex());
    return gLinesLaidOut;
}

std::size_t TextLayout::cachedBytes() {
    std::lock_guard lock(detail::textMutex());
    return cache().bytes;
}

void TextLayout::clearCache() {
    std::lock_guard lock(detail::textMutex());
    cache().map.clear();
    cache().order.clear();
    cache().bytes = 0;
}

std::vector<std::string> TextLayout::lines() const {
    std::lock_guard lock(detail::textMutex());
    std::vector<std::string> out;
    const char* text = pango_layout_get_text(layout_);
    for (GSList* l = pango_layout_get_lines_readonly(layout_); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        out.emplace_back(text + line->start_index, static_cast<std::size_t>(line->length));
    }
    return out;
}

void TextLayout::draw(cairo_t* cr, CGPoint origin, double alpha) const {
    std::lock_guard lock(detail::textMutex());
    cairo_save(cr);
    const bool group = alpha < 1;
    if (group) cairo_push_group(cr);
    color_->setSource(cr);
    cairo_move_to(cr, origin.x, origin.y);
    pango_cairo_show_layout(cr, layout_);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
    }
    cairo_restore(cr);
}

void TextLayout::drawInColor(cairo_t* cr, CGPoint origin, const UIColor& color) const {
    std::lock_guard lock(detail::textMutex());
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, origin.x, origin.y);
    pango_cairo_layout_path(cr, layout_);
    color.setSource(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

CGSize sizeOfText(const std::string& text, const UIFontPtr& font, CGFloat maxWidth, int numberOfLines) {
    TextLayoutParams p;
    p.font = font;
    p.width = maxWidth;
    p.numberOfLines = numberOfLines;
    p.lineBreakMode = NSLineBreakMode::ByWordWrapping;
    const CGSize s = TextLayout::make(text, p)->size();
    return {std::ceil(s.width), std::ceil(s.height)};
}

}  // namespace ui
