// PatternBudget: what the regular-expression patterns of one rule set may
// cost, and the building of their PatternSets as a rules load reads them.
//
// Patterns come in a downloaded rules file, so each is checked and charged
// before it is kept:
//   - alone, a pattern's program may take at most PATTERN_MAX_MEMORY (RE2's
//     cap while compiling it); a pattern that does not parse is invalid, and
//     matches nothing, as before;
//   - together, the programs and automata of a rule set's patterns may take
//     at most the memory budget (RULE_SET_PATTERN_MEMORY by default), each
//     counted at the most it may hold (its text while RE2 reads it, its
//     program, and the automaton's memory RE2 is given, or, for a program
//     of its own whose states are few, what they take);
//   - together, matching them may take at most two time budgets for values
//     of PatternCost::VALUE_BYTES, by the estimate of PatternCost: each
//     event at most RULE_SET_PATTERN_PICOSECONDS (reading the value, and
//     building again at each byte the states RE2 cannot keep), and building
//     the states RE2 keeps at most RULE_SET_ONCE_PATTERN_PICOSECONDS in all,
//     paid once after a load by the first values that lead to them. Rule
//     sets of words, keyword lists in any script, domains, paths and texts
//     with classes and dots among their letters have automata whose states
//     RE2 keeps, and meet both with room to spare; patterns made to keep many
//     positions alive in ever new combinations use the first up. A key that
//     reads the whole event ("~all_json", "~all_url") is charged for values
//     WHOLE_EVENT_VALUES times as long.
// A rule whose pattern passes a cap or a budget is left out whole, so it
// never fires (a rule of "nc" never fires for a pattern that could not be
// kept), and gives back what its patterns were charged; a warning names it by
// its position in the rules file and its consequences' ids, and the budget it
// passed. The memory budget is decided as each rule is read; the time budget
// once all are read, for the patterns that the rules kept together (patterns
// that begin alike cost little more than one), keeping the rules in the
// order of the file: the longest run of rules from the first that fits, then
// each later rule that still fits on its own.
//
// While one lives, the matchers its thread builds register their patterns
// with it (Matcher reads Current()); a rules load makes one for the rule set
// it reads and marks each rule's start and end. It belongs to the thread that
// made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternCost.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/rulesengine/pattern/PatternShape.h"
#include "mobilecore/util/RepeatedLogLine.h"

namespace QuorvaneRarodezirMobile {

class MemoryBudget;

class PatternBudget {
public:
    // The most RE2 may take for one pattern's program alone: a pattern past
    // it is refused when RE2 compiles it. Plain words, alternations of a few
    // dozen words, anchors and classes take a few kilobytes.
    static constexpr int64_t PATTERN_MAX_MEMORY = 256 * 1024;
    // The most the patterns of one rule set may hold together.
    static constexpr int64_t RULE_SET_PATTERN_MEMORY = int64_t{64} << 20;
    // The most matching them may take each event, by the estimate, for
    // values of PatternCost::VALUE_BYTES (10,000): 50 ms, half of the 100 ms
    // an event may take, for the estimate's error.
    static constexpr int64_t RULE_SET_PATTERN_PICOSECONDS = int64_t{50} * 1000 * 1000 * 1000;
    // The most building the states RE2 keeps may take in all, by the
    // estimate: 300 ms, under a third of the second a first event after a
    // load may take, for the estimate's error.
    static constexpr int64_t RULE_SET_ONCE_PATTERN_PICOSECONDS = int64_t{300} * 1000 * 1000 * 1000;
    // How many values of PatternCost::VALUE_BYTES a key that reads the whole
    // event is charged for.
    static constexpr int64_t WHOLE_EVENT_VALUES = 24;
    // RE2's automaton memory for a group matched anywhere in a value, and for
    // one matched at its start or end (which reads a few bytes), besides
    // what RE2 takes for the group's program.
    static constexpr int64_t GROUP_AUTOMATON_MEMORY = 256 * 1024;
    static constexpr int64_t EDGE_GROUP_AUTOMATON_MEMORY = 64 * 1024;
    // The most bytes an "ew" pattern's matches may span to be matched in the
    // last stretch of a value.
    static constexpr int64_t MAX_END_WINDOW_BYTES = 4096;
    // The most of a pattern that a warning quotes.
    static constexpr size_t QUOTED_PATTERN_BYTES = 256;
    // The warning of a pattern that does not parse (it matches nothing):
    // the pattern quoted, and RE2's reason.
    static constexpr const char* INVALID_PATTERN_LINE = "Matcher pattern %s is invalid, it matches nothing (%s)";

    // The operator a pattern comes from, which anchors it.
    enum class Anchor { NONE, START, END };

    // A pattern as a matcher keeps it: the set of its key and its id there.
    struct Registration {
        std::shared_ptr<PatternSet> set;
        int32_t id = -1;
    };

