// The keychain string store, the iCloud key-value store and the device
// facade: what they keep, where, and who can read it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "sdk/Device.h"
#include "sdk/Keychain.h"
#include "sdk/UbiquitousKeyValueStore.h"
#include "support/TestEnvironment.h"
#include "support/WithoutRootsFileRights.h"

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

    // The file is in the data folder, readable by the owner only (its copy
    // too), and the secret never lands in the user defaults.
    const auto file = sdk::Keychain::defaultFilePath();
    EXPECT_EQ(file.parent_path().parent_path().parent_path(), ns::Paths::home());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(again.previousFile()), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    ns::UserDefaults::standard().synchronize();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ns::Paths::home())) {
        if (entry.is_regular_file() && entry.path() != file && entry.path() != again.previousFile()) {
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

// The keychain's file in each shape a disk or another program can leave it
// in, after three writes (so its copy holds the user name and password).
// With the copy, the login stays; without it, the loss is told, and told
// until the listener has heard it; a folder, which no write can replace,
// is moved aside. The file and its copy stay the user's own, and the
// secret reaches no log.
TEST_F(KeychainTest, AFileInEachBadShapeGivesWayToItsCopyOrItsLossIsTold) {
    const auto file = sdk::Keychain::defaultFilePath();
    const auto flipped = [](const std::filesystem::path& f) {
        std::string bytes = contentsOf(f);
        for (std::size_t i = bytes.size() / 2; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
        std::filesystem::remove(f);
        std::ofstream(f, std::ios::binary) << bytes;
    };
    struct Case {
        const char* shape;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"cut short",
         [](const std::filesystem::path& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2); }},
        {"with flipped bits", flipped},
        {"a pipe",
         [](const std::filesystem::path& f) {
             std::filesystem::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         }},
        {"a folder",
         [](const std::filesystem::path& f) {
             std::filesystem::remove(f);
             std::filesystem::create_directory(f);
         }},
        {"a link to nowhere",
         [](const std::filesystem::path& f) {
             std::filesystem::remove(f);
             std::filesystem::create_symlink(f.parent_path() / "gone", f);
         }},
        {"a link to a keychain elsewhere",
         [](const std::filesystem::path& f) {
             std::filesystem::rename(f, f.parent_path() / "elsewhere");
             std::filesystem::create_symlink(f.parent_path() / "elsewhere", f);
         }},
        {"another user's file of mode 0600",
         [](const std::filesystem::path& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }},
    };
    std::vector<std::string> logged;
    const auto previousSink = ns::Log::setSink([&logged](ns::Log::Level, std::string_view, std::string_view line) {
        logged.emplace_back(line);
    });
    int notSaved = 0;
    sdk::Keychain::setSaveFailureHandler([&notSaved](const std::filesystem::path&) { ++notSaved; });
    for (const auto& c : cases) {
        for (const bool withCopy : {true, false}) {
            SCOPED_TRACE(std::string(c.shape) + (withCopy ? ", with its copy" : ", without a copy"));
            std::filesystem::remove_all(file.parent_path());
            notSaved = 0;
            {
                sdk::Keychain keychain = sdk::Keychain::shared();
                ASSERT_TRUE(keychain.setString("anna", "VTOKeychainKeyUsername"));
                ASSERT_TRUE(keychain.setString("s3cret-pass", "VTOKeychainKeyPassword"));
                ASSERT_TRUE(keychain.setData(ns::Data{1, 2, 3}, "VTOCookieStore"));
                ASSERT_EQ(modeOf(keychain.previousFile()), 0600u);
                if (!withCopy) std::filesystem::remove(keychain.previousFile());
            }
            c.make(file);
            // As the listener's next start meets it (another user's file is
            // one the program may not open).
            std::optional<std::string> user, password;
            bool lost = false;
            vantuo::test::withoutRootsFileRights([&] {
                sdk::Keychain restarted = sdk::Keychain::shared();
                user = restarted.stringForKey("VTOKeychainKeyUsername");
                password = restarted.stringForKey("VTOKeychainKeyPassword");
                lost = restarted.lostItemsToTell();
            });
            sdk::Keychain keychain = sdk::Keychain::shared();
            EXPECT_EQ(user.has_value(), withCopy);
            EXPECT_EQ(password.value_or(""), withCopy ? "s3cret-pass" : "");
            EXPECT_EQ(lost, !withCopy);
            // Met once: the file holds what the keychain now holds, the
            // user's alone, and the loss is told until it has been.
            EXPECT_EQ(modeOf(file), 0600u);
            EXPECT_EQ(std::filesystem::is_symlink(file), false);
            EXPECT_EQ(keychain.stringForKey("VTOKeychainKeyPassword").has_value(), withCopy);
            EXPECT_EQ(sdk::Keychain::shared().lostItemsToTell(), !withCopy);
            keychain.lossTold();
            EXPECT_FALSE(sdk::Keychain::shared().lostItemsToTell());
            ASSERT_TRUE(keychain.setString("bob", "VTOKeychainKeyUsername"));
            EXPECT_EQ(sdk::Keychain::shared().stringForKey("VTOKeychainKeyUsername"), "bob");
            EXPECT_EQ(notSaved, 0);
        }
    }
    ns::Log::setSink(previousSink);
    for (const auto& line : logged) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                           [](const std::string& l) { return l.find("keeping the items of its previous copy") !=
                                                             std::string::npos; }),
              logged.end());
}

