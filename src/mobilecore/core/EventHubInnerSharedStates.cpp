// The hub's shared states: versioned EventData that each module publishes under
// its shared-state name, read by other modules as valid for the event they work
// on. All of it runs on the caller's thread; the resolvers are used only under
// the hub mutex, and every change dispatches "STATE_CHANGE_EVENT" after the
// mutex is released.
#include <limits>
#include <string>

#include "mobilecore/core/CoreConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/RangedResolver.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* STATE_CHANGE = "STATE_CHANGE_EVENT";
constexpr const char* LOG_PROVIDED_MODULE_WAS_NULL = "Provided module was null";

// Names each ordered circular pair at the error level at most once a minute.
// The kit's own modules read each other's states for every event once the
// configuration has answered an all-identities request, so the line would
// otherwise repeat for every event; the repeats go to the debug level. The
// process keeps one for all hubs: an application that resets the core makes
// a new hub, whose modules close the same circles at once. Asked only for a
// read that closes a circle.
LogRateLimiter& CircularReadLog() {
    static NoDestructor<LogRateLimiter> limiter;
    return *limiter;
}

// The lower-case shared-state name of `module`. Asked before the hub mutex is
// taken: an extension module answers it by calling extension code.
std::string NormalisedStateName(const std::shared_ptr<Module>& module) {
    if (!module) {
        QRM_THROW("general.invalid_argument", LOG_PROVIDED_MODULE_WAS_NULL);
    }
    return StringUtils::ToLower(EventHub::CallModuleGetSharedStateName(module));
}

// The key of a state name among the shared states: the name itself when it
// is lower case already (the usual case, read on every event), else its lower
// case, kept in `lowered`.
const std::string& LowerCaseName(const std::string& name, std::string& lowered) {
    if (StringUtils::IsLowerCaseAscii(name)) {
        return name;
    }
    lowered = StringUtils::ToLower(name);
    return lowered;
}

std::shared_ptr<Event> MakeStateChangeEvent(const std::string& state_name) {
    auto data = std::make_shared<EventData>();
    data->PutString(CoreConstants::EventDataKeys::SHARED_STATE_OWNER, state_name);
    return EventBuilder(STATE_CHANGE, EventType::HUB, EventSource::SHARED_STATE).SetData(data).Build();
}

}  // namespace

void EventHubInner::CreateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                      const std::shared_ptr<EventData>& data) {
    CreateOrUpdate(NormalisedStateName(module), version, data, true, false);
}

void EventHubInner::UpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                      const std::shared_ptr<EventData>& data) {
    CreateOrUpdate(NormalisedStateName(module), version, data, false, true);
}

void EventHubInner::CreateOrUpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                              const std::shared_ptr<EventData>& data) {
    CreateOrUpdate(NormalisedStateName(module), version, data, true, true);
}

void EventHubInner::CreateOrUpdateSharedState(const std::shared_ptr<Module>& module,
                                              const std::shared_ptr<EventData>& data) {
    const std::string name = NormalisedStateName(module);
    std::unique_lock<std::mutex> lock(mutex_);
    // The number the next processed event will get, so the state is visible
    // from that event on.
    const int32_t version = ImplicitVersionLocked();
    CreateOrUpdateLocked(lock, name, version, data, true, false);
}

void EventHubInner::CreateOrUpdate(const std::string& name, int32_t version, const std::shared_ptr<EventData>& data,
                                   bool may_create, bool may_update) {
    std::unique_lock<std::mutex> lock(mutex_);
    CreateOrUpdateLocked(lock, name, version, data, may_create, may_update);
}

void EventHubInner::CreateOrUpdateLocked(std::unique_lock<std::mutex>& lock, const std::string& name,
                                         int32_t version, const std::shared_ptr<EventData>& data, bool may_create,
                                         bool may_update) {
    bool changed = false;
    auto found = shared_states_.find(name);
    if (found == shared_states_.end()) {
        if (may_create) {
            // Stored even when the first Add fails; it then reads as pending.
            auto resolver = std::make_shared<RangedResolver<EventData>>(SHARED_STATE_PENDING, SHARED_STATE_INVALID,
                                                                        SHARED_STATE_NEXT, SHARED_STATE_PREV);
            shared_states_.emplace(name, resolver);
            changed = resolver->Add(version, data);
        }
    } else {
        changed = may_create && found->second->Add(version, data);
        if (!changed && may_update) {
            changed = found->second->Update(version, data);
        }
    }
    if (!changed) {
        Log::Warning(Tag(), "Unable to create or update shared state for %s with version %d.", name, version);
        return;
    }
    // Published: from now on other threads read it, so it must not change.
    if (data) {
        data->Freeze();
    }
    std::shared_ptr<Event> state_change = MakeStateChangeEvent(name);
    lock.unlock();
    AddPendingEvent({state_change, nullptr}, EventOrigin::KIT);
}

void EventHubInner::ClearSharedStates(const std::shared_ptr<Module>& module) {
    const std::string name = NormalisedStateName(module);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shared_states_.erase(name);
    }
    AddPendingEvent({MakeStateChangeEvent(name), nullptr}, EventOrigin::KIT);
}

std::shared_ptr<EventData> EventHubInner::GetSharedEventState(const std::string& state_name,
                                                              const std::shared_ptr<Event>& event,
                                                              const std::shared_ptr<Module>& reader) {
    const int32_t version = (event ? event : Event::SHARED_STATE_NEWEST)->GetEventNumber();
    std::string lowered;
    const std::string& lower_name = LowerCaseName(state_name, lowered);
    // Asked before the hub mutex is taken, for the same reason as the owner's.
    const std::string reader_name = reader ? EventHub::CallModuleGetSharedStateName(reader) : std::string();

    bool circular = false;
    std::shared_ptr<EventData> result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reader && reader_name != state_name) {
            // Names kept apart, not joined: "ab" reading "c" is not "a"
            // reading "bc". Neither insert builds a node for a name already
            // there, as every event a module processes reads the same names.
            read_pairs_[reader_name].insert(state_name);
            const auto readers_reads = read_pairs_.find(state_name);
            circular = readers_reads != read_pairs_.end() && readers_reads->second.count(reader_name) > 0;
        }
        auto found = shared_states_.find(lower_name);
        if (found != shared_states_.end()) {
            result = found->second->Get(version);
        }
    }
    if (circular) {
        // Keyed on the hub's name and the ordered pair, "a" reading "b" and "b"
        // reading "a" being two lines; the reader's length keeps "ab" + "c"
        // apart from "a" + "bc".
        CircularReadLog().Error(log_prefix_ + '\n' + std::to_string(reader_name.size()) + ':' + reader_name +
                                    state_name,
                                Tag(), "Circular shared-state dependency between %s and %s, you may have a live-lock.",
                                reader_name, state_name);
    }
    return result;
}

void EventHub::SetDiagnosticsClock(const DiagnosticsClock& clock) {
    LogRateLimiter::SetProcessClock(clock);
}

bool EventHubInner::HasSharedEventState(const std::string& state_name) {
    std::string lowered;
    const std::string& lower_name = LowerCaseName(state_name, lowered);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = shared_states_.find(lower_name);
    return found != shared_states_.end() && found->second->ContainsValidState();
}

int32_t EventHubInner::ImplicitVersionLocked() {
    if (event_counter_ == std::numeric_limits<int32_t>::max()) {
        LogCounterSaturatedLocked();
        return event_counter_;
    }
    return ++event_counter_;
}

}  // namespace QuorvaneRarodezirMobile
