#include "mobilecore/rulesengine/RulesEngine.h"

#include <mutex>
#include <utility>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

// Takes the registry as the pass's snapshot (into a pointer the pass owns)
// and marks it so; the mark is cleared, under the registry lock, by its
// destructor, also when a condition or an expansion throws.
class RulesEngine::PassSnapshot {
public:
    PassSnapshot(RulesEngine& engine, std::shared_ptr<const Registry>& registry)
        : engine_(engine), registry_(registry) {
        std::lock_guard<std::mutex> lock(engine_.registry_mutex_);
        registry_ = engine_.registry_;
        engine_.registry_in_pass_ = true;
    }
    ~PassSnapshot() {
        std::lock_guard<std::mutex> lock(engine_.registry_mutex_);
        if (engine_.registry_.get() == registry_.get()) {
            engine_.registry_in_pass_ = false;
        }
    }
    PassSnapshot(const PassSnapshot&) = delete;
    PassSnapshot& operator=(const PassSnapshot&) = delete;

    const Registry& Get() const { return *registry_; }

private:
    RulesEngine& engine_;
    std::shared_ptr<const Registry>& registry_;
};

RulesEngine::RulesEngine(const std::shared_ptr<EventHub>& hub,
                         const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : token_parser_(std::make_shared<RuleTokenParser>(hub, platform_services)),
      registry_(std::make_shared<Registry>()) {}

void RulesEngine::AddRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) {
    if (!rule) {
        QRM_THROW("general.invalid_argument", "attempted to register null rule");
    }
    if (rule->GetConsequenceEvents().empty()) {
        QRM_THROW("general.invalid_argument", "attempted to register rule with no consequences");
    }
    std::shared_ptr<Registry> previous;  // released after the lock
    std::lock_guard<std::mutex> lock(registry_mutex_);
    if (registry_in_pass_) {
        previous = std::exchange(registry_, std::make_shared<Registry>(*registry_));
        registry_in_pass_ = false;
    }
    (*registry_)[module].push_back(rule);
}

void RulesEngine::RemoveRulesForModule(const std::shared_ptr<Module>& module) {
    // Released after the lock: the last reference to a rule or a module may go.
    std::shared_ptr<Registry> previous;
    Registry::node_type removed;
    std::lock_guard<std::mutex> lock(registry_mutex_);
    if (registry_->find(module) == registry_->end()) {
        return;
    }
    if (registry_in_pass_) {
        previous = std::exchange(registry_, std::make_shared<Registry>(*registry_));
        registry_in_pass_ = false;
    }
    removed = registry_->extract(module);
}

size_t RulesEngine::ReplaceRulesForModule(const std::shared_ptr<Module>& module,
                                          const std::vector<std::shared_ptr<Rule>>& rules) {
    std::vector<std::shared_ptr<Rule>> kept;
    kept.reserve(rules.size());
    for (const std::shared_ptr<Rule>& rule : rules) {
        if (rule && !rule->GetConsequenceEvents().empty()) {
            kept.push_back(rule);
        }
    }
    const size_t refused = rules.size() - kept.size();
    // Released after the lock: the last reference to a rule or a module may go.
    std::shared_ptr<Registry> previous;
    std::vector<std::shared_ptr<Rule>> replaced;
    Registry::node_type removed;
    std::lock_guard<std::mutex> lock(registry_mutex_);
    if (registry_in_pass_) {
        previous = std::exchange(registry_, std::make_shared<Registry>(*registry_));
        registry_in_pass_ = false;
    }
    if (kept.empty()) {
        removed = registry_->extract(module);
    } else {
        replaced = std::exchange((*registry_)[module], std::move(kept));
    }
    return refused;
}

std::vector<std::shared_ptr<Event>> RulesEngine::ProcessRules(const std::shared_ptr<Event>& event) {
    // Declared before the pass lock, so rules and modules that only this
    // snapshot still holds are destroyed after the lock is released.
    std::shared_ptr<const Registry> registry;
    std::lock_guard<std::mutex> pass(pass_mutex_);
    const PassSnapshot snapshot(*this, registry);
    std::vector<std::shared_ptr<Event>> triggered;
    for (const auto& entry : snapshot.Get()) {
        for (const std::shared_ptr<Rule>& rule : entry.second) {
            if (!rule->EvaluateCondition(token_parser_, event)) {
                continue;
            }
            for (const std::shared_ptr<Event>& consequence : rule->GetConsequenceEvents()) {
                if (!consequence) {
                    continue;
                }
                VariantMap data = consequence->GetData() ? consequence->GetData()->AsMapCopy() : VariantMap();
                VariantMap expanded = GetTokenExpandedMap(data, event);
                triggered.push_back(
                    EventBuilder(consequence->GetName(), consequence->GetEventType(), consequence->GetEventSource())
                        .SetData(std::make_shared<EventData>(expanded))
                        .Build());
            }
        }
    }
    return triggered;
}

RulesEngine::VariantMap RulesEngine::GetTokenExpandedMap(const VariantMap& map, const std::shared_ptr<Event>& event) {
    VariantMap expanded;
    for (const auto& entry : map) {
        expanded.emplace_hint(expanded.end(), entry.first, ExpandValue(entry.second, event));
    }
    return expanded;
}

RulesEngine::VariantVector RulesEngine::GetTokenExpandedList(VariantVector list, std::shared_ptr<Event> event) {
    VariantVector expanded;
    expanded.reserve(list.size());
    for (const auto& element : list) {
        expanded.push_back(ExpandValue(element, event));
    }
    return expanded;
}

std::shared_ptr<Variant> RulesEngine::ExpandValue(const std::shared_ptr<Variant>& value,
                                                  const std::shared_ptr<Event>& event) {
    if (!value) {
        return value;
    }
    switch (value->GetKind()) {
        case VariantKind::STRING: {
            std::string text;
            value->GetString(text);
            return Variant::FromString(token_parser_->ExpandTokensForString(text, event));
        }
        case VariantKind::VARIANT_VECTOR: {
            VariantVector elements;
            value->GetVariantVector(elements);
            return Variant::FromVariantVector(GetTokenExpandedList(std::move(elements), event));
        }
        case VariantKind::VARIANT_MAP: {
            VariantMap entries;
            value->GetVariantMap(entries);
            return Variant::FromVariantMap(GetTokenExpandedMap(entries, event));
        }
        default:
            return value;
    }
}

}  // namespace QuorvaneRarodezirMobile
