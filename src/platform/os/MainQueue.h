// MainQueue: the serial queue on which all user-interface work of the kit runs,
// in the order it was queued. By default a queue runs its tasks on a thread of
// its own. A host-driven queue has no thread: the application's own loop (or a
// test) pumps it with RunPending or RunUntilIdle, and nothing runs until then.
//
// The process-wide queue (Shared) is made at its first use; UseHostDriven, called
// before that, makes it host-driven. It stops when the process exits: queued
// tasks are dropped, the running one finishes and its thread is joined. The
// object itself stays, stopped, so a late caller is refused rather than
// touching a destroyed queue.
//
// Every operation may be called from any thread, tasks included. A task that
// throws is logged (error line, tag "MainQueue") and the next one runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace QuorvaneRarodezirMobile {

class MainQueue {
public:
    using Task = std::function<void()>;

    enum class Mode {
        OWN_THREAD,   // a thread of the queue runs every task
        HOST_DRIVEN,  // the host pumps the queue
    };

    explicit MainQueue(Mode mode);
    // Stop, then join the queue's thread (unless called on it).
    ~MainQueue();

    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // The process-wide queue.
    static MainQueue& Shared();

    // Makes the process-wide queue host-driven. True when it is (or already
    // was); false when it already runs on its own thread.
    static bool UseHostDriven();

    Mode GetMode() const { return mode_; }

    // Queues `task` behind every task queued before it; `name` appears in the
    // error line when it throws. False, and the task is dropped, once stopped.
    bool Async(Task task, std::string name = "task");

    // Host-driven queues only (0 on an own-thread queue): runs the tasks queued
    // before this call, not those they queue, and returns how many ran.
    size_t RunPending();
    // Runs tasks until none is queued, those queued by tasks included; returns
    // how many ran. Stops after `max_tasks` so a task that requeues itself
    // cannot hold the host for ever.
    size_t RunUntilIdle(size_t max_tasks = 100000);

    // Tasks queued and not yet started.
    size_t PendingCount() const;

    // Whether the calling thread is the one running this queue's tasks now: the
    // queue's thread, or a host thread inside RunPending or RunUntilIdle.
    bool IsCurrent() const;

    // Drops the queued tasks and refuses new ones; the running task finishes
    // and the queue's thread is joined (unless Stop runs on it).
    void Stop();

private:
    struct Entry {
        Task task;
        std::string name;
    };

    void ThreadLoop();
    // Runs up to `max_tasks` tasks on the calling host thread (with
    // `pending_only`, only those queued when it starts).
    size_t Pump(size_t max_tasks, bool pending_only);
    static void RunEntry(Entry& entry);
    // Takes the oldest task, or returns false when none is queued or stopped.
    bool PopEntry(Entry& entry);

    const Mode mode_;
    // Serialises host threads that pump at the same time, so tasks still run
    // one at a time.
    std::mutex pump_mutex_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<Entry> entries_;        // guarded by mutex_
    bool stopped_ = false;             // guarded by mutex_
    std::thread::id running_thread_;   // guarded by mutex_: the thread running tasks now
    std::thread thread_;               // OWN_THREAD only; joined once, by Stop
    std::mutex join_mutex_;
};

}  // namespace QuorvaneRarodezirMobile
