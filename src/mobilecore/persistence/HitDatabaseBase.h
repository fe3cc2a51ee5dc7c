// Owner of one hit table in a SQLite file of its own: opens the file through the
// database service, runs every statement inside TryCatch, and resets the whole file
// (deletes it and makes a new, empty one) when a statement on hits finds the file
// damaged (corrupt, not a database, or without a usable hit table), so one damaged
// file never stops a sender for good. A fault of the storage (full, I/O error,
// read-only, cannot open, busy or locked) keeps the file and every stored row: the
// statement fails, one warning says so until a write works again, and the hits are
// sent once the fault clears. The hit queue derives from it.
//
// Threads: the sender's module thread and the hit queue's worker call it at the same
// time. The database lock guards the held database and the status and is held for
// the whole of each statement, so a reset on one thread never swaps or deletes the
// database under a statement of another. It is never held while sender code runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/persistence/DatabaseHitSchema.h"
#include "mobilecore/platformShim/DatabaseServiceInterface.h"
#include "mobilecore/platformShim/Query.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

enum class DatabaseStatus : int32_t { OK = 0, FATAL_ERROR = 1 };

class HitDatabaseBase : public Object {
public:
    // Keeps the service (may be empty) and copies the database and table names from the
    // schema (both empty for an empty schema). Opens nothing.
    HitDatabaseBase(std::shared_ptr<DatabaseServiceInterface> databaseService,
                    const std::shared_ptr<DatabaseHitSchemaBase>& schema);

    // Opens the database through the service and initialises it; false, with an error
    // line, for an empty name, a missing service, an empty database or a failed
    // initialisation. An error raised by the service's OpenDatabase reaches the caller.
    virtual bool OpenOrCreateDatabase();

protected:
    // Makes the table. Called with the database lock held (by OpenOrCreateDatabase and
    // by a reset): it reads the database through GetDatabaseLocked.
    virtual bool InitializeDatabase() = 0;

public:
    // Runs after a successful reset, without the database lock; does nothing here.
    virtual void PostReset();

    // Each of the following returns false or 0 after an error line when no database is
    // held or its statement failed; a delete that finds the file damaged resets it.
    virtual bool DeleteAllHits();
    virtual bool DeleteTable();
    virtual bool DeleteHitWithIdentifier(const std::string& identifier);
    // The number of stored hits, at the same cost however many there are.
    virtual int32_t GetSize();
    virtual int32_t GetSize(const std::shared_ptr<Query>& query);

    // Deletes the database file and opens a new, empty one; every stored hit is lost.
    // When the file cannot be deleted, or the new one cannot be opened, the status
    // becomes FATAL_ERROR until a later reset succeeds.
    virtual void Reset();

    void CloseDatabase();

    DatabaseStatus GetDatabaseStatus() const;

protected:
    // How a statement went. FAILED: it found the file damaged. UNAVAILABLE: a fault of
    // the storage (or of the statement alone) refused it; the file and its rows are kept.
    enum class StatementOutcome { RAN, NO_DATABASE, FATAL_ERROR, FAILED, UNAVAILABLE };

    // Runs `statement` with the held database under the database lock. When it raises
    // because the file is damaged, the error's message is logged under `tag` with
    // `errorFormat` (one %s) and, when `resetOnError`, the database is reset once the
    // lock is released (unless another thread reset it first). Any other error keeps the
    // file: the first since the last successful write logs one warning, later ones a
    // debug line. With `refuseWhenFatal` nothing runs while the status is FATAL_ERROR.
    // Call without the database lock.
    StatementOutcome RunStatement(const std::function<void(const std::shared_ptr<DatabaseInterface>&)>& statement,
                                  const char* tag, const char* errorFormat, bool resetOnError,
                                  bool refuseWhenFatal = false);

    bool HasDatabase() const;

    // Only with the database lock held.
    const std::shared_ptr<DatabaseInterface>& GetDatabaseLocked() const { return database_; }

    // Deletes the row of a hit read from `source` only while `source` is still the held
    // database: after a reset the hit's row went with the old file, and its identifier
    // may already belong to a new hit. True in that case, as the hit is gone. Sets
    // `*unavailable` when the row stays because the storage refused the delete.
    bool DeleteHitWithIdentifierFrom(const std::string& identifier, const std::shared_ptr<DatabaseInterface>& source,
                                     bool* unavailable = nullptr);

    // DeleteHitWithIdentifierFrom for several hits read from `source`, in one statement
    // (one commit) per DELETE_BATCH_SLOTS of them. True when every row is gone (or went
    // with a reset); false, with `*unavailable` set when the storage refused the delete,
    // and the rows not yet deleted then stay (deleting the others again does nothing).
    bool DeleteHitsWithIdentifiersFrom(const std::vector<std::string>& identifiers,
                                       const std::shared_ptr<DatabaseInterface>& source, bool* unavailable = nullptr);
    static constexpr size_t DELETE_BATCH_SLOTS = 32;

    // Called from a statement that wrote, under the database lock: the storage fault
    // that refused earlier statements, if any, has cleared.
    void NoteWriteSucceededLocked();

    // Resets the database after a statement on `failed` raised, unless another thread
    // has already replaced it. Call without the database lock.
    void ResetAfterFailure(const std::shared_ptr<DatabaseInterface>& failed);

    const std::string table_name_;
    const std::string database_name_;

private:
    bool OpenOrCreateDatabaseLocked();
    // `source` empty: whatever database is held.
    bool DeleteHit(const std::string& identifier, const std::shared_ptr<DatabaseInterface>& source,
                   bool* unavailable);
    // True when PostReset is due.
    bool ResetLocked();

    mutable std::mutex database_mutex_;
    std::shared_ptr<DatabaseInterface> database_;        // guarded by database_mutex_
    DatabaseStatus database_status_ = DatabaseStatus::OK;  // guarded by database_mutex_
    // A statement was refused by a fault of the storage and no write has worked since.
    bool storage_fault_ = false;  // guarded by database_mutex_
    const std::shared_ptr<DatabaseServiceInterface> database_service_;
};

}  // namespace QuorvaneRarodezirMobile
