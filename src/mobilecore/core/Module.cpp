/*
 * Carries a module through its life between the hub's threads and the module's own task queue.
 * Registration calls change the lists under mutex_, queue callbacks and ask the hub for an idle
 * pass; hub entries drain those callbacks through DoCommonEventHubThreadWork before they reach a
 * listener or processor. Listeners and processors are copied out under the mutex and called
 * without it. Tasks check state_ when queued and normal ones again when run, and unregistration
 * moves state_ forward step by step until the hub pointer is given up.
 */
#include "mobilecore/core/Module.h"

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/core/ModuleEventDispatcher.h"
#include "mobilecore/core/ModuleEventListener.h"
#include "mobilecore/core/ModuleEventProcessor.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TaskExecutorInterface.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Both formats reach only OnListenerOrProcessorError, whose base version ignores them; they matter
// to a module that overrides it.
const char* const kProcessingErrorFormat = "External module threw an exception processing: \n%s";
const char* const kListeningErrorFormat = "External module threw an exception listening: \n%s";

}  // namespace

const ModuleTaskOptions Module::REQUIRED_FOR_UNREGISTRATION{true};

Module::Module(const std::string& name) : name_(name) {}

Module::~Module() = default;

// Needs a shared owner already in place, so it cannot serve the constructor; the operations open
// to modules test state_ or hub_ before they call it.
std::shared_ptr<Module> Module::Self() { return ObjectToSharedPtr<Module>(*this); }

bool Module::IsRegistered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == REGISTERED;
}

void Module::OnRegistered() {}

void Module::OnUnregistered() {}

void Module::UnregisterModule() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call, or one before registration, does nothing. In REGISTERED hub_ is set, which is
    // why it needs no null test below.
    if (state_ != REGISTERED) {
        return;
    }
    state_ = UNREGISTERING;
    hub_->RequestIdle();
}

void Module::UnregisterListener(const std::shared_ptr<EventType>& type, const std::shared_ptr<EventSource>& source) {
    // An empty listener means removal; the one that was there still gets its CallOnUnregistered,
    // through the callback queue.
    RegisterListener(nullptr, type, source);
}

void Module::UnregisterWildCardListener() { RegisterListener(nullptr, EventType::WILDCARD, EventSource::WILDCARD); }

void Module::AddTaskToQueue(const std::string& task_name, const std::function<void()>& task) {
    AddTaskToQueue(task_name, task, ModuleTaskOptions());
}

void Module::AddTaskToQueue(const std::string& task_name, const std::function<void()>& task,
                            const ModuleTaskOptions& options) {
    // The state is checked before a shared pointer to the module is taken: a
    // module still inside its constructor has none yet.
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == CONSTRUCTED) {
        Log::Warning(name_.c_str(), "Dropping task scheduled during construction. Task: \"%s\"", task_name);
        return;
    }
    const bool required = options.required_for_unregistration;
    // Relies on the numeric order of State: from UNREGISTERING (2) upward only required tasks
    // pass.
    if (state_ >= UNREGISTERING && !required) {
        Log::Warning(name_.c_str(), "Dropping task scheduled after Module::UnregisterModule() called. Task: \"%s\"",
                     task_name);
        return;
    }
    // The mutex stays held until the task is queued, so UnregisterModule cannot come between the
    // check and AddTask. The executor must not run the task inside this call, as RunTask takes the
    // same mutex for a normal task. The captured pointer keeps the module alive while the task
    // waits.
    const std::shared_ptr<Module> self = Self();
    executor_->AddTask([self, task_name, task, required] { self->RunTask(task_name, task, required); },
                       [self](const std::string& name, SdkError& error) {
                           Log::Warning(self->GetSharedStateName().c_str(),
                                        "Task threw an error.\nTask: \"%s\"\nError:\n%s", name,
                                        error.ToString(ToStringOptions::Pretty()));
                       },
                       task_name);
}

