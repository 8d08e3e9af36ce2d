// The keychain string store, the iCloud key-value store and the device
// facade: what they keep, where, and who can read it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "sdk/Device.h"
#include "sdk/Keychain.h"
#include "sdk/UbiquitousKeyValueStore.h"
#include "support/TestEnvironment.h"

namespace {

using vantuo::test::Sandbox;

unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::string contentsOf(const std::filesystem::path& p) { return ns::readFile(p).value_or(""); }

class KeychainTest : public Sandbox {};

TEST_F(KeychainTest, KeepsItemsPrivatelyAcrossInstances) {
    sdk::Keychain keychain = sdk::Keychain::shared();
    EXPECT_FALSE(keychain.stringForKey("VTOKeychainKeyUsername"));
    ASSERT_TRUE(keychain.setString("anna", "VTOKeychainKeyUsername"));
    ASSERT_TRUE(keychain.setString("s3cret-pass", "VTOKeychainKeyPassword"));
    ASSERT_TRUE(keychain.setData(ns::Data{1, 2, 3}, "blob"));

    // A second instance (a restart) reads the same items.
    sdk::Keychain again = sdk::Keychain::shared();
    EXPECT_EQ(again.stringForKey("VTOKeychainKeyUsername"), "anna");
    EXPECT_EQ(again.stringForKey("VTOKeychainKeyPassword"), "s3cret-pass");
    EXPECT_EQ(again.dataForKey("blob"), (ns::Data{1, 2, 3}));
    // Asking for the wrong kind gives nothing rather than a conversion.
    EXPECT_FALSE(again.stringForKey("blob"));
    EXPECT_FALSE(again.dataForKey("VTOKeychainKeyUsername"));

    // The file is in the data folder, readable by the owner only, and the
    // secret never lands in the user defaults.
    const auto file = sdk::Keychain::defaultFilePath();
    EXPECT_EQ(file.parent_path().parent_path().parent_path(), ns::Paths::home());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    ns::UserDefaults::standard().synchronize();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ns::Paths::home())) {
        if (entry.is_regular_file() && entry.path() != file) {
            EXPECT_EQ(contentsOf(entry.path()).find("s3cret-pass"), std::string::npos) << entry.path();
        }
    }
}

TEST_F(KeychainTest, ReplacesAndRemovesPerService) {
    sdk::Keychain app = sdk::Keychain::shared();
    sdk::Keychain other(sdk::Keychain::defaultFilePath(), "com.example.other");
    app.setString("first", "key");
    other.setString("theirs", "key");
    app.setString("second", "key");
    EXPECT_EQ(app.stringForKey("key"), "second");
    EXPECT_EQ(other.stringForKey("key"), "theirs");

    EXPECT_TRUE(app.removeItemForKey("key"));
    EXPECT_TRUE(app.removeItemForKey("key"));  // nothing left: still fine
    EXPECT_FALSE(app.stringForKey("key"));
    EXPECT_EQ(other.stringForKey("key"), "theirs");
    EXPECT_TRUE(app.allItems().empty());
}

TEST_F(KeychainTest, DamagedFileCountsAsEmptyAndIsReplaced) {
    const auto file = sdk::Keychain::defaultFilePath();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "not an archive";
    sdk::Keychain keychain = sdk::Keychain::shared();
    EXPECT_FALSE(keychain.stringForKey("VTOKeychainKeyUsername"));
    EXPECT_TRUE(keychain.setString("anna", "VTOKeychainKeyUsername"));
    EXPECT_EQ(keychain.stringForKey("VTOKeychainKeyUsername"), "anna");
    EXPECT_EQ(modeOf(file), 0600u);
}

class CloudStoreTest : public Sandbox {
protected:
    void TearDown() override {
        sdk::UbiquitousKeyValueStore::setDefaultStore(nullptr);
        Sandbox::TearDown();
    }
};

TEST_F(CloudStoreTest, ValuesReachAnotherDeviceAtSynchronize) {
    vantuo::test::TempDir cloud;
    const auto file = cloud.path() / "kvstore.archive";
    sdk::UbiquitousKeyValueStore phone(file);
    sdk::UbiquitousKeyValueStore tablet(file);

    const ns::Dictionary cookie{{"Name", "vantuo-stay-loggedin"}, {"Value", "abc"}, {"Expires", ns::Date(2e9)}};
    ASSERT_TRUE(phone.setObject(ns::Value(cookie), "VTOCookieStore"));
    EXPECT_EQ(modeOf(file), 0600u);

    // The other device sees it only once it synchronizes.
    EXPECT_FALSE(tablet.dictionaryForKey("VTOCookieStore"));
    EXPECT_TRUE(tablet.synchronize());
    EXPECT_EQ(tablet.dictionaryForKey("VTOCookieStore"), cookie);

    // A device writing another key does not drop the first device's value.
    tablet.setObject(ns::Value("x"), "other");
    sdk::UbiquitousKeyValueStore later(file);
    EXPECT_EQ(later.dictionaryForKey("VTOCookieStore"), cookie);
    EXPECT_EQ(later.stringForKey("other"), "x");

    EXPECT_TRUE(phone.removeObjectForKey("VTOCookieStore"));
    EXPECT_FALSE(phone.objectForKey("VTOCookieStore"));
    tablet.synchronize();
    EXPECT_FALSE(tablet.objectForKey("VTOCookieStore"));
}

TEST_F(CloudStoreTest, RefusesValuesAPropertyListCannotHold) {
    auto store = sdk::UbiquitousKeyValueStore::defaultStore();
    EXPECT_FALSE(store->setObject(ns::Value::array({ns::Value()}), "bad"));
    EXPECT_FALSE(store->objectForKey("bad"));
    EXPECT_EQ(store->file(), sdk::UbiquitousKeyValueStore::defaultFilePath());
}

class DeviceTest : public Sandbox {
protected:
    void TearDown() override {
        sdk::Device::setCurrentForTesting(std::nullopt);
        Sandbox::TearDown();
    }
};

TEST_F(DeviceTest, VendorIdentifierIsAStableUUID) {
    const std::string id = sdk::Device::identifierForVendor();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, sdk::Device::identifierForVendor());
    EXPECT_NE(sdk::makeUUIDString(), sdk::makeUUIDString());

    // A damaged file gets a fresh identifier, which then stays.
    ASSERT_TRUE(ns::writeFileAtomically(ns::Paths::applicationSupport() / "identifierForVendor", "garbage"));
    const std::string fresh = sdk::Device::identifierForVendor();
    EXPECT_NE(fresh, "garbage");
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_EQ(fresh, sdk::Device::identifierForVendor());
}

TEST_F(DeviceTest, ReportsTheMachineUnlessATestSaysOtherwise) {
    const sdk::DeviceInfo real = sdk::Device::current();
    EXPECT_FALSE(real.model.empty());
    EXPECT_FALSE(real.systemName.empty());
    EXPECT_FALSE(real.systemVersion.empty());
    sdk::Device::setCurrentForTesting(sdk::DeviceInfo{"Anna's phone", "iPhone", "iOS", "12.1"});
    EXPECT_EQ(sdk::Device::current().model, "iPhone");
    EXPECT_EQ(sdk::Device::current().name, "Anna's phone");
}

}  // namespace
