/*
 * Test fixture shared by the import tests. ImportTest resets the application delegate and entity
 * manager singletons in SetUp, takes the delegate's main context, and gives it and a
 * RecordingRestClient to the entity manager. TearDown drains pending work before resetting both
 * singletons. The fetch helpers drain the dispatch queues and run the loop before reading the main
 * context, seed writes rows through a private context, and RecordingRestClient keeps each outgoing
 * request behind a mutex so tests can read them afterwards.
 */
#pragma once

// The frame of the import tests: the application delegate's real SQLite
// stack in the sandbox's Documents folder, the entity manager on it, and a
// web-service client that records what the imports ask for.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "data/FetchRequest.h"
#include "foundation/Archive.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "support/TestEnvironment.h"

namespace vantuo::test {

// Records the requests of the imports, from any thread.
class RecordingRestClient : public RadioRestAPIRequests {
public:
    // One recorded request; object is filled only for "images" calls, and every other kind stores
    // an empty id.
    struct Call {
        std::string what;  // "station", "subdomain", "episodes", "list", "images"
        ns::Value argument;
        cd::ObjectID object;
    };

    void fetchStationForNumber(const ns::Value& station) override { record({"station", station, {}}); }
    void fetchStationForSubdomain(const std::string& subdomain) override {
        record({"subdomain", ns::Value(subdomain), {}});
    }
    void fetchMissingPodcastEpisodesForStationNumber(const ns::Value& stationId) override {
        record({"episodes", stationId, {}});
    }
    void searchStationList(const ns::Array& stations) override { record({"list", ns::Value(stations), {}}); }
    void fetchMissingImages(const ns::Array& images, const cd::ObjectID& object) override {
        record({"images", ns::Value(images), object});
    }

