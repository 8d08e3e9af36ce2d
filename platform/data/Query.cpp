/*
 * Turns predicates and sort descriptors into SQL for the store, and evaluates the same ones in
 * memory under SQLite's comparison rules. Key paths are resolved against the model into to-one
 * hops plus a final attribute or relationship. SqlBuilder turns hops into LEFT JOINs with numbered
 * aliases off the root t0 and collects bound values, and Compiler walks the tree into a WHERE
 * fragment. The in-memory evaluate and compareObjects read values through ContextAccess, so
 * unsaved changes count. They convert those values with storageValue and constantFor into the same
 * SqlValue form the columns hold.
 */
#include "data/Query.h"

#include "data/ContextAccess.h"
#include "data/Errors.h"
#include "data/ManagedObject.h"
#include "data/SQLiteStore.h"

namespace cd::detail {

namespace {

// A bound-parameter budget well below SQLite's limit (32766); a predicate
// that needs more is evaluated in memory instead.
constexpr std::size_t kMaxBinds = 30000;

// Splits on every dot and keeps empty parts: "station.id" gives station and id, and "a." gives a
// and an empty last part.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

// Walks the parts from the root entity. Every part but the last must be a to-one relationship and
// becomes a hop. The last part is tried as an attribute first, then as a to-one relationship, so
// an attribute wins over a relationship of the same name. For "station.id" this gives one hop
// through station, then attribute id.
bool resolveKeyPath(const EntityDescription& entity, std::string_view path, ResolvedKeyPath& out, std::string* error) {
    out = ResolvedKeyPath();
    const EntityDescription* e = &entity;
    auto parts = split(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        if (last) {
            if (const auto* a = e->attributeNamed(parts[i])) {
                out.attribute = a;
                return true;
            }
        }
        const auto* r = e->relationshipNamed(parts[i]);
        if (!r || r->toMany) {
            if (error) *error = "'" + std::string(path) + "' is not a key path of " + entity.name() + " through to-one relationships";
            return false;
        }
        if (last) {
            out.toOne = r;
            return true;
        }
        out.hops.push_back(r);
        e = r->destination;
    }
    return false;
}

SqlValue storageValue(const ManagedObject& object, const ResolvedKeyPath& path) {
    // hold keeps each fetched intermediate object alive while cur points at it. A missing link
    // anywhere gives null, as the LEFT JOIN does in SQL.
    ManagedObjectPtr hold;
    const ManagedObject* cur = &object;
    for (const auto* hop : path.hops) {
        ObjectID id = ContextAccess::toOne(*cur, *hop);
        if (!id) return SqlValue::null();
        hold = ContextAccess::object(*cur, id);
        if (!hold) return SqlValue::null();
        cur = hold.get();
    }
    if (path.attribute) return toStorage(path.attribute->type, ContextAccess::value(*cur, path.attribute->index));
    ObjectID id = ContextAccess::toOne(*cur, *path.toOne);
    // A to-one compares as the related row's primary key, the same integer the join column holds.
    return id ? SqlValue::integer(id.primaryKey()) : SqlValue::null();
}

SqlValue constantFor(const ResolvedKeyPath& path, const ns::Value& constant) {
    if (path.attribute) return constantFor(path.attribute->type, constant);
    if (constant.isNull()) return SqlValue::null();
    auto id = ObjectID::fromValue(constant);
    // An object of the relationship's destination entity becomes its key. One of another entity
    // becomes a blob, which never equals an integer key or null, so it matches nothing.
    if (id && id->entity() == path.toOne->destination) return SqlValue::integer(id->primaryKey());
    return SqlValue::blob("\xff" "object");
}

// Aliases are memoised by the dotted names of the hops taken, so key("station.id") and
// key("station.name") share one join. Building hop n first builds hop n-1 recursively, so a join
// always follows the join of its parent alias.
std::string SqlBuilder::aliasFor(const ResolvedKeyPath& path, std::size_t hops) {
    if (hops == 0) return "t0";
    std::string key;
    for (std::size_t i = 0; i < hops; ++i) key += path.hops[i]->name + ".";
    auto it = aliases_.find(key);
    if (it != aliases_.end()) return it->second;
    std::string parent = aliasFor(path, hops - 1);
    const auto* r = path.hops[hops - 1];
    std::string alias = "t" + std::to_string(next_++);
    // LEFT JOIN keeps root rows whose related row is missing, leaving its columns NULL, which
    // matches the in-memory nil.
    joins_ += " LEFT JOIN " + sqlName(r->destination->tableName()) + " AS " + alias + " ON ";
    // A foreign key on the parent's side joins on the destination's pk. Otherwise the destination
    // holds the inverse's key pointing back at the parent's pk.
    if (r->storage == RelationshipStorage::ForeignKey)
        joins_ += alias + ".pk = " + parent + "." + foreignKeyColumn(*r);
    else
        joins_ += alias + "." + foreignKeyColumn(*r->inverse) + " = " + parent + ".pk";
    entities.insert(r->destination);
    aliases_.emplace(key, alias);
    return alias;
}

std::string SqlBuilder::column(const ResolvedKeyPath& path) {
    // Records every table the statement reads, root included, in entities.
    entities.insert(&root_);
    std::string alias = aliasFor(path, path.hops.size());
    if (path.attribute) return alias + "." + attributeColumn(*path.attribute);
    const auto* r = path.toOne;
    if (r->storage == RelationshipStorage::ForeignKey) return alias + "." + foreignKeyColumn(*r);
    // A one-to-one kept on the other side: join it and take its key.
    ResolvedKeyPath extended = path;
    extended.hops.push_back(r);
    return aliasFor(extended, extended.hops.size()) + ".pk";
}

// Numbered parameters keep binds and text in step: the third value pushed is ?3 wherever it
// appears in the SQL.
std::string SqlBuilder::bind(SqlValue v) {
    binds.push_back(std::move(v));
    return "?" + std::to_string(binds.size());
}

namespace {

struct Compiler {
    const EntityDescription& entity;
    SqlBuilder& b;
    std::string error;
    bool tooLarge = false;

