#include "data/SQLiteStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "data/Errors.h"
#include "data/PersistentStoreCoordinator.h"
#include "foundation/Archive.h"

namespace cd::detail {

// --- Statement ---------------------------------------------------------------

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::bind(int index, const SqlValue& v) {
    switch (v.kind) {
        case SqlValue::Kind::Null: sqlite3_bind_null(stmt_, index); break;
        case SqlValue::Kind::Integer: sqlite3_bind_int64(stmt_, index, v.i); break;
        case SqlValue::Kind::Real: sqlite3_bind_double(stmt_, index, v.d); break;
        case SqlValue::Kind::Text:
            sqlite3_bind_text64(stmt_, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case SqlValue::Kind::Blob:
            sqlite3_bind_blob64(stmt_, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
            break;
    }
}

void Statement::bindInt(int index, std::int64_t v) { sqlite3_bind_int64(stmt_, index, v); }
void Statement::bindNull(int index) { sqlite3_bind_null(stmt_, index); }
void Statement::bindText(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindAttribute(int index, AttributeType type, const ns::Value& v) {
    switch (type) {
        case AttributeType::String:
            if (const auto* text = v.getString()) {
                sqlite3_bind_text64(stmt_, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
                return;
            }
            break;
        case AttributeType::Binary:
            if (const auto* data = v.getData()) {
                sqlite3_bind_blob64(stmt_, index, data->data(), data->size(), SQLITE_STATIC);
                return;
            }
            break;
        case AttributeType::Variant:
            if (const auto* text = v.getString()) {
                sqlite3_bind_text64(stmt_, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
                return;
            }
            break;
        default:
            break;
    }
    bind(index, toStorage(type, v));
}

int Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) store_.noteFailure(rc, sqlite3_sql(stmt_));
    return rc;
}
int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

SqlValue Statement::column(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER: return SqlValue::integer(sqlite3_column_int64(stmt_, index));
        case SQLITE_FLOAT: return SqlValue::real(sqlite3_column_double(stmt_, index));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
            int n = sqlite3_column_bytes(stmt_, index);
            return SqlValue::text(std::string(p ? p : "", static_cast<std::size_t>(n)));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
            int n = sqlite3_column_bytes(stmt_, index);
            return SqlValue::blob(std::string(p ? p : "", static_cast<std::size_t>(n)));
        }
        default: return SqlValue::null();
    }
}

ns::Value Statement::columnAttribute(int index, AttributeType type) const {
    const int kind = sqlite3_column_type(stmt_, index);
    if (kind == SQLITE_NULL) return {};
    if (kind == SQLITE_TEXT || kind == SQLITE_BLOB) {
        // Blob pointer first, then its length: the bytes are not converted.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
        const std::string_view bytes(p ? p : "", p ? n : 0);
        switch (type) {
            case AttributeType::String:
            case AttributeType::Variant:
                if (kind == SQLITE_TEXT) return ns::Value(std::string(bytes));
                return {};
            case AttributeType::Binary: return ns::Value(ns::Data(bytes.begin(), bytes.end()));
            case AttributeType::Transformable:
                if (kind == SQLITE_BLOB)
                    if (auto decoded = ns::Archive::decode(bytes)) return *decoded;
                return {};
            default: break;
        }
    }
    return fromStorage(type, column(index));
}

std::int64_t Statement::columnInt(int index) const { return sqlite3_column_int64(stmt_, index); }
bool Statement::columnIsNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

// --- names -------------------------------------------------------------------

std::string sqlName(std::string_view identifier) { return "\"" + std::string(identifier) + "\""; }
std::string attributeColumn(const AttributeDescription& a) { return sqlName("a_" + a.name); }
std::string foreignKeyColumn(const RelationshipDescription& r) { return sqlName("r_" + r.name); }
std::string orderColumn(const RelationshipDescription& r) { return sqlName("o_" + r.name); }

namespace {

// The connection's page cache, and the one the check at open reads every
// page through (in KiB).
constexpr int kCacheKiB = 16384;
constexpr int kCheckCacheKiB = 256;

const char* columnType(AttributeType t) {
    switch (t) {
        case AttributeType::Integer:
        case AttributeType::Boolean: return " INTEGER";
        case AttributeType::Double:
        case AttributeType::Date: return " REAL";
        case AttributeType::String: return " TEXT";
        case AttributeType::Binary:
        case AttributeType::Transformable: return " BLOB";
        case AttributeType::Variant: return "";  // no affinity: values stay as given
    }
    return "";
}

std::string createTableSql(const EntityDescription& e, const TableLayout& layout) {
    std::string sql = "CREATE TABLE " + sqlName(e.tableName()) + " (pk INTEGER PRIMARY KEY, opt INTEGER NOT NULL DEFAULT 1";
    for (const auto& a : e.attributes()) sql += ", " + attributeColumn(a) + columnType(a.type);
    for (std::size_t i = 0; i < layout.foreignKeys.size(); ++i) {
        sql += ", " + foreignKeyColumn(*layout.foreignKeys[i]) + " INTEGER";
        if (layout.hasOrderColumn[i]) sql += ", " + orderColumn(*layout.foreignKeys[i]) + " INTEGER";
    }
    return sql + ")";
}

std::string createJoinTableSql(const std::string& table) {
    return "CREATE TABLE IF NOT EXISTS " + sqlName(table) +
           " (a INTEGER NOT NULL, b INTEGER NOT NULL, ao INTEGER, bo INTEGER, PRIMARY KEY (a, b)) WITHOUT ROWID";
}

std::vector<std::string> indexSql(const EntityDescription& e, const TableLayout& layout) {
    std::vector<std::string> out;
    for (const auto& a : e.attributes()) {
        if (!a.indexed) continue;
        out.push_back("CREATE INDEX IF NOT EXISTS " + sqlName("i_" + e.name() + "_" + a.name) + " ON " +
                      sqlName(e.tableName()) + " (" + attributeColumn(a) + ")");
    }
    for (const auto* r : layout.foreignKeys) {
        out.push_back("CREATE INDEX IF NOT EXISTS " + sqlName("r_" + e.name() + "_" + r->name) + " ON " +
                      sqlName(e.tableName()) + " (" + foreignKeyColumn(*r) + ")");
    }
    for (const auto& r : e.relationships()) {
        if (r.storage == RelationshipStorage::JoinTable && r.joinSideA)
            out.push_back("CREATE INDEX IF NOT EXISTS " + sqlName(r.joinTable + "_b") + " ON " + sqlName(r.joinTable) +
                          " (b, a)");
    }
    return out;
}

int collateLocalized(void*, int na, const void* a, int nb, const void* b) {
    return localizedCompare(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
                            std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)));
}

ns::Value indexesOf(const ManagedObjectModel& model) {
    ns::Dictionary out;
    for (const auto& e : model.entities()) {
        ns::Array names;
        for (const auto& a : e->attributes())
            if (a.indexed) names.push_back(ns::Value(a.name));
        out[e->name()] = ns::Value(std::move(names));
    }
    return ns::Value(std::move(out));
}

}  // namespace