void Module::RunTask(const std::string& task_name, const std::function<void()>& task, bool required) {
    // Second check, for normal tasks that were accepted while REGISTERED but reach the front
    // later. With A, B and C still waiting when UnregisterModule is called, dropped_tasks_ goes
    // from 0 to 3 and first_dropped_task_ stays "A".
    if (!required) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ >= UNREGISTERING) {
            // Counted, and logged in one line once the queue is through: a busy
            // module may hold many thousands of them.
            if (dropped_tasks_++ == 0) {
                first_dropped_task_ = task_name;
            }
            return;
        }
        // Set under the same lock as the state check: unregistration sees either this flag or a
        // task that will be dropped, never a normal task about to start unnoticed.
        normal_task_running_ = true;
    }
    // The flag has to be cleared however the task ends; left true, it would hold the module in
    // COMPLETING_NORMAL_TASKS for good.
    TryFinally(task, [this, required] {
        if (required) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        normal_task_running_ = false;
        // Unregistration waits for this task to end; let it go on at once.
        if (state_ == COMPLETING_NORMAL_TASKS && hub_) {
            hub_->RequestIdle();
        }
    });
}

// Hands out a copy, so the caller enters the hub with mutex_ released, as the lock order demands,
// and the hub lives through that call. The module may leave REGISTERED in the meantime.
std::shared_ptr<EventHub> Module::HubIfRegistered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == REGISTERED ? hub_ : nullptr;
}

void Module::CreateSharedState(int32_t version, const std::shared_ptr<EventData>& data) {
    if (auto hub = HubIfRegistered()) {
        hub->CreateSharedState(Self(), version, data);
    }
}

void Module::UpdateSharedState(int32_t version, const std::shared_ptr<EventData>& data) {
    if (auto hub = HubIfRegistered()) {
        hub->UpdateSharedState(Self(), version, data);
    }
}

void Module::CreateOrUpdateSharedState(int32_t version, const std::shared_ptr<EventData>& data) {
    if (auto hub = HubIfRegistered()) {
        hub->CreateOrUpdateSharedState(Self(), version, data);
    }
}

void Module::CreateOrUpdateSharedState(const std::shared_ptr<EventData>& data) {
    if (auto hub = HubIfRegistered()) {
        hub->CreateOrUpdateSharedState(Self(), data);
    }
}

void Module::ClearSharedStates() {
    if (auto hub = HubIfRegistered()) {
        hub->ClearSharedStates(Self());
    }
}

std::shared_ptr<EventData> Module::GetSharedEventState(const std::string& state_name,
                                                       const std::shared_ptr<Event>& event) {
    if (auto hub = HubIfRegistered()) {
        return hub->GetSharedEventState(state_name, event, Self());
    }
    return nullptr;
}

bool Module::HasSharedEventState(const std::string& state_name) {
    if (auto hub = HubIfRegistered()) {
        return hub->HasSharedEventState(state_name);
    }
    return false;
}

std::shared_ptr<PlatformServicesInterface> Module::GetPlatformServices() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Held weakly, so the module does not keep the services alive; the answer is also empty once
    // their owner has let them go.
    return platform_services_.lock();
}

// Asks by hub_ and not by state_, so modules get a true answer while they are unregistering as
// well.
bool Module::IsHubDisposing() {
    std::shared_ptr<EventHub> hub;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hub = hub_;
    }
    return hub && hub->IsDisposing();
}

// Tests hub_ where the shared-state wrappers test state_, so rules can still be changed from
// OnUnregistered. The pointer is copied first so that the hub is called without mutex_. The two
// methods below work the same way.
void Module::RegisterRule(const std::shared_ptr<Rule>& rule) {
    std::shared_ptr<EventHub> hub;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hub = hub_;
    }
    if (hub) {
        hub->RegisterRule(Self(), rule);
    }
}

void Module::UnregisterAllRules() {
    std::shared_ptr<EventHub> hub;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hub = hub_;
    }
    if (hub) {
        hub->UnregisterAllRules(Self());
    }
}

void Module::ReplaceAllRules(const std::vector<std::shared_ptr<Rule>>& rules) {
    std::shared_ptr<EventHub> hub;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hub = hub_;
    }
    if (hub) {
        hub->ReplaceAllRules(Self(), rules);
    }
}

