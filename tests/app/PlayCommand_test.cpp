/*
 * Tests that parsePlayArguments takes either a stream address or a --station id, with --output and
 * --seconds given as separate or "="-joined values in any order, and that it refuses bad lists
 * with a reason written to the error string.
 */
#include "app/PlayCommand.h"

#include <gtest/gtest.h>

using namespace vantuo;

namespace {

using vantuo::app::parsePlayArguments;

TEST(PlayCommandArguments, readsTheAddressOutputAndTime) {
    std::string error;
    auto options = parsePlayArguments({"http://r.test/live", "--output", "wav:/tmp/x.wav", "--seconds", "2.5"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->url, "http://r.test/live");
    EXPECT_EQ(options->output, "wav:/tmp/x.wav");
    EXPECT_EQ(options->seconds, 2.5);

    options = parsePlayArguments({"--seconds=10", "--output=null", "http://r.test/"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->url, "http://r.test/");
    EXPECT_EQ(options->output, "null");
    EXPECT_EQ(options->seconds, 10);

    // With only a station given, the url stays empty and seconds and output stay unset.
    options = parsePlayArguments({"--station", "1234"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->stationId, "1234");
    EXPECT_TRUE(options->url.empty());
    EXPECT_FALSE(options->seconds);
    EXPECT_FALSE(options->output);

    options = parsePlayArguments({"--output", "null", "--station=77"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->stationId, "77");
}

TEST(PlayCommandArguments, refusesMistakesWithAReason) {
    // Each list must be refused: no source, two addresses, a missing, non-numeric, negative or
    // infinite time, an unknown flag, an empty or repeated station, or a station together with an
    // address.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"http://a/", "http://b/"},
        {"http://a/", "--seconds"},
        {"http://a/", "--seconds", "soon"},
        {"http://a/", "--seconds", "-1"},
        {"http://a/", "--seconds", "inf"},
        {"http://a/", "--volume", "3"},
        {"--station"},
        {"--station="},
        {"--station", "1", "--station", "2"},
        {"http://a/", "--station", "1"},
        {"--seconds", "3"},
    };
    for (const auto& args : cases) {
        std::string error;
        EXPECT_FALSE(parsePlayArguments(args, error)) << ::testing::PrintToString(args);
        // A refusal with an empty reason also fails the test.
        EXPECT_FALSE(error.empty()) << ::testing::PrintToString(args);
    }
}

}  // namespace