std::string TableLayout::selectColumns(const std::string& alias) const {
    std::string sql = alias + ".pk, " + alias + ".opt";
    for (const auto& a : entity->attributes()) sql += ", " + alias + "." + attributeColumn(a);
    for (const auto* r : foreignKeys) sql += ", " + alias + "." + foreignKeyColumn(*r);
    return sql;
}

std::size_t TableLayout::selectColumnCount() const { return 2 + entity->attributes().size() + foreignKeys.size(); }

// --- store -------------------------------------------------------------------

SQLiteStore::SQLiteStore(const ManagedObjectModel& model, std::filesystem::path path)
    : model_(model), path_(std::move(path)) {
    buildLayouts();
}

SQLiteStore::~SQLiteStore() {
    statements_.clear();
    if (db_) sqlite3_close_v2(db_);
}

void SQLiteStore::buildLayouts() {
    layouts_.resize(model_.entities().size());
    maxKeys_.assign(model_.entities().size(), 0);
    for (const auto& e : model_.entities()) {
        auto& l = layouts_[e->index()];
        l.entity = e.get();
        for (const auto& r : e->relationships()) {
            if (r.storage != RelationshipStorage::ForeignKey) continue;
            l.foreignKeys.push_back(&r);
            l.hasOrderColumn.push_back(r.inverse->ordered);
        }
        std::string cols = "pk, opt", params = "?1, 1";
        int n = 1;
        for (const auto& a : e->attributes()) {
            cols += ", " + attributeColumn(a);
            params += ", ?" + std::to_string(++n);
        }
        for (std::size_t i = 0; i < l.foreignKeys.size(); ++i) {
            cols += ", " + foreignKeyColumn(*l.foreignKeys[i]);
            params += ", ?" + std::to_string(++n);
            if (l.hasOrderColumn[i]) {
                cols += ", " + orderColumn(*l.foreignKeys[i]);
                params += ", ?" + std::to_string(++n);
            }
        }
        l.insertSql = "INSERT INTO " + sqlName(e->tableName()) + " (" + cols + ") VALUES (" + params + ")";
    }
}

ns::Error SQLiteStore::errorFor(int rc, const std::string& what) const {
    long code;
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: code = kFileReadCorruptFileError; break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: code = kPersistentStoreOpenError; break;
        case SQLITE_FULL: code = kFileWriteOutOfSpaceError; break;
        case SQLITE_READONLY: code = kFileWriteNoPermissionError; break;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH: code = kFileReadNoPermissionError; break;
        case SQLITE_IOERR: code = kFileReadUnknownError; break;
        default: code = kSQLiteError; break;
    }
    std::string message = what + ": " + sqlite3_errstr(rc);
    if (db_ && sqlite3_errcode(db_) == rc) {
        const char* detail = sqlite3_errmsg(db_);
        if (detail && message.find(detail) == std::string::npos) message += " (" + std::string(detail) + ")";
    }
    return makeError(code, message, rc);
}

Statement* SQLiteStore::prepare(const std::string& sql, ns::Error* error) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        it->second->reset();
        return it->second.get();
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) {
        noteFailure(rc, sql.c_str());
        if (error) *error = errorFor(rc, "prepare");
        sqlite3_finalize(stmt);
        return nullptr;
    }
    auto owned = std::make_unique<Statement>(*this, stmt);
    auto* raw = owned.get();
    statements_.emplace(sql, std::move(owned));
    return raw;
}

bool SQLiteStore::exec(const char* sql, ns::Error* error) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK) {
        noteFailure(rc, sql);
        if (error) *error = errorFor(rc, sql);
        return false;
    }
    return true;
}

void SQLiteStore::noteFailure(int rc, const char* what) {
    const int primary = rc & 0xff;
    if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) return;
    DamageHandler handler;
    ns::Error found;
    {
        std::lock_guard<std::mutex> guard(damageMutex_);
        if (damage_) return;
        // The statement's beginning names what met the damage; values are
        // bound parameters, never part of the text.
        std::string statement = what ? std::string(what) : std::string("a statement");
        if (statement.size() > 80) statement = statement.substr(0, 80) + "...";
        found = errorFor(rc, "the store file " + path_.string() + " is damaged (" + statement + ")");
        damage_ = found;
        handler = damageHandler_;
        // Not even the close may write to it (see setUp).
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    if (handler) handler(found);
}

void SQLiteStore::setDamageHandler(DamageHandler handler) {
    std::optional<ns::Error> found;
    {
        std::lock_guard<std::mutex> guard(damageMutex_);
        damageHandler_ = handler;
        found = damage_;
    }
    if (found && handler) handler(*found);
}

std::optional<ns::Error> SQLiteStore::damage() const {
    std::lock_guard<std::mutex> guard(damageMutex_);
    return damage_;
}

std::unique_ptr<SQLiteStore> SQLiteStore::open(const ManagedObjectModel& model, const std::filesystem::path& path,
                                               const ns::Dictionary& options, ns::Error* error) {
    std::unique_ptr<SQLiteStore> store(new SQLiteStore(model, path));
    if (!store->setUp(options, error)) return nullptr;
    // Opened and checked: closing may fold the write-ahead log back in again.
    sqlite3_db_config(store->db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return store;
}

bool SQLiteStore::setUp(const ns::Dictionary& options, ns::Error* error) {
    // Something other than a file in the store's place (a folder, a pipe)
    // is no store, as a file that is not a database is none; SQLite would
    // only answer that it cannot open it, as it does for a file it may not
    // read. Nor is a symbolic link: SQLite follows it, and makes the store
    // wherever it leads (a link to nowhere: a new file outside the home,
    // with the journals beside it and not beside the link).
    std::error_code ec;
    if (const auto type = std::filesystem::symlink_status(path_, ec).type();
        type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular && !ec) {
        const char* what = type == std::filesystem::file_type::directory ? "a folder"
                           : type == std::filesystem::file_type::symlink ? "a symbolic link"
                                                                         : "something";
        if (error)
            *error = makeError(kFileReadCorruptFileError,
                               "the store's place " + path_.string() + " holds " + what + ", not a store file",
                               SQLITE_NOTADB);
        return false;
    }
    // A new store is the user's alone (SQLite gives its journals the
    // store's mode); SQLite itself would follow the umask.
    if (const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    // SQLite's memory statistics take a global lock around every one of its
    // allocations, and nothing here reads them; an import makes hundreds of
    // thousands. The setting is only taken before SQLite's first use.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = errorFor(rc, "open " + path_.string());
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // The last connection to close copies the write-ahead log into the file
    // and deletes the log. Until the file has passed its checks that would
    // write into a damaged file and throw away the half of it that is in
    // the log; a file that fails them is left exactly as it was found.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_commit_hook(
        db_,
        [](void* self) {
            ++static_cast<SQLiteStore*>(self)->commits_;
            return 0;
        },
        this);
    long timeout = 5000;
    if (auto it = options.find(kSQLiteBusyTimeoutOption); it != options.end()) timeout = it->second.asInt(5000);
    sqlite3_busy_timeout(db_, static_cast<int>(std::max(0L, timeout)));
    sqlite3_create_collation_v2(db_, kLocalizedCollationName, SQLITE_UTF8, nullptr, collateLocalized, nullptr);
    // One connection serves every context, so the pages an import writes
    // are the pages the main context's lists read right after its merge: a
    // sorted fetch over a large table (10,000 stations by name) reads every
    // page of it. With SQLite's default 2 MB cache it reads most of them
    // back from the file (one pread() each) in the frame that follows the
    // merge; 16 MB holds a catalogue of that size. Pages are allocated as
    // used, so a small store costs no more than before. It is given that
    // cache once the pages are checked (checkPages).
    exec(("PRAGMA cache_size=" + std::to_string(-kCheckCacheKiB)).c_str(), nullptr);

    // Reading the schema is what finds a file that is not a database or
    // whose first pages are damaged.
    auto* probe = prepare("SELECT count(*) FROM sqlite_master", error);
    if (!probe) return false;
    rc = probe->step();
    probe->reset();
    if (rc != SQLITE_ROW) {
        if (error) *error = errorFor(rc, "read " + path_.string());
        return false;
    }
    if (sqlite3_db_readonly(db_, "main") == 1) {
        if (error) *error = errorFor(SQLITE_READONLY, "store file " + path_.string() + " is read-only");
        return false;
    }
    if (!checkPages(error)) return false;
    // The pages the check read leave with its cache.
    exec("PRAGMA shrink_memory", nullptr);
    exec(("PRAGMA cache_size=" + std::to_string(-kCacheKiB)).c_str(), nullptr);
    return createOrMigrate(options, error);
}

// SQLite opens a file on its first pages alone: damage further in (a file
// cut short, pages overwritten) shows only when a statement reaches it, at
// any later time, and a write into such a file can spread it. quick_check
// reads every page once and checks the b-trees' structure; it leaves out
// the comparison of each index with its table, which integrity_check adds
// at several times the cost (docs/data.md has the figures). Damage only
// that comparison would find still reaches the damage handler later. It
// runs in a small cache that it recycles as it goes: in the connection's
// 16 MB the pages it read stayed in memory after it, up to the whole store
// (a store of large logos held 9 MB of its pages at every start for it).
bool SQLiteStore::checkPages(ns::Error* error) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &stmt, nullptr);
    std::string finding;
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        finding = text ? text : "";
    }
    if (rc != SQLITE_ROW) {
        if (error) *error = errorFor(rc, "check " + path_.string());
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_finalize(stmt);
    if (finding == "ok") return true;
    // The finding is a list, one line a fault, under a heading; the first
    // fault says enough.
    std::size_t from = 0;
    if (finding.rfind("***", 0) == 0 && finding.find('\n') != std::string::npos) from = finding.find('\n') + 1;
    finding = finding.substr(from, finding.find('\n', from) - from);
    if (finding.size() > 200) finding = finding.substr(0, 200) + "...";
    if (error)
        *error = makeError(kFileReadCorruptFileError, "store file " + path_.string() + " is damaged: " + finding,
                           SQLITE_CORRUPT);
    return false;
}

bool SQLiteStore::createOrMigrate(const ns::Dictionary& options, ns::Error* error) {
    StoredSchema stored;
    if (!readStoredSchema(stored, error)) return false;
    if (!stored.hasMetadata && stored.tables > 0) {
        if (error) *error = makeError(kPersistentStoreIncompatibleVersionHashError, "the file is not a store of this model");
        return false;
    }
    SchemaPlan plan;
    if (!stored.hasMetadata) {
        planNewStore(plan);
    } else if (stored.hash != model_.versionHash() || stored.schema.get("indexes") != indexesOf(model_)) {
        if (!planMigration(stored.schema, options, plan, error)) return false;
    } else {
        // The store is of this very model.
        if (!exec("PRAGMA journal_mode=WAL", error)) return false;
        exec("PRAGMA synchronous=NORMAL", nullptr);
        return readMaxKeys(error);
    }
    for (const auto& e : model_.entities())
        for (auto& sql : indexSql(*e, layouts_[e->index()])) plan.ddl.push_back(std::move(sql));
    return applySchemaPlan(plan, error);
}

bool SQLiteStore::readStoredSchema(StoredSchema& stored, ns::Error* error) {
    auto* stmt = prepare("SELECT count(*), sum(name = 'cd_metadata') FROM sqlite_master WHERE type = 'table'", error);
    if (!stmt) return false;
    int rc = stmt->step();
    if (rc != SQLITE_ROW) {
        if (error) *error = errorFor(rc, "read schema");
        return false;
    }
    stored.tables = stmt->columnInt(0);
    stored.hasMetadata = stmt->columnInt(1) > 0;
    stmt->reset();
    if (!stored.hasMetadata) return true;

    auto* meta = prepare("SELECT key, value FROM cd_metadata", error);
    if (!meta) return false;
    while ((rc = meta->step()) == SQLITE_ROW) {
        auto k = meta->column(0).bytes;
        auto v = meta->column(1);
        if (k == "schema") {
            if (auto parsed = ns::Value::fromJSON(v.bytes)) stored.schema = *parsed;
        } else if (k == "hash") {
            stored.hash = v.bytes;
        }
    }
    meta->reset();
    if (rc != SQLITE_DONE) {
        if (error) *error = errorFor(rc, "read metadata");
        return false;
    }
    if (!stored.schema.isDictionary()) {
        if (error) *error = makeError(kFileReadCorruptFileError, "store metadata is damaged");
        return false;
    }
    return true;
}

void SQLiteStore::planNewStore(SchemaPlan& plan) const {
    plan.ddl.push_back("CREATE TABLE IF NOT EXISTS cd_metadata (key TEXT PRIMARY KEY, value)");
    std::set<std::string> joins;
    for (const auto& e : model_.entities()) {
        plan.ddl.push_back(createTableSql(*e, layouts_[e->index()]));
        for (const auto& r : e->relationships())
            if (r.storage == RelationshipStorage::JoinTable && joins.insert(r.joinTable).second)
                plan.ddl.push_back(createJoinTableSql(r.joinTable));
    }
}

bool SQLiteStore::planMigration(const ns::Value& stored, const ns::Dictionary& options, SchemaPlan& plan,
                                ns::Error* error) const {
    auto storedSchema = stored.get("entities");
    auto wanted = model_.schema().get("entities");
    if (storedSchema == wanted) return true;  // only the indexes changed
    bool migrate = false, infer = false;
    if (auto it = options.find(kMigratePersistentStoresAutomaticallyOption); it != options.end())
        migrate = it->second.asBool();
    if (auto it = options.find(kInferMappingModelAutomaticallyOption); it != options.end()) infer = it->second.asBool();
    if (!migrate || !infer) {
        if (error)
            *error = makeError(kPersistentStoreIncompatibleVersionHashError, "the store was written by another model version");
        return false;
    }
    const auto* storedEntities = storedSchema.getDictionary();
    if (!storedEntities) {
        if (error) *error = makeError(kMigrationError, "store metadata has no entities");
        return false;
    }
    // Only additions migrate: every stored entity, attribute and
    // relationship must still be there, of the same kind.
    for (const auto& [name, desc] : *storedEntities) {
        std::string why;
        if (!model_.entityNamed(name)) why = "entity " + name + " was removed";
        auto now = wanted.get(name);
        for (const char* part : {"attributes", "relationships"}) {
            if (!why.empty()) break;
            auto partValue = desc.get(part);
            if (const auto* old = partValue.getDictionary()) {
                for (const auto& [prop, kind] : *old) {
                    if (now.get(part).get(prop) != kind) {
                        why = name + "." + prop + " was removed or changed";
                        break;
                    }
                }
            }
        }
        if (!why.empty()) {
            if (error) *error = makeError(kMigrationError, "cannot migrate the store: " + why);
            return false;
        }
    }
    std::set<std::string> joins;
    for (const auto& e : model_.entities()) {
        auto old = storedSchema.get(e->name());
        if (old.isNull())
            plan.ddl.push_back(createTableSql(*e, layouts_[e->index()]));
        else
            planAddedColumns(*e, old, plan);
        for (const auto& r : e->relationships())
            if (r.storage == RelationshipStorage::JoinTable && joins.insert(r.joinTable).second)
                plan.ddl.push_back(createJoinTableSql(r.joinTable));
    }
    return true;
}

