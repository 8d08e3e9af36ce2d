// What the fake service keeps between runs (the demo's kept home): the
// accounts, login sessions, favourites, liked songs and recents, as one JSON
// file written after each change.

#include "support/fakeservice/FakeCatalogue.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "foundation/Paths.h"
#include "foundation/TerminalText.h"

namespace vantuo::test {

namespace {

// Written as "version" by state(). restore refuses any file whose version differs, so a change to
// the stored shape must bump it.
constexpr long kStateVersion = 1;
// PBKDF2-HMAC-SHA256: the demo's accounts are test accounts, but the file
// lies in a listener's home.
constexpr long kPasswordIterations = 100000;
constexpr std::size_t kSaltBytes = 16;
// A SHA-256 digest is this many bytes. Salts and digests are stored as hex, twice these counts,
// and isHexDigest and matches check that length.
constexpr std::size_t kDigestBytes = 32;
// A stored iteration count outside this range is not a digest this service
// made (and could stall every login).
constexpr long kMaxPasswordIterations = 10000000;

// Writes lower-case hex, two digits per byte with the high nibble first: byte 0x3c gives "3c".
// bytesOfHex reads back only lower case, so the two must stay in step.
std::string hexOfBytes(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0f];
    }
    return out;
}

// Reverses hexOfBytes. An odd length, or any character outside 0-9 and a-f (upper case included),
// gives nullopt. An empty string gives an empty vector, not nullopt.
std::optional<std::vector<unsigned char>> bytesOfHex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (char c : {hex[i], hex[i + 1]}) {
            value <<= 4;
            if (c >= '0' && c <= '9') value |= c - '0';
            else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
            else return std::nullopt;
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    return out;
}

// Runs PBKDF2 with HMAC-SHA256 over the password and salt and returns the 32-byte result as 64 hex
// characters, or nullopt when OpenSSL reports failure. The sizes and the iteration count are cast
// to int, so matches caps iterations before calling this.
std::optional<std::string> stretchedDigest(const std::string& password, const std::vector<unsigned char>& salt,
                                           long iterations) {
    unsigned char digest[kDigestBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), sizeof digest, digest) != 1)
        return std::nullopt;
    return hexOfBytes(digest, sizeof digest);
}

long long nowInSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// True only for a string of exactly twice `bytes` characters that bytesOfHex accepts. A salt, for
// example, must be 32 lower-case hex characters.
bool isHexDigest(const ns::Value& v, std::size_t bytes) {
    const std::string* s = v.getString();
    return s && s->size() == bytes * 2 && bytesOfHex(*s);
}

// Collects the string items of a list. A non-array, or any non-string item, clears `ok` but never
// sets it, so one flag gathers failures across several calls. Non-string items are skipped, not
// kept.
std::vector<std::string> stringsOf(const ns::Value& list, bool& ok) {
    std::vector<std::string> out;
    if (!list.getArray()) {
        ok = false;
        return out;
    }
    for (const ns::Value& item : *list.getArray()) {
        if (!item.getString()) ok = false;
        else out.push_back(*item.getString());
    }
    return out;
}

ns::Array valuesOf(const std::vector<std::string>& strings) {
    ns::Array out;
    for (const std::string& s : strings) out.emplace_back(s);
    return out;
}

}  // namespace

// MARK: - Digests

FakeCatalogue::PasswordDigest FakeCatalogue::PasswordDigest::of(const std::string& password) {
    // Each call draws a fresh random salt, so two digests of one password differ. A failure of the
    // random source or of PBKDF2 returns a default-constructed digest.
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
    const auto digest = stretchedDigest(password, salt, kPasswordIterations);
    if (!digest) return {};
    return {hexOfBytes(salt.data(), salt.size()), *digest, kPasswordIterations};
}

// Caches one digest per fixture password for the life of the process, because each digest costs
// kPasswordIterations rounds and load runs again for every test. The mutex guards the shared map.
// Fixture accounts that share a password therefore share a salt.
FakeCatalogue::PasswordDigest FakeCatalogue::PasswordDigest::ofFixture(const std::string& password) {
    static std::mutex mutex;
    static std::map<std::string, PasswordDigest> digests;
    std::lock_guard lock(mutex);
    auto it = digests.find(password);
    if (it == digests.end()) it = digests.emplace(password, of(password)).first;
    return it->second;
}

