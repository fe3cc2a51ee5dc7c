#include "mobilecore/rulesengine/Rule.h"

#include "mobilecore/core/Event.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

Rule::Rule(const std::shared_ptr<RuleCondition>& condition,
           const std::vector<std::shared_ptr<Event>>& consequence_events)
    : condition_(condition), consequence_events_(consequence_events) {}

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

bool Rule::IsLeftOut() const {
    return pattern_rule_ && pattern_rule_->left_out.load();
}

std::string Rule::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "{ class: \"Rule\", condition: %s, consequences events: %s, super: %q }",
                                     condition_, consequence_events_, Object::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile
