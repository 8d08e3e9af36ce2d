#include "foundation/Log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

TEST(LogTest, SinkReceivesLinesAndCanBeRemoved) {
    std::vector<std::string> lines;
    auto previous = ns::Log::setSink([&](ns::Log::Level level, std::string_view category, std::string_view message) {
        lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(category) + ": " +
                        std::string(message));
    });
    ns::Log::info("Net", "hello");
    ns::Log::error("Disk", "full");
    auto mine = ns::Log::setSink(previous);
    EXPECT_TRUE(mine);
    ns::Log::info("Net", "not captured");
    EXPECT_EQ(lines, (std::vector<std::string>{"1 Net: hello", "3 Disk: full"}));
}

TEST(LogTest, StderrHonoursTheLevelAndKeepsOneRecordPerLine) {
    const char* old = ::getenv("VANTUO_LOG");
    std::string saved = old ? old : "";
    ::setenv("VANTUO_LOG", "warning", 1);
    testing::internal::CaptureStderr();
    ns::Log::info("Net", "quiet");
    ns::Log::warning("Net", "title\n[error] Forged: line\x1b[2J");
    std::string err = testing::internal::GetCapturedStderr();
    if (old)
        ::setenv("VANTUO_LOG", saved.c_str(), 1);
    else
        ::unsetenv("VANTUO_LOG");
    EXPECT_EQ(err, "[warning] Net: title\\n[error] Forged: line\\x1b[2J\n");
}

}  // namespace
