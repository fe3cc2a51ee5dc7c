// PatternSettling: what is done about the time a rule set's patterns take,
// once events have searched them. One for each rule set, held by its
// PatternPool; each event that searches the rule set's patterns reports to
// it once its rules are evaluated (PatternPass::Finish), and the work that
// follows is done off the events, on copies of their values, by the rules
// engine's PatternWeigher.
//
// The rule, as an owner can check it:
//   - A piece (an RE2 set, or a pattern alone) that an event found past one
//     pattern's limit (PatternSet::LimitMs), or left unsearched at its own
//     limit, waits, unsearched, until it is weighed: searched again with its
//     states built, or its patterns searched alone, cheapest first; a
//     pattern past its limit alone has its rules left out. The others are
//     rebuilt (PatternSet::Peel, Repack), costly ones alone, and held until
//     the rules kept leave room for them (below); quick ones at once.
//   - While the pieces the events search take more than OVER_MS, with what
//     the events take besides (each piece, and that, at the lower median of
//     its last four), one loop: the costliest piece that is not quick is
//     split, or given more memory, where that saves a quarter of its time
//     (the kit's packing); when none is, rules give way until the rest take
//     KEPT_MS: the costliest first and, of those that take at least
//     COSTLIEST_SHARE of the costliest, the last of the file; the pieces
//     they held are rebuilt and timed, and the loop goes on. Pieces held
//     are admitted the same way once all are weighed.
// Nothing else leaves a rule out for time, and no rule waits for anything
// but its own piece's weighing.
//
// Where the weigher got less of the machine since the event before than an
// event may lend (its cores kept busy by the events and other threads), the
// event lends the work its own thread for the rest: the first
// SETTLING_EVENTS events of a rule set up to SETTLING_EVENT_MS of the event,
// later ones up to LATER_EVENT_MS, beyond their own search where it and the
// event's before took past EVENT_GOAL_MS (such an event does one step whole,
// however long it takes).
//
// Events are counted for each rule set: an event that does not search it
// does not count. AfterEvent is called under the rules engine's pass lock,
// WorkOnce by the weigher or the events: each guards what it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternSet.h"

namespace QuorvaneRarodezirMobile {

class MatcherValue;
class PatternWeigher;
struct PatternRule;

class PatternSettling {
public:
    static constexpr double EVENT_GOAL_MS = 100.0;
    static constexpr int SETTLING_EVENTS = 3;
    static constexpr double SETTLING_EVENT_MS = 700.0;
    static constexpr double LATER_EVENT_MS = 50.0;
    // Rules that take at least this share of the costliest kept give way,
    // the last of the file first.
    static constexpr double COSTLIEST_SHARE = 0.5;
    // What the pieces the rules kept need may take, with what an event takes
    // besides, before rules give way (OVER_MS), and what they give way down
    // to (KEPT_MS): less than EVENT_GOAL_MS, so that the events' values
    // (each needs states of its own built) and a slower moment of the
    // machine leave the events within it.
    static constexpr double OVER_MS = 90.0;
    static constexpr double KEPT_MS = 80.0;
    // Why a rule gives way for what the rules kept take together.
    static const std::string& LaterRuleReason();

    // One search of a piece of the rule set in an event: what it took on the
    // thread's CPU clock (or as its share), or that it was not searched: at
    // the event's limit (skipped), or as it waits to be weighed or is held.
    struct Searched {
        std::shared_ptr<PatternSet> set;
        size_t piece = 0;
        double ms = 0.0;
        bool skipped = false;
        bool waiting = false;
        size_t bytes = 0;
    };
    using ValueOf = std::function<std::shared_ptr<const MatcherValue>(const std::string& key)>;

