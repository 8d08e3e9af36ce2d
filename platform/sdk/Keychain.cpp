#include "sdk/Keychain.h"

#include <sys/stat.h>

#include <mutex>
#include <system_error>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace sdk {

namespace {

constexpr const char* kLogCategory = "Keychain";

// One lock for every instance: they may share a file.
std::mutex& fileMutex() {
    static std::mutex m;
    return m;
}

ns::Dictionary readAll(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return {};
    auto root = ns::Archive::readFile(file);
    if (!root || !root->getDictionary()) {
        ns::Log::warning(kLogCategory, "keychain file unreadable; treating it as empty");
        return {};
    }
    return *root->getDictionary();
}

bool writeAll(const std::filesystem::path& file, const ns::Dictionary& root) {
    const auto folder = file.parent_path();
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            ns::Log::error(kLogCategory, "cannot create the keychain folder: " + ec.message());
            return false;
        }
        ::chmod(folder.c_str(), 0700);
    }
    return ns::Archive::writeFile(file, ns::Value(root), 0600);
}

}  // namespace

Keychain Keychain::shared() { return Keychain(defaultFilePath(), defaultService()); }

std::filesystem::path Keychain::defaultFilePath() {
    return ns::Paths::home() / "Library" / "Keychains" / "keychain.archive";
}

std::string Keychain::defaultService() {
    std::string id = ns::Bundle::main().bundleIdentifier();
    return id.empty() ? std::string("com.vantuo.app") : id;
}

Keychain::Keychain(std::filesystem::path file, std::string service)
    : file_(std::move(file)), service_(std::move(service)) {}

std::optional<std::string> Keychain::stringForKey(std::string_view key) const {
    std::lock_guard lock(fileMutex());
    const ns::Value item = ns::Value(readAll(file_)).get(service_).get(key);
    if (const std::string* s = item.getString()) return *s;
    return std::nullopt;
}

std::optional<ns::Data> Keychain::dataForKey(std::string_view key) const {
    std::lock_guard lock(fileMutex());
    const ns::Value item = ns::Value(readAll(file_)).get(service_).get(key);
    if (const ns::Data* d = item.getData()) return *d;
    return std::nullopt;
}

bool Keychain::setString(std::string_view value, std::string_view key) { return setValue(ns::Value(value), key); }

bool Keychain::setData(const ns::Data& value, std::string_view key) { return setValue(ns::Value(value), key); }

bool Keychain::removeItemForKey(std::string_view key) { return setValue(ns::Value(), key); }

ns::Dictionary Keychain::allItems() const {
    std::lock_guard lock(fileMutex());
    const ns::Value items = ns::Value(readAll(file_)).get(service_);
    return items.getDictionary() ? *items.getDictionary() : ns::Dictionary{};
}

bool Keychain::setValue(ns::Value value, std::string_view key) {
    std::lock_guard lock(fileMutex());
    ns::Dictionary root = readAll(file_);
    ns::Value items = root[service_];
    if (!items.isDictionary()) items = ns::Value(ns::Dictionary{});
    const bool removing = value.isNull();
    if (removing) {
        if (!items.contains(key)) return true;
        items.remove(key);
    } else {
        items.set(std::string(key), std::move(value));
    }
    if (items.size() == 0) {
        root.erase(service_);
    } else {
        root[service_] = std::move(items);
    }
    if (!writeAll(file_, root)) {
        ns::Log::error(kLogCategory, "cannot write the keychain file");
        return false;
    }
    return true;
}

}  // namespace sdk
