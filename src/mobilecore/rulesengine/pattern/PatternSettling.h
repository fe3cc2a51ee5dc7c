// PatternSettling: how the events after a rules load bring the time its
// patterns take within bounds, and keep it there. One for each rule set,
// held by its PatternPool; each event that searches the rule set's patterns
// reports to it once its rules are evaluated (PatternPass::Finish).
//
// A piece (an RE2 set, or a pattern alone) pays its way when an event
// searched it within one pattern's limit (PatternSet::LimitMs). Any other
// piece is weighed (PatternSet::Weigh): each of its patterns searched alone,
// and a pattern that takes more than its limit has its rules left out. So a
// costly pattern never hides in a set of cheap ones: the set's search counts
// against one pattern's limit, not against its patterns' together.
//
//   - The first SETTLING_EVENTS events weigh every piece that does not pay
//     its way yet, searched in the event or not, in the order of the first
//     rule of the file that holds each (those of keys the event does not
//     carry wait for one that does); a piece an event found past its limit
//     is left unsearched by the next one, which weighs it instead. What the
//     weighings do is bounded by a count, so that the same file and values
//     weigh the same pieces on every run: they stop after the pattern that
//     brings those left out to WEIGHED_BYTES of values judged for each
//     event so far (six patterns an event on values of 10,000 bytes), and,
//     as a guard on a machine too slow for that, once the event and its
//     weighing have taken SETTLING_EVENT_MS (LAST_SETTLING_EVENT_MS in the
//     last, which leaves room for what follows; one pattern is weighed all
//     the same). At the end of the last of them, the rules of the file from the
//     first piece the weighings did not reach are left out: searched in
//     every event, they would hold it back.
//   - Then, and after any later event that left a piece unsearched or that
//     is the OVER_GOAL_EVENTS-th in a row whose patterns of the rule set took
//     more than EVENT_GOAL_MS, the later rules of the file give way: those
//     from the first rule that holds a piece left unsearched, by halves of
//     the rules kept; then, when what the pieces of the rules kept took when
//     last searched passes EVENT_GOAL_MS, what is kept is to take at most
//     that total halved as many times as brings it within KEPT_MS over the
//     square root of two, times that root (a bound between two halvings of
//     rules that take alike), and the later half of the rules whose pieces
//     take an eighth of one pattern's limit or more is left out until it
//     does; then, if the cheaper pieces left still take more than
//     EVENT_GOAL_MS, the last rules kept: one, then two, four and so on
//     (never more than half of those in force), as few as bring them within
//     KEPT_MS (within the goal, they are kept whole, as in a file without
//     the costlier ones). Each step is weighed against the total measured
//     with it, so that the machine's pace decides only how many steps;
//     which rules, the file's order and these counts decide, never the rule
//     searched when a clock ran out. A piece that took REBUILT_FROM_MS or
//     more is rebuilt without the patterns of the rules left out, and
//     searched again in the event's value for its time.
//   - After the first SETTLING_EVENTS events, a piece an event finds past
//     one pattern's limit (a key that comes late, a value much longer) is
//     weighed while the event and its weighing take EVENT_GOAL_MS (one
//     pattern at least).
//
// Events are counted for each rule set: an event that does not search it
// does not count. Called under the rules engine's pass lock; guarded by its
// own mutex all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {

class MatcherValue;
class PatternSet;
struct PatternRule;

class PatternSettling {
public:
    static constexpr int SETTLING_EVENTS = 3;
    static constexpr double SETTLING_EVENT_MS = 850.0;
    static constexpr double LAST_SETTLING_EVENT_MS = 700.0;
    static constexpr size_t WEIGHED_BYTES = 60000;
    static constexpr double EVENT_GOAL_MS = 100.0;
    static constexpr int OVER_GOAL_EVENTS = 2;
    static constexpr double KEPT_MS = 50.0;
    static constexpr double REBUILT_FROM_MS = 1.0;
    // The reason a rule left out for its place in the file is given.
    static const char* const LATER_RULE_REASON;

    // One search of a piece of the rule set in an event: what it took on the
    // thread's CPU clock (or as its share), or that it was not searched.
    struct Searched {
        std::shared_ptr<PatternSet> set;
        size_t piece = 0;
        double ms = 0.0;
        bool skipped = false;
        size_t bytes = 0;
    };
    using ValueOf = std::function<std::shared_ptr<const MatcherValue>(const std::string& key)>;

    // A set of the rule set, as the load makes it.
    void AddSet(const std::shared_ptr<PatternSet>& set);
    // Once the load is built: the rules it kept that hold patterns, in the
    // order of the file.
    void Loaded(std::vector<std::shared_ptr<PatternRule>> rules);
    // After an event whose rules searched (or skipped) the pieces of
    // `searched`: each piece once, with all it took; `event_ms`, what the
    // event's patterns of the rule set took. `value_of` gives the event's
    // value of a key, to weigh and time pieces in.
    void AfterEvent(const std::vector<Searched>& searched, double event_ms, const ValueOf& value_of);

private:
    struct Ordered;
    // The pieces a rule kept needs, in the order of the first rule that
    // holds each (then of their keys and first patterns).
    std::vector<Ordered> InOrderLocked() const;
    // Weighs the pieces that do not pay their way yet, in order: those
    // searched past their limit only (`settling` false), or all; returns the
    // place in the file of the first rule the weighing did not reach (0 when
    // it reached every piece).
    size_t WeighLocked(const std::vector<Searched>& searched, bool settling, double budget_ms,
                       const ValueOf& value_of);
    // Leaves out `rules` (LATER_RULE_REASON), then lets go of what only they
    // held and rebuilds the pieces that took REBUILT_FROM_MS or more without
    // them.
    void LeaveOutLocked(const std::vector<PatternRule*>& rules, const ValueOf& value_of);
    // Leaves out the rules kept from `kept` on (their place among rules_).
    void KeepFirstLocked(size_t kept, const ValueOf& value_of);
    // The rules kept that hold a pattern of a piece that took an eighth of
    // one pattern's limit or more, in the order of the file.
    std::vector<PatternRule*> CostlierRulesLocked() const;
    // Leaves out the later rules of the file: those from the first rule that
    // holds one of `skipped` not weighed, by halves of the rules kept, then
    // those that take the time, while what is kept passes EVENT_GOAL_MS, as
    // the header says.
    void TrimLocked(const std::vector<Searched>& skipped, const ValueOf& value_of);
    // What the pieces of the rules kept took when last searched.
    double KeptMsLocked() const;

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<PatternSet>> sets_;         // guarded by mutex_
    std::vector<std::shared_ptr<PatternRule>> rules_;     // guarded by mutex_
    // How many of rules_ (the first ones) are in force, whatever their own
    // patterns decided; and how many events searched the rule set.
    size_t kept_ = 0;                                     // guarded by mutex_
    int events_ = 0;                                      // guarded by mutex_
    // How many events in a row took more than EVENT_GOAL_MS.
    int events_over_ = 0;                                 // guarded by mutex_
    // The bytes of the values the patterns left out by weighings were
    // judged on, while the rule set settles.
    size_t left_out_bytes_ = 0;                           // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
