/*
 * Keeps hits in one table of a database file, and replaces the file when a statement shows it to
 * be damaged. The delete, count and close operations go through RunStatement, which holds
 * database_mutex_ while the statement runs and sorts its errors into a damaged file or a passing
 * storage fault. The outcome it returns tells the caller whether the statement ran. The handle,
 * the status and the fault flag are shared under that mutex. A database must be opened first,
 * since statements end as NO_DATABASE while the handle is null.
 */
#include "mobilecore/persistence/HitDatabaseBase.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "mobilecore/platformShim/QueryBuilder.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {
constexpr const char* kHitDatabaseLogTag = "HitDatabase";

// Whether a failed statement means the file itself is damaged, so that only a new file
// helps: SQLite found it corrupt or not a database, or the statement failed as SQL (no
// hit table, or not the one this kit makes). Faults of the storage and of one statement
// carry a code of their own and leave the file and its rows alone.
bool FoundDamagedFile(const SdkError& error) {
    const std::string& code = error.GetCode();
    // The codes are compared whole, not by prefix: an error with any other ending after
    // "database.query_exec_error" counts as a storage fault and does not cost the file.
    return code == "database.query_exec_error" || code == "database.query_exec_error.corrupt" ||
           code == "database.query_exec_error.not_a_database";
}
}  // namespace

// A null schema leaves both names empty, and opening then fails on the empty database name.
HitDatabaseBase::HitDatabaseBase(std::shared_ptr<DatabaseServiceInterface> databaseService,
                                 const std::shared_ptr<DatabaseHitSchemaBase>& schema)
    : table_name_(schema ? schema->GetTableName() : std::string()),
      database_name_(schema ? schema->GetDatabaseName() : std::string()),
      database_service_(std::move(databaseService)) {}

// ResetLocked already holds the mutex and so calls the Locked form directly; a std::mutex must not
// be locked twice by one thread.
bool HitDatabaseBase::OpenOrCreateDatabase() {
    std::lock_guard<std::mutex> lock(database_mutex_);
    return OpenOrCreateDatabaseLocked();
}

// Needs database_mutex_ held. What OpenDatabase or InitializeDatabase throws is not caught here
// but passes to the caller; ResetLocked catches it and turns it into a status.
bool HitDatabaseBase::OpenOrCreateDatabaseLocked() {
    if (database_) {
        // A failed close is only logged, so that it does not stop a new database from being
        // opened.
        TryCatch([&] { database_->Close(); },
                 [&](SdkError& error) {
                     Log::Error(kHitDatabaseLogTag, "Unable to close database.  Query failed with error %s", error.GetMessage());
                 });
    }
    if (database_name_.empty()) {
        Log::Error(kHitDatabaseLogTag, "Database creation failed, invalid file path");
        return false;
    }
    if (!database_service_) {
        Log::Error(kHitDatabaseLogTag, "Database service is not available");
        return false;
    }
    database_ = database_service_->OpenDatabase(database_name_);
    if (!database_) {
        Log::Error(kHitDatabaseLogTag, "Database creation failed for %s", database_name_);
        return false;
    }
    return InitializeDatabase();
}

// Runs after a reset that worked, once database_mutex_ is released, so code placed here can use
// the methods that take the mutex.
void HitDatabaseBase::PostReset() {}

bool HitDatabaseBase::DeleteAllHits() {
    bool deleted = false;
    // The last argument asks for a reset if the file proves damaged. The result is then still
    // false although the old rows went with the file: false says that the statement failed, not
    // that rows remain.
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& database) { deleted = database->Delete(table_name_, "", {}); },
        kHitDatabaseLogTag, "Unable to remove from database.  DeleteAllHits failed with error %s", true);
    if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitDatabaseLogTag, "Failed to delete all hits for database at %s (database was null)", database_name_);
    }
    return outcome == StatementOutcome::RAN && deleted;
}

bool HitDatabaseBase::DeleteTable() {
    bool deleted = false;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& database) { deleted = database->DeleteTable(table_name_); },
        kHitDatabaseLogTag, "Unable to remove from database.  DeleteTable failed with error %s", true);
    if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitDatabaseLogTag, "Failed to delete table for database at %s (database was null)", database_name_);
    }
    return outcome == StatementOutcome::RAN && deleted;
}

