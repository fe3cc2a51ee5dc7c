// PatternPass: the time the patterns of one event take, measured as they are
// searched, and what is done about it once the event's rules are evaluated.
// The rules engine makes one for each event it evaluates, on the thread that
// evaluates it; every PatternSet search on that thread while it lives reports
// to it (Current).
//
// Time is what the searches take on the evaluating thread's own CPU clock, so
// that a busy machine, which keeps the thread waiting, costs no rule: each
// search is timed on the monotonic clock, which is cheap, and counts in the
// share of the wall time since the event's first search that the thread
// ran (its CPU clock, read then and when the share is needed).
//
// What is done about it, piece by piece (a piece: an RE2 set, or a pattern
// alone), never for what other pieces took:
//   - A pattern pays only for itself. A piece whose search took more than
//     its patterns may take on the value (PatternSet::LimitMs:
//     PATTERN_NS_PER_BYTE a byte of it, never under PATTERN_LEAST_MS, for
//     each of its patterns) acts (PatternSet::ActOnTime): a set is given more
//     memory once, then searched as its patterns alone; a pattern alone is
//     given PATTERN_MAX_MEMORY, searched again on the thread's CPU clock, and
//     its rules are left out when three such searches each take more than
//     its limit. What is rebuilt is weighed at once in the same value,
//     while WEIGH_MS lasts.
//   - EVENT_BUDGET_MS: when an event's patterns take more, the pieces that
//     took the most, enough of them to bring the rest within EVENT_TARGET_MS,
//     act as above too, whatever their own limit: this only rebuilds them
//     (a set with more memory, or as its patterns alone, weighed; a pattern
//     alone with PATTERN_MAX_MEMORY), and a rule is still left out only for
//     its own pattern's limit.
//   - EVENT_LIMIT_MS bounds what an event's patterns take. Past it, the pieces
//     not searched yet are not searched in that event: their patterns answer
//     neither found nor not found (no rule fires on them), and they are owed:
//     every event after (of the same Owed) searches them before any other,
//     one of each key in turn, each key's in the order they were first
//     left, so that a rule searched after costly ones misses no more than
//     the first events' firings, and one of another key than theirs only
//     the first event's (unless one piece of theirs alone takes the limit).
//   - When OVER_LIMIT_EVENTS events in a row pass the limit, no piece could
//     be rebuilt or weighed, and none past its own limit is left to weigh
//     in the events after, that event, and each such
//     one after in a row, leaves out the later half of the rules whose
//     patterns it searched, by their place in the file, named: which rules,
//     the file's order decides, never what a search took.
// An ordinary rule set, thousands of rules of words, paths, keywords and
// classes, takes a few milliseconds an event and meets none of these.
//
// Used by its one thread; not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QuorvaneRarodezirMobile {

class MatcherValue;
class PatternSet;

class PatternPass {
public:
    static constexpr double EVENT_BUDGET_MS = 75.0;
    // When an event passes the budget, pieces act until what the rest took
    // is within this, so that the next events, whose values differ, keep
    // within the budget too.
    static constexpr double EVENT_TARGET_MS = 40.0;
    static constexpr double EVENT_LIMIT_MS = 300.0;
    // From how many events in a row over EVENT_LIMIT_MS, where no piece
    // could be rebuilt or was past its own limit, each leaves out the later
    // half of the rules it searched.
    static constexpr int OVER_LIMIT_EVENTS = 2;
    // What weighing the pieces acted on once an event is evaluated may take
    // at most, and what the event and their weighing may take together;
    // one piece past its own limit acts after each event all the same.
    static constexpr double WEIGH_MS = 500.0;
    static constexpr double EVENT_AND_WEIGH_MS = 800.0;

    // What the events of one rules engine leave to the next: the pieces
    // they left unsearched at their limit, in the order they were first
    // left (searched first from then on, one of each key in turn), and how
    // many events in a row passed
    // it with every piece within its own limit. Used under the engine's pass
    // lock.
    struct Owed {
        std::vector<std::pair<std::weak_ptr<PatternSet>, size_t>> pieces;
        int events_over = 0;
    };

