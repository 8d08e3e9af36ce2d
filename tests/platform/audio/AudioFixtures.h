/*
 * Helpers that find the audio fixture files and load them as raw bytes, as whole text, or as a
 * list of packet offset and size pairs. The packet lists serve as the expected answer that parsed
 * packets are compared against.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// The audio fixtures (tests/fixtures/audio, made by make-fixtures.sh).
namespace audiotest {

// The directory comes from a compile-time macro, with "/audio/" appended.
inline std::string fixturePath(const std::string& name) { return std::string(VANTUO_TEST_FIXTURES) + "/audio/" + name; }

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector rather than an error, so callers check
    // for emptiness themselves.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ListedPacket {
    std::size_t offset;
    std::size_t size;
};

// "offset,size" lines as ffprobe printed them.
inline std::vector<ListedPacket> readPacketList(const std::string& path) {
    std::vector<ListedPacket> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        // Lines without a comma are skipped.
        if (comma == std::string::npos) continue;
        // "4180,418" gives offset 4180 and size 418; a non-numeric field makes std::stoul throw.
        out.push_back({std::stoul(line.substr(0, comma)), std::stoul(line.substr(comma + 1))});
    }
    return out;
}

}  // namespace audiotest