bool HitDatabaseBase::DeleteHitWithIdentifier(const std::string& identifier) {
    return DeleteHit(identifier, nullptr, nullptr);
}

bool HitDatabaseBase::DeleteHitWithIdentifierFrom(const std::string& identifier,
                                                  const std::shared_ptr<DatabaseInterface>& source, bool* unavailable) {
    return DeleteHit(identifier, source, unavailable);
}

// Serves both public deletes by identifier. A null source skips the check that the hit was read
// from the database now open.
bool HitDatabaseBase::DeleteHit(const std::string& identifier, const std::shared_ptr<DatabaseInterface>& source,
                                bool* unavailable) {
    if (identifier.empty()) {
        Log::Warning(kHitDatabaseLogTag, "Unable to delete hit with empty identifier");
        return false;
    }
    bool deleted = false;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& database) {
            // An identifier has meaning only in the database it was read from. After a reset the
            // new file numbers its rows from 1 again, so deleting the old hit 5 there could remove
            // an unrelated new hit 5. The old row went with its file, hence the hit counts as
            // deleted.
            if (source && source != database) {
                Log::Debug(kHitDatabaseLogTag, "Hit %s was read before the database was reset; its row is gone", identifier);
                deleted = true;
                return;
            }
            deleted = database->Delete(table_name_, "ID = ?", {identifier});
            // Reached only when Delete did not throw, which is what shows that the storage takes
            // writes again.
            NoteWriteSucceededLocked();
        },
        kHitDatabaseLogTag, "Unable to delete hit due to unexpected error.  Query failed with error %s", true);
    if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitDatabaseLogTag, "Failed to delete hit with id %s for database at %s (database was null)", identifier,
                   database_name_);
    }
    // Lets the caller tell a storage fault, where the row is kept and a later try may work, from
    // the other reasons for a false result.
    if (unavailable != nullptr) {
        *unavailable = outcome == StatementOutcome::UNAVAILABLE;
    }
    return outcome == StatementOutcome::RAN && deleted;
}

// Deletes chunk by chunk and stops at the first chunk that does not run. Earlier chunks stay
// deleted, so false can mean that part of the list is gone. An empty list runs no statement and
// gives true.
bool HitDatabaseBase::DeleteHitsWithIdentifiersFrom(const std::vector<std::string>& identifiers,
                                                    const std::shared_ptr<DatabaseInterface>& source,
                                                    bool* unavailable) {
    if (unavailable != nullptr) {
        *unavailable = false;
    }
    // One statement text whatever the count, so that it stays prepared: slots left
    // without an identifier are NULL and match no row. (Made here, not kept in a static:
    // a worker may still delete while the process exits.)
    std::string where = "ID IN (?";
    // Starts at 1 because the text already holds the first placeholder; with 3 slots the result
    // would be "ID IN (?, ?, ?)".
    for (size_t slot = 1; slot < DELETE_BATCH_SLOTS; ++slot) {
        where += ", ?";
    }
    where += ")";
    // With 3 slots, 7 identifiers would give chunks starting at 0, 3 and 6 that hold 3, 3 and 1 of
    // them; the min ends the last chunk at 7 instead of 9.
    for (size_t first = 0; first < identifiers.size(); first += DELETE_BATCH_SLOTS) {
        const std::vector<std::string> chunk(
            identifiers.begin() + static_cast<std::ptrdiff_t>(first),
            identifiers.begin() + static_cast<std::ptrdiff_t>(std::min(identifiers.size(), first + DELETE_BATCH_SLOTS)));
        const StatementOutcome outcome = RunStatement(
            [&](const std::shared_ptr<DatabaseInterface>& database) {
                // Checked anew for each chunk, since the mutex is free between chunks and another
                // thread may reset the database there. The chunks left over are then skipped, and
                // the method still returns true.
                if (source && source != database) {
                    Log::Debug(kHitDatabaseLogTag, "%s hits were read before the database was reset; their rows are gone",
                               std::to_string(chunk.size()));
                    return;
                }
                database->Delete(table_name_, where, chunk);
                NoteWriteSucceededLocked();
            },
            kHitDatabaseLogTag, "Unable to delete hit due to unexpected error.  Query failed with error %s", true);
        if (outcome == StatementOutcome::NO_DATABASE) {
            Log::Error(kHitDatabaseLogTag, "Failed to delete %s hits for database at %s (database was null)",
                       std::to_string(chunk.size()), database_name_);
        }
        if (outcome != StatementOutcome::RAN) {
            if (unavailable != nullptr) {
                *unavailable = outcome == StatementOutcome::UNAVAILABLE;
            }
            return false;
        }
    }
    return true;
}

