#include <cstdlib>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
    // The picture worker of this build, for the programs under test and
    // those they start.
    setenv("VANTUO_PICTURE_WORKER", VANTUO_PICTURE_WORKER, 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new vantuo::test::ProcessEnvironment());
    return RUN_ALL_TESTS();
}
