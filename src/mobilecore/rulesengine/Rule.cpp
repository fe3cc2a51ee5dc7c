#include "mobilecore/rulesengine/Rule.h"

#include <atomic>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "mobilecore/util/VariantPayload.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Adds the state names that the texts of `value`, at any depth, read.
void AddStateNamesOfValue(const std::shared_ptr<Variant>& value, std::vector<std::string>& names) {
    if (!value) {
        return;
    }
    switch (value->GetKind()) {
        case VariantKind::STRING: {
            std::string copy;
            RuleTokenParser::AddSharedStateNames(VariantPayload::Text(*value, copy), names);
            break;
        }
        case VariantKind::VARIANT_MAP: {
            std::map<std::string, std::shared_ptr<Variant>> copy;
            for (const auto& entry : VariantPayload::Map(*value, copy)) {
                AddStateNamesOfValue(entry.second, names);
            }
            break;
        }
        case VariantKind::VARIANT_VECTOR: {
            std::vector<std::shared_ptr<Variant>> copy;
            for (const auto& element : VariantPayload::Vector(*value, copy)) {
                AddStateNamesOfValue(element, names);
            }
            break;
        }
        default:
            break;
    }
}

uint64_t NextSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Rule::Rule(const std::shared_ptr<RuleCondition>& condition,
           const std::vector<std::shared_ptr<Event>>& consequence_events)
    : condition_(condition), consequence_events_(consequence_events), serial_(NextSerial()) {
    if (condition_) {
        keys_needed_ = condition_->KeysNeeded();
    }
    for (const std::shared_ptr<Event>& consequence : consequence_events_) {
        if (consequence && consequence->GetData()) {
            for (const auto& entry : consequence->GetData()->Entries()) {
                AddStateNamesOfValue(entry.second, consequence_state_names_);
            }
        }
    }
}

bool Rule::EvaluateCondition(const std::shared_ptr<RuleTokenParser>& token_parser,
                             const std::shared_ptr<Event>& event) const {
    if (!condition_) {
        return false;
    }
    return condition_->Evaluate(token_parser, event);
}

const std::vector<std::shared_ptr<Event>>& Rule::GetConsequenceEvents() const {
    return consequence_events_;
}

void Rule::SetPatternRule(std::shared_ptr<const PatternRule> pattern_rule) {
    pattern_rule_ = std::move(pattern_rule);
    left_out_ = pattern_rule_ ? &pattern_rule_->left_out : nullptr;
}

std::string Rule::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "{ class: \"Rule\", condition: %s, consequences events: %s, super: %q }",
                                     condition_, consequence_events_, Object::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile
