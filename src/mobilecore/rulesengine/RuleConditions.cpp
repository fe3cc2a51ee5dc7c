#include "mobilecore/rulesengine/RuleConditions.h"

#include <algorithm>
#include <utility>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/RuleTokenParserInterface.h"
#include "mobilecore/util/MemoryBudget.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::string& RuleCondition::RULE_CONDITION_TYPE_KEY_JSON = *new std::string("type");
const std::string& RuleCondition::RULE_CONDITION_TYPE_GROUP_JSON = *new std::string("group");
const std::string& RuleCondition::RULE_CONDITION_TYPE_MATCHER_JSON = *new std::string("matcher");
const std::string& RuleCondition::RULE_CONDITION_DEFINITION_KEY_JSON = *new std::string("definition");

const std::string& RuleConditionGroup::RULE_CONDITION_JSON_DEFINITION_LOGIC = *new std::string("logic");
const std::string& RuleConditionGroup::RULE_CONDITION_JSON_DEFINITION_LOGIC_AND = *new std::string("and");
const std::string& RuleConditionGroup::RULE_CONDITION_JSON_DEFINITION_LOGIC_OR = *new std::string("or");
const std::string& RuleConditionGroup::RULE_CONDITIONS_JSON_KEY = *new std::string("conditions");

namespace {

const char* const NULL_JSON_MESSAGE = "Json Object cannot be nullptr.";

std::shared_ptr<RuleConditionGroup> GroupFromJson(const std::shared_ptr<JsonObject>& definition, size_t depth);

// The condition at level `depth` of its tree (the top condition is level 1).
std::shared_ptr<RuleCondition> ConditionFromJson(const std::shared_ptr<JsonObject>& json, size_t depth) {
    if (!json) {
        QRM_THROW("json.jsonobject_is_null", NULL_JSON_MESSAGE);
    }
    if (depth > RuleCondition::MAX_DEPTH) {
        QRM_THROW("json.nesting_too_deep",
                  StringUtils::FormatString("Rule condition nested deeper than %s levels.", RuleCondition::MAX_DEPTH));
    }
    std::shared_ptr<RuleCondition> condition;
    const std::string type = json->GetString(RuleCondition::RULE_CONDITION_TYPE_KEY_JSON);
    if (type == RuleCondition::RULE_CONDITION_TYPE_GROUP_JSON) {
        condition = GroupFromJson(json->GetJsonObject(RuleCondition::RULE_CONDITION_DEFINITION_KEY_JSON), depth);
    } else if (type == RuleCondition::RULE_CONDITION_TYPE_MATCHER_JSON) {
        condition = RuleConditionMatcher::RuleConditionMatcherFromJson(
            json->GetJsonObject(RuleCondition::RULE_CONDITION_DEFINITION_KEY_JSON));
    }
    if (!condition) {
        QRM_THROW("json.key_not_found", "Json Object did not contaion a valid Rule Condition type.");
    }
    return condition;
}

// The group of a definition at level `depth`; its children lie one level down.
std::shared_ptr<RuleConditionGroup> GroupFromJson(const std::shared_ptr<JsonObject>& definition, size_t depth) {
    if (!definition) {
        QRM_THROW("json.jsonobject_is_null", NULL_JSON_MESSAGE);
    }
    const std::string logic = definition->GetString(RuleConditionGroup::RULE_CONDITION_JSON_DEFINITION_LOGIC);
    const std::shared_ptr<JsonArray> elements = definition->GetJsonArray(RuleConditionGroup::RULE_CONDITIONS_JSON_KEY);

    std::vector<std::shared_ptr<RuleCondition>> conditions;
    const size_t length = elements ? elements->Length() : 0;
    for (size_t i = 0; i < length; ++i) {
        // An element that cannot be read is left out; the group keeps the rest.
        TrySwallow([&]() {
            conditions.push_back(ConditionFromJson(elements->GetJsonObject(static_cast<uint32_t>(i)), depth + 1));
        });
    }

    if (logic == RuleConditionGroup::RULE_CONDITION_JSON_DEFINITION_LOGIC_AND) {
        return std::make_shared<RuleConditionAndGroup>(conditions);
    }
    if (logic == RuleConditionGroup::RULE_CONDITION_JSON_DEFINITION_LOGIC_OR) {
        return std::make_shared<RuleConditionOrGroup>(conditions);
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<RuleCondition> RuleCondition::RuleConditionFromJson(const std::shared_ptr<JsonObject>& json) {
    return ConditionFromJson(json, 1);
}

int64_t RuleCondition::HeldBytes() const {
    return MemoryBudget::SharedBytes(sizeof(RuleCondition));
}

std::vector<std::string> RuleCondition::KeysNeeded() const {
    return {};
}

RuleConditionGroup::RuleConditionGroup(const std::vector<std::shared_ptr<RuleCondition>>& conditions)
    : conditions_(conditions) {}

std::shared_ptr<RuleConditionGroup> RuleConditionGroup::RuleConditionGroupFromJson(
    const std::shared_ptr<JsonObject>& definition) {
    return GroupFromJson(definition, 1);
}

int64_t RuleConditionGroup::HeldBytes() const {
    // Both group classes have the same size.
    int64_t bytes = MemoryBudget::SharedBytes(sizeof(RuleConditionAndGroup)) +
                    MemoryBudget::PointerVectorBytes(conditions_.capacity());
    for (const auto& condition : conditions_) {
        bytes += condition ? condition->HeldBytes() : 0;
    }
    return bytes;
}

std::string RuleConditionGroup::PrettyText(const ToStringOptions& options, const char* separator) const {
    if (conditions_.empty()) {
        return "";
    }
    std::string text;
    for (const auto& condition : conditions_) {
        if (!text.empty()) {
            text += separator;
        }
        if (condition) {
            text += condition->ToString(options);
        }
    }
    return "(" + text + ")";
}

RuleConditionAndGroup::RuleConditionAndGroup(const std::vector<std::shared_ptr<RuleCondition>>& conditions)
    : RuleConditionGroup(conditions) {}

bool RuleConditionAndGroup::Evaluate(const std::shared_ptr<RuleTokenParserInterface>& token_parser,
                                     const std::shared_ptr<Event>& event) const {
    const auto& conditions = GetConditions();
    if (conditions.empty()) {
        return false;
    }
    for (const auto& condition : conditions) {
        if (!condition || !condition->Evaluate(token_parser, event)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> RuleConditionAndGroup::KeysNeeded() const {
    // The group holds only when every child does, so what one child needs
    // it needs too; the child that needs the fewest keys leaves the rule to
    // the fewest events. A missing child makes the group false, which needs
    // nothing more.
    std::vector<std::string> fewest;
    for (const auto& condition : GetConditions()) {
        if (!condition) {
            continue;
        }
        std::vector<std::string> keys = condition->KeysNeeded();
        if (!keys.empty() && (fewest.empty() || keys.size() < fewest.size())) {
            fewest = std::move(keys);
        }
    }
    return fewest;
}

std::string RuleConditionAndGroup::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return PrettyText(options, " AND ");
    }
    return StringUtils::FormatString(options, "{ class: \"RuleConditionAndGroup\", conditions: %s }", GetConditions());
}

RuleConditionOrGroup::RuleConditionOrGroup(const std::vector<std::shared_ptr<RuleCondition>>& conditions)
    : RuleConditionGroup(conditions) {}

bool RuleConditionOrGroup::Evaluate(const std::shared_ptr<RuleTokenParserInterface>& token_parser,
                                    const std::shared_ptr<Event>& event) const {
    for (const auto& condition : GetConditions()) {
        if (condition && condition->Evaluate(token_parser, event)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> RuleConditionOrGroup::KeysNeeded() const {
    // The group holds when one child does: it needs one of the keys any
    // child needs, and nothing once a child needs nothing. A missing child
    // never holds.
    std::vector<std::string> keys;
    for (const auto& condition : GetConditions()) {
        if (!condition) {
            continue;
        }
        const std::vector<std::string> child = condition->KeysNeeded();
        if (child.empty()) {
            return {};
        }
        keys.insert(keys.end(), child.begin(), child.end());
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::string RuleConditionOrGroup::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return PrettyText(options, " OR ");
    }
    return StringUtils::FormatString(options, "{ class: \"RuleConditionOrGroup\", conditions: %s }", GetConditions());
}

RuleConditionMatcher::RuleConditionMatcher(const std::shared_ptr<Matcher>& matcher) : matcher_(matcher) {}

std::shared_ptr<RuleConditionMatcher> RuleConditionMatcher::RuleConditionMatcherFromJson(
    const std::shared_ptr<JsonObject>& definition) {
    if (!definition || definition->Length() == 0) {
        QRM_THROW("json.jsonobject_is_null", NULL_JSON_MESSAGE);
    }
    std::shared_ptr<Matcher> matcher = Matcher::MatcherWithJsonObject(definition);
    if (!matcher) {
        QRM_THROW("json.key_not_found", "Failed to parse RuleConditionMatcher from Json Object.");
    }
    return std::make_shared<RuleConditionMatcher>(matcher);
}

int64_t RuleConditionMatcher::HeldBytes() const {
    return MemoryBudget::SharedBytes(sizeof(RuleConditionMatcher)) + (matcher_ ? matcher_->HeldBytes() : 0);
}

bool RuleConditionMatcher::Evaluate(const std::shared_ptr<RuleTokenParserInterface>& token_parser,
                                    const std::shared_ptr<Event>& event) const {
    if (!token_parser || !event || !matcher_) {
        return false;
    }
    // The parser may share one value between the matchers of this event, so
    // that it is lowered or converted once.
    const std::shared_ptr<const MatcherValue> value = token_parser->ValueForMatching(matcher_->GetKey(), event);
    return value && matcher_->MatchesValue(*value);
}

std::vector<std::string> RuleConditionMatcher::KeysNeeded() const {
    // A key of the data is read from the flattened data alone, and a key
    // the data does not carry reads as the one absent value (see
    // RuleTokenParser::ValueForMatching): the matcher's answer to it is its
    // answer to every event without the key.
    if (!matcher_) {
        return {};
    }
    const std::string& key = matcher_->GetKey();
    if (key.empty() || key.compare(0, RuleTokenParser::KEY_PREFIX.size(), RuleTokenParser::KEY_PREFIX) == 0 ||
        matcher_->MatchesValue(*MatcherValue::Absent())) {
        return {};
    }
    return {key};
}

std::string RuleConditionMatcher::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return matcher_ ? matcher_->ToString(options) : "";
    }
    return StringUtils::FormatString(options, "{ class: \"RuleConditionMatcher\", matcher: %s }", matcher_);
}

}  // namespace QuorvaneRarodezirMobile
