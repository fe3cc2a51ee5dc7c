// The persistent, retrying sender of one extension. Hits are rows of the extension's
// own table; one worker thread ("HitQueueBase") takes the oldest row, hands it to the
// extension's processor, deletes it when the processor is done with it, and pauses
// 30 s before trying the same row again when the processor asks for a retry. The queue
// sends only while it is online (brought online, not suspended, not disposed) and the
// device reports a connected network. The rows of sent hits are deleted together, in
// one commit for up to MAX_UNDELETED_SENT_HITS of them (at the latest after
// MAX_UNDELETED_SENT_AGE, and before the worker pauses or ends); the worker reads on
// past them meanwhile, so a process killed in between sends those hits again, never
// loses one (GetSize counts their rows until they go). It reads the next READ_AHEAD_HITS rows in one statement, and again when a
// row was updated or deleted since. When the storage refuses the read of the next row
// or the delete of sent ones (full disk, read-only file), the worker pauses the same
// way and tries again; a sent hit whose row could not be deleted is not sent again,
// only its delete is tried. A hit whose insert the storage refused is held in memory
// (up to MAX_REFUSED_HITS) and stored, in order and before any newer hit, by the next
// Queue or worker run that finds the storage writable again; it is lost only when the
// process ends first.
//
// The extension owns the queue (through a shared pointer: the worker task holds one
// too) and calls Queue, UpdateHit, UpdateAllHits, DeleteAllHits, GetSize, BringOnline,
// Suspend and Dispose from its module thread; the processor runs on the worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/persistence/HitDatabaseBase.h"
#include "mobilecore/persistence/HitProcessor.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/TaskExecutorInterface.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class HitQueueBase : public HitDatabaseBase {
public:
    // How long the worker waits before it tries a hit again that the processor kept.
    static constexpr std::chrono::milliseconds DEFAULT_RETRY_PAUSE =
        PlatformServicesInterface::DEFAULT_HIT_QUEUE_RETRY_PAUSE;
    // How many hits refused by a fault of the storage are held for a later insert; newer
    // ones are dropped with a warning.
    static constexpr size_t MAX_REFUSED_HITS = 1000;
    // How many sent hits, and for how long, may wait for the delete of their rows.
    static constexpr size_t MAX_UNDELETED_SENT_HITS = HitDatabaseBase::DELETE_BATCH_SLOTS;
    static constexpr std::chrono::milliseconds MAX_UNDELETED_SENT_AGE{500};
    // How many of the next hits the worker reads in one statement. A hit read ahead is
    // read again when any row was updated or deleted since (not when one was added).
    static constexpr size_t READ_AHEAD_HITS = 16;

    // Opens or creates the database file and the table from the schema; starts no worker.
    // Schema and processor must not be empty. An error raised while opening the file
    // reaches the caller.
    HitQueueBase(const std::shared_ptr<PlatformServicesInterface>& platformServices,
                 std::shared_ptr<DatabaseHitSchemaBase> schema, std::shared_ptr<HitProcessorBase> processor);
    ~HitQueueBase() override;

    // Stops the worker: no more hits are sent, a pause ends at once. True when the
    // worker thread ended within `milliseconds` (at once when it never started).
    virtual bool Dispose(std::chrono::milliseconds milliseconds);

    // Clears the suspension and starts a worker that sends the stored hits, oldest first:
    // queues a worker run unless one is queued and has not started yet; nothing after
    // Dispose.
    virtual void BringOnline();

    // Stops the worker after its current hit, or within a second of its pause. Hits stay stored.
    // A hit stored after Suspend returns is not sent before the next BringOnline, even by a
    // worker that was looking for its next hit meanwhile.
    virtual void Suspend();

    // Sets `values` in every row; false when no database is held, after a fatal database
    // error, or when the update failed (the database is then reset).
    virtual bool UpdateAllHits(const std::map<std::string, std::shared_ptr<Variant>>& values);

    // The hit of the query's first row; empty when there is none or the query failed (the
    // database is then reset).
    std::shared_ptr<DatabaseHitBase> QueryHit(const std::shared_ptr<Query>& query);

    // Stores `hit` as a new row, after any refused hits still held; false for an empty hit,
    // after a fatal database error, with no database, or when the insert failed. An insert
    // that finds the file damaged resets it and stores the hit in the new file; a fault of
    // the storage keeps the file with its rows and holds the hit for a later insert.
    bool Queue(const std::shared_ptr<DatabaseHitBase>& hit);

    // Stores `hits` as new rows in their order, after any refused hits still held, in one
    // transaction: one commit for all of them. When the transaction fails nothing of it is
    // kept, and each hit is then stored as Queue stores it (a damaged file is reset, a
    // fault of the storage holds the hit for a later insert), so none is lost to the
    // batch. Returns how many hits are stored now.
    size_t QueueAll(const std::vector<std::shared_ptr<DatabaseHitBase>>& hits);

    // Deletes every stored hit and every held refused one.
    bool DeleteAllHits() override;

    bool DeleteHitWithIdentifier(const std::string& identifier) override;

    void PostReset() override;

    // The stored hit with the lowest "ID"; empty when there is none.
    std::shared_ptr<DatabaseHitBase> SelectOldestHit();

    // Rewrites the row "ID = hit's identifier" with the hit's columns; false for a hit
    // without identifier, after a fatal database error, with no database, or when the
    // update failed (the database is then reset).
    bool UpdateHit(const std::shared_ptr<DatabaseHitBase>& hit);

    bool IsSuspended();

    // Shortens (or lengthens) the retry pause; tests use it so as not to wait 30 s.
    void SetRetryPause(std::chrono::milliseconds pause);

