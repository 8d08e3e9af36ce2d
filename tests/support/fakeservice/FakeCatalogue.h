#pragma once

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

    FakeResponse handle(const RecordedRequest& request);

    ns::Value stations() const;
    std::pair<std::string, std::string> credentials() const;

private:
    struct Account {
        std::string login, password;
        ns::Value record;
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

    std::filesystem::path fixtures_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> raw_;  // file name -> text
    std::vector<std::string> extraStations_;   // JSON texts of added records
    std::string staticBase_, streamBase_;

    ns::Array stations_;
    ns::Value songs_, filters_, users_, highlights_, configuration_;

    std::vector<Account> accounts_;
    std::map<std::string, std::string> sessions_;  // token -> identity
    std::map<std::string, Favourites> favourites_;
    bool returningAnonymous_ = false;
    long nextId_ = 5000;
};

}  // namespace vantuo::test
