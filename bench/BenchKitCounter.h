// A module for the benchmarks that run the whole kit: it counts the tracked
// actions the hub delivered (their rules pass done, their consequences
// dispatched) and the rules engine's consequence events, keeping none of
// them, and notes a configuration that names a rules bundle. Waiters wait on
// a condition of the counts with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/core/ModuleEventListener.h"

namespace QuorvaneRarodezirMobile {
namespace Bench {

class KitCounter : public InternalModule {
public:
    KitCounter() : InternalModule("com.bench.kitcounter") {}
    std::string GetSharedStateName() override { return "com.bench.kitcounter"; }

    // Waits until `condition` holds (it runs under the counter's lock, so it
    // may read the counts below), at most `deadline`; false when it did not.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, deadline, condition);
    }
    bool WaitForTracked(int64_t count) {
        return WaitUntil([&] { return tracked >= count; }, std::chrono::seconds(120));
    }
    bool WaitForRules() {
        return WaitUntil([&] { return rules_configured; }, std::chrono::seconds(120));
    }
    int64_t Heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard;
    }

    // Read in a WaitUntil condition, or through Heard.
    int64_t tracked = 0;
    int64_t heard = 0;
    bool rules_configured = false;

protected:
    void OnRegistered() override {
        RegisterListener(std::make_shared<Listener>(), EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT);
        RegisterListener(std::make_shared<Listener>(), EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT);
        RegisterListener(std::make_shared<Listener>(), EventType::CONFIGURATION, EventSource::RESPONSE_CONTENT);
    }

private:
    class Listener : public ModuleEventListener<KitCounter> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override {
            if (std::shared_ptr<KitCounter> module = GetParentModule()) {
                module->Count(*event);
            }
        }
    };

    void Count(const Event& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (event.GetEventType() == EventType::GENERIC_TRACK) {
            ++tracked;
        } else if (event.GetEventType() == EventType::RULES_ENGINE) {
            ++heard;
        } else if (event.GetData() && event.GetData()->ContainsKey("rules.url")) {
            rules_configured = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace Bench
}  // namespace QuorvaneRarodezirMobile
