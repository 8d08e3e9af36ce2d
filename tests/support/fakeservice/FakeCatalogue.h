#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "support/fakeservice/FakeWebService.h"

namespace vantuo::test {

// The fake service's content and state: the fixture catalogue (stations,
// songs, filter values, highlights, configuration) and what requests change
// (accounts, login sessions, favourite stations and songs, recent stations).
// Thread-safe; the server calls it from its worker threads.
class FakeCatalogue {
public:
    explicit FakeCatalogue(std::filesystem::path fixtures);

    bool load(std::string* error);
    // Fills the "{{static}}" and "{{stream}}" placeholders of the fixtures.
    void setBases(std::string staticBase, std::string streamBase);
    // One more station record after the fixtures' (placeholders filled in
    // too); it stays through resetState().
    void addStation(const ns::Value& record);
    // Several at once (one rendering of the catalogue).
    void addStations(const std::vector<ns::Value>& records);
    void resetState();

    // Keeps what requests change (accounts, login sessions, favourites,
    // liked songs, recents) in `file` from now on: what the file holds
    // replaces the state of the fixtures, and each change is written back at
    // once (atomically, mode 0600). Passwords and session tokens are kept as
    // salted or plain digests, never as they were sent. A file that cannot
    // be read (damaged, too large, of another shape) is a clean start: it is
    // moved aside to "<file>.unreadable" and `problem` says so in one line.
    // A change that cannot be written is said once in `problem`'s place on
    // stderr, and lasts until the service stops.
    void keepStateIn(std::filesystem::path file, std::string& problem);

    FakeResponse handle(const RecordedRequest& request);

    ns::Value stations() const;
    std::pair<std::string, std::string> credentials() const;

    // The largest state file read back.
    static constexpr std::size_t kMaxStateBytes = 4u << 20;
    // Sessions older than the login cookie's lifetime are dropped, and at
    // most this many of the newest are kept.
    static constexpr long long kSessionLifetimeSeconds = 30LL * 24 * 3600;
    static constexpr std::size_t kMaxSessions = 256;

private:
    // A salted, stretched digest of a password (PBKDF2-HMAC-SHA256).
    struct PasswordDigest {
        std::string salt, digest;  // hexadecimal
        long iterations = 0;
        static PasswordDigest of(const std::string& password);
        // The same digest for the same password all through the process:
        // every fake service a test program starts loads the fixture's
        // accounts, and a digest is slow on purpose.
        static PasswordDigest ofFixture(const std::string& password);
        bool matches(const std::string& password) const;
    };
    struct Account {
        std::string login;
        PasswordDigest password;
        ns::Value record;
    };
    struct Session {
        std::string identity;
        long long opened = 0;  // seconds since the epoch
    };
    struct Favourites {
        std::vector<std::string> stations;  // station ids, in the listener's order
        std::vector<ns::Value> songs;       // {"id", "streamTitle"}
        std::vector<std::string> recents;   // newest first
    };

    void render();
    FakeResponse api(const std::string& route, const RecordedRequest& r);
    FakeResponse webFile(const std::string& path);

    // Catalogue queries (lock held).
    const ns::Value* station(const std::string& idOrSubdomain) const;
    ns::Array filterStations(const RecordedRequest& r, const std::string& field, const std::string& value) const;
    ns::Value grouped(const std::string& name, ns::Array records, const RecordedRequest& r) const;
    ns::Value listEntry(const ns::Value& record) const;
    ns::Array songsOf(const std::string& stationId) const;
    ns::Array sorted(ns::Array records, const RecordedRequest& r) const;

    // Accounts (lock held).
    std::string identity(const RecordedRequest& r) const;
    ns::Value recordOf(const std::string& identity) const;
    Account* account(const std::string& login);
    std::string openSession(const std::string& identity);
    FakeResponse withSession(FakeResponse response, const std::string& token) const;
    FakeResponse withoutSession(FakeResponse response) const;
    // The key of a session token in sessions_ (its SHA-256, hexadecimal).
    static std::string sessionKey(const std::string& token);
    void dropOldSessions();

    // The kept state (lock held).
    ns::Value state() const;
    bool restore(const ns::Value& state, std::string& why);
    void saveState();

    std::filesystem::path fixtures_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> raw_;  // file name -> text
    std::vector<std::string> extraStations_;   // JSON texts of added records
    std::string staticBase_, streamBase_;

    ns::Array stations_;
    ns::Value songs_, filters_, users_, highlights_, configuration_;

    std::vector<Account> fixtureAccounts_;  // users.json's, digested once
    std::vector<Account> accounts_;
    std::map<std::string, Session> sessions_;  // sessionKey(token) -> session
    std::map<std::string, Favourites> favourites_;
    bool returningAnonymous_ = false;
    long nextId_ = 5000;
    std::filesystem::path stateFile_;  // empty: nothing is kept
    std::string savedState_;           // what the file holds
    bool saveFailed_ = false;
};

}  // namespace vantuo::test
