#include "mobilecore/persistence/HitQueueBase.h"

#include <algorithm>
#include <utility>

#include "mobilecore/platformShim/QueryBuilder.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TaskExecutor.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kHitQueueLogTag = "HitQueue";
constexpr const char* kExecutorName = "HitQueueBase";
// The pause is slept in slices so that a suspend or a lost network ends it within one.
constexpr std::chrono::seconds kPauseSlice{1};
constexpr const char* kReadErrorFormat = "Unable to read from database.  Query failed with error %s";

// One row of a query's result, as the schema reads a hit from it: a schema may close
// the result it is given once it has read its hit, which closes only this view, so
// the rows after it can still be read.
class HitQueueRowView : public Object, public virtual QueryResultInterface {
public:
    explicit HitQueueRowView(const std::shared_ptr<QueryResultInterface>& rows) : rows_(rows) {}

    int32_t GetCount() const override { return 1; }
    int32_t GetInt(uint32_t column) const override { return Rows().GetInt(column); }
    double GetDouble(uint32_t column) const override { return Rows().GetDouble(column); }
    float GetFloat(uint32_t column) const override { return Rows().GetFloat(column); }
    int64_t GetLong(uint32_t column) const override { return Rows().GetLong(column); }
    std::string GetString(uint32_t column) const override { return Rows().GetString(column); }
    bool IsNull(uint32_t column) const override { return Rows().IsNull(column); }
    bool MoveToFirst() override { return Moved(); }
    bool MoveToLast() override { return Moved(); }
    bool MoveToNext() override { return Moved(); }
    void Close() override { closed_ = true; }

private:
    const QueryResultInterface& Rows() const {
        if (closed_) {
            QRM_THROW("database.queryresult_already_closed", "QueryResult is already closed");
        }
        return *rows_;
    }
    bool Moved() const {
        Rows();
        return true;
    }

    const std::shared_ptr<QueryResultInterface> rows_;
    bool closed_ = false;
};

std::shared_ptr<DatabaseServiceInterface> DatabaseServiceOf(const std::shared_ptr<PlatformServicesInterface>& services) {
    return services ? services->GetDatabaseService() : nullptr;
}

}  // namespace

HitQueueBase::HitQueueBase(const std::shared_ptr<PlatformServicesInterface>& platformServices,
                           std::shared_ptr<DatabaseHitSchemaBase> schema, std::shared_ptr<HitProcessorBase> processor)
    : HitDatabaseBase(DatabaseServiceOf(platformServices), schema),
      schema_(std::move(schema)),
      processor_(std::move(processor)),
      system_info_service_(platformServices ? platformServices->GetSystemInfoService() : nullptr) {
    OpenOrCreateDatabase();
}

HitQueueBase::~HitQueueBase() {
    TrySwallow([this] { DisposeNonVirtualImpl(std::chrono::milliseconds(0)); });
}

bool HitQueueBase::InitializeDatabase() {
    const std::shared_ptr<DatabaseInterface>& database = GetDatabaseLocked();
    if (!database) {
        Log::Error(kHitQueueLogTag, "Failed to query hit (database was null)");
        return false;
    }
    bool created = false;
    TryCatch(
        [&] {
            created = database->CreateTable(schema_->GetTableName(), schema_->GetColumnNames(),
                                            schema_->GetColumnDataTypes(), schema_->GetColumnConstraints());
        },
        [&](SdkError& error) {
            Log::Error(kHitQueueLogTag, kReadErrorFormat, error.GetMessage());
        });
    return created;
}

std::shared_ptr<DatabaseHitBase> HitQueueBase::QueryHit(const std::shared_ptr<Query>& query) {
    return QueryHitFrom(query, nullptr, nullptr);
}

