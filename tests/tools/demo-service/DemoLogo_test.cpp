// The demo's drawn logos: the initials a badge shows.
#include "demo-service/DemoLogo.h"

#include <gtest/gtest.h>

namespace {

TEST(DemoLogo, initialsAreWholeCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"Berlin Jazz Cellar", "BJ"},
        {"techno", "TE"},
        {"World Caf\xC3\xA9 Radio", "WC"},
        {"\xC3\x96koradio Ulm", "\xC3\x96U"},  // a two-byte letter stays whole
        {"\xC3\x96", "\xC3\x96"},
        {"  - Radio", "RA"},                     // punctuation is no word
        {"", ""},
        {"\xC3", ""},                            // a cut sequence draws nothing
    };
    for (const auto& [name, initials] : cases) EXPECT_EQ(vantuo::demo::initialsOf(name), initials) << name;
}

}  // namespace