// Every file under the home (temporary ones, notices and copies too) that
// holds `secret`; links are not followed.
std::vector<std::filesystem::path> filesHolding(const std::string& secret) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ns::Paths::home()))
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.path())) &&
            contentsOf(entry.path()).find(secret) != std::string::npos)
            out.push_back(entry.path());
    return out;
}

// The saved login removed, at once or item by item, and in homes where a
// write was cut short (its temporary file and the link a copy is made
// through left beside the file) or an earlier version kept the copy at the
// removal: afterwards no file of the home holds the password, and damage to
// the file, met with the copy alone, brings back only the cookie.
TEST_F(KeychainTest, ARemovedSecretIsInNoFileOfTheHomeAndNoRepairBringsItBack) {
    const auto file = sdk::Keychain::defaultFilePath();
    const std::string password = "s3cret-pw";
    struct Case {
        const char* name;
        std::function<void(sdk::Keychain&)> before;
        std::function<void(sdk::Keychain&)> remove;
    };
    const auto oneByOne = [](sdk::Keychain& k) {
        EXPECT_TRUE(k.removeItemForKey("VTOKeychainKeyUsername"));
        EXPECT_TRUE(k.removeItemForKey("VTOKeychainKeyPassword"));
    };
    const Case cases[] = {
        {"item by item", [](sdk::Keychain&) {}, oneByOne},
        {"in one write", [](sdk::Keychain&) {},
         [](sdk::Keychain& k) {
             EXPECT_TRUE(k.removeItemsForKeys({"VTOKeychainKeyUsername", "VTOKeychainKeyPassword"}));
         }},
        {"after writes cut short", [&](sdk::Keychain& k) {
             std::ofstream(file.parent_path() / ".keychain.archive.tmp-Ab3dE9") << contentsOf(file);
             std::ofstream(file.parent_path() / ".keychain.archive.previous.tmp-x0x0x0") << contentsOf(file);
             ASSERT_EQ(::link(file.c_str(), (file.parent_path() / ".keychain.archive.previous.link").c_str()), 0);
             (void)k;
         }, oneByOne},
        // An earlier version removed from the file only: the next start
        // takes the password out of the copy before anything else.
        {"by an earlier version", [&](sdk::Keychain&) {},
         [&](sdk::Keychain& k) {
             const std::string withPassword = contentsOf(file);
             EXPECT_TRUE(k.removeItemsForKeys({"VTOKeychainKeyUsername", "VTOKeychainKeyPassword"}));
             std::filesystem::remove(k.previousFile());
             std::ofstream(k.previousFile(), std::ios::binary) << withPassword;
             ::chmod(k.previousFile().c_str(), 0600);
             EXPECT_TRUE(k.dataForKey("VTOCookieStore"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        sdk::Keychain keychain = sdk::Keychain::shared();
        ASSERT_TRUE(keychain.setString("anna", "VTOKeychainKeyUsername"));
        ASSERT_TRUE(keychain.setString(password, "VTOKeychainKeyPassword"));
        ASSERT_TRUE(keychain.setData(ns::Data{1, 2, 3}, "VTOCookieStore"));
        c.before(keychain);
        c.remove(keychain);
        EXPECT_EQ(filesHolding(password), std::vector<std::filesystem::path>{});
        EXPECT_EQ(filesHolding("anna"), std::vector<std::filesystem::path>{});

        // The file cut short: its copy stands in, with what was left.
        std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
        sdk::Keychain restarted = sdk::Keychain::shared();
        EXPECT_FALSE(restarted.stringForKey("VTOKeychainKeyPassword"));
        EXPECT_FALSE(restarted.stringForKey("VTOKeychainKeyUsername"));
        EXPECT_EQ(restarted.dataForKey("VTOCookieStore"), (ns::Data{1, 2, 3}));
        EXPECT_FALSE(restarted.lostItemsToTell());
        // The last item goes too: nothing of the keychain keeps it.
        EXPECT_TRUE(restarted.removeItemForKey("VTOCookieStore"));
        std::filesystem::resize_file(file, 3);
        EXPECT_TRUE(sdk::Keychain::shared().allItems().empty());
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(restarted.previousFile()), 0600u);
    }
}

// A secret written over (a new password, a changed cookie), in a home
// whose copy an earlier version left as the file was before its last write
// too: afterwards no file of the home holds the old value, and damage to
// the file, met with the copy alone, brings back the new one.
TEST_F(KeychainTest, AReplacedSecretIsInNoFileOfTheHomeAndNoRepairBringsItBack) {
    const auto file = sdk::Keychain::defaultFilePath();
    const std::string oldCookie = "cookie-old-4711", newCookie = "cookie-new-0815";
    const auto cookie = [](const std::string& text) { return ns::Data(text.begin(), text.end()); };
    struct Case {
        const char* name;
        std::function<void(sdk::Keychain&)> replace;
    };
    const Case cases[] = {
        {"a new password", [](sdk::Keychain& k) { EXPECT_TRUE(k.setString("pw-B-2222", "VTOKeychainKeyPassword")); }},
        {"a changed cookie", [&](sdk::Keychain& k) { EXPECT_TRUE(k.setData(cookie(newCookie), "VTOCookieStore")); }},
        {"a new password, the copy as an earlier version left it", [&](sdk::Keychain& k) {
             const std::string before = contentsOf(file);
             EXPECT_TRUE(k.setString("pw-B-2222", "VTOKeychainKeyPassword"));
             std::filesystem::remove(k.previousFile());
             std::ofstream(k.previousFile(), std::ios::binary) << before;
             ::chmod(k.previousFile().c_str(), 0600);
             EXPECT_EQ(k.stringForKey("VTOKeychainKeyUsername"), "anna");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        sdk::Keychain keychain = sdk::Keychain::shared();
        ASSERT_TRUE(keychain.setString("anna", "VTOKeychainKeyUsername"));
        ASSERT_TRUE(keychain.setString("pw-A-1111", "VTOKeychainKeyPassword"));
        ASSERT_TRUE(keychain.setData(cookie(oldCookie), "VTOCookieStore"));
        c.replace(keychain);
        const bool newPassword = keychain.stringForKey("VTOKeychainKeyPassword") == "pw-B-2222";
        EXPECT_EQ(filesHolding(newPassword ? "pw-A-1111" : oldCookie), std::vector<std::filesystem::path>{});

        std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
        sdk::Keychain restarted = sdk::Keychain::shared();
        EXPECT_EQ(restarted.stringForKey("VTOKeychainKeyUsername"), "anna");
        EXPECT_EQ(restarted.stringForKey("VTOKeychainKeyPassword"), newPassword ? "pw-B-2222" : "pw-A-1111");
        EXPECT_EQ(restarted.dataForKey("VTOCookieStore"), cookie(newPassword ? oldCookie : newCookie));
        EXPECT_FALSE(restarted.lostItemsToTell());
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(restarted.previousFile()), 0600u);
    }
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