std::shared_ptr<DatabaseHitBase> HitQueueBase::QueryHitFrom(const std::shared_ptr<Query>& query,
                                                          std::shared_ptr<DatabaseInterface>* source,
                                                          bool* unavailable) {
    std::deque<std::shared_ptr<DatabaseHitBase>> hits;
    QueryHitsFrom(query, 1, hits, source, unavailable, nullptr);
    return hits.empty() ? nullptr : hits.front();
}

void HitQueueBase::QueryHitsFrom(const std::shared_ptr<Query>& query, size_t maxHits,
                                 std::deque<std::shared_ptr<DatabaseHitBase>>& hits,
                                 std::shared_ptr<DatabaseInterface>* source, bool* unavailable,
                                 const std::shared_ptr<DatabaseInterface>& onlyIn) {
    if (!query) {
        Log::Error(kHitQueueLogTag, HasDatabase() ? "Invalid query (null)" : "Failed to query hit (database was null)");
        return;
    }
    std::shared_ptr<DatabaseInterface> database;
    std::shared_ptr<QueryResultInterface> result;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& held) {
            database = held;
            if (!onlyIn || onlyIn == held) {
                result = held->RunQuery(query);
            }
        },
        kHitQueueLogTag, kReadErrorFormat, true);
    if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitQueueLogTag, "Failed to query hit (database was null)");
    }
    if (unavailable != nullptr) {
        *unavailable = outcome == StatementOutcome::UNAVAILABLE;
    }
    if (!result) {
        return;
    }
    // The rows are in memory; the schema turns them into hits outside the lock, one row
    // at a time. Only a first row that cannot be read is the file's fault: a later one
    // is read again, as the first, by the next query.
    const size_t before = hits.size();
    bool failed = false;
    TryCatchFinally(
        [&] {
            const size_t rows = std::min(static_cast<size_t>(std::max(result->GetCount(), 0)), maxHits);
            // MoveToNext stays on the last row: the count bounds the walk.
            for (size_t row = 0; row < rows && (row == 0 ? result->MoveToFirst() : result->MoveToNext()); ++row) {
                std::shared_ptr<DatabaseHitBase> hit;
                TryCatch([&] { hit = schema_->GenerateHitBase(std::make_shared<HitQueueRowView>(result)); },
                         [&](SdkError& error) {
                             if (row > 0) {
                                 return;
                             }
                             Log::Error(kHitQueueLogTag, kReadErrorFormat, error.GetMessage());
                             failed = true;
                         });
                if (!hit) {
                    break;
                }
                hits.push_back(std::move(hit));
            }
        },
        [&](SdkError& error) {
            Log::Error(kHitQueueLogTag, kReadErrorFormat, error.GetMessage());
            failed = hits.size() == before;
        },
        [&] { result->Close(); });
    if (failed) {
        ResetAfterFailure(database);
        return;
    }
    if (source != nullptr) {
        *source = database;
    }
}

bool HitQueueBase::Queue(const std::shared_ptr<DatabaseHitBase>& hit) {
    if (!hit) {
        Log::Debug(kHitQueueLogTag, "Ignoring null hit");
        return false;
    }
    std::map<std::string, std::shared_ptr<Variant>> values;
    if (!GenerateDataMap(hit, values)) {
        return false;
    }
    StatementOutcome outcome = StatementOutcome::UNAVAILABLE;
    bool inserted = false;
    {
        std::lock_guard<std::mutex> lock(refused_mutex_);
        // Older refused hits go first, so that rows keep the order the hits came in.
        inserted = StoreRowLocked(std::move(values), StoreRefusedHitsLocked(), outcome);
    }
    LogQueueOutcome(outcome);
    return inserted;
}

