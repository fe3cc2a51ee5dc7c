// PatternPass: the searches of one event's patterns, as they are made, and
// what is done about them once the event's rules are evaluated (Finish).
// The rules engine makes one for each event it evaluates, on the thread that
// evaluates it; every PatternSet search on that thread while it lives
// reports to it (Current).
//
// Time is what the searches take on the evaluating thread's own CPU clock, so
// that a busy machine, which keeps the thread waiting, costs no rule: a
// piece (an RE2 set, or a pattern alone) whose last search was slow, and any
// while its rule set settles, is timed on that clock; the others on the
// monotonic clock, which is cheap, and count in the share of the wall time
// that the thread ran from when they have taken a millisecond (its CPU
// clock, read then and when the share is needed).
//
// EVENT_LIMIT_MS bounds what an event's patterns take. Past it, the pieces
// not searched yet are not searched in that event: their patterns answer
// neither found nor not found (no rule fires on them), and they are timed
// off the events, on a copy of the event's value, before the events search
// them again, so that no event pays for a piece it does not know the time
// of.
//
// What is done about the time, and which rules give way for it, is each
// rule set's PatternSettling's to decide: Finish hands it the event's
// searches of its pieces, and the work that follows goes to the rules
// engine's PatternWeigher.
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

class MatcherValue;
class PatternSet;
class PatternWeigher;

class PatternPass {
public:
    static constexpr double EVENT_LIMIT_MS = 300.0;

    // Current on this thread until destroyed (a pass made while another
    // lives on the thread leaves the outer one current and reports to it).
    // `weigher`: where the work the event leaves goes, or null to do it all
    // before Finish returns (the events of a test).
    explicit PatternPass(PatternWeigher* weigher = nullptr);
    ~PatternPass();
    PatternPass(const PatternPass&) = delete;
    PatternPass& operator=(const PatternPass&) = delete;

    // The pass of the event being evaluated on this thread, or null.
    static PatternPass* Current();

    // The event's value of a key, which keeps what searches found in it for
    // the event's matchers.
    using ValueOf = std::function<std::shared_ptr<const MatcherValue>(const std::string& key)>;
    // Once the event's rules are evaluated: hands the PatternSettling of each
    // rule set it searched what its pieces took and which it left
    // unsearched, with the event's values. Once; nothing for a pass made
    // inside another.
    void Finish(const ValueOf& value_of);

    // Whether the event's patterns have taken more than EVENT_LIMIT_MS.
    bool PastLimit();
    // A search of `piece` of `set` in a value of `bytes`, which took `ms`:
    // on the thread's CPU clock, or on the monotonic clock (measured by the
    // caller around the search alone).
    void Searched(const std::shared_ptr<PatternSet>& set, size_t piece, double ms, bool on_cpu_clock, size_t bytes);
    void Skipped(const std::shared_ptr<PatternSet>& set, size_t piece);
    // A piece not searched because it waits to be weighed or is held back:
    // its rule set hears of the event all the same, and keeps its value.
    void Waiting(const std::shared_ptr<PatternSet>& set, size_t piece);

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
        bool on_cpu_clock;
        bool skipped;
        bool waiting;
        size_t bytes;
    };

    // The share of the wall time that the thread ran since the searches on
    // the monotonic clock took a millisecond (1 before, and when a test
    // gives the times).
    double RanShare();

    PatternPass* const outer_;
    PatternWeigher* const weigher_;
    bool finished_ = false;
    std::vector<Search> searches_;
    // The event's searches' time on the monotonic clock, and on the CPU
    // clock.
    double wall_ms_ = 0.0;
    double cpu_ms_ = 0.0;
    bool cpu_read_ = false;
    int64_t cpu_start_ns_ = 0;
    // The thread's CPU clock once the event's first search is done, read
    // with a weigher on one event in CLOCKED_EVENTS (0 on the others), and
    // what that search took (`first_ms`): what the event takes besides its
    // patterns is measured from there, and what it lends the weigher counted
    // from the search's start.
    static constexpr unsigned CLOCKED_EVENTS = 8;
    int64_t event_start_ns_ = 0;
    double first_search_ms_ = 0.0;
    void Began(double first_ms);
    int64_t wall_start_ns_ = 0;
};

}  // namespace QuorvaneRarodezirMobile
