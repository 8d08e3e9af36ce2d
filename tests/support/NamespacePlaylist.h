#pragma once

// A playlist whose names cost libxml2 a look through every namespace
// declaration in scope: `levels` nested elements declaring `perLevel`
// prefixes each, holding `elements` elements of `perLevel` attributes of
// those prefixes. Its twin (prefixed false) has the same attributes without
// prefixes. Header-only.

#include <string>

namespace vantuo::test {

inline std::string namespacePlaylist(bool prefixed, int levels, int perLevel, int elements,
                                     const std::string& root = "playlist") {
    std::string xml = "<" + root +
                      " xmlns=\"http://xspf.org/ns/0/\"><trackList>"
                      "<track><location>http://ns.example.net/live</location></track>";
    for (int level = 0; level < levels; ++level) {
        xml += "<extension";
        for (int i = 0; i < perLevel; ++i)
            xml += (prefixed ? " xmlns:p" : " d") + std::to_string(level * perLevel + i) + "=\"u" + std::to_string(i) +
                   "\"";
        xml += ">";
    }
    for (int e = 0; e < elements; ++e) {
        xml += "<meta";
        for (int i = 0; i < perLevel; ++i)
            xml += (prefixed ? " p" + std::to_string(i) + ":a" : " a" + std::to_string(i)) + "=\"\"";
        xml += "/>";
    }
    for (int level = 0; level < levels; ++level) xml += "</extension>";
    return xml + "</trackList></" + root + ">";
}

}  // namespace vantuo::test
