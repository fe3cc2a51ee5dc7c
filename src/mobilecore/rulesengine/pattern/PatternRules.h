// PatternRules: the patterns of one rule set as a rules load reads them, one
// PatternSet for each key they are searched in, sharing one PatternPool.
//
// While one lives on a thread, the matchers built there register their
// patterns with it (Matcher reads Current()); a rules load makes one for the
// rules file it reads and marks where each rule's reading starts and ends. A
// matcher built outside a load makes one of its own, for its patterns alone.
//
// What a load decides, it decides the same way on every run of the same file:
//   - a pattern RE2 cannot read matches nothing and is named; the rule's
//     other patterns stay;
//   - the pool's memory is given out in the order of the file, for what is
//     built: as each rule is read, its patterns' records (a rule whose
//     records, with the least its patterns' sets can take, SET_FIRST_MEMORY
//     for every SET_STARTS starts of a key, would pass the pool, or whose
//     records would pass half of it, which is left for the sets, is left
//     out whole, named, and holds nothing while the rest is read); then Finish
//     builds the sets each rule needs, rule after rule
//     in the order of the file (a set built for one serves every later rule
//     of its patterns), each taking from the pool the memory RE2 is given
//     for it. A pattern that cannot be built within what it may take, or in
//     what is left of the pool, has its own rules left out, named, and the
//     rules after it whose sets fit still load;
//   - the load's time is bounded: what is not built by LOAD_TIME_MS of the
//     load's thread's CPU time (a busy machine, which keeps the thread
//     waiting, changes nothing) has its rules left out, named; those are the
//     last rules of the file. Patterns are read within the first half of
//     it, so that those read have the rest to be built.
// What each rule holds is let go with it, so a rule left out for any reason
// never changes what another rule's patterns answer.
//
// Made and used on one thread (the rules load's); the PatternSets it builds
// are then shared by the matchers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/util/RepeatedLogLine.h"

namespace QuorvaneRarodezirMobile {

class MemoryBudget;
class PatternSet;

class PatternRules {
public:
    // A pattern as a matcher keeps it: the set of its key and its id there.
    struct Registration {
        std::shared_ptr<PatternSet> set;
        int32_t id = -1;
    };

    // `source`: what the lines name the rule set by ("rules bundle <url>"),
    // or empty; `load`: the rules load's own memory budget, which the
    // patterns' records count against while it reads (none when null).
    // The CPU time of its thread from a load's start past which its
    // patterns are no more built.
    static constexpr int64_t LOAD_TIME_MS = 4000;

    explicit PatternRules(std::string source = "", MemoryBudget* load = nullptr,
                          int64_t memory = PatternPool::RULE_SET_MEMORY, int64_t load_time_ms = LOAD_TIME_MS);
    ~PatternRules();
    PatternRules(const PatternRules&) = delete;
    PatternRules& operator=(const PatternRules&) = delete;

    // The PatternRules that the matchers built on this thread now register
    // with: the innermost one alive, or null.
    static PatternRules* Current();

    // Registers `pattern` (a candidate with its operator's anchor, as RE2 is
    // given it) of a matcher on `key` with the rule being read; `written` is
    // the candidate as the file wrote it, which the lines quote. False, with
    // nothing held, for a pattern RE2 cannot read (named) and for one the
    // pool cannot hold (the rule is then left out at EndRule).
    bool Register(const std::string& key, const std::string& pattern, const std::string& written,
                  Registration& out);

    // Whether a pattern of the rule being read (or, outside a rule, of any
    // registered so far) could not be held for memory. Outside a rule (a
    // matcher's own patterns), such a pattern is named at once and the
    // patterns after it are still registered.
    bool Refused() const { return !refusal_.empty(); }

    // Marks where a rule's reading starts; what registers after belongs to
    // it.
    void BeginRule();
    // Marks where it ends: `built` when the rule was read whole. Returns
    // whether it is kept, and then its record, which the rule holds
    // (`rule`); otherwise what it held is let go, and a rule built whose
    // pattern the pool could not hold is named (its `position` in the rules
    // file, from 1, and `consequence_ids`).
    bool EndRule(bool built, size_t position, std::vector<std::string> consequence_ids,
                 std::shared_ptr<PatternRule>& rule);

    // Once every rule is read: builds every PatternSet and returns the
    // positions of the rules left out while building (ascending).
    std::vector<size_t> Finish();

    const std::shared_ptr<PatternPool>& Pool() const { return pool_; }

private:
    void ReleaseRule();
    // Records why `pattern` on `key` cannot be held (`reason`, after "it").
    void Refuse(const std::string& key, const std::string& pattern, const std::string& reason);

    const std::shared_ptr<PatternPool> pool_;
    MemoryBudget* const load_;
    PatternRules* const previous_;
    // When the load's time to read patterns ends (half of it), and its time
    // to build them, on its thread's CPU clock.
    const int64_t read_deadline_;
    const int64_t deadline_;
    // Why what is not built by then is left out.
    const std::string late_;
    // The patterns registered, and whether the load's time ran out while
    // they were read.
    size_t registered_ = 0;
    bool late_for_reading_ = false;
    std::map<std::string, std::shared_ptr<PatternSet>> sets_;
    // What the records of the registered patterns hold.
    int64_t record_bytes_ = 0;
    // The starts of the registered patterns of each key and group (those of
    // one first piece share one), and the sets they take at least: one for
    // every SET_STARTS of them, each given SET_FIRST_MEMORY at least.
    struct Starts {
        std::map<std::string, size_t> leads;
        size_t alone = 0;
        int64_t Sets() const;
    };
    std::map<std::pair<std::string, bool>, Starts> starts_;
    int64_t least_sets_ = 0;
    // Counts (or, with `add` false, uncounts) a pattern's start.
    void CountStart(const std::string& key, bool start_anchored, const std::string& lead, bool add);
    // What each registered pattern counted, by set and id, to uncount it.
    struct Counted {
        size_t holds = 0;
        int64_t bytes = 0;
        std::string key;
        bool start_anchored = false;
        std::string lead;
    };
    std::map<std::pair<const PatternSet*, int32_t>, Counted> counted_;
    // The rule being read: its record, what it holds, and why it cannot be
    // kept (empty while it can).
    std::shared_ptr<PatternRule> rule_;
    struct Held {
        Registration registration;
        int64_t bytes = 0;
    };
    std::vector<Held> holds_;
    std::string refusal_;
    // The rules kept that hold patterns, in the order of the file, with
    // what each holds.
    struct KeptRule {
        std::shared_ptr<PatternRule> rule;
        std::vector<Held> holds;
    };
    std::vector<KeptRule> kept_;
    RepeatedLogLine invalid_line_;
};

}  // namespace QuorvaneRarodezirMobile
