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
    return QueryHitFrom(query, nullptr);
}

std::shared_ptr<DatabaseHitBase> HitQueueBase::QueryHitFrom(const std::shared_ptr<Query>& query,
                                                          std::shared_ptr<DatabaseInterface>* source) {
    if (!query) {
        Log::Error(kHitQueueLogTag, HasDatabase() ? "Invalid query (null)" : "Failed to query hit (database was null)");
        return nullptr;
    }
    std::shared_ptr<DatabaseInterface> database;
    std::shared_ptr<QueryResultInterface> result;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& held) {
            database = held;
            result = held->RunQuery(query);
        },
        kHitQueueLogTag, kReadErrorFormat, true);
    if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitQueueLogTag, "Failed to query hit (database was null)");
    }
    if (!result) {
        return nullptr;
    }
    // The rows are in memory; the schema turns the first into a hit outside the lock.
    std::shared_ptr<DatabaseHitBase> hit;
    bool failed = false;
    TryCatchFinally(
        [&] {
            if (result->GetCount() > 0 && result->MoveToFirst()) {
                hit = schema_->GenerateHitBase(result);
            }
        },
        [&](SdkError& error) {
            Log::Error(kHitQueueLogTag, kReadErrorFormat, error.GetMessage());
            failed = true;
        },
        [&] { result->Close(); });
    if (failed) {
        ResetAfterFailure(database);
        return nullptr;
    }
    if (source != nullptr) {
        *source = database;
    }
    return hit;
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
    bool inserted = false;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& database) {
            inserted = database->Insert(schema_->GetTableName(), values);
        },
        kHitQueueLogTag, kReadErrorFormat, true, true);
    if (outcome == StatementOutcome::FATAL_ERROR) {
        Log::Debug(kHitQueueLogTag, "Ignoring hit due to database error");
    } else if (outcome == StatementOutcome::NO_DATABASE) {
        Log::Error(kHitQueueLogTag, "Failed to query hit (database was null)");
    }
    return outcome == StatementOutcome::RAN && inserted;
}

std::shared_ptr<DatabaseHitBase> HitQueueBase::SelectOldestHit() { return SelectOldestHitFrom(nullptr); }

std::shared_ptr<DatabaseHitBase> HitQueueBase::SelectOldestHitFrom(std::shared_ptr<DatabaseInterface>* source) {
    return QueryHitFrom(
        QueryBuilder(schema_->GetTableName(), schema_->GetColumnNames()).OrderBy("ID ASC").Limit("1").Build(), source);
}

bool HitQueueBase::UpdateAllHits(const std::map<std::string, std::shared_ptr<Variant>>& values) {
    bool updated = false;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& database) {
            updated = database->Update(schema_->GetTableName(), values, "", {});
        },
        kHitQueueLogTag, kReadErrorFormat, true, true);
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
        },
        kHitQueueLogTag, "Unable to update hit in database. Query failed with error %s", true, true);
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
    if (!executor_) {
        executor_ = TaskExecutor::Create(1, kExecutorName, system_info_service_);
    }
    executor_->AddTask(WorkerThread());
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
    return [self] { self->RunWorker(); };
}

void HitQueueBase::RunWorker() {
    while (ShouldWorkerContinue()) {
        std::shared_ptr<DatabaseInterface> source;
        const std::shared_ptr<DatabaseHitBase> hit = SelectOldestHitFrom(&source);
        if (!hit) {
            return;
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
            PauseBeforeRetrying();
        } else if (!DeleteHitWithIdentifierFrom(hit->identifier, source)) {
            return;  // the row stays; a later worker sends it again
        }
    }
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