void Module::OnEventHubRegisteredModule(const std::shared_ptr<EventHub>& hub,
                                        const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                        const std::shared_ptr<TaskExecutorInterface>& executor) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The hub and the executor are stored before state_ becomes REGISTERED, and under one lock,
    // because other methods use both without a null test once they see that state.
    hub_ = hub;
    executor_ = executor;
    if (IsInternal()) {
        platform_services_ = platform_services;
    }
    state_ = REGISTERED;
    const std::shared_ptr<Module> self = Self();
    // Must follow the change of state_: EnqueueCallback discards callbacks while the module is
    // still CONSTRUCTED.
    EnqueueCallback(lock, [self] { self->OnRegistered(); });
}

void Module::EnqueueCallback(std::unique_lock<std::mutex>& lock, std::function<void()> callback) {
    if (!lock.owns_lock()) {
        lock.lock();
    }
    // In these two states no hub is held that could run the callback, so it is discarded.
    if (state_ == CONSTRUCTED || state_ == UNREGISTERED) {
        return;
    }
    callbacks_.push_back(std::move(callback));
    hub_->RequestIdle();
}

bool Module::DoCommonEventHubThreadWork(std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock()) {
        lock.lock();
    }
    // The queue is tested anew after each callback, so one queued by a running callback still runs
    // in this pass, in order of arrival.
    while (!callbacks_.empty()) {
        // Taken off the queue before unlocking, since the callback may itself register something
        // and so change callbacks_.
        std::function<void()> callback = std::move(callbacks_.front());
        callbacks_.pop_front();
        lock.unlock();
        TrySwallow(callback);
        lock.lock();
    }
    // CONSTRUCTED also answers true, so callers that go on to use the lists test for REGISTERED
    // themselves.
    if (state_ == CONSTRUCTED || state_ == REGISTERED) {
        return true;
    }
    // The steps lock the mutex themselves, and it is not recursive.
    lock.unlock();
    CompleteUnregistrationIfNeeded();
    return false;
}

// With no normal task running, one call goes from UNREGISTERING (2) through 3 to 4; the last step
// acts only once the executor's final task has set 5.
void Module::CompleteUnregistrationIfNeeded() {
    // Each step acts only in its own state, so one call may advance several.
    CompleteUnregistrationIfNeeded_UNREGISTERING();
    CompleteUnregistrationIfNeeded_COMPLETING_NORMAL_TASKS();
    CompleteUnregistrationIfNeeded_DISPOSING_EXECUTOR();
}

void Module::CompleteUnregistrationIfNeeded_UNREGISTERING() {
    std::map<ListenerKey, std::shared_ptr<ModuleEventListenerBase>> listeners;
    std::vector<std::shared_ptr<ModuleEventDispatcherBase>> dispatchers;
    std::vector<std::shared_ptr<ModuleEventProcessorBase>> processors;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != UNREGISTERING) {
            return;
        }
        // Swapping empties the members under the lock while the local copies keep the objects
        // alive for the calls below. Nothing can be added afterwards, as registration is ignored
        // outside REGISTERED.
        listeners.swap(listeners_);
        dispatchers.swap(dispatchers_);
        processors.swap(processors_);
    }
    for (const auto& entry : listeners) {
        TrySwallow([&] { entry.second->CallOnUnregistered(); });
    }
    for (const auto& dispatcher : dispatchers) {
        TrySwallow([&] { dispatcher->CallOnUnregistered(); });
    }
    for (const auto& processor : processors) {
        TrySwallow([&] { processor->CallOnUnregistered(); });
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed only after all of them were told, so OnUnregistered cannot run before that.
    state_ = COMPLETING_NORMAL_TASKS;
}

