/*
 * Checks that vto_bundleName returns the localized value of the "Vantuo" key in the preferred
 * language, and returns the key itself when the English strings file is gone. It also switches the
 * main bundle through VANTUO_RESOURCES and VANTUO_LANGUAGES and restores both afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/Bundle.h"
#include "support/TestEnvironment.h"
#include "system/NSBundle+Radio.h"

using namespace vantuo;

TEST(BundleName, LocalizedDisplayNameOrTheKey) {
    vantuo::test::TempDir dir;
    // Both languages exist, so the result shows which one was chosen.
    std::filesystem::create_directories(dir.path() / "en.lproj");
    std::filesystem::create_directories(dir.path() / "de.lproj");
    std::ofstream(dir.path() / "en.lproj" / "Localizable.strings") << "\"Vantuo\" = \"Vantuo.com\";\n";
    std::ofstream(dir.path() / "de.lproj" / "Localizable.strings") << "\"Vantuo\" = \"Vantuo.de\";\n";

    ns::Bundle bundle(dir.path());
    EXPECT_EQ(vto_bundleName(bundle), "Vantuo.com");  // the tests' language is English

    // With only the German file left, the English lookup finds nothing and the key comes back.
    std::filesystem::remove(dir.path() / "en.lproj" / "Localizable.strings");
    ns::Bundle withoutName(dir.path());
    EXPECT_EQ(vto_bundleName(withoutName), "Vantuo");

    // The main bundle is the one the resources folder names.
    const char* saved = std::getenv("VANTUO_RESOURCES");
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    std::string savedValue = saved ? saved : "";
    setenv("VANTUO_RESOURCES", dir.path().c_str(), 1);
    setenv("VANTUO_LANGUAGES", "de", 1);
    // Reset so that the main bundle is read again from the changed environment.
    ns::Bundle::resetForTesting();
    EXPECT_EQ(vto_bundleName(), "Vantuo.de");
    setenv("VANTUO_LANGUAGES", "en", 1);
    if (saved)
        setenv("VANTUO_RESOURCES", savedValue.c_str(), 1);
    else
        unsetenv("VANTUO_RESOURCES");
    // The second reset puts back the main bundle, so later tests see the original resources.
    ns::Bundle::resetForTesting();
}