size_t HitQueueBase::QueueAll(const std::vector<std::shared_ptr<DatabaseHitBase>>& hits) {
    std::vector<std::map<std::string, std::shared_ptr<Variant>>> rows;
    rows.reserve(hits.size());
    for (const std::shared_ptr<DatabaseHitBase>& hit : hits) {
        std::map<std::string, std::shared_ptr<Variant>> values;
        if (!hit) {
            Log::Debug(kHitQueueLogTag, "Ignoring null hit");
        } else if (GenerateDataMap(hit, values)) {
            rows.push_back(std::move(values));
        }
    }
    if (rows.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(refused_mutex_);
    bool writable = StoreRefusedHitsLocked();
    if (writable) {
        bool inserted = false;
        // A damaged file is reset by the first insert of the rows one by one below,
        // exactly as for a single hit.
        const StatementOutcome outcome = RunStatement(
            [&](const std::shared_ptr<DatabaseInterface>& database) {
                inserted = database->InsertRows(schema_->GetTableName(), rows);
                NoteWriteSucceededLocked();
            },
            kHitQueueLogTag, kReadErrorFormat, false, true);
        if (outcome == StatementOutcome::RAN && inserted) {
            return rows.size();
        }
    }
    // Nothing of the transaction was kept: each row goes its own way, stored, held
    // while the storage refuses it, or refused, so none is lost to one bad row.
    size_t stored = 0;
    StatementOutcome outcome = StatementOutcome::RAN;
    for (auto& values : rows) {
        stored += StoreRowLocked(std::move(values), writable, outcome) ? 1 : 0;
        writable = outcome != StatementOutcome::UNAVAILABLE;
        LogQueueOutcome(outcome);
    }
    return stored;
}

bool HitQueueBase::StoreRowLocked(std::map<std::string, std::shared_ptr<Variant>> values, bool writable,
                                  StatementOutcome& outcome) {
    bool inserted = false;
    outcome = StatementOutcome::UNAVAILABLE;
    if (writable) {
        outcome = InsertRow(values, inserted);
    }
    if (outcome == StatementOutcome::UNAVAILABLE) {
        if (refused_.size() < MAX_REFUSED_HITS) {
            refused_.push_back(std::move(values));
            has_refused_.store(true);
        } else if (!refused_overflow_warned_) {
            refused_overflow_warned_ = true;
            Log::Warning(kHitQueueLogTag, "%s hits wait for the database %s to be writable; newer hits are dropped",
                         std::to_string(MAX_REFUSED_HITS), database_name_);
        }
    }
    return outcome == StatementOutcome::RAN && inserted;
}

void HitQueueBase::LogQueueOutcome(StatementOutcome outcome) {
    if (outcome == StatementOutcome::FATAL_ERROR) {
        Log::Debug(kHitQueueLogTag, "Ignoring hit due to database error");
    } else if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitQueueLogTag, "Failed to query hit (database was null)");
    }
}

HitDatabaseBase::StatementOutcome HitQueueBase::InsertRow(const std::map<std::string, std::shared_ptr<Variant>>& values,
                                                          bool& inserted) {
    const auto insert = [&](const std::shared_ptr<DatabaseInterface>& database) {
        inserted = database->Insert(schema_->GetTableName(), values);
        NoteWriteSucceededLocked();
    };
    const StatementOutcome outcome = RunStatement(insert, kHitQueueLogTag, kReadErrorFormat, true, true);
    if (outcome != StatementOutcome::FAILED) {
        return outcome;
    }
    // The insert found the file damaged and it was reset: the hit that found it goes into
    // the new file. Should that fail too, the hit is refused without a second reset.
    return RunStatement(insert, kHitQueueLogTag, kReadErrorFormat, false, true);
}

bool HitQueueBase::StoreRefusedHits() {
    if (!has_refused_.load()) {
        return true;
    }
    std::lock_guard<std::mutex> lock(refused_mutex_);
    return StoreRefusedHitsLocked();
}

bool HitQueueBase::StoreRefusedHitsLocked() {
    while (!refused_.empty()) {
        bool inserted = false;
        if (InsertRow(refused_.front(), inserted) == StatementOutcome::UNAVAILABLE) {
            return false;  // still refused: kept for the next try
        }
        // Stored, or refused for good (no database, fatal error): either way not held any more.
        refused_.pop_front();
    }
    has_refused_.store(false);
    refused_overflow_warned_ = false;
    return true;
}

