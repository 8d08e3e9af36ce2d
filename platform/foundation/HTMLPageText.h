#pragma once

#include <string>
#include <string_view>

namespace ns {

// A page's characters, decoded from its bytes as a browser decodes them
// (the web's encoding sniffing): a byte-order mark first, then the charset
// its response names, then a meta element of its first 1,024 bytes (or, as
// a browser that meets one later reads the page again, of its head), else
// UTF-8 where its bytes are UTF-8 and windows-1252 where they are not. What
// cannot be decoded is U+FFFD. A character libxml2 takes for none (a control
// character other than a tab or a line break, U+FFFE, U+FFFF) is taken out,
// as a browser shows it; a form feed, a blank to HTML, is a space.
//
// The HTML readers hand libxml2 this text as UTF-8: it then follows no meta
// element and stops at no character, so the markup count reads what the
// parser reads, and no byte decides where a comment or a script ends.
struct HTMLPageText {
    std::string text;
    // The encoding decided, by its name in the web's table of encodings.
    std::string encoding;
};

HTMLPageText htmlPageText(std::string_view bytes, std::string_view charset = {});

// The encoding a label names in the web's table of encodings ("latin1" is
// windows-1252, "sjis" Shift_JIS), or empty for a label of none.
std::string htmlEncodingOfLabel(std::string_view label);

}  // namespace ns