// Repeats the checks restore makes, so a bad salt, an iteration count outside 1 to
// kMaxPasswordIterations, or a digest of the wrong length is refused before any stretching.
// CRYPTO_memcmp takes the same time wherever the bytes differ.
bool FakeCatalogue::PasswordDigest::matches(const std::string& password) const {
    const auto saltBytes = bytesOfHex(salt);
    if (!saltBytes || iterations < 1 || iterations > kMaxPasswordIterations || digest.size() != kDigestBytes * 2)
        return false;
    const auto given = stretchedDigest(password, *saltBytes, iterations);
    return given && CRYPTO_memcmp(given->data(), digest.data(), digest.size()) == 0;
}

// Sessions are stored under the SHA-256 of the cookie token, as lower-case hex, not under the
// token itself, so the kept file does not hold the cookie value. Returns an empty string if
// hashing fails.
std::string FakeCatalogue::sessionKey(const std::string& token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
    return hexOfBytes(digest, size);
}

// First drops sessions opened more than kSessionLifetimeSeconds ago. Then, while more than
// kMaxSessions remain, it removes the one with the smallest `opened`, one per pass; on a tie
// min_element takes the first in key order.
void FakeCatalogue::dropOldSessions() {
    const long long oldest = nowInSeconds() - kSessionLifetimeSeconds;
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second.opened < oldest; });
    while (sessions_.size() > kMaxSessions) {
        auto first = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.opened < b.second.opened;
        });
        sessions_.erase(first);
    }
}

// MARK: - The file

ns::Value FakeCatalogue::state() const {
    // Each account is written with its salt, iteration count and digest; the plain password is
    // never part of the state.
    ns::Array accounts;
    for (const Account& a : accounts_) {
        accounts.push_back(ns::Value::dict({{"login", a.login},
                                            {"password", ns::Value::dict({{"salt", a.password.salt},
                                                                          {"iterations", a.password.iterations},
                                                                          {"digest", a.password.digest}})},
                                            {"record", a.record}}));
    }
    ns::Array sessions;
    for (const auto& [key, session] : sessions_)
        sessions.push_back(ns::Value::dict({{"key", key}, {"identity", session.identity}, {"opened", session.opened}}));
    // Identities whose three lists are all empty are left out. api() creates an empty entry for
    // every identity it sees, so this keeps the file from filling with them.
    ns::Dictionary favourites;
    for (const auto& [identity, f] : favourites_) {
        if (f.stations.empty() && f.songs.empty() && f.recents.empty()) continue;
        favourites[identity] = ns::Value::dict(
            {{"stations", valuesOf(f.stations)}, {"songs", ns::Value(f.songs)}, {"recents", valuesOf(f.recents)}});
    }
    // nextId is kept so ids given to new accounts and song favourites keep rising across restarts.
    return ns::Value::dict({{"version", kStateVersion},
                            {"nextId", static_cast<long long>(nextId_)},
                            {"returningAnonymous", returningAnonymous_},
                            {"accounts", std::move(accounts)},
                            {"sessions", std::move(sessions)},
                            {"favourites", ns::Value(std::move(favourites))}});
}

