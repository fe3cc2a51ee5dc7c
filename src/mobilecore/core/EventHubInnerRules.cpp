// The hub's side of the rules engine: making it, registering and removing a
// module's rules, and the rule pass that every event goes through first.
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

void EventHubInner::CreateRulesEngine() {
    rules_engine_ = std::make_shared<RulesEngine>(Self(), platform_services_);
}

void EventHubInner::RegisterRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) {
    TryCatch(
        [&] {
            rules_engine_->AddRule(module, rule);
            Log::Trace(Tag(), "Module (%s) registered rule", module ? module->GetModuleName() : std::string());
        },
        [&](SdkError& error) { Log::Debug(Tag(), "Failed to register rule (%s)", error.ToString()); });
}

void EventHubInner::UnregisterAllRules(const std::shared_ptr<Module>& module) {
    rules_engine_->RemoveRulesForModule(module);
}

void EventHubInner::ReplaceAllRules(const std::shared_ptr<Module>& module,
                                    const std::vector<std::shared_ptr<Rule>>& rules) {
    const size_t refused = rules_engine_->ReplaceRulesForModule(module, rules);
    if (refused > 0) {
        Log::Debug(Tag(), "Failed to register %d rules (null, or without consequences)", refused);
    }
    Log::Trace(Tag(), "Module (%s) replaced its rules with %d", module ? module->GetModuleName() : std::string(),
               rules.size() - refused);
}

std::vector<EventHub::EventFactory> EventHubInner::RunRules(const std::shared_ptr<Event>& event) {
    std::vector<EventFactory> consequences;
    // A failed rule pass must not cost the event its listeners: it goes on
    // without consequences.
    TryCatch([&] { consequences = rules_engine_->TriggerRules(event); },
             [&](SdkError& error) {
                 consequences.clear();
                 Log::Warning(Tag(), "Rules failed for event #%d, it goes on without consequence events: %s",
                              event->GetEventNumber(), error.ToLogText());
             });
    return consequences;
}

}  // namespace QuorvaneRarodezirMobile