void SQLiteStore::planAddedColumns(const EntityDescription& entity, const ns::Value& old, SchemaPlan& plan) const {
    const auto& layout = layouts_[entity.index()];
    const std::string table = sqlName(entity.tableName());
    for (const auto& a : entity.attributes()) {
        if (old.get("attributes").contains(a.name)) continue;
        plan.ddl.push_back("ALTER TABLE " + table + " ADD COLUMN " + attributeColumn(a) + columnType(a.type));
        if (!a.defaultValue.isNull())
            plan.defaults.emplace_back("UPDATE " + table + " SET " + attributeColumn(a) + " = ?1", &a);
    }
    for (std::size_t i = 0; i < layout.foreignKeys.size(); ++i) {
        const auto* r = layout.foreignKeys[i];
        if (old.get("relationships").contains(r->name)) continue;
        plan.ddl.push_back("ALTER TABLE " + table + " ADD COLUMN " + foreignKeyColumn(*r) + " INTEGER");
        if (layout.hasOrderColumn[i])
            plan.ddl.push_back("ALTER TABLE " + table + " ADD COLUMN " + orderColumn(*r) + " INTEGER");
    }
}

bool SQLiteStore::applySchemaPlan(const SchemaPlan& plan, ns::Error* error) {
    if (!exec("PRAGMA journal_mode=WAL", error)) return false;
    exec("PRAGMA synchronous=NORMAL", nullptr);
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    auto fail = [&](int code, const std::string& what) {
        if (error) *error = errorFor(code, what);
        exec("ROLLBACK", nullptr);
        statements_.clear();
        return false;
    };
    int rc = SQLITE_OK;
    for (const auto& sql : plan.ddl) {
        char* msg = nullptr;
        rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
        sqlite3_free(msg);
        if (rc != SQLITE_OK) return fail(rc, "create " + sql.substr(0, 60));
    }
    // New attributes start with their default value in the rows already there.
    for (const auto& [sql, a] : plan.defaults) {
        const auto& attribute = *a;
        auto* update = prepare(sql, error);
        if (!update) return fail(SQLITE_ERROR, "prepare default");
        update->bind(1, toStorage(attribute.type, attribute.defaultValue));
        if ((rc = update->step()) != SQLITE_DONE) return fail(rc, "set default of " + attribute.name);
        update->reset();
    }
    auto* meta = prepare("INSERT OR REPLACE INTO cd_metadata (key, value) VALUES (?1, ?2)", error);
    if (!meta) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    ns::Dictionary schema = *model_.schema().getDictionary();
    schema["indexes"] = indexesOf(model_);
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"schema", ns::Value(schema).toJSON()}, {"hash", model_.versionHash()}, {"model", model_.name()}}) {
        meta->reset();
        meta->bindText(1, k);
        meta->bindText(2, v);
        if ((rc = meta->step()) != SQLITE_DONE) return fail(rc, "write metadata");
    }
    meta->reset();
    if (!exec("COMMIT", error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    return readMaxKeys(error);
}

// New objects take keys above the largest one each table holds.
bool SQLiteStore::readMaxKeys(ns::Error* error) {
    for (const auto& e : model_.entities()) {
        auto* max = prepare("SELECT max(pk) FROM " + sqlName(e->tableName()), error);
        if (!max) return false;
        if (int rc = max->step(); rc != SQLITE_ROW) {
            if (error) *error = errorFor(rc, "read " + e->tableName());
            return false;
        }
        maxKeys_[e->index()] = max->columnInt(0);
        max->reset();
    }
    return true;
}

}  // namespace cd::detail