// Reads every entry into locals and assigns the members only once all of them pass, so a partly
// valid file leaves the catalogue unchanged. `why` is written only on failure.
bool FakeCatalogue::restore(const ns::Value& kept, std::string& why) {
    const ns::Array* accounts = kept.get("accounts").getArray();
    const ns::Array* sessions = kept.get("sessions").getArray();
    const ns::Dictionary* favourites = kept.get("favourites").getDictionary();
    if (kept.get("version").asInt() != kStateVersion || !accounts || !sessions || !favourites ||
        !kept.get("nextId").isNumber()) {
        why = "not the state this service keeps";
        return false;
    }
    bool ok = true;
    std::vector<Account> readAccounts;
    for (const ns::Value& a : *accounts) {
        const ns::Value password = a.get("password");
        const long iterations = password.get("iterations").asInt();
        // `ok` is sticky: after the first bad entry no later entry is added, though the loops
        // still run to their end. The one rejection comes after all three loops.
        ok = ok && a.get("login").getString() && a.get("record").isDictionary() &&
             isHexDigest(password.get("salt"), kSaltBytes) && isHexDigest(password.get("digest"), kDigestBytes) &&
             iterations >= 1 && iterations <= kMaxPasswordIterations;
        if (ok)
            readAccounts.push_back(Account{a.get("login").asString(),
                                           {password.get("salt").asString(), password.get("digest").asString(), iterations},
                                           a.get("record")});
    }
    std::map<std::string, Session> readSessions;
    for (const ns::Value& s : *sessions) {
        // A session key must have the shape sessionKey produces: 64 hex characters.
        ok = ok && isHexDigest(s.get("key"), kDigestBytes) && s.get("identity").getString() && s.get("opened").isNumber();
        if (ok) readSessions[s.get("key").asString()] = Session{s.get("identity").asString(), s.get("opened").asInt()};
    }
    std::map<std::string, Favourites> readFavourites;
    for (const auto& [identity, f] : *favourites) {
        Favourites read;
        read.stations = stringsOf(f.get("stations"), ok);
        read.recents = stringsOf(f.get("recents"), ok);
        const ns::Array* songs = f.get("songs").getArray();
        ok = ok && songs;
        // A missing songs list walks an empty array. Each song is kept whole; only its streamTitle
        // and id are checked.
        for (const ns::Value& song : songs ? *songs : ns::Array{}) {
            ok = ok && song.get("streamTitle").getString() && song.get("id").isNumber();
            read.songs.push_back(song);
        }
        readFavourites[identity] = std::move(read);
    }
    if (!ok) {
        why = "an entry is not of the expected shape";
        return false;
    }
    accounts_ = std::move(readAccounts);
    sessions_ = std::move(readSessions);
    favourites_ = std::move(readFavourites);
    // Takes the larger of the current and the kept nextId, so ids already handed out are never
    // issued again.
    nextId_ = std::max(nextId_, static_cast<long>(kept.get("nextId").asInt()));
    returningAnonymous_ = kept.get("returningAnonymous").asBool();
    // Sessions that expired while the service was stopped are dropped now, and the saveState that
    // follows writes the pruned list.
    dropOldSessions();
    return true;
}

// Takes the mutex itself. savedState_ is cleared so the saveState at the end writes the file
// unless a successful restore has just set savedState_ to the same text.
void FakeCatalogue::keepStateIn(std::filesystem::path file, std::string& problem) {
    std::lock_guard lock(mutex_);
    problem.clear();
    stateFile_ = std::move(file);
    savedState_.clear();
    saveFailed_ = false;
    std::error_code ec;
    // Uses symlink_status, so a link is counted as present even when its target is missing, and
    // goes through the read below.
    if (std::filesystem::exists(std::filesystem::symlink_status(stateFile_, ec))) {
        const auto text = ns::readHomeFile(stateFile_, kMaxStateBytes);
        const auto kept = text ? ns::Value::fromJSON(*text) : std::nullopt;
        // `why` is preset for the two failures seen here: no readable text, or text that is not
        // JSON. restore overwrites it when the JSON parses but has the wrong shape.
        std::string why = !text ? "it is not a file that can be read, or is larger than 4 MB" : "it is not JSON";
        if (kept && restore(*kept, why)) {
            savedState_ = *text;
        } else {
            // The unusable file is renamed aside, not deleted. If the rename fails, `ec` is set
            // and the message leaves out the new name.
            const std::filesystem::path aside = stateFile_.string() + ".unreadable";
            std::filesystem::rename(stateFile_, aside, ec);
            problem = "the kept accounts and favourites in " + ns::terminalQuoted(stateFile_.string()) +
                      " are not usable (" + why + "); starting without them" +
                      (ec ? std::string() : " (the file is now " + ns::terminalQuoted(aside.string()) + ")");
        }
    }
    // Writes straight away. When there was no file, or it was set aside, this creates one from the
    // accounts now held.
    saveState();
}

void FakeCatalogue::saveState() {
    if (stateFile_.empty()) return;
    std::string text = state().toJSON();
    // Skips the write when the JSON equals the last text saved or loaded. handle calls this after
    // every API request, so requests that change nothing do not touch the file.
    if (text == savedState_) return;
    // Only what the next start reads back replaces the kept file: a state
    // past the size it reads (many long song titles) would be a clean start
    // with every account gone.
    const bool readsBack = text.size() <= kMaxStateBytes && ns::Value::fromJSON(text).has_value();
    if (!readsBack || !ns::writeFileAtomically(stateFile_, text, 0600)) {
        if (!saveFailed_)
            std::cerr << ns::terminalLine("the accounts and favourites cannot be kept in " +
                                          ns::terminalQuoted(stateFile_.string()) +
                                          (readsBack ? "" : " (they would not read back)") +
                                          "; changes last until the service stops")
                      << std::endl;
        // The warning appears once per run of failures; a later successful save clears
        // saveFailed_, so a new failure is reported again.
        saveFailed_ = true;
        return;
    }
    saveFailed_ = false;
    savedState_ = std::move(text);
}

}  // namespace vantuo::test
