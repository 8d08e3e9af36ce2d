#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace sdk {

// The keychain string store: small secrets (saved credentials, the login
// cookie) by key, under a service name. The items live in one archive file
// in the data folder (Library/Keychains/keychain.archive under the home),
// mode 0600 in a folder of mode 0700, written atomically; never in the user
// defaults and never in a log. Every call reads the file again, so two
// instances (or a restart) see the same items. A missing or damaged file
// counts as empty. Thread-safe.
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
    // Replace the item; false when the file cannot be written.
    bool setString(std::string_view value, std::string_view key);
    bool setData(const ns::Data& value, std::string_view key);
    // True when nothing of that key is left afterwards.
    bool removeItemForKey(std::string_view key);
    // Every item of this service (tests).
    ns::Dictionary allItems() const;

    const std::filesystem::path& file() const { return file_; }
    const std::string& service() const { return service_; }

private:
    bool setValue(ns::Value value, std::string_view key);

    std::filesystem::path file_;
    std::string service_;
};

}  // namespace sdk
