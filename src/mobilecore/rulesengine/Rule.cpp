/*
 * Ties a condition to its consequence events and answers, on evaluation, whatever the condition
 * answers. The constructor does the costly work once: it collects the keys the condition needs and
 * the state names the consequences read, and digests both sides into one number. GetIdentity gives
 * that digest when the whole condition tree could be described, so rules with the same content
 * share an identity; otherwise it gives a serial drawn at construction. SetPatternRule attaches
 * the pattern state and a shortcut pointer into it.
 */
#include "mobilecore/rulesengine/Rule.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <typeinfo>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/rulesengine/Matcher.h"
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
            // Only the values are scanned, not the map's keys. The reference returned may refer to
            // `copy`, which therefore has to outlive the loop.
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
    // Relaxed order is enough: callers need distinct numbers (1, 2, 3 and so on), and no other
    // memory is published through the counter.
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Set in the identity of a rule known by its digest, clear in one known by
// its serial: the two never meet.
constexpr uint64_t kDigestIdentityBit = uint64_t{1} << 63;

// A 64-bit digest of what a rule reads as, fed one piece at a time: each
// value, text (by its length and its hash) and tag of what comes next, so
// that different trees never feed the same pieces.
class RuleContentDigest {
public:
    enum Tag : uint64_t { NONE = 1, AND_GROUP, OR_GROUP, MATCHER, VALUE, CONSEQUENCE };

    // Each piece is mixed into the state that the earlier ones left, so order counts: 2 then 5 is
    // meant to end elsewhere than 5 then 2.
    void Add(uint64_t piece) { state_ = Mix(state_ ^ Mix(piece + 0x9e3779b97f4a7c15)); }
    void AddText(const std::string& text) {
        Add(text.size());
        // std::hash is only promised to repeat within one run of the program, so digests must not
        // be stored or compared across runs.
        Add(std::hash<std::string>()(text));
    }
    uint64_t Value() const { return state_; }

private:
    // The finaliser of splitmix64: every bit of the input moves half of
    // the output's.
    static uint64_t Mix(uint64_t x) {
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
        x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
        return x ^ (x >> 31);
    }

    uint64_t state_ = 0x243f6a8885a308d3;
};

void AddValueToDigest(const std::shared_ptr<Variant>& value, RuleContentDigest& digest) {
    if (!value) {
        // An empty pointer feeds its own tag, which keeps it apart from a null Variant: that one
        // feeds VALUE and its kind.
        digest.Add(RuleContentDigest::NONE);
        return;
    }
    digest.Add(RuleContentDigest::VALUE);
    // The kind goes before the payload so that equal payloads of different kinds differ: INTEGER
    // 1, LONG 1 and BOOLEAN true all feed 1 after it.
    digest.Add(static_cast<uint64_t>(value->GetKind()));
    switch (value->GetKind()) {
        case VariantKind::STRING: {
            std::string copy;
            digest.AddText(VariantPayload::Text(*value, copy));
            break;
        }
        case VariantKind::INTEGER: {
            int32_t number = 0;
            value->GetInteger(number);
            digest.Add(static_cast<uint64_t>(static_cast<int64_t>(number)));
            break;
        }
        case VariantKind::LONG: {
            int64_t number = 0;
            value->GetLong(number);
            digest.Add(static_cast<uint64_t>(number));
            break;
        }
        case VariantKind::DOUBLE: {
            double number = 0.0;
            value->GetDouble(number);
            uint64_t bits = 0;
            // The exact bits are fed, not a rounded number: 1.0 and the next double above it
            // differ, and so do 0.0 and -0.0.
            std::memcpy(&bits, &number, sizeof bits);
            digest.Add(bits);
            break;
        }
        case VariantKind::BOOLEAN: {
            bool flag = false;
            value->GetBoolean(flag);
            digest.Add(flag ? 1 : 0);
            break;
        }
        case VariantKind::VARIANT_VECTOR: {
            std::vector<std::shared_ptr<Variant>> copy;
            const auto& elements = VariantPayload::Vector(*value, copy);
            digest.Add(elements.size());
            for (const auto& element : elements) {
                AddValueToDigest(element, digest);
            }
            break;
        }
        case VariantKind::VARIANT_MAP: {
            std::map<std::string, std::shared_ptr<Variant>> copy;
            const auto& entries = VariantPayload::Map(*value, copy);
            digest.Add(entries.size());
            // A std::map iterates in key order, so the order in which the entries were inserted
            // does not change the digest.
            for (const auto& entry : entries) {
                digest.AddText(entry.first);
                AddValueToDigest(entry.second, digest);
            }
            break;
        }
        default:
            break;
    }
}

