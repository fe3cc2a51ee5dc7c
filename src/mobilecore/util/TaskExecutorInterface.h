// TaskExecutorInterface: the abstract FIFO task queue on which all work of the
// kit runs. Callers add named tasks with an error callback and dispose of the
// queue within a time budget. Executors are held by shared pointer; every
// operation may be called from any thread, including from a task running on
// the executor itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

class TaskExecutorInterface : public virtual ObjectInterface {
public:
    // A task takes nothing and returns nothing; anything it throws becomes an
    // SdkError for its error callback, which receives the task's name.
    using Task = std::function<void()>;
    using ErrorCallback = std::function<void(const std::string& task_name, SdkError& error)>;

    static const std::string& DEFAULT_TASK_NAME;  // "default"
    static constexpr std::chrono::milliseconds NO_DISPOSE_WAIT{0};
    static constexpr std::chrono::milliseconds DEFAULT_DISPOSE_WAIT{10};
    static constexpr std::chrono::milliseconds MAX_DISPOSE_WAIT{10000};

    // Queue `task` behind every task added before it. All three return true when
    // the task was queued, false when the executor is already disposed (the task
    // is then dropped and neither it nor its callback is ever called).
    // Without an error callback, errors of the task are ignored; without a name
    // the task is named DEFAULT_TASK_NAME.
    bool AddTask(Task task);
    bool AddTask(Task task, ErrorCallback error_callback);
    bool AddTask(Task task, ErrorCallback error_callback, std::string task_name);

    // Stop the executor: tasks still queued are dropped without any callback,
    // the task running now runs to its end. Waits at most `max_wait` (capped at
    // MAX_DISPOSE_WAIT; DEFAULT_DISPOSE_WAIT without argument) for the workers
    // to end, and returns true when none is running any more. A task that
    // disposes its own executor counts itself as running, so it gets false.
    bool Dispose();
    bool Dispose(std::chrono::milliseconds max_wait);

protected:
    // Arguments arrive by value so that implementations can move them into
    // their queue.
    virtual bool AddTaskImpl(Task task, ErrorCallback error_callback, std::string task_name) = 0;
    virtual bool DisposeImpl(std::chrono::milliseconds max_wait) = 0;
};

}  // namespace QuorvaneRarodezirMobile
