/*
 * Exercises ns::Log's replaceable sink and its stderr output. setSink returns the sink it
 * replaces, so each test puts the old one back; the stderr tests set VANTUO_LOG to pick the level
 * and restore its old value afterwards. The stderr cases expect control characters escaped, a
 * direction mark replaced, and an over-long line cut to ns::kLineCharacters. The threaded case
 * expects each sink call to end before the next begins.
 */
#include "foundation/Log.h"
#include "foundation/LogWatch.h"

#include "foundation/TerminalText.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogTest, SinkReceivesLinesAndCanBeRemoved) {
    std::vector<std::string> lines;
    // The sink sees the level as a number: the expected lines show info as 1 and error as 3.
    auto previous = ns::Log::setSink([&](ns::Log::Level level, std::string_view category, std::string_view message) {
        lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(category) + ": " +
                        std::string(message));
    });
    ns::Log::info("Net", "hello");
    ns::Log::error("Disk", "full");
    // Restoring the previous sink hands back this test's own, so it must be non-empty; later lines
    // no longer reach the vector.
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
    // At level warning the info line is dropped; the newline and ESC are written as \n and \x1b,
    // so the forged "[error]" stays inside the warning's single line.
    EXPECT_EQ(err, "[warning] Net: title\\n[error] Forged: line\\x1b[2J\n");
}

// Whatever a message holds, the line on stderr is bounded and nothing in it
// turns the line around.
TEST(LogTest, AStderrLineIsBoundedAndKeepsItsDirection) {
    const char* old = ::getenv("VANTUO_LOG");
    std::string saved = old ? old : "";
    ::setenv("VANTUO_LOG", "info", 1);
    // A message that breaks the rules on purpose: the test programs' watch
    // would fail it.
    auto watch = ns::Log::setWatch(nullptr);
    testing::internal::CaptureStderr();
    ns::Log::info("Net", "name \xE2\x80\xAE" + std::string(1'000'000, 'x'));
    std::string err = testing::internal::GetCapturedStderr();
    ns::Log::setWatch(watch);
    if (old)
        ::setenv("VANTUO_LOG", saved.c_str(), 1);
    else
        ::unsetenv("VANTUO_LOG");
    const std::string begin = "[info] Net: name \xEF\xBF\xBD";
    ASSERT_EQ(err.rfind(begin, 0), 0u) << err.substr(0, 100);
    // The right-to-left override U+202E comes out as U+FFFD, and the run of x's is cut to
    // kLineCharacters - 18 and closed by an ellipsis (U+2026).
    EXPECT_EQ(err, begin + std::string(ns::kLineCharacters - 18, 'x') + "\xE2\x80\xA6\n");
}

TEST(LogTest, LinesFromManyThreadsReachTheSinkOneAtATime) {
    // The sink writes each line in pieces, as a stream does.
    std::string text;
    std::mutex textMutex;
    auto append = [&](std::string_view piece) {
        std::lock_guard lock(textMutex);
        text += piece;
    };
    // Yielding between pieces invites other threads in; if two sink calls overlapped, one line
    // would hold a second '<' or miss its ends.
    auto previous = ns::Log::setSink([&](ns::Log::Level, std::string_view category, std::string_view message) {
        append("<");
        std::this_thread::yield();
        append(category);
        std::this_thread::yield();
        append(message);
        append(">\n");
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) ns::Log::info("T" + std::to_string(t), " line " + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    ns::Log::setSink(previous);
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.front(), '<') << line;
        ASSERT_EQ(line.back(), '>') << line;
        // A '<' after the first character would mean another call's pieces landed inside this
        // line.
        ASSERT_EQ(line.find('<', 1), std::string::npos) << line;
    }
    // Four threads of 500 messages each give 2000 whole lines.
    EXPECT_EQ(count, 2000);
}

}  // namespace