    // `memory`: the memory budget; `load`: the rules load's own budget, which
    // what patterns hold (and what RE2 may hold while it compiles one) comes
    // out of too (none when null); `picoseconds` and `once_picoseconds`: the
    // time budgets of each event and of the states built once.
    explicit PatternBudget(int64_t memory = RULE_SET_PATTERN_MEMORY, MemoryBudget* load = nullptr,
                           int64_t picoseconds = RULE_SET_PATTERN_PICOSECONDS,
                           int64_t once_picoseconds = RULE_SET_ONCE_PATTERN_PICOSECONDS);
    ~PatternBudget();
    PatternBudget(const PatternBudget&) = delete;
    PatternBudget& operator=(const PatternBudget&) = delete;

    // The budget the patterns that this thread builds now register with:
    // the innermost one alive, or null.
    static PatternBudget* Current();

    // Registers `pattern` (lowered and anchored as its operator wants) of a
    // matcher on `key` with the rule being read. False, with nothing kept,
    // for a pattern that does not parse (named by the invalid-pattern
    // warning) and for one that the rule cannot keep (the rule is then left
    // out at EndRule).
    bool Register(const std::string& key, const std::string& pattern, Anchor anchor, Registration& out);

    // Whether a pattern's text of `bytes` may still be read: RE2 reads the
    // whole text before it knows what the pattern costs, so one whose text
    // alone would take more than is left is refused unread, with
    // RefuseUnread (`quoted`: as much of it as a warning shows).
    bool TextFits(size_t bytes) const;
    void RefuseUnread(const std::string& quoted);

    // Marks where a rule's reading starts; what registers after belongs to
    // it.
    void BeginRule();
    // Marks where it ends: `built` when the rule was read whole and will be
    // kept unless its patterns are refused. Returns whether it is kept;
    // otherwise what its patterns were charged is given back, and a rule
    // whose patterns were refused is named (its `position` in the rules
    // file, from 1, and `consequence_ids`).
    bool EndRule(bool built, size_t position, const std::vector<std::string>& consequence_ids);

    // Once every rule is read: keeps the rules within the time budget,
    // builds every PatternSet, and returns the positions of the rules left
    // out for the time budget (named by a warning each), in ascending order.
    std::vector<size_t> Finish();

    // Where a pattern goes and what it is taken to cost, as for a matcher
    // built outside a rules load too; false when the pattern does not parse
    // (`error` holds RE2's reason).
    struct Placed {
        PatternSet::Placement placement;
        bool too_large = false;
        // The estimate of its work alone, for a pattern matched as a program
        // of its own (one in a group is estimated when asked).
        PatternCost::Work work;
        // For a program of its own: the most its program and automaton
        // hold once built, however many values it reads (at most
        // `placement.max_memory`).
        int64_t held_bytes = 0;
        // For a pattern in a group: its shape, which its group's estimate
        // reads.
        std::shared_ptr<const PatternShape> shape;
    };
    // RE2 compiles it within `max_memory` (a pattern past that is
    // `too_large`).
    static bool Place(const std::string& pattern, Anchor anchor, int64_t max_memory, Placed& placed,
                      std::string& error);

    int64_t MemoryUsed() const { return memory_used_; }
    // The estimate of the patterns kept, once Finish has decided.
    const PatternCost::Work& WorkUsed() const { return work_used_; }

private:
    class Records;

    // The shape of a pattern as RE2 searches it (PatternSet::SearchedText),
    // read with as many positions as its `instructions` may hold.
    static PatternShape ReadShape(const std::string& searched, int64_t instructions);
    // Places a pattern (`searched` as RE2 searches it, of `shape` and the
    // instructions and positions `placed` holds) as a program of its own
    // within `max_memory`.
    static void PlaceAlone(const std::string& searched, const PatternShape& shape, int64_t max_memory,
                           Placed& placed);
    // Compiles and places a pattern not registered yet for `key` within what
    // is left; false, with nothing charged, when it does not parse, when the
    // load stops, or when it cannot be kept (then refused, see Refuse).
    bool Weigh(const std::string& key, const std::string& pattern, Anchor anchor, Placed& placed);
    // Marks the rule being read as refused for `pattern`, passing `reason`;
    // returns false.
    bool Refuse(const std::string& pattern, const std::string& reason);

