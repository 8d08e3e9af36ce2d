#include "app/PlayCommand.h"

#include <gtest/gtest.h>

namespace {

using vantuo::app::parsePlayArguments;

TEST(PlayCommandArguments, readsTheAddressOutputAndTime) {
    std::string error;
    auto options = parsePlayArguments({"http://r.test/live", "--output", "wav:/tmp/x.wav", "--seconds", "2.5"}, true,
                                      error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->url, "http://r.test/live");
    EXPECT_EQ(options->output, "wav:/tmp/x.wav");
    EXPECT_EQ(options->seconds, 2.5);

    options = parsePlayArguments({"--seconds=10", "--output=null", "http://r.test/"}, true, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->url, "http://r.test/");
    EXPECT_EQ(options->output, "null");
    EXPECT_EQ(options->seconds, 10);

    options = parsePlayArguments({}, false, error);  // the demo needs no address
    ASSERT_TRUE(options) << error;
    EXPECT_FALSE(options->seconds);
    EXPECT_FALSE(options->output);
}

TEST(PlayCommandArguments, refusesMistakesWithAReason) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{}, true},
        {{"http://a/", "http://b/"}, true},
        {{"http://a/", "--seconds"}, true},
        {{"http://a/", "--seconds", "soon"}, true},
        {{"http://a/", "--seconds", "-1"}, true},
        {{"http://a/", "--seconds", "inf"}, true},
        {{"http://a/", "--volume", "3"}, true},
        {{"http://a/"}, false},  // the demo takes no address
    };
    for (const auto& [args, needsURL] : cases) {
        std::string error;
        EXPECT_FALSE(parsePlayArguments(args, needsURL, error)) << ::testing::PrintToString(args);
        EXPECT_FALSE(error.empty()) << ::testing::PrintToString(args);
    }
}

}  // namespace