    // An empty kind returns every call. The result is a copy made under the lock, so callers can
    // iterate it while imports keep recording.
    std::vector<Call> calls(const std::string& what = {}) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Call> out;
        for (const auto& c : calls_)
            if (what.empty() || c.what == what) out.push_back(c);
        return out;
    }
    // The arguments of the calls of one kind, in order.
    std::vector<ns::Value> arguments(const std::string& what) const {
        std::vector<ns::Value> out;
        for (const auto& c : calls(what)) out.push_back(c.argument);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    void record(Call c) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(c));
    }
    // Mutable so the const calls() can still lock it.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class ImportTest : public Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // Both singletons are reset before use, so each test builds a new store stack in its own
        // sandbox rather than reusing the previous test's.
        VTOAppDelegate::resetSharedForTesting();
        EntityManager::resetSharedInstanceForTesting();
        // As at launch: the delegate first, which installs the store stack.
        main_ = VTOAppDelegate::shared()->managedObjectContext();
        em_ = EntityManager::sharedInstance();
        ASSERT_TRUE(main_);
        // The entity manager must know the main context before any import runs, because the
        // helpers read results only from that context.
        em_->setMainContext(main_);
        rest_ = std::make_shared<RecordingRestClient>();
        em_->setRestClient(rest_);
    }
    void TearDown() override {
        // Queued import blocks finish while the entity manager and store still exist, before the
        // singletons are reset.
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
        Sandbox::TearDown();
    }

    // A reply of the fake web service's catalogue, from
    // tests/fixtures/imports/.
    static ns::Value fixture(const std::string& name) {
        // A missing file gives empty text, which fails to parse. The EXPECT then names the file,
        // and the test continues with a null value.
        std::ifstream in(std::string(VANTUO_TEST_FIXTURES) + "/imports/" + name);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        auto value = ns::Value::fromJSON(text.str(), &error);
        EXPECT_TRUE(value) << name << ": " << error;
        return value.value_or(ns::Value());
    }
    static ns::Value json(std::string_view text) {
        auto value = ns::Value::fromJSON(text);
        EXPECT_TRUE(value) << text;
        return value.value_or(ns::Value());
    }

    // Rows as a screen reads them: on the main context, after the merges.
    std::vector<cd::ManagedObjectPtr> fetch(const char* entity, std::optional<cd::Predicate> predicate = std::nullopt,
                                            std::vector<cd::SortDescriptor> sort = {}) {
        // Draining the queues and running the loop first lets the merges from background saves
        // reach the main context before it is queried.
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        cd::FetchRequest request(entity);
        request.predicate = std::move(predicate);
        request.sortDescriptors = std::move(sort);
        auto rows = main_->executeFetchRequest(request);
        EXPECT_TRUE(rows);
        return rows.value_or(std::vector<cd::ManagedObjectPtr>{});
    }
    std::vector<cd::ManagedObjectPtr> stations(std::optional<cd::Predicate> predicate = std::nullopt) {
        return fetch(model::kStationEntity, std::move(predicate), {cd::SortDescriptor("id")});
    }
    cd::ManagedObjectPtr station(long long id) {
        // Rows come back sorted by id, so when several match, the last one in id order is
        // returned; no match gives nullptr.
        auto rows = stations(cd::key("id") == id);
        return rows.empty() ? nullptr : rows.back();
    }
    cd::ManagedObjectPtr stationBySubdomain(const std::string& subdomain) {
        auto rows = stations(cd::key("subdomain") == subdomain);
        return rows.empty() ? nullptr : rows.back();
    }
    // The names of a to-many relationship's rows (genres, topics, ...).
    static std::vector<std::string> names(const cd::ManagedObjectPtr& row, const char* relationship) {
        std::vector<std::string> out;
        // Sorted so the checks do not depend on the relationship's order.
        for (const auto& o : row->objects(relationship)) out.push_back(o->value("name").asString());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> subdomains(const std::vector<cd::ManagedObjectPtr>& rows) {
        std::vector<std::string> out;
        // Unlike names, this keeps the rows' own order, so callers compare against the order of
        // their fetch.
        for (const auto& r : rows) out.push_back(r->value("subdomain").asString());
        return out;
    }
    // A value that is not data, or bytes that fail to decode, both give a null value.
    static ns::Value unarchived(const ns::Value& data) {
        const auto* bytes = data.getData();
        if (!bytes) return {};
        return ns::Archive::decode(std::string(bytes->begin(), bytes->end())).value_or(ns::Value());
    }

    // Rows written straight into the store, as earlier runs left them.
    void seed(const std::function<void(const cd::ManagedObjectContextPtr&)>& block) {
        auto context = em_->createPrivateContext();
        ASSERT_TRUE(context);
        // The block and the save run on the context's own queue. runUntilIdle afterwards lets the
        // save reach the main context before the test starts.
        context->performAndWait([&] {
            block(context);
            ASSERT_TRUE(context->save());
        });
        runUntilIdle();
    }
    static cd::ManagedObjectPtr addStation(const cd::ManagedObjectContextPtr& c, long long id, const std::string& subdomain) {
        auto s = c->insertNewObject(model::kStationEntity);
        // An id of 0 or an empty subdomain leaves that attribute unset, so rows missing a key can
        // be seeded.
        if (id) s->setValue("id", id);
        if (!subdomain.empty()) s->setValue("subdomain", subdomain);
        return s;
    }

    // Counts the notifications of a name from now on.
    struct Counter {
        int count = 0;
        ns::NotificationCenter::Token token;
    };
    // The observer holds a raw pointer to the counter, so the caller must keep the returned
    // pointer alive for as long as notifications of that name can arrive.
    std::shared_ptr<Counter> count(const std::string& name) {
        auto c = std::make_shared<Counter>();
        c->token = ns::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [c = c.get()](const ns::Notification&) { ++c->count; });
        return c;
    }

    std::shared_ptr<EntityManager> em_;
    cd::ManagedObjectContextPtr main_;
    std::shared_ptr<RecordingRestClient> rest_;
};

}  // namespace vantuo::test
