#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// For the playlist parser tests: the playlist bytes (the sample files shaped
// like what real servers send, in tests/fixtures/samples, and this project's
// own fixtures) and the table row every parser's cases are written in.
namespace playlist_test {

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A missing file would read as an empty playlist and pass every "gives
    // nothing" case.
    if (data.empty()) ADD_FAILURE() << "missing or empty test file " << path;
    return data;
}

inline std::vector<std::uint8_t> shared(std::string_view name) {
    return readFile(std::filesystem::path(VANTUO_TEST_FIXTURES) / "samples" / "playlists" / name);
}

inline std::vector<std::uint8_t> fixture(std::string_view name) {
    return readFile(std::filesystem::path(VANTUO_TEST_FIXTURES) / "playlists" / name);
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// One row of a parser's table: the playlist bytes and the stream address the
// parser must give for them (none when it must refuse the playlist).
struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::optional<std::string> expected;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Names each instantiated case after its row, for INSTANTIATE_TEST_SUITE_P.
inline std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

}  // namespace playlist_test
