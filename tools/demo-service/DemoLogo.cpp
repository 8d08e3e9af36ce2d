/*
 * Renders station badges with Cairo: a circle or rounded square filled with a palette colour
 * chosen by a hash of the key, with up to two white initials centred on it. The image is encoded
 * to PNG in memory. initialsOf chooses the words and characterAt reads one UTF-8 character from
 * each. Only single-byte characters are upper-cased. An empty string stands for a drawing or
 * encoding failure.
 */
#include "demo-service/DemoLogo.h"

#include <cairo.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

namespace vantuo::demo {

namespace {

struct Colour {
    double r, g, b;
};
// Deep, saturated colours that white letters read well on.
constexpr Colour kPalette[] = {
    {0.85, 0.26, 0.22}, {0.91, 0.49, 0.13}, {0.16, 0.50, 0.73}, {0.15, 0.60, 0.45}, {0.56, 0.27, 0.68},
    {0.80, 0.18, 0.47}, {0.20, 0.29, 0.37}, {0.09, 0.63, 0.52}, {0.83, 0.33, 0.00}, {0.25, 0.32, 0.71},
};

// Cairo's PNG stream writer calls this once per chunk. The closure is the std::string the caller
// passes, so the PNG builds up in memory. It always reports success.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

namespace {

// The UTF-8 sequence of the character at `at` (a lone continuation byte or
// a cut sequence is skipped as empty).
std::string characterAt(const std::string& text, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length: under 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four. A continuation byte or any other lead gives 0, which returns empty.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return {};
    }
    std::string c = text.substr(at, length);
    // Only ASCII is upper-cased; a multi-byte letter such as "Ö" is returned unchanged.
    if (length == 1) c[0] = char(std::toupper(lead));
    return c;
}

// Bytes from 0x80 up count as word starts, so words beginning with a non-ASCII letter are kept. A
// word starting with punctuation is dropped: "Rock & Roll" gives "RR".
bool isWordStart(unsigned char c) { return c >= 0x80 || std::isalnum(c); }

}  // namespace

std::string initialsOf(const std::string& name) {
    std::vector<std::string> words;
    std::istringstream in(name);
    for (std::string word; in >> word;) {
        if (isWordStart(static_cast<unsigned char>(word[0]))) words.push_back(word);
    }
    std::string out;
    if (words.size() >= 2) {
        out = characterAt(words[0], 0) + characterAt(words[1], 0);
    } else if (words.size() == 1) {
        // The first two characters of the one word.
        const std::string first = characterAt(words[0], 0);
        // A one-character word gets nothing added. If the first character is invalid it is empty,
        // reading at 0 again is also empty, and the badge has no initials.
        out = first + (first.size() < words[0].size() ? characterAt(words[0], first.size()) : std::string());
    }
    return out;
}

std::string drawLogo(const std::string& key, const std::string& name, int size, bool round) {
    // A hash of the key bytes, so a key keeps its colour on every call; hash % 10 picks one of the
    // ten palette entries.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
    const Colour& colour = kPalette[hash % std::size(kPalette)];

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const double s = size;
    if (round) {
        cairo_arc(cr, s / 2, s / 2, s / 2, 0, 2 * M_PI);
    } else {
        // The corner radius is 18% of the side. The four quarter arcs run clockwise from the top
        // right corner, and Cairo joins them with straight edges into one closed path.
        const double r = s * 0.18;
        cairo_new_sub_path(cr);
        cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
        cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
        cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_fill(cr);

    const std::string text = initialsOf(name);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, s * 0.42);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // This centres the ink box of the glyphs rather than their advance. The bearings are the
    // offset from the text origin to the box's top left, so subtracting them puts the box centre
    // at s / 2 on both axes.
    cairo_move_to(cr, (s - extents.width) / 2 - extents.x_bearing, (s - extents.height) / 2 - extents.y_bearing);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_show_text(cr, text.c_str());

    std::string png;
    // An error left on the context or a failed PNG encode gives an empty string; DemoService::logo
    // answers 500 for that.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_write_to_png_stream(surface, appendTo, &png) != CAIRO_STATUS_SUCCESS)
        png.clear();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace vantuo::demo
