// The persistent, retrying sender of one extension. Hits are rows of the extension's
// own table; one worker thread ("HitQueueBase") takes the oldest row, hands it to the
// extension's processor, deletes it when the processor is done with it, and pauses
// 30 s before trying the same row again when the processor asks for a retry. The queue
// sends only while it is online (brought online, not suspended, not disposed) and the
// device reports a connected network.
//
// The extension owns the queue (through a shared pointer: the worker task holds one
// too) and calls Queue, UpdateHit, UpdateAllHits, DeleteAllHits, GetSize, BringOnline,
// Suspend and Dispose from its module thread; the processor runs on the worker thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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
    static constexpr std::chrono::milliseconds DEFAULT_RETRY_PAUSE{30000};

    // Opens or creates the database file and the table from the schema; starts no worker.
    // Schema and processor must not be empty. An error raised while opening the file
    // reaches the caller.
    HitQueueBase(const std::shared_ptr<PlatformServicesInterface>& platformServices,
                 std::shared_ptr<DatabaseHitSchemaBase> schema, std::shared_ptr<HitProcessorBase> processor);
    ~HitQueueBase() override;

    // Stops the worker: no more hits are sent, a pause ends at once. True when the
    // worker thread ended within `milliseconds` (at once when it never started).
    virtual bool Dispose(std::chrono::milliseconds milliseconds);

    // Clears the suspension and starts a worker that sends the stored hits, oldest first.
    // Every call queues one more worker run; nothing after Dispose.
    virtual void BringOnline();

    // Stops the worker after its current hit, or within a second of its pause. Hits stay stored.
    virtual void Suspend();

    // Sets `values` in every row; false when no database is held, after a fatal database
    // error, or when the update failed (the database is then reset).
    virtual bool UpdateAllHits(const std::map<std::string, std::shared_ptr<Variant>>& values);

    // The hit of the query's first row; empty when there is none or the query failed (the
    // database is then reset).
    std::shared_ptr<DatabaseHitBase> QueryHit(const std::shared_ptr<Query>& query);

    // Stores `hit` as a new row; false for an empty hit, after a fatal database error, with
    // no database, or when the insert failed (the database is then reset).
    bool Queue(const std::shared_ptr<DatabaseHitBase>& hit);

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

private:
    // The worker task; it holds the queue while it is queued or running.
    std::function<void()> WorkerThread();
    void RunWorker();
    // QueryHit and SelectOldestHit that also give the database the hit was read from.
    std::shared_ptr<DatabaseHitBase> QueryHitFrom(const std::shared_ptr<Query>& query,
                                                  std::shared_ptr<DatabaseInterface>* source);
    std::shared_ptr<DatabaseHitBase> SelectOldestHitFrom(std::shared_ptr<DatabaseInterface>* source);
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
    const std::shared_ptr<SystemInfoServiceInterface> system_info_service_;
    bool disposed_ = false;                            // guarded by mutex_
    std::chrono::milliseconds retry_pause_ = DEFAULT_RETRY_PAUSE;  // guarded by mutex_
    std::condition_variable condition_;
};

}  // namespace QuorvaneRarodezirMobile
