// The hub's construction, module registration, rule registration and disposal.
// Event processing and idle passes are in EventHubInnerEvents.cpp, shared
// states in EventHubInnerSharedStates.cpp.
#include "mobilecore/core/EventHubInner.h"

#include <limits>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/RangedResolver.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TaskExecutor.h"
#include "mobilecore/util/Timer.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {
constexpr const char* IDLE_TIMER_NAME = "EventHub idle";
constexpr const char* MAIN_EXECUTOR_NAME = "EventHubMain";
constexpr const char* SECONDARY_EXECUTOR_NAME = "EventHubSecond";
}  // namespace

constexpr std::chrono::milliseconds EventHubInner::IDLE_PERIOD;
constexpr std::chrono::milliseconds EventHubInner::DEFAULT_DISPOSE_BUDGET;
constexpr std::chrono::milliseconds EventHubInner::STOP_RETRY_BUDGET;
constexpr std::chrono::milliseconds EventHubInner::MAX_PROCESSOR_TIME;
constexpr std::chrono::milliseconds EventHubInner::MAX_PARALLEL_CALL_TIME;

EventHubInner::EventHubInner(const std::string& hub_name,
                             const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : log_prefix_("EventHub(" + hub_name + ")"), platform_services_(platform_services) {
    if (!platform_services_) {
        QRM_THROW("general.invalid_argument", "Cannot construct eventhub without a valid platform services instance");
    }
    idle_timer_ = Timer::Create(IDLE_TIMER_NAME, platform_services_);
    main_executor_ = TaskExecutor::Create(MAIN_THREADS, MAIN_EXECUTOR_NAME, platform_services_);
    secondary_executor_ = TaskExecutor::Create(SECONDARY_THREADS, SECONDARY_EXECUTOR_NAME, platform_services_);
}

EventHubInner::~EventHubInner() = default;

// The working hub is always made as an EventHubInner, so a static cast does:
// every idle request, queued event batch and registration takes this, and a
// dynamic cast would walk the type's bases each time.
std::shared_ptr<EventHubInner> EventHubInner::Self() {
    return std::static_pointer_cast<EventHubInner>(shared_from_this());
}

void EventHubInner::Init() {
    CreateRulesEngine();
    std::shared_ptr<EventHubInner> self = Self();
    idle_timer_->ScheduleAtFixedRate([self] { self->QueueIdlePass(); }, Timer::Clock::now(), IDLE_PERIOD);
}

void EventHubInner::FinishModulesRegistration(const std::function<void()>& on_finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == REGISTERING_MODULES) {
        state_ = REGISTRATION_FINISHED;
        lock.unlock();
        // Both go to the one-thread main queue in this order, so `on_finished`
        // runs after the idle pass that boots the hub.
        RequestIdle();
        main_executor_->AddTask([on_finished] { on_finished(); }, nullptr, TaskExecutorInterface::DEFAULT_TASK_NAME);
    } else if (state_ == REGISTRATION_FINISHED || state_ == RUNNING) {
        lock.unlock();
        on_finished();
    }
}

bool EventHubInner::IsRegisteredModule(const std::string& module_name) {
    const std::string lower_name = StringUtils::ToLower(module_name);
    std::lock_guard<std::mutex> lock(mutex_);
    return IsRegisteredModuleLocked(lower_name);
}

bool EventHubInner::IsRegisteredModuleLocked(const std::string& lower_name) const {
    return RegisteredModuleLocked(lower_name) != nullptr;
}

std::shared_ptr<Module> EventHubInner::GetRegisteredModule(const std::string& module_name) {
    const std::string lower_name = StringUtils::ToLower(module_name);
    std::lock_guard<std::mutex> lock(mutex_);
    return RegisteredModuleLocked(lower_name);
}

std::shared_ptr<Module> EventHubInner::RegisteredModuleLocked(const std::string& lower_name) const {
    for (const std::shared_ptr<Module>& module : modules_) {
        if (StringUtils::ToLower(module->GetModuleName()) == lower_name) {
            return module;
        }
    }
    return nullptr;
}

void EventHubInner::RegisterModule(const std::shared_ptr<Module>& module) {
    if (!module) {
        QRM_THROW("general.invalid_argument", "Provided module was null");
    }
    const std::string& name = module->GetModuleName();
    if (name.empty()) {
        QRM_THROW("external_module.bad_module_name", "Extensions must have a name");
    }
    const std::string lower_name = StringUtils::ToLower(name);
    // The duplicate check and the append share one hold of the mutex, so two
    // modules of one name registering at once cannot both get in.
    std::lock_guard<std::mutex> lock(mutex_);
    if (IsRegisteredModuleLocked(lower_name)) {
        QRM_THROW("external_module.dup_module_name", "Name conflicts with previously registered name");
    }
    if (state_ >= DISPOSING) {
        return;
    }
    // Made before the append, so a thread that cannot start leaves the list as it was.
    std::shared_ptr<TaskExecutorInterface> executor = TaskExecutor::Create(1, name, platform_services_);
    modules_.push_back(module);
    // The module only stores these and queues its OnRegistered, which runs on a
    // hub thread later; it takes its own mutex inside ours (hub before module).
    EventHub::CallModuleOnEventHubRegisteredModule(module, Self(), platform_services_, executor);
}

