#include "foundation/SystemLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CosineFunction = double (*)(double);

// A library opened on first use: what binds is callable, and what cannot
// bind says whether the library or the function was missing.
TEST(SystemLibraryTest, BindsOrSaysWhy) {
    struct Case {
        const char* soname;
        const char* function;
        bool binds;
        std::string failure;
    } cases[] = {
        {"libm.so.6", "cos", true, ""},
        {"libm.so.6", "vantuo_no_such_function", false, "libm.so.6 has no vantuo_no_such_function"},
        {"libvantuo-missing.so.0", "cos", false, "cannot load libvantuo-missing.so.0: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.function);
        ns::SystemLibrary library(c.soname);
        CosineFunction cosine = nullptr;
        // Asked twice: the library is opened once, and a second ask answers the same.
        for (int ask = 0; ask < 2; ++ask) {
            EXPECT_EQ(library.bind(cosine, c.function), c.binds);
            EXPECT_EQ(library.failure().substr(0, c.failure.size()), c.failure);
            EXPECT_EQ(library.failure().empty(), c.binds);
        }
        if (c.binds) EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
        else EXPECT_EQ(cosine, nullptr);
    }
}

}  // namespace