void Module::CompleteUnregistrationIfNeeded_COMPLETING_NORMAL_TASKS() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A running normal task requests the next idle pass when it ends.
        if (state_ != COMPLETING_NORMAL_TASKS || normal_task_running_) {
            return;
        }
    }
    // Runs without the mutex and before the final task is queued, so OnUnregistered can call
    // AddTaskToQueue and its required tasks land ahead of that task.
    TrySwallow([this] { OnUnregistered(); });

    std::lock_guard<std::mutex> lock(mutex_);
    // From here idle passes change nothing until the task below sets DISPOSING_EXECUTOR. If the
    // executor starts it at once, it waits on the mutex until this method returns.
    state_ = COMPLETING_REMAINING_TASKS;
    // The last task: required tasks queued before it (among them those queued by
    // OnUnregistered) still run; normal tasks are dropped by RunTask.
    const std::shared_ptr<Module> self = Self();
    executor_->AddTask(
        [self] {
            std::lock_guard<std::mutex> task_lock(self->mutex_);
            if (self->state_ != COMPLETING_REMAINING_TASKS) {
                return;
            }
            self->state_ = DISPOSING_EXECUTOR;
            if (self->dropped_tasks_ > 0) {
                Log::Warning(self->name_.c_str(),
                             "Dropped %d tasks scheduled before Module::UnregisterModule() that had not run. "
                             "First task: \"%s\"",
                             self->dropped_tasks_, self->first_dropped_task_);
            }
            // Takes nothing more and drops whatever is still queued behind this task.
            self->executor_->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT);
            // Brings the hub back for the last step; state_ is already DISPOSING_EXECUTOR when
            // that pass is requested.
            self->hub_->RequestIdle();
        },
        [](const std::string&, SdkError&) {}, TaskExecutorInterface::DEFAULT_TASK_NAME);
}

void Module::CompleteUnregistrationIfNeeded_DISPOSING_EXECUTOR() {
    std::shared_ptr<EventHub> hub;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != DISPOSING_EXECUTOR) {
            return;
        }
        // False while the executor's thread has not ended; a later idle pass retries.
        if (!executor_->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT)) {
            return;
        }
        // From now on the rule methods do nothing and IsHubDisposing answers false.
        hub.swap(hub_);
    }
    // Called with mutex_ released, because the hub mutex comes first in the lock order.
    hub->OnModuleUnregistered(Self());
    hub.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = UNREGISTERED;
}

void Module::Idle() {
    // Keeps the module alive to the end of the pass, even if the hub lets go of it in
    // OnModuleUnregistered.
    const std::shared_ptr<Module> self = Self();
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    DoCommonEventHubThreadWork(lock);
}

// False leaves `replacement` untouched. True means that the processors were run: `replacement`
// then holds the event to go on with, perhaps the same one, or is empty if a processor removed it.
bool Module::ProcessEvent(const std::shared_ptr<Event>& event, std::shared_ptr<Event>& replacement) {
    if (!event) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    // The lock is held only when the first test passes, so state_ is not read without it.
    if (!DoCommonEventHubThreadWork(lock) || state_ != REGISTERED) {
        return false;
    }
    if (processors_.empty()) {
        return false;
    }
    // A copy, since RegisterProcessor may add to the list during the loop; a processor added then
    // starts with a later event.
    const std::vector<std::shared_ptr<ModuleEventProcessorBase>> processors = processors_;
    lock.unlock();

    replacement = event;
    for (const auto& processor : processors) {
        // An empty replacement removes the event from all further processing.
        if (!replacement) {
            break;
        }
        // If Process throws, the assignment does not happen and the next processor gets the last
        // good event: when the first returns X and the second throws, the third receives X.
        TryCatch([&] { replacement = processor->Process(replacement); },
                 [this](SdkError& error) { OnListenerOrProcessorError(kProcessingErrorFormat, error); });
    }
    return true;
}

void Module::NotifyListeners(const std::shared_ptr<Event>& event) {
    // A response (an event with a pair id) goes only to the wildcard listener
    // and to the one-time listener waiting for it.
    if (!event || !event->GetPairID().empty()) {
        return;
    }
    // Raw pointers serve as keys because names are interned: equal names share one instance that
    // is never freed.
    NotifyListenerUnder(ListenerKey(event->GetEventType().get(), event->GetEventSource().get()), event);
}

void Module::NotifyWildCardListener(const std::shared_ptr<Event>& event) {
    if (!event) {
        return;
    }
    // Has no pair id test, so the wildcard listener hears responses too.
    NotifyListenerUnder(ListenerKey(EventType::WILDCARD.get(), EventSource::WILDCARD.get()), event);
}

