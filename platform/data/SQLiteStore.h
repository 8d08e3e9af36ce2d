#pragma once

// Internal to the data layer: the SQLite file behind a coordinator.
//
// Schema: one table "e_<Entity>" per entity with the columns pk (the object
// id's key), opt (a row version, raised by every update, for conflict
// detection), "a_<attribute>" per attribute, and for each to-one
// relationship kept on this side "r_<name>" (the destination's pk) plus,
// when the inverse is ordered, "o_<name>" (the position in it). Many-to-many
// relationships live in join tables "j_<Entity>_<name>" (a, b, ao, bo: both
// keys and the positions on each ordered side). The table cd_metadata holds
// the model's schema and hash for migration.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/Model.h"
#include "data/SqlValue.h"
#include "foundation/Error.h"

namespace cd::detail {

class SQLiteStore;

class Statement {
public:
    Statement(SQLiteStore& store, sqlite3_stmt* stmt) : store_(store), stmt_(stmt) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void reset();
    void bind(int index, const SqlValue& v);
    void bindInt(int index, std::int64_t v);
    void bindNull(int index);
    void bindText(int index, std::string_view text);
    // An attribute's value in its storage form. Texts and bytes are bound
    // in place: the value must outlive the statement's next step.
    void bindAttribute(int index, AttributeType type, const ns::Value& v);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    int columnCount() const;
    SqlValue column(int index) const;
    // The column as an attribute's value: what fromStorage(type, column(i))
    // gives, with texts and bytes copied once, straight from the row.
    ns::Value columnAttribute(int index, AttributeType type) const;
    std::int64_t columnInt(int index) const;
    bool columnIsNull(int index) const;
    sqlite3_stmt* raw() const { return stmt_; }

private:
    SQLiteStore& store_;
    sqlite3_stmt* stmt_;
};

// Column layout of one entity's table.
struct TableLayout {
    std::vector<const RelationshipDescription*> foreignKeys;  // to-one kept here
    std::vector<bool> hasOrderColumn;                          // per foreign key
    std::string insertSql;
    std::string selectColumns(const std::string& alias) const;
    std::size_t selectColumnCount() const;  // pk, opt, attributes, foreign keys
    const EntityDescription* entity = nullptr;
};

class SQLiteStore {
public:
    static std::unique_ptr<SQLiteStore> open(const ManagedObjectModel& model, const std::filesystem::path& path,
                                             const ns::Dictionary& options, ns::Error* error);
    ~SQLiteStore();

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
    // A cached prepared statement, reset and ready to bind. Caller holds the lock.
    Statement* prepare(const std::string& sql, ns::Error* error);
    bool exec(const char* sql, ns::Error* error);
    // An error of the store's domain for an SQLite result code.
    ns::Error errorFor(int rc, const std::string& what) const;

    // Damage found after opening: a statement that SQLite answered with
    // "corrupt" or "not a database". The first such answer is kept and
    // handed to the damage handler (on the statement's thread, with the
    // store's lock held: the handler must not use the store). A damaged
    // store takes no more writes (ManagedObjectContext::save asks).
    using DamageHandler = std::function<void(const ns::Error&)>;
    void setDamageHandler(DamageHandler handler);
    std::optional<ns::Error> damage() const;
    // Every failed result of the connection passes here.
    void noteFailure(int rc, const char* what);

    const TableLayout& layout(const EntityDescription& entity) const { return layouts_[entity.index()]; }
    const ManagedObjectModel& model() const { return model_; }
    const std::filesystem::path& path() const { return path_; }
    std::int64_t maxPrimaryKey(const EntityDescription& entity) const { return maxKeys_[entity.index()]; }
    // Transactions committed on this connection (for tests and benchmarks).
    std::uint64_t commitCount() const { return commits_.load(); }

private:
    SQLiteStore(const ManagedObjectModel& model, std::filesystem::path path);
    bool setUp(const ns::Dictionary& options, ns::Error* error);
    bool checkPages(ns::Error* error);
    bool createOrMigrate(const ns::Dictionary& options, ns::Error* error);
    // The phases of createOrMigrate: read what the file holds, plan the
    // statements that bring it to the model (nothing is written before the
    // plan is known to work), then run them in one transaction.
    struct StoredSchema {
        bool hasMetadata = false;
        std::int64_t tables = 0;
        ns::Value schema;
        std::string hash;
    };
    struct SchemaPlan {
        std::vector<std::string> ddl;
        // UPDATE statements that give the rows already there a new
        // attribute's default value.
        std::vector<std::pair<std::string, const AttributeDescription*>> defaults;
    };
    bool readStoredSchema(StoredSchema& stored, ns::Error* error);
    void planNewStore(SchemaPlan& plan) const;
    bool planMigration(const ns::Value& stored, const ns::Dictionary& options, SchemaPlan& plan, ns::Error* error) const;
    void planAddedColumns(const EntityDescription& entity, const ns::Value& old, SchemaPlan& plan) const;
    bool applySchemaPlan(const SchemaPlan& plan, ns::Error* error);
    bool readMaxKeys(ns::Error* error);
    void buildLayouts();

    const ManagedObjectModel& model_;
    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
    std::vector<TableLayout> layouts_;
    std::vector<std::int64_t> maxKeys_;
    std::atomic<std::uint64_t> commits_{0};
    mutable std::mutex damageMutex_;
    std::optional<ns::Error> damage_;
    DamageHandler damageHandler_;
};

std::string sqlName(std::string_view identifier);  // "name" (identifiers are checked by the model)
std::string attributeColumn(const AttributeDescription& a);
std::string foreignKeyColumn(const RelationshipDescription& r);
std::string orderColumn(const RelationshipDescription& r);

}  // namespace cd::detail
