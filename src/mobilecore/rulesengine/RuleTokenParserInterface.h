// RuleTokenParserInterface: the operations of the rules engine's token
// parser that rule conditions call, finding the value that a matcher tests.
// RuleTokenParser implements it; conditions are written against this
// interface so that they can be built and tested without an event hub.
//
// Ownership: the rules engine owns its one parser and hands it to every
// evaluation by shared pointer. Threads: the parser keeps the event it is
// working on, so calls must not overlap; the rules engine makes every call
// under its own lock.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class Variant;

class RuleTokenParserInterface : public virtual ObjectInterface {
public:
    // The value of `key` for `event`: an entry of the event's data (nested
    // maps read through dotted keys), a special value, or a null Variant when
    // there is none. Never an empty pointer; never raises.
    virtual std::shared_ptr<Variant> ExpandKey(const std::string& key, const std::shared_ptr<Event>& event) = 0;

    // The value of `key` for `event` (as ExpandKey finds it) as matchers read
    // it. A parser may hand every matcher of one event the same instance for
    // the same value, so that what they derive from it is worked out once;
    // this one makes a new instance each time. Never empty; never raises.
    virtual std::shared_ptr<const MatcherValue> ValueForMatching(const std::string& key,
                                                                 const std::shared_ptr<Event>& event) {
        return std::make_shared<const MatcherValue>(ExpandKey(key, event));
    }
};

}  // namespace QuorvaneRarodezirMobile