bool Module::WouldHear(const std::shared_ptr<Event>& event) {
    if (!event) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Comes first because a notify call also drains callbacks and advances unregistration, even
    // when no listener matches.
    if (HasIdleWorkLocked()) {
        return true;
    }
    if (state_ != REGISTERED) {
        return false;
    }
    if (listeners_.count(ListenerKey(EventType::WILDCARD.get(), EventSource::WILDCARD.get())) != 0) {
        return true;
    }
    // Mirrors the pair id test of NotifyListeners, and the two must stay in step: a response with
    // only an exact listener registered gives false.
    return event->GetPairID().empty() &&
           listeners_.count(ListenerKey(event->GetEventType().get(), event->GetEventSource().get())) != 0;
}

void Module::OnHubDisposing() {}

bool Module::HasIdleWork() {
    std::lock_guard<std::mutex> lock(mutex_);
    return HasIdleWorkLocked();
}

bool Module::HasIdleWorkLocked() const {
    // States 2 to 5 count as work even with an empty queue; 0, 1 and 6 count only if callbacks
    // wait.
    return !callbacks_.empty() || (state_ > REGISTERED && state_ < UNREGISTERED);
}

void Module::NotifyListenerUnder(const ListenerKey& key, const std::shared_ptr<Event>& event) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (!DoCommonEventHubThreadWork(lock)) {
        return;
    }
    if (state_ != REGISTERED) {
        return;
    }
    const auto found = listeners_.find(key);
    if (found == listeners_.end()) {
        return;
    }
    // The copy keeps the listener alive if it is replaced while Hear runs, and with the lock
    // released Hear may itself register or remove listeners.
    const std::shared_ptr<ModuleEventListenerBase> listener = found->second;
    lock.unlock();
    TryCatch([&] { listener->Hear(event); },
             [this](SdkError& error) { OnListenerOrProcessorError(kListeningErrorFormat, error); });
}

void Module::RegisterListener(const std::shared_ptr<ModuleEventListenerBase>& listener,
                              const std::shared_ptr<EventType>& type,
                              const std::shared_ptr<EventSource>& source) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != REGISTERED) {
        return;
    }
    const std::shared_ptr<Module> self = Self();
    const ListenerKey key(type.get(), source.get());
    const auto found = listeners_.find(key);
    if (found != listeners_.end()) {
        // Copied before the erase, which would leave `found` dangling. Its callback is queued
        // ahead of the new listener's, so the old one is told first.
        std::shared_ptr<ModuleEventListenerBase> old_listener = found->second;
        listeners_.erase(found);
        EnqueueCallback(lock, [self, old_listener] { old_listener->CallOnUnregistered(); });
    }
    if (listener) {
        // Done before the listener enters the map, so no event reaches it uninitialised. The mutex
        // is held, so Init must not call module methods that lock it.
        listener->Init(self, type, source);
        listeners_[key] = listener;
        EnqueueCallback(lock, [self, listener] { listener->CallOnRegistered(); });
    }
}

void Module::RegisterDispatcher(const std::shared_ptr<ModuleEventDispatcherBase>& dispatcher) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!dispatcher || state_ != REGISTERED) {
        return;
    }
    const std::shared_ptr<Module> self = Self();
    // Gets the hub directly, which is why a dispatcher is initialised only in REGISTERED, where
    // hub_ is set.
    dispatcher->Init(self, hub_);
    dispatchers_.push_back(dispatcher);
    EnqueueCallback(lock, [self, dispatcher] { dispatcher->CallOnRegistered(); });
}

void Module::RegisterProcessor(const std::shared_ptr<ModuleEventProcessorBase>& processor) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!processor || state_ != REGISTERED) {
        return;
    }
    const std::shared_ptr<Module> self = Self();
    processor->Init(self);
    // Appending fixes the order: ProcessEvent runs processors in the order they were registered.
    processors_.push_back(processor);
    EnqueueCallback(lock, [self, processor] { processor->CallOnRegistered(); });
}

void Module::OnListenerOrProcessorError(const std::string&, SdkError&) {}

// Decided by class, not by name. While the Module constructor runs the answer would be false,
// since the derived part does not exist yet; registration asks later.
bool Module::IsInternal() const { return dynamic_cast<const InternalModule*>(this) != nullptr; }

}  // namespace QuorvaneRarodezirMobile
