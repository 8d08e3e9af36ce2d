/*
 * Checks a command that runs a caller-supplied block to produce each execution's signal, gated by
 * an enabled signal and by whether an execution is already running. The fixture's block appends a
 * fresh subject per execution and maps its values by appending the input number, so the tests
 * decide when each execution emits, fails or completes. The tests follow the executing and enabled
 * streams, the refusal error, and the shared errors and values streams across executions.
 */
#include "rx/Command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RxTestSupport.h"

using namespace rxtest;
using rx::Command;
using rx::Signal;
using rx::Subject;

namespace {

// A command whose executions each wait on a subject the test controls.
struct CommandFixture : ::testing::Test {
    Subject<bool> enabledInput;
    std::vector<Subject<std::string>> replies;
    int blockCalls = 0;
    // Each call counts itself and adds a new subject to `replies`, so the i-th execution is driven
    // through `replies[i]`; a reply "saved" to input 1 comes out as "saved1".
    Command<std::string, int> command{enabledInput, [this](const int& input) {
                                          ++blockCalls;
                                          replies.emplace_back();
                                          return replies.back().map([input](const std::string& s) {
                                              return s + show(input);
                                          });
                                      }};
};

TEST_F(CommandFixture, ExecutesTheSignalAndReportsExecutingAndEnabled) {
    Recorder<bool> executing, enabled;
    executing.subscribeTo(command.executing());
    enabled.subscribeTo(command.enabled());
    EXPECT_EQ(*executing, (Events{"NO"}));
    EXPECT_EQ(*enabled, (Events{"YES"}));

    Recorder<std::string> result;
    result.subscribeTo(command.execute(1));
    // While the execution runs the command is executing and not enabled, and both streams report
    // the change before the reply arrives.
    EXPECT_TRUE(command.isExecuting());
    EXPECT_FALSE(command.isEnabled());
    replies[0].sendNext("saved");
    replies[0].sendCompleted();

    EXPECT_EQ(*result, (Events{"saved1", "C"}));
    EXPECT_FALSE(command.isExecuting());
    EXPECT_EQ(*executing, (Events{"NO", "YES", "NO"}));
    EXPECT_EQ(*enabled, (Events{"YES", "NO", "YES"}));
}

TEST_F(CommandFixture, RefusesASecondExecutionWhileOneRuns) {
    command.execute(1);
    Recorder<std::string> refused;
    refused.subscribeTo(command.execute(2));
    // A second execution while one runs fails at once with the not-enabled code and never calls
    // the block.
    EXPECT_EQ(*refused, (Events{"E" + show(long(rx::kCommandErrorNotEnabled))}));
    EXPECT_EQ(blockCalls, 1) << "a refused execution does not call the block";

    replies[0].sendCompleted();
    Recorder<std::string> again;
    again.subscribeTo(command.execute(3));
    EXPECT_EQ(blockCalls, 2);
    replies[1].sendNext("ok");
    EXPECT_EQ(*again, (Events{"ok3"}));
}

TEST_F(CommandFixture, FollowsItsEnabledSignal) {
    Recorder<bool> enabled;
    enabled.subscribeTo(command.enabled());
    enabledInput.sendNext(false);
    EXPECT_FALSE(command.isEnabled());
    Recorder<std::string> refused;
    refused.subscribeTo(command.execute(1));
    // A refused execution yields a single event, the error, and the block is not called.
    EXPECT_EQ(refused->size(), 1u);
    EXPECT_EQ(blockCalls, 0);

    enabledInput.sendNext(true);
    command.execute(1);
    enabledInput.sendNext(false);  // stays disabled after the execution
    replies[0].sendCompleted();
    // Trace: YES at start, NO when the input goes false, YES when it goes true, NO when execution
    // starts; the false sent during the run adds nothing, and completion leaves it NO.
    EXPECT_EQ(*enabled, (Events{"YES", "NO", "YES", "NO"}));
    EXPECT_FALSE(command.isEnabled());
}

TEST_F(CommandFixture, ReportsErrorsAndValuesOfItsExecutions) {
    std::vector<long> codes;
    command.errors().subscribe([&](const rx::Error& e) { codes.push_back(e.code()); });
    Recorder<std::string> values;
    values.subscribeTo(command.values());

    Recorder<std::string> failed;
    failed.subscribeTo(command.execute(1));
    replies[0].sendNext("partial");
    replies[0].sendError(testError(42));
    // An execution's own subscriber sees its values followed by the error; the command's error
    // stream gets the same code, and executing ends.
    EXPECT_EQ(*failed, (Events{"partial1", "E42"}));
    EXPECT_EQ(codes, (std::vector<long>{42}));
    EXPECT_FALSE(command.isExecuting()) << "a failed execution ends";

    command.execute(2);
    replies[1].sendNext("fine");
    replies[1].sendCompleted();
    // The values stream collects values from every execution, with no error events in it.
    EXPECT_EQ(*values, (Events{"partial1", "fine2"})) << "values carry no execution's error";
    EXPECT_EQ(codes.size(), 1u);
}

TEST(Command, ANilExecutionSignalEndsAtOnce) {
    // The block returns a default-constructed signal, and executing it completes at once and
    // leaves the command idle.
    Command<int> command([](const rx::Unit&) { return Signal<int>(); });
    EXPECT_EQ(record(command.execute()), (Events{"C"}));
    EXPECT_FALSE(command.isExecuting());
}

}  // namespace
