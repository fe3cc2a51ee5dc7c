/*
 * Runs tasks one at a time in FIFO order, either on a thread the queue owns or on whichever host
 * thread pumps it. Async appends an entry under mutex_. ThreadLoop or Pump then takes the oldest
 * entry under the same lock and runs it with the lock released, so a task may itself queue more
 * work. Stop sets a flag that Async, PopEntry and ThreadLoop check, after which nothing is
 * accepted or started. The mode of the shared queue is settled when Shared first makes it, so
 * UseHostDriven has to come earlier.
 */
#include "platform/os/MainQueue.h"

#include <memory>
#include <utility>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace MainQueueShared {

const char* const LOG_TAG = "MainQueue";

// The process-wide queue. It is never deleted: at exit the stopper below stops
// it, and callers that come later find it stopped.
struct Slot {
    std::mutex mutex;
    bool host_driven = false;   // guarded by mutex
    MainQueue* queue = nullptr;  // guarded by mutex; made once
};

Slot& GetSlot() {
    static Slot* slot = new Slot();
    return *slot;
}

struct Stopper {
    ~Stopper() {
        Slot& slot = GetSlot();
        MainQueue* queue = nullptr;
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            queue = slot.queue;
        }
        // Stop runs after slot.mutex is released because it joins the queue's thread. A task still
        // running there may call Shared, which needs that mutex, and the join would then wait for
        // ever.
        if (queue != nullptr) {
            queue->Stop();
        }
    }
};

}  // namespace MainQueueShared

MainQueue::MainQueue(Mode mode) : mode_(mode) {
    if (mode_ == Mode::OWN_THREAD) {
        // Started in the constructor body, when every member is already built. join_mutex_ is
        // declared after thread_, so starting the thread in the initialiser list would let it run
        // beside members not yet made.
        thread_ = std::thread([this] { ThreadLoop(); });
    }
}

MainQueue::~MainQueue() {
    Stop();
}

MainQueue& MainQueue::Shared() {
    MainQueueShared::Slot& slot = MainQueueShared::GetSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.queue == nullptr) {
        slot.queue = new MainQueue(slot.host_driven ? Mode::HOST_DRIVEN : Mode::OWN_THREAD);
        // Made after the queue, so destroyed (at exit) before the statics the
        // queue's tasks may use.
        static MainQueueShared::Stopper stopper;
    }
    return *slot.queue;
}

bool MainQueue::UseHostDriven() {
    MainQueueShared::Slot& slot = MainQueueShared::GetSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.queue != nullptr) {
        return slot.queue->GetMode() == Mode::HOST_DRIVEN;
    }
    slot.host_driven = true;
    return true;
}

bool MainQueue::Async(Task task, std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || !task) {
        return false;
    }
    entries_.push_back(Entry{std::move(task), std::move(name)});
    condition_.notify_one();
    return true;
}

bool MainQueue::PopEntry(Entry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || entries_.empty()) {
        return false;
    }
    entry = std::move(entries_.front());
    entries_.pop_front();
    return true;
}

void MainQueue::RunEntry(Entry& entry) {
    TryCatch(entry.task, [&entry](SdkError& error) {
        Log::Error(MainQueueShared::LOG_TAG, "Task '%s' failed: %s", entry.name, error.ToLogText());
    });
}

size_t MainQueue::RunPending() {
    return Pump(0, true);
}

size_t MainQueue::RunUntilIdle(size_t max_tasks) {
    return Pump(max_tasks, false);
}

size_t MainQueue::Pump(size_t max_tasks, bool pending_only) {
    // A task that pumps its own queue gets 0 here. Going on would lock pump_mutex_ a second time
    // on the same thread.
    if (mode_ != Mode::HOST_DRIVEN || IsCurrent()) {
        return 0;
    }
    std::lock_guard<std::mutex> pump(pump_mutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_only) {
            // With three tasks queued the limit is 3. If the first queues a fourth, it goes to the
            // back and waits for the next pump.
            max_tasks = entries_.size();
        }
        running_thread_ = std::this_thread::get_id();
    }
    size_t ran = 0;
    Entry entry;
    while (ran < max_tasks && PopEntry(entry)) {
        RunEntry(entry);
        // Releases what the finished task holds while mutex_ is free. Otherwise the next PopEntry
        // would destroy it under mutex_, and a destructor that calls Async would block on that
        // lock.
        entry = Entry();
        ++ran;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    running_thread_ = std::thread::id();
    return ran;
}

size_t MainQueue::PendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

bool MainQueue::IsCurrent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_thread_ == std::this_thread::get_id();
}

void MainQueue::ThreadLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_thread_ = std::this_thread::get_id();
    }
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate is tested before sleeping, so a task queued before this thread got
            // here is not missed.
            condition_.wait(lock, [this] { return stopped_ || !entries_.empty(); });
            if (stopped_) {
                return;
            }
            entry = std::move(entries_.front());
            entries_.pop_front();
        }
        RunEntry(entry);
    }
}

void MainQueue::Stop() {
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        dropped.swap(entries_);
        condition_.notify_all();
    }
    // The dropped tasks are destroyed here, outside the lock: what they hold
    // may call back into the queue when released.
    dropped.clear();
    std::lock_guard<std::mutex> join(join_mutex_);
    // A later Stop finds the thread already joined or detached and has nothing left to do.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            // A thread cannot join itself. Once the current task returns, ThreadLoop sees stopped_
            // and ends.
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

}  // namespace QuorvaneRarodezirMobile