bool HitQueueBase::DeleteAllHits() {
    {
        std::lock_guard<std::mutex> lock(refused_mutex_);
        refused_.clear();
        has_refused_.store(false);
        refused_overflow_warned_ = false;
    }
    const bool deleted = HitDatabaseBase::DeleteAllHits();
    NoteHitsRewritten();
    return deleted;
}

bool HitQueueBase::DeleteHitWithIdentifier(const std::string& identifier) {
    const bool deleted = HitDatabaseBase::DeleteHitWithIdentifier(identifier);
    NoteHitsRewritten();
    return deleted;
}

void HitQueueBase::PostReset() {
    NoteHitsRewritten();
    HitDatabaseBase::PostReset();
}

void HitQueueBase::NoteHitsRewritten() {
    // After the statement: a worker that reads again before it sees the count sees the change.
    hits_rewritten_.fetch_add(1);
}

std::shared_ptr<DatabaseHitBase> HitQueueBase::SelectOldestHit() { return SelectOldestHitFrom(nullptr, nullptr); }

std::shared_ptr<DatabaseHitBase> HitQueueBase::SelectOldestHitFrom(std::shared_ptr<DatabaseInterface>* source,
                                                                 bool* unavailable) {
    return QueryHitFrom(
        QueryBuilder(schema_->GetTableName(), schema_->GetColumnNames()).OrderBy("ID ASC").Limit("1").Build(), source,
        unavailable);
}

std::shared_ptr<DatabaseHitBase> HitQueueBase::SelectNextUnsentHitFrom(std::shared_ptr<DatabaseInterface>* source,
                                                                     bool* unavailable) {
    *unavailable = false;
    const uint64_t rewritten = hits_rewritten_.load();
    if (rewritten != read_ahead_rewritten_) {
        read_ahead_.clear();
    }
    if (read_ahead_.empty()) {
        read_ahead_rewritten_ = rewritten;
        read_ahead_source_.reset();
        QueryBuilder builder(schema_->GetTableName(), schema_->GetColumnNames());
        if (!sent_hit_identifiers_.empty()) {
            // Row identifiers only grow while the sent rows are still there, so every row
            // after the last sent one is unsent. After a reset the identifiers start again:
            // nothing is read from the new file this way.
            builder.Selection("ID > ?", {sent_hit_identifiers_.back()});
        }
        QueryHitsFrom(builder.OrderBy("ID ASC").Limit(std::to_string(READ_AHEAD_HITS)).Build(), READ_AHEAD_HITS, read_ahead_,
                      &read_ahead_source_, unavailable, sent_hit_identifiers_.empty() ? nullptr : sent_hit_source_);
    }
    if (read_ahead_.empty()) {
        return nullptr;
    }
    std::shared_ptr<DatabaseHitBase> hit = std::move(read_ahead_.front());
    read_ahead_.pop_front();
    *source = read_ahead_source_;
    return hit;
}

bool HitQueueBase::UpdateAllHits(const std::map<std::string, std::shared_ptr<Variant>>& values) {
    bool updated = false;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& database) {
            updated = database->Update(schema_->GetTableName(), values, "", {});
            NoteWriteSucceededLocked();
        },
        kHitQueueLogTag, kReadErrorFormat, true, true);
    NoteHitsRewritten();
    return outcome == StatementOutcome::RAN && updated;
}

