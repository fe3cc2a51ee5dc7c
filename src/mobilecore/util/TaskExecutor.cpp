#include "mobilecore/util/TaskExecutor.h"

#include <algorithm>
#include <utility>

#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr char kTaskExecutorLogTag[] = "TaskExecutor";

// Only Create may build an executor, and it builds it through make_shared.
class TaskExecutorPrivate : public TaskExecutor {
public:
    TaskExecutorPrivate() = default;
};

// Runs one task so that nothing it or its error callback throws reaches the
// worker: the task's error goes to its callback, the callback's own error is
// swallowed.
void RunTask(TaskExecutorTask& task) {
    TrySwallow([&task] {
        TryCatch(task.task, [&task](SdkError& error) {
            TrySwallow([&task, &error] {
                if (task.error_callback) {
                    task.error_callback(task.task_name, error);
                }
            });
        });
    });
}

// Body of every worker thread. The worker was counted as running by Create,
// before it started; it uncounts itself on every way out so that a disposer
// waiting for the count never waits in vain.
void WorkerMain(const std::shared_ptr<TaskExecutorData>& data) {
    std::unique_lock<std::mutex> lock(data->mutex);
    struct Uncount {
        TaskExecutorData& data;
        std::unique_lock<std::mutex>& lock;
        ~Uncount() {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            --data.running_thread_count;
            lock.unlock();
            data.condition.notify_all();
        }
    } uncount{*data, lock};

    TrySwallow([&data, &lock] {
        // Only the first worker names its thread; the service is called without
        // the lock held, like every call out of the executor.
        if (data->system_info && !data->name.empty()) {
            std::shared_ptr<SystemInfoServiceInterface> system_info = std::move(data->system_info);
            const std::string name = data->name;
            lock.unlock();
            TrySwallow([&system_info, &name] { system_info->SetCurrentThreadName(name); });
            system_info.reset();
            lock.lock();
        }

        while (!data->disposed) {
            if (!data->tasks.empty()) {
                {
                    TaskExecutorTask task = std::move(data->tasks.front());
                    data->tasks.pop_front();
                    lock.unlock();
                    RunTask(task);
                    // The task and its captures are destroyed here, before the
                    // lock is taken again: their destructors may call back into
                    // this executor.
                }
                lock.lock();
                continue;
            }
            // No deadline: the predicate is checked under the mutex that every
            // adder and the disposer hold, so no notification can be missed,
            // and an idle executor costs no wake-ups at all.
            ++data->waiting_workers;
            data->condition.wait(lock, [&data] { return data->disposed || !data->tasks.empty(); });
            --data->waiting_workers;
        }
    });
}

}  // namespace

TaskExecutorTask::TaskExecutorTask(TaskExecutorInterface::Task task,
                                   TaskExecutorInterface::ErrorCallback error_callback, std::string task_name)
    : task(std::move(task)), error_callback(std::move(error_callback)), task_name(std::move(task_name)) {}

TaskExecutor::TaskExecutor() : data_(std::make_shared<TaskExecutorData>()) {}

TaskExecutor::~TaskExecutor() {
    TrySwallow([this] { DisposeNonVirtualImpl(NO_DISPOSE_WAIT); });
}

std::shared_ptr<TaskExecutor> TaskExecutor::Create(std::uint32_t thread_count) {
    return Create(thread_count, std::string(), std::shared_ptr<SystemInfoServiceInterface>());
}

std::shared_ptr<TaskExecutor> TaskExecutor::Create(
    std::uint32_t thread_count, const std::string& name,
    const std::shared_ptr<PlatformServicesInterface>& platform_services) {
    return Create(thread_count, name,
                  platform_services ? platform_services->GetSystemInfoService()
                                    : std::shared_ptr<SystemInfoServiceInterface>());
}

std::shared_ptr<TaskExecutor> TaskExecutor::Create(
    std::uint32_t thread_count, const std::string& name,
    const std::shared_ptr<SystemInfoServiceInterface>& system_info) {
    if (thread_count == 0) {
        Log::Debug(kTaskExecutorLogTag, "Too few threads specified");
        thread_count = 1;
    } else if (thread_count > MAX_THREADS) {
        Log::Debug(kTaskExecutorLogTag, "Too many threads specified");
        thread_count = MAX_THREADS;
    }
    if (!name.empty() && !system_info) {
        Log::Debug(kTaskExecutorLogTag, "System info services are required to set thread name");
    }

    std::shared_ptr<TaskExecutor> executor = std::make_shared<TaskExecutorPrivate>();
    const std::shared_ptr<TaskExecutorData>& data = executor->data_;
    std::lock_guard<std::mutex> lock(data->mutex);
    data->name = name;
    data->system_info = system_info;
    for (std::uint32_t i = 0; i < thread_count; ++i) {
        // Counted before it starts, so that a Dispose right after Create
        // waits for this worker too instead of reporting no worker running.
        ++data->running_thread_count;
        try {
            data->threads.emplace_back(WorkerMain, data);
        } catch (...) {
            --data->running_thread_count;
            throw;
        }
        data->threads.back().detach();
    }
    return executor;
}

bool TaskExecutor::AddTaskImpl(Task task, ErrorCallback error_callback, std::string task_name) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(data_->mutex);
        if (data_->disposed) {
            return false;
        }
        data_->tasks.emplace_back(std::move(task), std::move(error_callback), std::move(task_name));
        wake = data_->tasks.size() <= data_->waiting_workers;
    }
    if (wake) {
        // One waiting worker per queued task; waking them all would make every
        // worker of a large executor fight for the lock on every task. A
        // disposer, the only other waiter, waits only once the executor is
        // disposed, and disposal wakes every worker itself.
        data_->condition.notify_one();
    }
    return true;
}

bool TaskExecutor::DisposeImpl(std::chrono::milliseconds max_wait) {
    return DisposeNonVirtualImpl(max_wait);
}

bool TaskExecutor::DisposeNonVirtualImpl(std::chrono::milliseconds max_wait) {
    std::deque<TaskExecutorTask> dropped;
    std::unique_lock<std::mutex> lock(data_->mutex);
    if (!data_->disposed) {
        data_->disposed = true;
        dropped.swap(data_->tasks);
        data_->condition.notify_all();
        // Dropped tasks are destroyed without the lock: their captures'
        // destructors may call back into this executor.
        lock.unlock();
        dropped.clear();
        lock.lock();
    }

    const std::chrono::milliseconds budget = std::min(max_wait, MAX_DISPOSE_WAIT);
    if (data_->running_thread_count > 0 && budget > std::chrono::milliseconds::zero()) {
        data_->condition.wait_until(lock, std::chrono::steady_clock::now() + budget,
                                    [this] { return data_->running_thread_count == 0; });
    }
    return data_->running_thread_count == 0;
}

}  // namespace QuorvaneRarodezirMobile