int32_t HitDatabaseBase::GetSize() {
    // Asked on every kick: the database keeps the count, so it costs the same
    // however many hits wait (reading every identifier made storing N hits cost N²).
    int64_t rows = 0;
    // The false argument means that a count never causes a reset, even when it finds the file
    // damaged.
    const StatementOutcome outcome =
        RunStatement([&](const std::shared_ptr<DatabaseInterface>& database) { rows = database->CountRows(table_name_); },
                     kHitDatabaseLogTag, "Query failed with error %s", false);
    if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitDatabaseLogTag, "Failed to get size for database at %s (database was null)", database_name_);
        return 0;
    }
    if (outcome != StatementOutcome::RAN) {
        Log::Error(kHitDatabaseLogTag, "Unable to get tracking queue size");
        return 0;
    }
    // Capped before the cast: 3000000000 rows are reported as 2147483647, where a bare cast could
    // give a negative size.
    return static_cast<int32_t>(std::min<int64_t>(rows, std::numeric_limits<int32_t>::max()));
}

int32_t HitDatabaseBase::GetSize(const std::shared_ptr<Query>& query) {
    // A null query is reported here only while a database is open; without one, the NO_DATABASE
    // branch below names the missing database instead.
    if (!query && HasDatabase()) {
        Log::Error(kHitDatabaseLogTag, "Failed to get size for database at %s (query was null)", database_name_);
        return 0;
    }
    std::shared_ptr<QueryResultInterface> result;
    const StatementOutcome outcome =
        RunStatement([&](const std::shared_ptr<DatabaseInterface>& database) { result = database->RunQuery(query); },
                     kHitDatabaseLogTag, "Query failed with error %s", false);
    if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitDatabaseLogTag, "Failed to get size for database at %s (database was null)", database_name_);
        return 0;
    }
    // Still null after an error, after a refusal and after a query that gave nothing, so one test
    // covers all three.
    if (!result) {
        Log::Error(kHitDatabaseLogTag, "Unable to get tracking queue size");
        return 0;
    }
    return result->GetCount();
}

void HitDatabaseBase::Reset() {
    bool succeeded = false;
    {
        std::lock_guard<std::mutex> lock(database_mutex_);
        succeeded = ResetLocked();
    }
    if (succeeded) {
        PostReset();
    }
}

// The mutex is free between a failed statement and this call, so two threads can fail on the same
// damaged file and both arrive here. The first replaces the database; without the comparison with
// failed, the second would delete the new file together with any hits stored in it since.
void HitDatabaseBase::ResetAfterFailure(const std::shared_ptr<DatabaseInterface>& failed) {
    bool succeeded = false;
    {
        std::lock_guard<std::mutex> lock(database_mutex_);
        if (database_ != failed) {
            return;  // another thread has reset the database since this statement failed
        }
        succeeded = ResetLocked();
    }
    if (succeeded) {
        PostReset();
    }
}

// Needs database_mutex_ held. Deletes the file, then opens a new one, and sets the status to OK
// only after both steps worked. The caller runs PostReset, since that has to wait until the mutex
// is released.
bool HitDatabaseBase::ResetLocked() {
    Log::Error(kHitDatabaseLogTag, "Database in unrecoverable state, resetting.");
    bool deleted = false;
    if (database_service_) {
        TryCatch([&] { deleted = database_service_->DeleteDatabase(database_name_); },
                 [&](SdkError& error) {
                     Log::Error(kHitDatabaseLogTag, "Unable to delete database file (%s): %s", database_name_, error.GetMessage());
                 });
    }
    // With an empty name there is no file to lose, so a failed delete is not treated as fatal; the
    // open below then rejects the name and the reset returns false.
    if (!deleted && !database_name_.empty()) {
        Log::Error(kHitDatabaseLogTag, "Failed to delete all hits in database file (%s)", database_name_);
        database_status_ = DatabaseStatus::FATAL_ERROR;
        return false;
    }
    bool opened = false;
    TryCatch([&] { opened = OpenOrCreateDatabaseLocked(); },
             [&](SdkError& error) {
                 // The old file is gone and no new one opens: refuse hits until a later reset works.
                 Log::Error(kHitDatabaseLogTag, "Database creation failed for %s: %s", database_name_, error.GetMessage());
                 database_status_ = DatabaseStatus::FATAL_ERROR;
             });
    if (!opened) {
        return false;
    }
    database_status_ = DatabaseStatus::OK;
    return true;
}

