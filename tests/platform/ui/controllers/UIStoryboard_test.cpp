/*
 * Checks the storyboard registry. Controller and cell-prototype factories are registered under a
 * board name and an identifier. A board looked up by name then builds a new object from the
 * factory on each request. For each test the fixture swaps in a log sink that collects error
 * messages, and TearDown puts the previous sink back. The last test shows that each test starts
 * with no registrations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Log.h"
#include "support/TestEnvironment.h"
#include "ui/controllers/UIStoryboard.h"

using namespace ui;

namespace {

class Storyboards : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // Only Error-level messages are kept; the second argument is ignored.
        previous = ns::Log::setSink([this](ns::Log::Level level, std::string_view, std::string_view message) {
            if (level == ns::Log::Level::Error) errors.emplace_back(message);
        });
    }
    void TearDown() override {
        ns::Log::setSink(previous);
        Sandbox::TearDown();
    }
    ns::Log::Sink previous;
    std::vector<std::string> errors;
};

TEST_F(Storyboards, MakesAFreshControllerOrCellPerRequest) {
    UIStoryboard::registerViewController("Radio", "Player", [] {
        auto c = UIViewController::make();
        c->setTitle("Player");
        return c;
    });
    // The trailing true marks Tabs as the board's initial controller, which is what
    // instantiateInitialViewController builds.
    UIStoryboard::registerViewController(
        "Radio", "Tabs", [] { return UIViewController::make(); }, true);
    UIStoryboard::registerCellPrototype("Radio", "StationCell", [] { return UIView::make(); });

    auto board = UIStoryboard::storyboardWithName("Radio");
    ASSERT_TRUE(board);
    auto one = board->instantiateViewControllerWithIdentifier("Player");
    auto two = board->instantiateViewControllerWithIdentifier("Player");
    ASSERT_TRUE(one && two);
    // Two requests for one identifier give two distinct controllers.
    EXPECT_NE(one, two);
    EXPECT_EQ(one->title(), "Player");
    EXPECT_TRUE(board->instantiateInitialViewController());
    EXPECT_TRUE(board->instantiateCellWithIdentifier("StationCell"));
    EXPECT_TRUE(board->hasCellPrototype("StationCell"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Storyboards, UnknownNamesFailClearly) {
    UIStoryboard::registerViewController("Radio", "Player", [] { return UIViewController::make(); });
    // A factory that returns null, so instantiating it fails.
    UIStoryboard::registerViewController("Radio", "Broken", [] { return UIViewControllerPtr(); });

    EXPECT_FALSE(UIStoryboard::storyboardWithName("Main"));
    auto board = UIStoryboard::storyboardWithName("Radio");
    ASSERT_TRUE(board);
    EXPECT_FALSE(board->instantiateViewControllerWithIdentifier("Plyer"));
    EXPECT_FALSE(board->instantiateViewControllerWithIdentifier("Broken"));
    EXPECT_FALSE(board->instantiateInitialViewController());
    EXPECT_FALSE(board->instantiateCellWithIdentifier("StationCell"));
    // Five failures give five errors: unknown board, misspelt identifier, null factory, no initial
    // controller and no cell prototype. The misspelt identifier's message names both the
    // identifier and its board.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_NE(errors[0].find("\"Main\""), std::string::npos);
    EXPECT_NE(errors[1].find("\"Plyer\""), std::string::npos);
    EXPECT_NE(errors[1].find("\"Radio\""), std::string::npos);
}

TEST_F(Storyboards, EachTestStartsWithAnEmptyRegistry) {
    // The two tests above registered "Radio"; the sandbox forgot it.
    EXPECT_FALSE(UIStoryboard::storyboardWithName("Radio"));
}

}  // namespace