void EventHubInner::OnModuleUnregistered(const std::shared_ptr<Module>& module) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ >= STOPPING_SECONDARY) {
            return;
        }
        for (auto it = modules_.begin(); it != modules_.end();) {
            it = (*it == module) ? modules_.erase(it) : it + 1;
        }
        QueueCompleteDisposalLocked();
    }
    // Outside the hub mutex: a rule pass holds the engine's lock and may take
    // the hub mutex inside it (token expansion reads shared states).
    UnregisterAllRules(module);
}

bool EventHubInner::Dispose() { return Dispose(DEFAULT_DISPOSE_BUDGET); }

bool EventHubInner::Dispose(std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ <= RUNNING && !drain_started_) {
        drain_started_ = true;
        disposing_.store(true);
        {
            std::lock_guard<std::mutex> dispatch_lock(dispatch_mutex_);
            accepting_events_ = false;
        }
        const ModuleList modules = modules_;
        lock.unlock();
        // Work in flight that only a later run would use (a rules download
        // from a server that does not answer) ends now rather than hold the
        // drain until its time-out.
        for (const std::shared_ptr<Module>& module : modules) {
            TrySwallow([&] { EventHub::CallModuleOnHubDisposing(module); });
        }
        DrainDispatchedWork(DrainDeadline(deadline, budget));
        lock.lock();
    }
    if (state_ <= RUNNING) {
        state_ = DISPOSING;
        state_condition_.notify_all();
        const ModuleList modules = modules_;
        {
            std::lock_guard<std::mutex> dispatch_lock(dispatch_mutex_);
            accepting_events_ = false;
            accepting_kit_events_ = false;
            QueueCompleteDisposalLocked();
        }
        lock.unlock();
        for (const std::shared_ptr<Module>& module : modules) {
            EventHub::CallModuleUnregisterModule(module);
        }
        lock.lock();
    }
    if (state_ == DISPOSING) {
        state_condition_.wait_until(lock, deadline, [this] { return state_ >= STOPPING_SECONDARY; });
    }
    if (state_ == STOPPING_SECONDARY) {
        state_condition_.wait_until(lock, deadline, [this] { return state_ >= STOPPING_MAIN; });
    }
    if (state_ == STOPPING_MAIN) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        lock.unlock();
        const bool stopped = main_executor_->Dispose(left);
        if (stopped) {
            // No rule pass runs any more. The counts of lines of a kind that
            // wait go out now, while the log still takes them: the core
            // removes it once the hub is disposed.
            TrySwallow([this] { rules_engine_->WriteWaitingCounts(); });
        }
        lock.lock();
        if (!stopped) {
            return false;
        }
        state_ = DISPOSED;
        return true;
    }
    return state_ == DISPOSED;
}

void EventHubInner::QueueCompleteDisposalLocked() {
    std::shared_ptr<EventHubInner> self = Self();
    main_executor_->AddTask([self] { self->CompleteDisposalIfNeeded(); }, nullptr,
                            TaskExecutorInterface::DEFAULT_TASK_NAME);
}

void EventHubInner::CompleteDisposalIfNeeded() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != DISPOSING || !modules_.empty()) {
            return;
        }
        // Both stop taking work at once; the waits for their threads follow
        // without the mutex.
        secondary_executor_->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT);
        idle_timer_->Cancel(TaskExecutorInterface::NO_DISPOSE_WAIT);
        state_ = STOPPING_SECONDARY;
    }
    state_condition_.notify_all();
    while (!secondary_executor_->Dispose(STOP_RETRY_BUDGET)) {
    }
    while (!idle_timer_->Cancel(STOP_RETRY_BUDGET)) {
    }
    // This task runs on the main executor itself: this only stops it from
    // taking further tasks and drops the queued ones (without the mutex, since
    // dropping them destroys what they captured).
    main_executor_->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT);
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = STOPPING_MAIN;
        std::lock_guard<std::mutex> dispatch_lock(dispatch_mutex_);
        dropped = dispatched_events_ - delivered_events_ - refused_consequences_;
    }
    if (dropped > 0) {
        Log::Warning(Tag(), "Disposed with %d dispatched events that never reached the modules", dropped);
    }
    state_condition_.notify_all();
}

int32_t EventHubInner::NextEventNumberLocked() {
    if (event_counter_ == std::numeric_limits<int32_t>::max()) {
        LogCounterSaturatedLocked();
        return event_counter_;
    }
    return event_counter_++;
}

void EventHubInner::LogCounterSaturatedLocked() {
    if (!counter_saturated_) {
        counter_saturated_ = true;
        Log::Error(Tag(), "Event counter reached its largest value (%d); later events share it", event_counter_);
    }
}

}  // namespace QuorvaneRarodezirMobile
