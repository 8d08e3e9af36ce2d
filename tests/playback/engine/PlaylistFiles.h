#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Playlist bytes for the parser tests: the shared sample files that real
// servers send, and this project's own fixtures.
namespace playlist_files {

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A missing file would read as an empty playlist and pass every "gives
    // nothing" case.
    if (data.empty()) ADD_FAILURE() << "missing or empty test file " << path;
    return data;
}

inline std::vector<std::uint8_t> shared(std::string_view name) {
    return readFile(std::filesystem::path(VANTUO_SHARED_TESTDATA) / "playlists" / name);
}

inline std::vector<std::uint8_t> fixture(std::string_view name) {
    return readFile(std::filesystem::path(VANTUO_TEST_FIXTURES) / "playlists" / name);
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace playlist_files