void HitDatabaseBase::CloseDatabase() {
    // No reset is asked for here: an error while closing must not cost the stored hits.
    if (RunStatement([](const std::shared_ptr<DatabaseInterface>& database) { database->Close(); }, kHitDatabaseLogTag,
                     "Unable to close database.  Query failed with error %s", false) == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitDatabaseLogTag, "Failed to close database at %s (database was null)", database_name_);
    }
}

DatabaseStatus HitDatabaseBase::GetDatabaseStatus() const {
    std::lock_guard<std::mutex> lock(database_mutex_);
    return database_status_;
}

// Runs statement under database_mutex_ and turns what it throws into an outcome. FATAL_ERROR and
// NO_DATABASE mean that statement was never called, so variables it captures keep their starting
// values. As the mutex is held, statement must not call a method that locks it, such as
// HasDatabase.
HitDatabaseBase::StatementOutcome HitDatabaseBase::RunStatement(
    const std::function<void(const std::shared_ptr<DatabaseInterface>&)>& statement, const char* tag,
    const char* errorFormat, bool resetOnError, bool refuseWhenFatal) {
    std::shared_ptr<DatabaseInterface> database;
    StatementOutcome outcome = StatementOutcome::RAN;
    {
        std::lock_guard<std::mutex> lock(database_mutex_);
        if (refuseWhenFatal && database_status_ == DatabaseStatus::FATAL_ERROR) {
            return StatementOutcome::FATAL_ERROR;
        }
        if (!database_) {
            return StatementOutcome::NO_DATABASE;
        }
        // Copied so that the handle the statement ran on is still known after the mutex is
        // released; ResetAfterFailure compares it with the current one.
        database = database_;
        TryCatch([&] { statement(database); },
                 [&](SdkError& error) {
                     // For example, "database.query_exec_error.corrupt" gives FAILED and may lead
                     // to a new file, while a code that FoundDamagedFile does not list gives
                     // UNAVAILABLE and leaves the file as it is.
                     if (FoundDamagedFile(error)) {
                         Log::Error(tag, errorFormat, error.GetMessage());
                         outcome = StatementOutcome::FAILED;
                         return;
                     }
                     // The stored rows are intact: keep them for when the fault clears,
                     // and say so once rather than once per hit.
                     outcome = StatementOutcome::UNAVAILABLE;
                     // Five faults in a row give one warning and four debug lines; the flag stays
                     // set until NoteWriteSucceededLocked clears it.
                     if (storage_fault_) {
                         Log::Debug(tag, errorFormat, error.GetMessage());
                         return;
                     }
                     storage_fault_ = true;
                     Log::Warning(kHitDatabaseLogTag,
                                  "Database %s cannot be written (%s); its stored hits are kept and sent, again at each start "
                                  "while it cannot be written; new hits are refused until then",
                                  database_name_, error.GetMessage());
                 });
    }
    // Placed after the locked block because ResetAfterFailure takes the same mutex. The outcome
    // stays FAILED even when the reset works, as the statement is not run again.
    if (outcome == StatementOutcome::FAILED && resetOnError) {
        ResetAfterFailure(database);
    }
    return outcome;
}

// Needs database_mutex_ held, as it is inside a statement. Clearing the flag makes the next
// storage fault a warning again.
void HitDatabaseBase::NoteWriteSucceededLocked() {
    if (storage_fault_) {
        storage_fault_ = false;
        Log::Debug(kHitDatabaseLogTag, "Database %s can be written again", database_name_);
    }
}

// The answer describes only the moment of the test, since another thread may open or reset the
// database right after the mutex is released.
bool HitDatabaseBase::HasDatabase() const {
    std::lock_guard<std::mutex> lock(database_mutex_);
    return database_ != nullptr;
}

}  // namespace QuorvaneRarodezirMobile
