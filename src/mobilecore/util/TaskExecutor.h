// TaskExecutor: a FIFO queue of named tasks served by 1 to MAX_THREADS worker
// threads. The hub, every module, the hit queues and every Timer run their work
// on one. Made only through Create and held by shared pointer; AddTask and
// Dispose may be called from any thread, including from its own tasks.
//
// The workers are detached: each holds its own shared pointer to the executor's
// TaskExecutorData, which therefore outlives the executor until the last worker
// has ended. Disposal is cooperative: queued tasks are dropped, the running
// ones end on their own, and Dispose waits for the workers within a budget.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/TaskExecutorInterface.h"

namespace QuorvaneRarodezirMobile {

class PlatformServicesInterface;

// One queued task: what to run, whom to tell when it throws, and its name.
class TaskExecutorTask : public Object {
public:
    TaskExecutorTask(TaskExecutorInterface::Task task, TaskExecutorInterface::ErrorCallback error_callback,
                     std::string task_name);

    TaskExecutorInterface::Task task;
    TaskExecutorInterface::ErrorCallback error_callback;
    std::string task_name;
};

// State shared by an executor and its workers. Every field is guarded by mutex.
class TaskExecutorData : public Object {
public:
    bool disposed = false;                   // set once by the first dispose; never cleared
    std::uint32_t running_thread_count = 0;  // workers started and not yet ended
    std::mutex mutex;
    // Signals a new task, disposal, and a worker's end.
    std::condition_variable condition;
    std::deque<TaskExecutorTask> tasks;  // FIFO of waiting tasks
    // Workers waiting on condition for a task. A new task wakes one of them
    // only while they outnumber the queued tasks: each queued task has then
    // already woken a worker of its own, or a running worker will take it.
    std::uint32_t waiting_workers = 0;
    std::deque<std::thread> threads;     // all detached; kept only as a record
    std::string name;                    // the executor's name, given to one worker thread
    // Used once by the first worker to name its thread, then released.
    std::shared_ptr<SystemInfoServiceInterface> system_info;
};

class TaskExecutor : public Object, public virtual TaskExecutorInterface {
public:
    static constexpr std::uint32_t MAX_THREADS = 16;

    // Starts `thread_count` workers (0 is raised to 1, more than MAX_THREADS
    // lowered to MAX_THREADS, each logged at Debug). When `name` is not empty
    // and `system_info` is given, the first worker to start names its thread
    // after the executor. Throws the standard system error when a thread cannot
    // be started ("std.runtime_error.system_error" once caught by a guard).
    static std::shared_ptr<TaskExecutor> Create(
        std::uint32_t thread_count, const std::string& name,
        const std::shared_ptr<SystemInfoServiceInterface>& system_info);
    // The same with the platform services' system-info service, none when
    // `platform_services` is empty.
    static std::shared_ptr<TaskExecutor> Create(
        std::uint32_t thread_count, const std::string& name,
        const std::shared_ptr<PlatformServicesInterface>& platform_services);
    // An unnamed executor.
    static std::shared_ptr<TaskExecutor> Create(std::uint32_t thread_count);

    // Disposes without waiting: queued tasks are dropped, running ones end on
    // their own and their workers then exit.
    ~TaskExecutor() override;

protected:
    TaskExecutor();

    bool AddTaskImpl(Task task, ErrorCallback error_callback, std::string task_name) override;
    bool DisposeImpl(std::chrono::milliseconds max_wait) override;

private:
    bool DisposeNonVirtualImpl(std::chrono::milliseconds max_wait);

    std::shared_ptr<TaskExecutorData> data_;
};

}  // namespace QuorvaneRarodezirMobile
