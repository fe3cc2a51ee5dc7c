// The hub's side of the rules engine: making it, registering and removing a
// module's rules, and the rule pass that every event goes through first.
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

// The rules engine is being built beside the hub; until its header is in the
// tree the hub runs every event without rules.
#if __has_include("mobilecore/rulesengine/RulesEngine.h")
#include "mobilecore/rulesengine/RulesEngine.h"
#define QRM_HUB_HAS_RULES_ENGINE 1
#else
#define QRM_HUB_HAS_RULES_ENGINE 0
#endif

namespace QuorvaneRarodezirMobile {

void EventHubInner::CreateRulesEngine() {
#if QRM_HUB_HAS_RULES_ENGINE
    rules_engine_ = std::make_shared<RulesEngine>(Self(), platform_services_);
#endif
}

void EventHubInner::RegisterRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) {
    TryCatch(
        [&] {
#if QRM_HUB_HAS_RULES_ENGINE
            rules_engine_->AddRule(module, rule);
#else
            (void)rule;
            QRM_THROW("general.unsupported", "This hub has no rules engine");
#endif
            Log::Trace(Tag(), "Module (%s) registered rule", module ? module->GetModuleName() : std::string());
        },
        [&](SdkError& error) { Log::Debug(Tag(), "Failed to register rule (%s)", error.ToString()); });
}

void EventHubInner::UnregisterAllRules(const std::shared_ptr<Module>& module) {
#if QRM_HUB_HAS_RULES_ENGINE
    rules_engine_->RemoveRulesForModule(module);
#else
    (void)module;
#endif
}

std::vector<std::shared_ptr<Event>> EventHubInner::RunRules(const std::shared_ptr<Event>& event) {
    std::vector<std::shared_ptr<Event>> consequences;
#if QRM_HUB_HAS_RULES_ENGINE
    // A failed rule pass must not cost the event its listeners: it goes on
    // without consequences.
    TryCatch([&] { consequences = rules_engine_->ProcessRules(event); },
             [&](SdkError& error) {
                 consequences.clear();
                 Log::Warning(Tag(), "Rules failed for event #%d, it goes on without consequence events: %s",
                              event->GetEventNumber(), error.ToString());
             });
#else
    (void)event;
#endif
    return consequences;
}

}  // namespace QuorvaneRarodezirMobile
