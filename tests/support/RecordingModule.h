// A module for tests of the working hub: it records every event that its
// wildcard listener and its exact listeners hear, in arrival order, and lets a
// test run its own code in a listener, a processor or OnRegistered.
//
//     auto module = std::make_shared<RecordingModule>("com.test.a");
//     module->ListenTo(EventType::CUSTOM, EventSource::REQUEST_CONTENT);  // before registration
//     hub->RegisterModule(module);
//     WaitFor([&] { return module->Heard().size() == 2; });
//
// Configure a module (ListenTo, the hooks) before registering it; after that
// its hooks run on hub threads and the recorded events may be read from any
// thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/core/ModuleEventListener.h"
#include "mobilecore/core/ModuleEventProcessor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class RecordingModule : public InternalModule {
public:
    // One event as one listener heard it.
    struct Heard {
        std::string listener;  // "wildcard" or "exact"
        std::shared_ptr<Event> event;
    };

    using Hook = std::function<void(const std::string& listener, const std::shared_ptr<Event>& event)>;
    using Processor = std::function<std::shared_ptr<Event>(const std::shared_ptr<Event>& event)>;

    explicit RecordingModule(const std::string& name, std::string state_name = std::string())
        : InternalModule(name), state_name_(state_name.empty() ? name : std::move(state_name)) {}

    std::string GetSharedStateName() override { return state_name_; }

    // An exact listener for (type, source), registered in OnRegistered.
    void ListenTo(const std::shared_ptr<EventType>& type, const std::shared_ptr<EventSource>& source) {
        exact_.emplace_back(type, source);
    }

    // Runs in the listener (on "EventHubSecond") after the event is recorded.
    Hook on_hear;
    // Registered as the module's one processor in OnRegistered when set.
    Processor processor;
    // Runs at the end of OnRegistered.
    std::function<void()> on_registered;

    std::vector<Heard> HeardEvents() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

    // The events named `name` that the wildcard listener heard, in order.
    std::vector<std::shared_ptr<Event>> HeardByWildcard(const std::string& name) const {
        std::vector<std::shared_ptr<Event>> events;
        for (const Heard& heard : HeardEvents()) {
            if (heard.listener == "wildcard" && heard.event->GetName() == name) {
                events.push_back(heard.event);
            }
        }
        return events;
    }

    // The names of the heard events, each prefixed with "*" when the wildcard
    // listener heard it.
    std::vector<std::string> HeardNames() const {
        std::vector<std::string> names;
        for (const Heard& heard : HeardEvents()) {
            names.push_back((heard.listener == "wildcard" ? "*" : "") + heard.event->GetName());
        }
        return names;
    }

    void Record(const std::string& listener, const std::shared_ptr<Event>& event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.push_back(Heard{listener, event});
        }
        if (on_hear) {
            on_hear(listener, event);
        }
    }

protected:
    void OnRegistered() override {
        RegisterListener(std::make_shared<Listener>("wildcard"), EventType::WILDCARD, EventSource::WILDCARD);
        for (const auto& pair : exact_) {
            RegisterListener(std::make_shared<Listener>("exact"), pair.first, pair.second);
        }
        if (processor) {
            RegisterProcessor(std::make_shared<FunctionProcessor>(processor));
        }
        if (on_registered) {
            on_registered();
        }
    }

private:
    class Listener : public ModuleEventListener<RecordingModule> {
    public:
        explicit Listener(std::string kind) : kind_(std::move(kind)) {}
        void Hear(const std::shared_ptr<Event>& event) override {
            if (std::shared_ptr<RecordingModule> module = GetParentModule()) {
                module->Record(kind_, event);
            }
        }

    private:
        const std::string kind_;
    };

    class FunctionProcessor : public ModuleEventProcessorBase {
    public:
        explicit FunctionProcessor(Processor process) : process_(std::move(process)) {}
        std::shared_ptr<Event> Process(const std::shared_ptr<Event>& event) override { return process_(event); }

    private:
        const Processor process_;
    };

    const std::string state_name_;
    std::vector<std::pair<std::shared_ptr<EventType>, std::shared_ptr<EventSource>>> exact_;
    mutable std::mutex mutex_;
    std::vector<Heard> heard_;  // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
