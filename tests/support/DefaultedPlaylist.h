#pragma once

// A playlist of `elements` empty elements under a document type whose
// attribute-list declaration gives each of them 256 namespace declarations
// by default (which libxml2 builds into every one, whatever the parse
// options), or the same playlist without it (`defaults` false): 16,000
// elements are 72 KB, 62,000 248 KB. Its track plays
// http://honest.example.net/live. Header-only.

#include <string>

namespace vantuo::test {

inline std::string defaultedPlaylist(int elements, bool defaults) {
    std::string out = "<?xml version='1.0'?>";
    if (defaults) {
        out += "<!DOCTYPE playlist [<!ATTLIST a";
        for (int i = 0; i < 256; ++i) out += " xmlns:p" + std::to_string(i) + " CDATA \"u" + std::to_string(i) + "\"";
        out += ">]>";
    }
    out += "<playlist xmlns='http://xspf.org/ns/0/'><trackList><track>";
    for (int i = 0; i < elements; ++i) out += "<a/>";
    return out + "<location>http://honest.example.net/live</location></track></trackList></playlist>";
}

}  // namespace vantuo::test