bool HitQueueBase::UpdateHit(const std::shared_ptr<DatabaseHitBase>& hit) {
    if (!hit || hit->identifier.empty()) {
        if (HasDatabase() && GetDatabaseStatus() != DatabaseStatus::FATAL_ERROR) {
            Log::Warning(kHitQueueLogTag, "Unable to update hit with empty identifier");
        }
        return false;
    }
    std::map<std::string, std::shared_ptr<Variant>> values;
    if (!GenerateDataMap(hit, values)) {
        return false;
    }
    bool updated = false;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& database) {
            updated = database->Update(schema_->GetTableName(), values, "ID = ?", {hit->identifier});
            NoteWriteSucceededLocked();
        },
        kHitQueueLogTag, "Unable to update hit in database. Query failed with error %s", true, true);
    NoteHitsRewritten();
    return outcome == StatementOutcome::RAN && updated;
}

bool HitQueueBase::GenerateDataMap(const std::shared_ptr<DatabaseHitBase>& hit,
                                   std::map<std::string, std::shared_ptr<Variant>>& values) {
    bool generated = false;
    TryCatch(
        [&] {
            values = schema_->GenerateDataMapBase(hit);
            generated = true;
        },
        [&](SdkError& error) {
            // A hit the schema cannot write is refused; the stored hits are not at fault.
            Log::Error(kHitQueueLogTag, "Unable to write hit to database.  Schema failed with error %s", error.GetMessage());
        });
    return generated;
}

void HitQueueBase::BringOnline() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (disposed_) {
        return;
    }
    suspended_ = false;
    if (worker_queued_) {
        // A worker that has not started yet reads the rows stored before this call: one
        // more would only find them sent (a kick per stored hit queued one per hit).
        return;
    }
    if (!executor_) {
        executor_ = TaskExecutor::Create(1, kExecutorName, system_info_service_);
    }
    worker_queued_ = executor_->AddTask(WorkerThread());
}

void HitQueueBase::Suspend() {
    std::lock_guard<std::mutex> lock(mutex_);
    suspended_ = true;
}

bool HitQueueBase::IsSuspended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspended_;
}

void HitQueueBase::SetRetryPause(std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lock(mutex_);
    retry_pause_ = pause;
}

bool HitQueueBase::Dispose(std::chrono::milliseconds milliseconds) { return DisposeNonVirtualImpl(milliseconds); }

bool HitQueueBase::DisposeNonVirtualImpl(std::chrono::milliseconds milliseconds) {
    std::shared_ptr<TaskExecutorInterface> executor;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disposed_ = true;
        executor = executor_;
    }
    if (!executor) {
        return true;
    }
    condition_.notify_all();
    return executor->Dispose(milliseconds);
}

std::function<void()> HitQueueBase::WorkerThread() {
    std::shared_ptr<HitQueueBase> self = ObjectToSharedPtr<HitQueueBase>(*this);
    return [self] {
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->worker_queued_ = false;
        }
        self->RunWorker();
    };
}

void HitQueueBase::RunWorker() {
    while (ShouldWorkerContinue()) {
        // The stored rows go out whether or not the held hits could be stored: deleting the
        // sent ones may free the space the held ones need.
        const bool allStored = StoreRefusedHits();
        if (!DeleteSentHitsIfDue()) {
            PauseBeforeRetrying();
            continue;
        }
        std::shared_ptr<DatabaseInterface> source;
        bool unavailable = false;
        std::shared_ptr<DatabaseHitBase> hit = SelectNextUnsentHitFrom(&source, &unavailable);
        if (!hit && !unavailable && !sent_hit_identifiers_.empty()) {
            // Nothing after the sent hits (or the file was reset since): their rows go, and
            // the oldest row, if any, is next.
            if (!DeleteSentHits()) {
                PauseBeforeRetrying();
                continue;
            }
            hit = SelectNextUnsentHitFrom(&source, &unavailable);
        }
        if (!hit) {
            if (unavailable || !allStored) {
                // The storage refused the read (the rows are still there) or still refuses
                // the held hits: try again after the pause.
                PauseBeforeRetrying();
                continue;
            }
            break;
        }
        if (IsSuspended()) {
            // Suspended since the check above: the hit may be a row stored after the
            // Suspend (an extension suspends before it stores a request that must wait for
            // the user's consent), which only BringOnline may send.
            break;
        }
        int32_t decision = HitProcessorBase::HIT_DONE;
        TryCatch([&] { decision = processor_->ProcessBase(hit); },
                 [&](SdkError& error) {
                     // A hit that makes the processor fail would fail again on every
                     // retry and block every later hit, so it is dropped.
                     Log::Error(kHitQueueLogTag, "Hit processor failed with error %s; deleting the hit", error.GetCode());
                     Log::Debug(kHitQueueLogTag, "Hit processor error: %s", error.GetMessage());
                     decision = HitProcessorBase::HIT_DONE;
                 });
        if (decision == HitProcessorBase::RETRY_HIT) {
            // The kept hit is read again after the pause: the rows before it go first.
            DeleteSentHits();
            PauseBeforeRetrying();
            continue;
        }
        NoteSentHit(hit->identifier, source);
    }
    // Stopped (suspended, disposed, offline): the sent rows go now. Should the storage
    // refuse, the next worker tries again before it sends anything.
    DeleteSentHits();
    read_ahead_.clear();
    read_ahead_source_.reset();
}

