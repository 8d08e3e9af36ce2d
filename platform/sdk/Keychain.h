#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Value.h"

namespace sdk {

// The keychain string store: small secrets (saved credentials, the login
// cookie) by key, under a service name. The items live in one archive file
// in the data folder (Library/Keychains/keychain.archive under the home),
// mode 0600 in a folder of mode 0700, written atomically; never in the user
// defaults and never in a log. Every call reads the file again, so two
// instances (or a restart) see the same items. Thread-safe.
//
// Beside the file lies its copy, "<file>.previous" (also of mode 0600),
// which holds what the file holds: each write, a removal too, writes the
// copy, then the file, and takes away what unfinished writes left beside
// them, so no file of the home keeps a secret the listener replaced or
// removed and no repair brings one back. A copy that differs from a good
// file (missing, or left by a run that ended between the two writes)
// becomes the file again at the next read. A file
// that cannot be read as one (cut short, garbled, something other than a
// plain file in its place, another user's) gives way to that copy; without
// a usable copy the items are lost, and a notice ("<file>.lost") says so
// until the listener has been told (lostItemsToTell, lossTold). Either way
// the items now held are written into the file's place at once, so the
// damage is met once. A folder in the file's place cannot be replaced: it
// fails every save, which is told (setSaveFailureHandler).
class Keychain {
public:
    // The application's store: the default service (the bundle identifier)
    // in the default file of the current home.
    static Keychain shared();
    static std::filesystem::path defaultFilePath();
    static std::string defaultService();

    Keychain(std::filesystem::path file, std::string service);

    // Absent when there is no such item or it is not of that kind.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<ns::Data> dataForKey(std::string_view key) const;
    // Replace the item; false when the file or its copy cannot be written.
    bool setString(std::string_view value, std::string_view key);
    bool setData(const ns::Data& value, std::string_view key);
    // Replaces several string items (key, value) in one write: a run that
    // ends at any moment leaves all of them as they were or all as given,
    // never some of each (a user name beside another account's password).
    bool setStrings(std::initializer_list<std::pair<std::string_view, std::string_view>> items);
    // Sets the items given a value and removes those given none, in one
    // write: a run that ends at any moment leaves every one of them as it
    // was or every one as given. Nothing is written when nothing changes.
    bool changeItems(const std::vector<std::pair<std::string, std::optional<ns::Value>>>& items);
    // True when nothing of that key is left afterwards, in the file or its
    // copy.
    bool removeItemForKey(std::string_view key);
    // The same for several keys, in one write.
    bool removeItemsForKeys(std::initializer_list<std::string_view> keys);
    // Every item of this service (tests).
    ns::Dictionary allItems() const;

    // Items were lost to damage (this run or an earlier one whose listener
    // was not told); reads the file, so damage met now counts too.
    bool lostItemsToTell() const;
    // The listener has been told: the notice goes.
    void lossTold() const;
    std::filesystem::path previousFile() const;
    std::filesystem::path lostNoticeFile() const;
    // Runs at the first failed save of a run of them (any keychain file),
    // on the saving thread; a failure met before a handler is installed
    // is told to it when it is. Null: none.
    static void setSaveFailureHandler(std::function<void(const std::filesystem::path& file)> handler);
    // Runs after each write of a keychain file, under the store's lock,
    // with the file as a run that ended there would leave it (tests read
    // every state a change passes through). Null: none.
    static void setAfterWriteForTesting(std::function<void(const std::filesystem::path& file)> hook);

    const std::filesystem::path& file() const { return file_; }
    const std::string& service() const { return service_; }

private:
    bool setValues(std::vector<std::pair<std::string_view, ns::Value>> items);
    bool removeItems(std::initializer_list<std::string_view> keys);

    std::filesystem::path file_;
    std::string service_;
};

}  // namespace sdk