protected:
    bool InitializeDatabase() override;

    // Call after a statement that updated or deleted stored rows (not after an insert):
    // the hits the worker read ahead are read again before the next is processed.
    void NoteHitsRewritten();

private:
    // The worker task; it holds the queue while it is queued or running.
    std::function<void()> WorkerThread();
    void RunWorker();
    // QueryHit and SelectOldestHit that also give the database the hit was read from, and
    // whether a fault of the storage refused the read.
    std::shared_ptr<DatabaseHitBase> QueryHitFrom(const std::shared_ptr<Query>& query,
                                                  std::shared_ptr<DatabaseInterface>* source, bool* unavailable);
    // The hits of the query's first `maxHits` rows, appended to `hits`. With `onlyIn` set,
    // the query runs only while `onlyIn` is the held database (no hit otherwise).
    void QueryHitsFrom(const std::shared_ptr<Query>& query, size_t maxHits,
                       std::deque<std::shared_ptr<DatabaseHitBase>>& hits, std::shared_ptr<DatabaseInterface>* source,
                       bool* unavailable, const std::shared_ptr<DatabaseInterface>& onlyIn);
    std::shared_ptr<DatabaseHitBase> SelectOldestHitFrom(std::shared_ptr<DatabaseInterface>* source,
                                                         bool* unavailable);
    // The oldest hit not yet sent: the oldest row after the sent hits whose rows wait for
    // their delete, or the oldest row when none waits. Read READ_AHEAD_HITS at a time.
    std::shared_ptr<DatabaseHitBase> SelectNextUnsentHitFrom(std::shared_ptr<DatabaseInterface>* source,
                                                             bool* unavailable);
    // Notes a processed hit whose row is to be deleted.
    void NoteSentHit(const std::string& identifier, const std::shared_ptr<DatabaseInterface>& source);
    // Deletes the rows of the sent hits when enough of them wait, or the first has waited
    // long enough, or an earlier delete was refused; false while the storage refuses it.
    bool DeleteSentHitsIfDue();
    // Deletes the rows of the sent hits now; false while the storage refuses it.
    bool DeleteSentHits();
    // Inserts `values` as one row: a damaged file is reset and the insert tried once more in
    // the new one.
    StatementOutcome InsertRow(const std::map<std::string, std::shared_ptr<Variant>>& values, bool& inserted);
    // Inserts one row when `writable` (no refused hit waits before it), else holds it with
    // the refused hits, as does an insert the storage refuses. True when it was inserted.
    bool StoreRowLocked(std::map<std::string, std::shared_ptr<Variant>> values, bool writable,
                        StatementOutcome& outcome);
    static void LogQueueOutcome(StatementOutcome outcome);
    // Stores the held refused hits, oldest first; true when none is left.
    bool StoreRefusedHits();
    bool StoreRefusedHitsLocked();
    // The schema's columns of `hit`, made outside the database lock; false after an error line.
    bool GenerateDataMap(const std::shared_ptr<DatabaseHitBase>& hit,
                         std::map<std::string, std::shared_ptr<Variant>>& values);
    bool ShouldWorkerContinue();
    bool ShouldWorkerContinueNoLock();
    void PauseBeforeRetrying();
    bool DisposeNonVirtualImpl(std::chrono::milliseconds milliseconds);

    std::shared_ptr<TaskExecutorInterface> executor_;  // guarded by mutex_; made at the first BringOnline
    std::mutex mutex_;
    const std::shared_ptr<DatabaseHitSchemaBase> schema_;
    const std::shared_ptr<HitProcessorBase> processor_;
    bool suspended_ = false;  // guarded by mutex_
    // A worker task is queued and has not started yet.
    bool worker_queued_ = false;  // guarded by mutex_
    const std::shared_ptr<SystemInfoServiceInterface> system_info_service_;
    bool disposed_ = false;                            // guarded by mutex_
    std::chrono::milliseconds retry_pause_ = DEFAULT_RETRY_PAUSE;  // guarded by mutex_
    std::condition_variable condition_;
    // The hits that were processed but whose rows are not yet deleted (oldest first), the
    // database they were read from, when the first was noted, and whether the last delete
    // was refused. Only the worker touches them; the executor runs one worker at a time.
    std::vector<std::string> sent_hit_identifiers_;
    std::shared_ptr<DatabaseInterface> sent_hit_source_;
    std::chrono::steady_clock::time_point first_sent_hit_time_;
    bool sent_hits_delete_refused_ = false;
    // The next hits, read ahead by the worker (only it touches them), the database they
    // were read from, and hits_rewritten_ when they were read.
    std::deque<std::shared_ptr<DatabaseHitBase>> read_ahead_;
    std::shared_ptr<DatabaseInterface> read_ahead_source_;
    uint64_t read_ahead_rewritten_ = 0;
    // Counts statements that updated or deleted stored rows.
    std::atomic<uint64_t> hits_rewritten_{0};
    // Taken before the database lock, never after it.
    std::mutex refused_mutex_;
    std::deque<std::map<std::string, std::shared_ptr<Variant>>> refused_;  // guarded by refused_mutex_
    bool refused_overflow_warned_ = false;                                 // guarded by refused_mutex_
    // Whether refused_ holds hits; lets the worker skip the lock while it holds none.
    std::atomic<bool> has_refused_{false};
};

}  // namespace QuorvaneRarodezirMobile