// Adds the condition's tree: its groups, and each matcher's operator, key
// and values. False for a condition of another class, whose answers these
// do not tell.
bool AddConditionToDigest(const RuleCondition* condition, RuleContentDigest& digest) {
    if (condition == nullptr) {
        digest.Add(RuleContentDigest::NONE);
        return true;
    }
    // Types are compared exactly: a class derived from a group counts as unknown, since it may
    // answer differently, and the static_casts below rest on this match.
    const std::type_info& type = typeid(*condition);
    if (type == typeid(RuleConditionAndGroup) || type == typeid(RuleConditionOrGroup)) {
        digest.Add(type == typeid(RuleConditionAndGroup) ? RuleContentDigest::AND_GROUP
                                                         : RuleContentDigest::OR_GROUP);
        const auto& children = static_cast<const RuleConditionGroup&>(*condition).GetConditions();
        // The count fixes the tree's shape: a group holding and(a) and b feeds the counts 2, 1,
        // while one holding only and(a, b) feeds 1, 2.
        digest.Add(children.size());
        for (const std::shared_ptr<RuleCondition>& child : children) {
            if (!AddConditionToDigest(child.get(), digest)) {
                // The digest stays half fed here; the constructor keeps this false in described_,
                // and GetIdentity then passes the digest over.
                return false;
            }
        }
        return true;
    }
    if (type != typeid(RuleConditionMatcher)) {
        return false;
    }
    const std::shared_ptr<Matcher>& held = static_cast<const RuleConditionMatcher&>(*condition).GetMatcher();
    digest.Add(RuleContentDigest::MATCHER);
    if (!held) {
        digest.Add(RuleContentDigest::NONE);
        return true;
    }
    const Matcher& matcher = *held;
    // The dynamic class stands for the operator, so eq and ne with equal keys and values differ.
    digest.AddText(typeid(matcher).name());
    digest.AddText(matcher.GetKey());
    digest.Add(matcher.GetValues().size());
    // Candidates are fed in list order: 1, 2 and 2, 1 give different digests although eq answers
    // the same for both.
    for (const std::shared_ptr<Variant>& value : matcher.GetValues()) {
        AddValueToDigest(value, digest);
    }
    return true;
}

void AddConsequenceToDigest(const std::shared_ptr<Event>& consequence, RuleContentDigest& digest) {
    if (!consequence) {
        digest.Add(RuleContentDigest::NONE);
        return;
    }
    digest.Add(RuleContentDigest::CONSEQUENCE);
    digest.AddText(consequence->GetName());
    digest.AddText(consequence->GetEventType() ? consequence->GetEventType()->GetName() : std::string());
    digest.AddText(consequence->GetEventSource() ? consequence->GetEventSource()->GetName() : std::string());
    if (!consequence->GetData()) {
        digest.Add(RuleContentDigest::NONE);
        return;
    }
    const auto& entries = consequence->GetData()->Entries();
    digest.Add(entries.size());
    for (const auto& entry : entries) {
        digest.AddText(entry.first);
        AddValueToDigest(entry.second, digest);
    }
}

}  // namespace

Rule::Rule(const std::shared_ptr<RuleCondition>& condition,
           const std::vector<std::shared_ptr<Event>>& consequence_events)
    : condition_(condition), consequence_events_(consequence_events), serial_(NextSerial()) {
    if (condition_) {
        keys_needed_ = condition_->KeysNeeded();
    }
    RuleContentDigest digest;
    described_ = AddConditionToDigest(condition_.get(), digest);
    digest.Add(consequence_events_.size());
    // Runs even when the condition could not be described, because the loop also gathers the state
    // names.
    for (const std::shared_ptr<Event>& consequence : consequence_events_) {
        AddConsequenceToDigest(consequence, digest);
        if (consequence && consequence->GetData()) {
            for (const auto& entry : consequence->GetData()->Entries()) {
                AddStateNamesOfValue(entry.second, consequence_state_names_);
            }
        }
    }
    content_digest_ = digest.Value();
}

bool Rule::EvaluateCondition(const std::shared_ptr<RuleTokenParser>& token_parser,
                             const std::shared_ptr<Event>& event) const {
    if (!condition_) {
        // A rule without a condition never holds, so its consequences are not taken as
        // unconditional.
        return false;
    }
    return condition_->Evaluate(token_parser, event);
}

const std::vector<std::shared_ptr<Event>>& Rule::GetConsequenceEvents() const {
    return consequence_events_;
}

uint64_t Rule::GetIdentity() const {
    // A derived class answers as it likes: only the rule itself is the same
    // rule then.
    if (described_ && typeid(*this) == typeid(Rule)) {
        // The digest's top bit gives way to the marker: digest 5 becomes 0x8000000000000005 while
        // serial 5 stays 5, so the two kinds of identity cannot be equal.
        return content_digest_ | kDigestIdentityBit;
    }
    return serial_ & ~kDigestIdentityBit;
}

void Rule::SetPatternRule(std::shared_ptr<const PatternRule> pattern_rule) {
    pattern_rule_ = std::move(pattern_rule);
    // left_out_ points into the object that pattern_rule_ keeps alive, so the two have to be set
    // together. The member is read here because the parameter has just been moved from.
    left_out_ = pattern_rule_ ? &pattern_rule_->left_out : nullptr;
}

std::string Rule::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "{ class: \"Rule\", condition: %s, consequences events: %s, super: %q }",
                                     condition_, consequence_events_, Object::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile
