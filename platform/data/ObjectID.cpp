/*
 * Carries object ids through ns::Value by boxing them in a private ns::Object subclass, and builds
 * and sorts the Cocoa-domain errors of the data layer. Errors made here keep a SQLite result code
 * under kSQLiteErrorCodeKey, which isBusyStoreError reads back. isUnusableStoreError goes by the
 * error code alone.
 */
#include "data/ObjectID.h"

#include "data/Errors.h"
#include "data/ManagedObject.h"
#include "data/SortDescriptor.h"
#include "data/SqlValue.h"

namespace cd {

namespace {

// An object id inside an ns::Value.
class ObjectIDBox final : public ns::Object {
public:
    explicit ObjectIDBox(ObjectID id) : id(id) {}
    ObjectID id;
    std::string className() const override { return "CDObjectID"; }
    // Equal only to another boxed id with the same entity and key. A ManagedObject value with that
    // id is not equal here, though fromValue accepts both.
    bool equals(const ns::Object& other) const override {
        const auto* o = dynamic_cast<const ObjectIDBox*>(&other);
        return o && o->id == id;
    }
    std::size_t hash() const override { return std::hash<ObjectID>()(id); }
    std::string description() const override { return id.uriRepresentation(); }
};

}  // namespace

std::string ObjectID::uriRepresentation() const {
    if (!entity_) return "x-cd://null";
    return "x-cd://" + entity_->name() + "/p" + std::to_string(pk_);
}

ns::Value ObjectID::toValue() const { return ns::Value(std::make_shared<ObjectIDBox>(*this)); }

// Unboxes an id, or takes a managed object's own id, so predicate constants may be either. Any
// other value gives nullopt.
std::optional<ObjectID> ObjectID::fromValue(const ns::Value& v) {
    if (auto box = v.getObjectAs<ObjectIDBox>()) return box->id;
    if (auto object = v.getObjectAs<ManagedObject>()) return object->objectID();
    return std::nullopt;
}

ns::Error makeError(long code, const std::string& message, int sqliteCode) {
    ns::Dictionary info;
    info[ns::kLocalizedDescriptionKey] = ns::Value(message);
    // A sqliteCode of 0 leaves the key out, so isBusyStoreError answers false for such errors.
    if (sqliteCode) info[kSQLiteErrorCodeKey] = ns::Value(sqliteCode);
    return ns::Error(ns::kCocoaErrorDomain, code, std::move(info));
}

bool isUnusableStoreError(const ns::Error& error) {
    if (error.domain() != ns::kCocoaErrorDomain) return false;
    switch (error.code()) {
        case kFileReadCorruptFileError:
        case kPersistentStoreIncompatibleVersionHashError:
        case kMigrationError:
            return true;
        default:
            return false;
    }
}

bool isBusyStoreError(const ns::Error& error) {
    if (error.domain() != ns::kCocoaErrorDomain) return false;
    const auto it = error.userInfo().find(kSQLiteErrorCodeKey);
    if (it == error.userInfo().end() || !it->second.isNumber()) return false;
    // The low byte is SQLite's primary result code, so an extended code such as 517 (5 plus 2 <<
    // 8) still counts as busy.
    const auto code = it->second.asInt() & 0xff;
    return code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */;
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return detail::localizedCompare(a, b);
}

}  // namespace cd
