#pragma once

#include <string>

namespace vantuo::demo {

// A station's logo for the demo catalogue: a badge in a colour of its own
// (from the key) with the name's initials, as PNG bytes of size x size
// pixels. Podcasts get a round badge, stations a rounded square. Empty when
// Cairo cannot draw.
std::string drawLogo(const std::string& key, const std::string& name, int size, bool round);

// The initials a badge shows: the first letters of the name's first two
// words, ASCII letters in upper case ("Berlin Jazz Cellar" -> "BJ",
// "Techno" -> "TE", "Ökoradio Ulm" -> "ÖU").
std::string initialsOf(const std::string& name);

}  // namespace vantuo::demo
