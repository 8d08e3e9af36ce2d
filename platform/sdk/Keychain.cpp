#include "sdk/Keychain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SaveFailureTeller.h"
#include "foundation/SingletonResets.h"

namespace sdk {

namespace {

constexpr const char* kLogCategory = "Keychain";

// One lock for every instance: they may share a file.
std::mutex& fileMutex() {
    static std::mutex m;
    return m;
}

ns::SaveFailureTeller& saveFailures() {
    static auto* teller = new ns::SaveFailureTeller();
    return *teller;
}

std::function<void(const std::filesystem::path&)>& afterWrite() {
    static auto* hook = new std::function<void(const std::filesystem::path&)>();
    return *hook;
}

// Tests drop the application's handler between cases.
[[maybe_unused]] const bool kKeychainSaveFailureReset = ns::SingletonResets::add("Keychain save failure", [] {
    Keychain::setSaveFailureHandler(nullptr);
    Keychain::setAfterWriteForTesting(nullptr);
});

// Every call reads the file: what damage it met is said once a run, not
// at every read until the next write.
void warnOnce(const std::filesystem::path& file, const std::string& line) {
    static auto* said = new std::set<std::pair<std::string, std::string>>();
    if (said->emplace(file.string(), line).second) ns::Log::error(kLogCategory, line);
}

bool writeAll(const std::filesystem::path& file, const ns::Dictionary& root) {
    std::error_code ec;
    ns::createPrivateDirectories(file.parent_path(), ec);
    if (ec) {
        ns::Log::error(kLogCategory, "cannot create the keychain folder: " + ec.message());
        return false;
    }
    return ns::Archive::writeFile(file, ns::Value(root), 0600);
}

// The copy made to hold `root`; a copy that cannot be written over goes.
// False when what stays in its place could still be read as a copy (a
// file that could be neither replaced nor removed).
bool replaceCopy(const std::filesystem::path& previous, const ns::Dictionary& root) {
    if (writeAll(previous, root)) return true;
    ::unlink(previous.c_str());
    struct stat st {};
    return ::lstat(previous.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}

// The copy holds what its file holds, so that a damaged file gives way to
// the items it held and never to one a write replaced or removed. A copy
// that differs (missing; left so by a run that ended between the two
// writes of a change; or by an earlier version, which kept the file as it
// was before its last write) becomes the file as it is.
void keepCopyAsFile(const std::filesystem::path& file, const ns::Dictionary& root) {
    const auto previous = ns::besideFile(file, ".previous");
    // What a run that ended in the middle of a write left: once a run.
    static auto* swept = new std::set<std::string>();
    if (swept->insert(file.string()).second) ns::removeUnfinishedWrites(file, previous);
    const auto copy = ns::Archive::readFile(previous);
    if (copy && copy->getDictionary() && *copy->getDictionary() == root) return;
    if (!replaceCopy(previous, root))
        warnOnce(file, "cannot write or remove the keychain's copy, which differs from the file");
}

// Writes `root` as the keychain: the copy first, then the file, and takes
// away what unfinished writes left beside them. A run that ends between the
// two leaves the file as it was (the change did not happen) beside a copy
// that the next read makes the file again; never a written file beside a
// copy that still holds what the change replaced or removed. True when
// both hold `root`.
bool writeKeychain(const std::filesystem::path& file, const ns::Dictionary& root) {
    const auto previous = ns::besideFile(file, ".previous");
    const bool copyWritten = replaceCopy(previous, root);
    if (!copyWritten) ns::Log::error(kLogCategory, "cannot write or remove the keychain's copy");
    const bool written = writeAll(file, root);
    if (!written) ns::Log::error(kLogCategory, "cannot write the keychain file");
    ns::removeUnfinishedWrites(file, previous);
    if (afterWrite()) afterWrite()(file);
    return written && copyWritten;
}

// The items of the file. Damage is met here: the copy's items, or none,
// are written into the file's place, and a loss leaves its notice. A
// folder in the place of the file or of its copy, which no write could
// replace, is moved aside, so the damage is met once.
ns::Dictionary readAll(const std::filesystem::path& file) {
    const auto previous = ns::besideFile(file, ".previous");
    // The copy is written again from the file.
    ns::moveFolderOutOfFilesPlace(previous, kLogCategory);
    ns::FileRead met = ns::FileRead::Failed, metByCopy = ns::FileRead::Failed;
    if (auto root = ns::Archive::readFile(file, &met); root && root->getDictionary()) {
        keepCopyAsFile(file, *root->getDictionary());
        return *root->getDictionary();
    }
    const auto copy = ns::Archive::readFile(previous, &metByCopy);
    if (met == ns::FileRead::Missing && metByCopy == ns::FileRead::Missing) return {};  // never written
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(std::filesystem::symlink_status(file, ec));
    const std::string what = "keychain file " + file.filename().string() + " " +
                             (met == ns::FileRead::Read ? "is damaged"
                              : folder                  ? "is a folder"
                                                        : ns::describe(met));
    ns::Dictionary items;
    if (copy && copy->getDictionary()) {
        items = *copy->getDictionary();
        warnOnce(file, what + "; keeping the items of its previous copy");
    } else {
        warnOnce(file, what +
                           (metByCopy == ns::FileRead::Missing ? ", and it has no previous copy"
                                                               : ", and its previous copy cannot be read either") +
                           "; its items are lost");
        const auto lost = ns::besideFile(file, ".lost");
        if (!ns::noticeLeft(lost) && !ns::leaveNotice(lost, "lost"))
            ns::Log::error(kLogCategory, "cannot leave the notice of the lost items");
    }
    // One that cannot be moved is told by the saves it fails.
    if (folder && !ns::moveFolderOutOfFilesPlace(file, kLogCategory)) return items;
    if (!writeAll(file, items)) warnOnce(file, "cannot write the keychain file in place of the damaged one");
    return items;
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

std::filesystem::path Keychain::previousFile() const { return ns::besideFile(file_, ".previous"); }

std::filesystem::path Keychain::lostNoticeFile() const { return ns::besideFile(file_, ".lost"); }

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

bool Keychain::setString(std::string_view value, std::string_view key) { return setValues({{key, ns::Value(value)}}); }

bool Keychain::setData(const ns::Data& value, std::string_view key) { return setValues({{key, ns::Value(value)}}); }

bool Keychain::setStrings(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
    std::vector<std::pair<std::string_view, ns::Value>> values;
    for (const auto& [key, value] : items) values.emplace_back(key, ns::Value(value));
    return setValues(std::move(values));
}

bool Keychain::removeItemForKey(std::string_view key) { return removeItems({key}); }

bool Keychain::removeItemsForKeys(std::initializer_list<std::string_view> keys) { return removeItems(keys); }

ns::Dictionary Keychain::allItems() const {
    std::lock_guard lock(fileMutex());
    const ns::Value items = ns::Value(readAll(file_)).get(service_);
    return items.getDictionary() ? *items.getDictionary() : ns::Dictionary{};
}

bool Keychain::lostItemsToTell() const {
    std::lock_guard lock(fileMutex());
    readAll(file_);
    return ns::noticeLeft(lostNoticeFile()).has_value();
}

void Keychain::lossTold() const {
    std::lock_guard lock(fileMutex());
    ns::removeNotice(lostNoticeFile());
}

void Keychain::setSaveFailureHandler(std::function<void(const std::filesystem::path& file)> handler) {
    saveFailures().setHandler(std::move(handler));
}

void Keychain::setAfterWriteForTesting(std::function<void(const std::filesystem::path& file)> hook) {
    std::lock_guard lock(fileMutex());
    afterWrite() = std::move(hook);
}

bool Keychain::setValues(std::vector<std::pair<std::string_view, ns::Value>> values) {
    std::vector<std::pair<std::string, std::optional<ns::Value>>> items;
    for (auto& [key, value] : values) items.emplace_back(std::string(key), std::move(value));
    return changeItems(items);
}

bool Keychain::removeItems(std::initializer_list<std::string_view> keys) {
    std::vector<std::pair<std::string, std::optional<ns::Value>>> items;
    for (const auto key : keys) items.emplace_back(std::string(key), std::nullopt);
    return changeItems(items);
}

bool Keychain::changeItems(const std::vector<std::pair<std::string, std::optional<ns::Value>>>& changes) {
    bool written = false;
    {
        std::lock_guard lock(fileMutex());
        // The read has already made the copy the file.
        ns::Dictionary root = readAll(file_);
        const auto held = root.find(service_);
        ns::Value items =
            held != root.end() && held->second.isDictionary() ? held->second : ns::Value(ns::Dictionary{});
        for (const auto& [key, value] : changes) {
            if (value)
                items.set(key, *value);
            else
                items.remove(key);
        }
        ns::Dictionary changed = root;
        if (items.size() == 0)
            changed.erase(service_);
        else
            changed[service_] = std::move(items);
        if (changed == root) return true;
        written = writeKeychain(file_, changed);
    }
    saveFailures().saved(file_, written);
    return written;
}

}  // namespace sdk