    // Current on this thread until destroyed (a pass made while another
    // lives on the thread leaves the outer one current and reports to it).
    // `owed`: what the events of one rules engine owe each other, or null.
    explicit PatternPass(Owed* owed = nullptr);
    // Acts on what the event's patterns took.
    ~PatternPass();
    PatternPass(const PatternPass&) = delete;
    PatternPass& operator=(const PatternPass&) = delete;

    // The pass of the event being evaluated on this thread, or null.
    static PatternPass* Current();

    // Searches the pieces events before left unsearched, before any other,
    // one of each key in turn, each in the value of its key (`value_of`),
    // which keeps what it found for the event's matchers.
    using ValueOf = std::function<std::shared_ptr<const MatcherValue>(const std::string& key)>;
    void SearchOwed(const ValueOf& value_of);

    // Whether the event's patterns have taken more than EVENT_LIMIT_MS.
    bool PastLimit();
    // A search of `piece` of `set` in `text`, which took `wall_ns` on the
    // monotonic clock (measured by the caller around the search alone). A
    // text that took a millisecond or more is kept, for its piece's patterns
    // to be weighed in if it must act.
    void Searched(const std::shared_ptr<PatternSet>& set, size_t piece, int64_t wall_ns, const std::string& text);
    void Skipped(const std::shared_ptr<PatternSet>& set, size_t piece);

    // The time of a search as a test gives it, from the searched texts of
    // the piece's patterns, in place of the clock's: null (the default) for
    // the clock. Any thread may set it; a search reads its own copy.
    using TimeOfPiece = std::function<double(const std::vector<std::string>& searched_texts)>;
    static void SetTimeOfPieceForTesting(TimeOfPiece time_of_piece);
    static std::shared_ptr<const TimeOfPiece> TimeOfPieceForTesting();

    // The monotonic clock, in nanoseconds.
    static int64_t WallNanoseconds();
    // The calling thread's CPU clock, in nanoseconds (a system call).
    static int64_t ThreadCpuNanoseconds();

private:
    struct Search {
        std::shared_ptr<PatternSet> set;
        size_t piece;
        double ms;
        bool skipped;
        std::shared_ptr<const std::string> text;
        size_t bytes;
    };

    // Each piece searched or skipped in the event, once, with all it took
    // (in the share of the CPU clock, once read).
    std::vector<Search> PiecesSearched();
    // Has each piece of `over` (past its own limit) act, and the pieces
    // rebuilt in its place that are weighed past theirs, while `weigh_ms`
    // lasts; `pending` is set when some are left to the events after.
    // Both return whether any piece was rebuilt, had its rules left out, or
    // is still being weighed.
    static bool ActOnLimits(std::vector<Search> over, double& weigh_ms, bool& pending);
    // Has the costliest of `costly` act until what the rest took is within
    // EVENT_TARGET_MS, the pieces rebuilt taking their place: sets are given
    // memory and searched alone, and patterns alone the most memory one
    // pattern may take; no rule is left out but for its own pattern's limit.
    static bool ActOnBudget(std::vector<Search> costly, double event_ms, double& weigh_ms);
    // Leaves out the later half, by their place in the file, of the rules
    // whose patterns `pieces` hold, after `events` events over the limit.
    static void LeaveOutLaterRules(const std::vector<Search>& pieces, int events);
    static bool ByKey(const Search& a, const Search& b);
    // The event's patterns' time so far, in ms, in the share the thread ran.
    double PatternMs();
    // The share of the wall time since the event's first search that the
    // thread ran (1 when a test gives the times).
    double RanShare();

    PatternPass* const outer_;
    Owed* const owed_;
    std::vector<Search> searches_;
    // The event's searches' time on the monotonic clock.
    int64_t wall_ns_ = 0;
    bool started_ = false;
    bool cpu_read_ = false;
    int64_t cpu_start_ns_ = 0;
    int64_t wall_start_ns_ = 0;
};

}  // namespace QuorvaneRarodezirMobile