    // Charges the pattern of `index` (in Records), which no rule kept holds
    // (false when it does not fit), and gives back what one that none holds
    // any more was charged.
    bool Hold(size_t index);
    void Release(size_t index);
    // What may still be charged: the least of what is left of this budget
    // and of the load's; and whether the load's is what is shorter.
    int64_t Left() const;
    // What the automata of the groups may still be charged while Finish
    // decides: what is left, and the texts of the patterns in groups, which
    // are let go before any automaton holds a state.
    int64_t AutomataLeft() const;
    bool LoadIsShorter() const;
    std::string MemoryBudgetText() const;
    void WarnLeftOut(size_t position, const std::vector<std::string>& consequence_ids, const std::string& reason);
    // After `set` is compiled: gives each of its patterns `ids`
    // (sorted) that RE2 could not build in its group a program of its own,
    // when that fits what is left of both budgets; otherwise the rules that
    // hold it are left out, named, and their positions added to `left_out`.
    void KeepAlone(PatternSet& set, const std::vector<int32_t>& ids, std::vector<size_t>& left_out);
    // Leaves out each rule kept that holds the pattern of `index` (in
    // Records) for `reason`, adding its position to `left_out`.
    void LeaveOutHolders(size_t index, const std::string& reason, std::vector<size_t>& left_out);
    // Whether `work` is within both time budgets.
    bool Fits(const PatternCost::Work& work) const;
    // The work of the patterns that the first `rules` rules kept hold, from
    // what is left of the steps (steps_left_), which it takes from.
    PatternCost::Work RulesWork(size_t rules);
    // `alone` and the bounds of each group's work added (kQuickSteps each),
    // until they pass a budget: enough for a rule set within the budgets by
    // them.
    PatternCost::Work BoundsWork(const std::vector<std::vector<size_t>>& groups, const PatternCost::Work& alone);
    // The work of one group of patterns (indices in Records, all of one key
    // and group), or of a part of one (not `whole`: its states counted as
    // not kept), never more than the sum of its patterns alone. GroupWork
    // keeps what EstimateGroupWork found, as the same part is asked for
    // again while Finish tries fewer rules.
    PatternCost::Work GroupWork(const std::vector<size_t>& members, bool whole);
    // The bound of the group's costliest state, when known already.
    bool KnownBound(const std::vector<size_t>& members, PatternCost::Work& bound) const;
    PatternCost::Work EstimateGroupWork(const std::vector<size_t>& members, bool whole);
    // The work of a group too large or costly to visit: the bound of its
    // costliest state, or its parts' work added.
    PatternCost::Work GroupWorkInParts(const std::vector<size_t>& members, const PatternCost& cost, size_t allowed);
    // The automaton of a group's patterns, for its estimate.
    PatternCost GroupCost(const std::vector<size_t>& members) const;
    // What one pattern costs alone (in its group, or as a program).
    PatternCost::Work StandaloneWork(size_t index);
    // The work of the patterns of `index`'s key and group as each event
    // reads them: more for a key that reads the whole event.
    PatternCost::Work AsRead(size_t index, PatternCost::Work work) const;
    // `work` of a set of a group (of `members`) whose states RE2 would keep:
    // their memory claimed of the group's automaton, which grows when they
    // do not fit what its sets `claimed` already (and is charged for it)
    // while what is left allows, else the work of states not kept.
    PatternCost::Work KeepStates(const std::vector<size_t>& members, const PatternCost::Work& work,
                                 int64_t& claimed);
    // How many copies of each state RE2 may keep for a set of `members`: two
    // (one for each sort of byte before) when one of them asserts what is
    // around a position or ends at the value's end (see ReadForwardOnly),
    // else one.
    int64_t StateCopies(const std::vector<size_t>& members) const;
    // Adds to `sets` the patterns of one group (`members`, indices in
    // Records) split into the sets PatternSet builds of them.
    void SplitIntoSets(std::vector<size_t> members, std::vector<std::vector<size_t>>& sets) const;
    // What the groups' automata were charged, and the memory used, at some
    // point of Finish; and the giving back of what they were charged since.
    struct AutomataCharge {
        int64_t memory_used = 0;
        std::vector<int64_t> automata;
    };
    AutomataCharge ChargedAutomata() const;
    void GiveBackAutomata(const AutomataCharge& before);
    // RulesWork, with what the groups' automata were charged for it given
    // back after.
    PatternCost::Work TrialRulesWork(size_t rules);
    // The most rules from the first, of `count`, whose work fits both
    // budgets (by TrialRulesWork).
    size_t LongestFittingRun(size_t count);
    // Leaves out the rules past `fits` that do not fit beside the first
    // `fits`; returns their positions.
    std::vector<size_t> KeepLaterRules(size_t fits);

    const int64_t memory_total_;
    int64_t memory_used_ = 0;
    // While Finish decides: what the texts of the patterns in groups held by
    // rules kept were charged.
    int64_t texts_freed_ = 0;
    const int64_t picoseconds_total_;
    const int64_t once_picoseconds_total_;
    PatternCost::Work work_used_;
    // The steps that Finish's estimates may still take.
    int64_t steps_left_ = 0;
    MemoryBudget* const load_;
    PatternBudget* const previous_;
    std::unique_ptr<Records> records_;
    RepeatedLogLine invalid_line_;
    RepeatedLogLine left_out_line_;
};

}  // namespace QuorvaneRarodezirMobile
