// The pacer that passes on values which may come without bound (a stream's
// titles): what it hands on, when, and what it never hands on.

#include "rx/Pacer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"

namespace {

class PacerTest : public vantuo::test::Sandbox {
protected:
    // A pacer of half a second that records what it passes; values in
    // `refused` are not handed on.
    std::unique_ptr<rx::Pacer<std::string>> pacer(std::vector<std::string> refused = {}) {
        return std::make_unique<rx::Pacer<std::string>>(0.5, [this, refused](std::string v) {
            if (std::find(refused.begin(), refused.end(), v) != refused.end()) return false;
            passed.push_back(std::move(v));
            return true;
        });
    }
    std::vector<std::string> passed;
};

TEST_F(PacerTest, TheFirstValuePassesAtOnceAndAPauseHandsOnOnlyItsNewest) {
    auto p = pacer();
    p->offer("a");
    EXPECT_EQ(passed, std::vector<std::string>{"a"});
    p->offer("b");
    p->offer("c");
    advance(0.49);
    EXPECT_EQ(passed, std::vector<std::string>{"a"}) << "nothing before the pause ends";
    advance(0.01);
    EXPECT_EQ(passed, (std::vector<std::string>{"a", "c"}));
    // The newest handed on at a pause's end starts a pause of its own.
    p->offer("d");
    EXPECT_EQ(passed.size(), 2u);
    advance(0.5);
    EXPECT_EQ(passed, (std::vector<std::string>{"a", "c", "d"}));
    // A pause that held nothing ends quietly; the next value passes at once.
    advance(2);
    p->offer("e");
    EXPECT_EQ(passed.back(), "e");
}

TEST_F(PacerTest, ARefusedValueStartsNoPause) {
    auto p = pacer({"same"});
    p->offer("same");
    p->offer("next");
    EXPECT_EQ(passed, std::vector<std::string>{"next"}) << "a refused value must not hold the next one back";
}

TEST_F(PacerTest, AHeldValueTakenOrAPacerGoneHandsNothingOnAtThePausesEnd) {
    {
        auto p = pacer();
        p->offer("a");
        p->offer("b");
        EXPECT_EQ(p->takeHeld(), "b");
        EXPECT_FALSE(p->takeHeld());
        advance(1);
        EXPECT_EQ(passed, std::vector<std::string>{"a"});
    }
    passed.clear();
    auto p = pacer();
    p->offer("a");
    p->offer("b");
    p.reset();
    advance(1);
    EXPECT_EQ(passed, std::vector<std::string>{"a"}) << "a pacer that is gone calls nothing";
}

TEST_F(PacerTest, AFloodPassesAtMostOneValueAPauseAndEndsOnTheNewest) {
    auto p = pacer();
    // 10,000 values over 5 s of the clock: 2,000 a second.
    for (int i = 0; i < 10000; ++i) {
        p->offer(std::to_string(i));
        advance(0.0005);
    }
    advance(0.5);
    EXPECT_LE(passed.size(), 11u);
    EXPECT_GE(passed.size(), 10u);
    EXPECT_EQ(passed.back(), "9999");
}

}  // namespace