    // A set of the rule set, as the load makes it.
    void AddSet(const std::shared_ptr<PatternSet>& set);
    // After an event whose rules searched (or skipped) the pieces of
    // `searched`: each piece once, with all it took. `value_of` gives the
    // event's value of a key, copied for the work that follows. The work
    // goes to `weigher`, which the event helps as the header says, counting
    // its own time on its thread's CPU clock from `event_start_ns`, read
    // once its first search, which took `first_search_ms`, was done (0: not
    // read, what its patterns took and what the events take besides count
    // instead); without one (a test's events), it is all done before this
    // returns.
    void AfterEvent(const std::vector<Searched>& searched, int64_t event_start_ns, double first_search_ms,
                    const ValueOf& value_of, PatternWeigher* weigher);
    // Does one step of the work the events left (a search, a pattern
    // weighed, a piece rebuilt, rules given way); false when there is none,
    // when the next would not end by `deadline_ns` on the thread's CPU clock
    // as far as what its pieces took tells (0: no deadline), or when what is
    // left is another thread's step. Several threads may call it at once:
    // each works on pieces of its own. Exceptions are caught and named: the
    // piece concerned is weighed again.
    bool WorkOnce(int64_t deadline_ns = 0);

private:
    struct Ordered;
    // The pieces a rule kept needs, in the order of the first rule that
    // holds each (then of their keys and first patterns).
    std::vector<Ordered> InOrder() const;
    // The copy of the last value of `key` an event searched, or null.
    std::shared_ptr<const std::string> ValueCopy(const std::string& key) const;
    // The next step of the work, planned under work_mutex_ among the pieces
    // no other thread works on: quick ones (letting go, admitting, rules
    // giving way) done at once.
    struct Plan;
    Plan PlanLocked(const std::vector<Ordered>& ordered, int64_t deadline_ns);
    Plan PlanWeighing(const std::vector<Ordered>& ordered);
    Plan PlanSettling(const std::vector<Ordered>& ordered, bool with_held, double others_ms);
    bool GiveWay(const std::vector<Ordered>& ordered, double over_ms);
    // The next step of weighing the patterns of `piece` alone (peeling off
    // those that pay their way from a waiting piece where `peel`), then of
    // rebuilding it, for `use`; false when it stopped for `deadline_ns`.
    bool WeighPiece(const std::shared_ptr<PatternSet>& set, size_t piece, const std::string& text,
                    PatternSet::Use use, bool peel, int64_t deadline_ns);

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<PatternSet>> sets_;                        // guarded by mutex_
    // The last value of each key an event searched, for the work.
    std::map<std::string, std::shared_ptr<const std::string>> values_;  // guarded by mutex_
    // How many events searched the rule set, and what the weigher had
    // worked at the last (PatternWeigher::WorkedNanoseconds).
    int events_ = 0;                                                     // guarded by mutex_
    int64_t weigher_worked_ns_ = 0;                                      // guarded by mutex_
    // What the last events took besides this rule set's patterns (their
    // rules, their values, other rule sets), on the thread's CPU clock:
    // the patterns have what they leave of OVER_MS and KEPT_MS.
    double others_ms_[4] = {0.0, 0.0, 0.0, 0.0};                         // guarded by mutex_
    size_t others_ = 0;                                                  // guarded by mutex_
    // The lower median of others_ms_ (0 before any).
    double OthersMsLocked() const;
    // Whether the last step looked for found no work, and no event since
    // gave any (a piece past its limit or left unsearched, waiting or held,
    // or patterns that took more than OVER_MS with what the events take
    // besides): then an event costs no look for work.
    bool idle_ = true;                                                   // guarded by mutex_
    // Whether the last event's own patterns, with what it took besides,
    // took past EVENT_GOAL_MS.
    bool over_goal_ = false;                                             // guarded by mutex_

    // Held while a step of the work is planned, and while a quick one is
    // done; the pieces whose steps run, one thread each.
    std::mutex work_mutex_;
    std::set<std::pair<const PatternSet*, size_t>> claimed_;            // guarded by work_mutex_
};

}  // namespace QuorvaneRarodezirMobile