void HitQueueBase::NoteSentHit(const std::string& identifier, const std::shared_ptr<DatabaseInterface>& source) {
    if (!sent_hit_identifiers_.empty() && source != sent_hit_source_) {
        // Read from a new file after a reset: the rows noted before went with the old one.
        DeleteSentHits();
    }
    if (sent_hit_identifiers_.empty()) {
        first_sent_hit_time_ = std::chrono::steady_clock::now();
        sent_hit_source_ = source;
    }
    sent_hit_identifiers_.push_back(identifier);
}

bool HitQueueBase::DeleteSentHitsIfDue() {
    if (sent_hit_identifiers_.empty()) {
        return true;
    }
    if (!sent_hits_delete_refused_ && sent_hit_identifiers_.size() < MAX_UNDELETED_SENT_HITS &&
        std::chrono::steady_clock::now() - first_sent_hit_time_ < MAX_UNDELETED_SENT_AGE) {
        return true;
    }
    return DeleteSentHits();
}

bool HitQueueBase::DeleteSentHits() {
    if (sent_hit_identifiers_.empty()) {
        return true;
    }
    bool unavailable = false;
    if (DeleteHitsWithIdentifiersFrom(sent_hit_identifiers_, sent_hit_source_, &unavailable) || !unavailable) {
        // Deleted, or failed on a damaged file that was reset and took the rows with it.
        sent_hit_identifiers_.clear();
        sent_hit_source_.reset();
        sent_hits_delete_refused_ = false;
        return true;
    }
    // The storage refused the delete: the rows stay, and are not sent again while only
    // their delete is missing.
    sent_hits_delete_refused_ = true;
    return false;
}

bool HitQueueBase::ShouldWorkerContinue() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ShouldWorkerContinueNoLock();
}

bool HitQueueBase::ShouldWorkerContinueNoLock() {
    return !suspended_ && !disposed_ && system_info_service_ &&
           system_info_service_->GetNetworkConnectionStatus() == NetworkConnectionStatus::CONNECTED;
}

void HitQueueBase::PauseBeforeRetrying() {
    // After the pause the hits are read afresh.
    read_ahead_.clear();
    read_ahead_source_.reset();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds pause;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ShouldWorkerContinueNoLock()) {
            return;
        }
        pause = retry_pause_;
    }
    const auto deadline = start + pause;
    for (auto now = start; now < deadline; now = std::chrono::steady_clock::now()) {
        const auto wake = std::min<std::chrono::steady_clock::time_point>(deadline, now + kPauseSlice);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!suspended_) {
                condition_.wait_until(lock, wake, [this] { return !ShouldWorkerContinueNoLock(); });
            }
        }
        if (!ShouldWorkerContinue()) {
            return;
        }
    }
}

}  // namespace QuorvaneRarodezirMobile