    bool compile(const Predicate& p, std::string& out) {
        const auto& n = p.node();
        using Op = Predicate::Op;
        switch (n.op) {
            case Op::True: out = "1"; return true;
            case Op::False: out = "0"; return true;
            case Op::And:
            case Op::Or: {
                // An empty And is true and an empty Or false, as in evaluate below.
                if (n.children.empty()) {
                    out = n.op == Op::And ? "1" : "0";
                    return true;
                }
                out = "(";
                for (std::size_t i = 0; i < n.children.size(); ++i) {
                    std::string part;
                    if (!compile(n.children[i], part)) return false;
                    if (i) out += n.op == Op::And ? " AND " : " OR ";
                    out += part;
                }
                out += ")";
                return true;
            }
            case Op::Not: {
                std::string part;
                if (n.children.empty() || !compile(n.children[0], part)) return false;
                // SQL's NULL would make NOT(NULL) false where memory says true.
                out = "(NOT COALESCE(" + part + ", 0))";
                return true;
            }
            default: break;
        }
        ResolvedKeyPath path;
        if (!resolveKeyPath(entity, n.keyPath, path, &error)) return false;
        std::string col = b.column(path);
        switch (n.op) {
            // IS and IS NOT treat NULL as a value, so nil == nil is true and x != 5 is true for a
            // nil x, as the in-memory compare gives.
            case Op::Equal: out = "(" + col + " IS " + b.bind(constantFor(path, n.constant)) + ")"; return true;
            case Op::NotEqual: out = "(" + col + " IS NOT " + b.bind(constantFor(path, n.constant)) + ")"; return true;
            case Op::Less:
            case Op::LessEqual:
            case Op::Greater:
            case Op::GreaterEqual: {
                SqlValue c = constantFor(path, n.constant);
                // Ordering against nil is false in memory, so it compiles to a constant 0 and
                // binds nothing.
                if (c.isNull()) {
                    out = "0";
                    return true;
                }
                const char* op = n.op == Op::Less ? " < " : n.op == Op::LessEqual ? " <= " : n.op == Op::Greater ? " > " : " >= ";
                out = "(" + col + op + b.bind(std::move(c)) + ")";
                return true;
            }
            case Op::In: {
                const auto* list = n.constant.getArray();
                std::vector<SqlValue> values;
                if (list) {
                    for (const auto& v : *list) {
                        SqlValue c = constantFor(path, v);
                        // Elements that convert to null are dropped, so IN never matches nil; an
                        // IN with none left compiles to 0.
                        if (!c.isNull()) values.push_back(std::move(c));
                    }
                }
                if (values.empty()) {
                    out = "0";
                    return true;
                }
                // Past the bind budget the term becomes 1 and tooLarge is set, which makes
                // compilePredicate drop the whole SQL. For example, with 29,990 binds used, an IN
                // of 20 values reaches 30,010 and crosses 30,000.
                if (b.binds.size() + values.size() > kMaxBinds) {
                    tooLarge = true;
                    out = "1";
                    return true;
                }
                out = "(" + col + " IN (";
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (i) out += ", ";
                    out += b.bind(std::move(values[i]));
                }
                out += "))";
                return true;
            }
            case Op::BeginsWith: {
                std::string prefix = n.constant.asString();
                // Byte-wise on the text's bytes: no pattern characters at all.
                std::string len = b.bind(SqlValue::integer(static_cast<std::int64_t>(prefix.size())));
                std::string pre = b.bind(SqlValue::blob(std::move(prefix)));
                out = "(typeof(" + col + ") = 'text' AND substr(CAST(" + col + " AS BLOB), 1, " + len + ") = " + pre + ")";
                return true;
            }
            default: break;
        }
        error = "unsupported predicate";
        return false;
    }
};

bool evaluate(const Predicate& p, const ManagedObject& object) {
    const auto& n = p.node();
    using Op = Predicate::Op;
    switch (n.op) {
        case Op::True: return true;
        case Op::False: return false;
        case Op::And:
            for (const auto& c : n.children)
                if (!evaluate(c, object)) return false;
            return true;
        case Op::Or:
            for (const auto& c : n.children)
                if (evaluate(c, object)) return true;
            return false;
        case Op::Not: return n.children.empty() ? true : !evaluate(n.children[0], object);
        default: break;
    }
    ResolvedKeyPath path;
    // An unresolvable path is simply false here, whereas compile reports it as an error.
    if (!resolveKeyPath(object.entity(), n.keyPath, path, nullptr)) return false;
    SqlValue lhs = storageValue(object, path);
    switch (n.op) {
        case Op::Equal: return compare(lhs, constantFor(path, n.constant)) == 0;
        case Op::NotEqual: return compare(lhs, constantFor(path, n.constant)) != 0;
        case Op::Less:
        case Op::LessEqual:
        case Op::Greater:
        case Op::GreaterEqual: {
            SqlValue c = constantFor(path, n.constant);
            // Either side nil makes an ordering false, matching the constant 0 compiled above.
            if (lhs.isNull() || c.isNull()) return false;
            int r = compare(lhs, c);
            return n.op == Op::Less ? r < 0 : n.op == Op::LessEqual ? r <= 0 : n.op == Op::Greater ? r > 0 : r >= 0;
        }
        case Op::In: {
            if (lhs.isNull()) return false;
            const auto* list = n.constant.getArray();
            if (!list) return false;
            for (const auto& v : *list) {
                SqlValue c = constantFor(path, v);
                if (!c.isNull() && compare(lhs, c) == 0) return true;
            }
            return false;
        }
        case Op::BeginsWith: {
            if (lhs.kind != SqlValue::Kind::Text) return false;
            std::string prefix = n.constant.asString();
            // True only when the text begins with the prefix's bytes; an empty prefix matches any
            // text.
            return lhs.bytes.compare(0, prefix.size(), prefix) == 0 && lhs.bytes.size() >= prefix.size();
        }
        default: return false;
    }
}

}  // namespace

bool compilePredicate(const Predicate& predicate, const EntityDescription& entity, SqlBuilder& builder,
                      std::string& sql, ns::Error* error) {
    Compiler c{entity, builder, {}, false};
    if (!c.compile(predicate, sql)) {
        if (error) *error = makeError(kCoreDataError, c.error);
        return false;
    }
    if (c.tooLarge) sql.clear();  // caller filters in memory
    return true;
}

bool evaluatePredicate(const Predicate& predicate, const ManagedObject& object) { return evaluate(predicate, object); }

// Paths and descriptors are pushed together, so index i of each describes the same sort key. The
// first unresolvable key fails the whole sort and leaves out partly filled.
bool resolveSort(const std::vector<SortDescriptor>& sorts, const EntityDescription& entity, CompiledSort& out,
                 ns::Error* error) {
    out = CompiledSort();
    for (const auto& s : sorts) {
        ResolvedKeyPath path;
        std::string why;
        if (!resolveKeyPath(entity, s.key, path, &why)) {
            if (error) *error = makeError(kCoreDataError, "sort: " + why);
            return false;
        }
        out.paths.push_back(std::move(path));
        out.descriptors.push_back(s);
    }
    return true;
}

std::string orderBy(const CompiledSort& sort, SqlBuilder& builder) {
    std::string sql;
    for (std::size_t i = 0; i < sort.paths.size(); ++i) {
        sql += builder.column(sort.paths[i]);
        if (sort.descriptors[i].comparator == SortDescriptor::Comparator::LocalizedCaseInsensitive)
            sql += std::string(" COLLATE ") + kLocalizedCollationName;
        sql += sort.descriptors[i].ascending ? " ASC, " : " DESC, ";
    }
    // The trailing primary key makes the order total. compareObjects ends on the same ascending
    // key, so SQL and memory agree on ties.
    sql += "t0.pk ASC";
    return sql;
}

int compareObjects(const CompiledSort& sort, const ManagedObject& a, const ManagedObject& b) {
    for (std::size_t i = 0; i < sort.paths.size(); ++i) {
        const auto& d = sort.descriptors[i];
        // The localized comparator maps to Collate::LocalizedNoCase here and to the named
        // collation in orderBy.
        Collate collate = d.comparator == SortDescriptor::Comparator::LocalizedCaseInsensitive ? Collate::LocalizedNoCase
                                                                                             : Collate::Binary;
        int r = compare(storageValue(a, sort.paths[i]), storageValue(b, sort.paths[i]), collate);
        if (r != 0) return d.ascending ? r : -r;
    }
    // Ties fall back to ascending primary key, whatever each descriptor's direction.
    auto pa = a.objectID().primaryKey(), pb = b.objectID().primaryKey();
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

}  // namespace cd::detail
