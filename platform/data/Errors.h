#pragma once

#include <string>

#include "foundation/Error.h"

namespace cd {

// Errors of the store travel in the platform's Cocoa error domain with the
// platform's codes, so callers can tell them apart as they would there.
enum ErrorCode : long {
    kFileReadUnknownError = 256,
    kFileReadNoPermissionError = 257,
    kFileReadCorruptFileError = 259,
    kFileWriteNoPermissionError = 513,
    kFileWriteOutOfSpaceError = 640,
    kFileWriteVolumeReadOnlyError = 642,
    kValidationError = 1550,           // a value of the wrong kind for its attribute
    kManagedObjectMergeError = 133020, // a conflict the merge policy does not resolve
    kPersistentStoreSaveError = 134030,
    kPersistentStoreOpenError = 134080, // the store is busy or cannot be opened for now
    kPersistentStoreIncompatibleVersionHashError = 134100,
    kMigrationError = 134110,
    kCoreDataError = 134060,            // a fetch or request that makes no sense (unknown key)
    kSQLiteError = 134180,
};

// User-info key holding SQLite's extended result code.
inline constexpr const char* kSQLiteErrorCodeKey = "NSSQLiteErrorDomain";
inline constexpr const char* kAffectedStoreKey = "NSAffectedStoresErrorKey";

ns::Error makeError(long code, const std::string& message, int sqliteCode = 0);

// True when the error says the store file itself is unusable (not a
// database, damaged, or of a model that cannot be migrated). Only such a
// store may be deleted and created anew; a busy, full or read-only store is
// kept, since deleting it would lose the listener's data for a passing fault.
bool isUnusableStoreError(const ns::Error& error);
// True when the store could not be had because another connection (another
// process) holds its lock.
bool isBusyStoreError(const ns::Error& error);

}  // namespace cd
