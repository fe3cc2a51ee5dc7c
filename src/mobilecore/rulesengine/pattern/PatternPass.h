// PatternPass: the time the patterns of one event take, measured as they are
// searched, and what is done about it once the event's rules are evaluated.
// The rules engine makes one for each event it evaluates, on the thread that
// evaluates it; every PatternSet search on that thread while it lives reports
// to it (Current).
//
// Time is what the searches take on the evaluating thread's own CPU clock, so
// that a busy machine, which keeps the thread waiting, costs no rule: each
// search is timed on the monotonic clock, which is cheap, and once the
// event's searches have taken a millisecond the thread's CPU clock is read
// too, and the time measured from then on counts in the share that the
// thread ran.
//
// Two figures bound an event's patterns:
//   - EVENT_BUDGET_MS: what they may take on an event. When an event's
//     patterns took more, the pieces that took the most, enough of them to
//     bring the rest within it, are told (PatternSet::ActOnTime): the second
//     time a set is among them it is replaced by its patterns alone, and a
//     pattern alone among them (made so) has its rules left out, named with
//     what it took. The first event after a load, which builds the states
//     later ones reuse, thus costs no set anything.
//   - EVENT_LIMIT_MS: what they may take on any event, the first included.
//     Past it, the pieces not searched yet are not searched in that event:
//     their patterns answer neither found nor not found (no rule fires on
//     them), and a piece that is skipped so twice has its rules left out.
// An ordinary rule set, thousands of rules of words, paths, keywords and
// classes, takes a few milliseconds an event and meets neither; they bound
// what patterns made to cost can take.
//
// Used by its one thread; not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {

class PatternSet;

class PatternPass {
public:
    static constexpr double EVENT_BUDGET_MS = 75.0;
    // When an event passes the budget, pieces are told until what the rest
    // took is within this, so that the next events, whose values differ,
    // keep within the budget too.
    static constexpr double EVENT_TARGET_MS = 40.0;
    static constexpr double EVENT_LIMIT_MS = 300.0;
    // What weighing the pieces rebuilt once an event is evaluated may take
    // at most, and what the event and their weighing may take together.
    static constexpr double WEIGH_MS = 200.0;
    static constexpr double EVENT_AND_WEIGH_MS = 800.0;

    // Current on this thread until destroyed (a pass made while another
    // lives on the thread leaves the outer one current and reports to it).
    PatternPass();
    // Acts on what the event's patterns took.
    ~PatternPass();
    PatternPass(const PatternPass&) = delete;
    PatternPass& operator=(const PatternPass&) = delete;

    // The pass of the event being evaluated on this thread, or null.
    static PatternPass* Current();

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
    // the clock. Set it before any rules engine runs, and reset it after.
    using TimeOfPiece = std::function<double(const std::vector<std::string>& searched_texts)>;
    static void SetTimeOfPieceForTesting(TimeOfPiece time_of_piece);
    static const TimeOfPiece& TimeOfPieceForTesting();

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
    };

    // Each piece searched or skipped in the event, once, with all it took
    // (in the share of the CPU clock, once read).
    std::vector<Search> PiecesSearched();
    // Has the costliest of `costly` act until what the rest took is within
    // EVENT_TARGET_MS, the pieces rebuilt taking their place.
    static void ActOnTime(std::vector<Search> costly, double event_ms);
    static bool ByKey(const Search& a, const Search& b);
    // The event's patterns' time so far, in ms, in the share of the CPU
    // clock once it is read.
    double PatternMs();
    // The share of the wall time since the CPU clock was first read that the
    // thread ran (1 before).
    double RanShare();

    PatternPass* const outer_;
    std::vector<Search> searches_;
    // Pattern time measured before the CPU clock was first read, and after.
    int64_t wall_before_ns_ = 0;
    int64_t wall_after_ns_ = 0;
    bool cpu_read_ = false;
    int64_t cpu_start_ns_ = 0;
    int64_t wall_start_ns_ = 0;
};

}  // namespace QuorvaneRarodezirMobile
