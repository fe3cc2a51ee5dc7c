// PatternSet: the patterns that the pattern operators (co, nc, sw, ew) of a
// rule set search for in the values of one key, compiled by RE2, and the
// search of a value for them. Each pattern is known by an id; a matcher keeps
// the ids of its candidates and asks whether any of them is found.
//
// Names: a pattern is its text as written (the candidate, with the
// operator's anchor: "^" before an "sw" candidate, "$" after an "ew" one);
// what RE2 is given to search is its searched text (PatternSyntax). Patterns
// of one searched text are one entry, with one id, held by every rule that
// holds one of them: letting go of one rule's hold never drops what another
// rule holds. The entry keeps each rule's candidate as its file wrote it, by
// which the lines name that rule's pattern.
//
// Values are searched lowered (MatcherValue::LoweredText), and patterns are
// compiled as written, ignoring case.
//
// How they are matched. The entries are sorted by their searched texts and
// split into RE2 sets of at most SET_STARTS starts (patterns that begin with
// the same piece share a start, as RE2 merges them) and SET_TEXT_BYTES of the
// text each adds to what it shares with the one before: a set follows all
// its starts again in each state it builds, so a few dozen keep its
// automaton small and quick. Patterns anchored at the value's start go in
// sets of their own, which RE2 runs anchored there and stops as soon as none
// can go on. Each set is given memory from the rule set's pool (PatternPool)
// as it is built: SET_FIRST_MEMORY, or what the key's last set needed, twice
// as much while RE2 cannot build it or start its automaton, up to SET_MEMORY;
// a set RE2 cannot build within that is split in two (in four
// when its patterns are few), down to a pattern alone, which is a set of its
// own (RE2 gives a set's automaton all the memory its program leaves, where
// RE2 alone keeps a share for searches it does not make here) with
// PROGRAM_MEMORY, doubled up to PATTERN_MAX_MEMORY, or failing that RE2 alone
// within it, and past that has its rules left out. A set whose automaton
// runs out of memory while it matches is replaced by its patterns alone,
// which then answer; a pattern alone, by RE2 alone, whose search never runs
// out of memory.
//
// Time. Every search is timed and reported to the event's PatternPass: on
// the thread's CPU clock while the rule set settles and for a piece whose
// last search took SLOW_SEARCH_MS or more, else on the monotonic clock. What is done about it
// is PatternSettling's to decide: a piece whose search took more than one
// pattern may take on the value (LimitMs), or that no event has searched,
// is weighed (Weigh): each of its patterns searched alone, with
// PATTERN_MAX_MEMORY, on the thread's CPU clock, for that moment only (the
// pattern being weighed is the only memory held past the pool), and a
// pattern past its limit has its rules left out, named with what it took;
// the piece is then rebuilt without them in the memory it had. A piece not
// searched because the event's patterns passed their limit, or while it
// waits to be weighed (Defer), answers UNDECIDED for that event, and is
// searched first in the events after (SearchPiece).
//
// What a value was found to hold is kept in its MatcherValue for the rest of
// the event, so every matcher of the key shares one search of each piece.
//
// Built on one thread (the rules load's, or the matcher's own); then any
// thread may search it: what it changes while searching is guarded by its
// mutex.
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

#include "mobilecore/rulesengine/pattern/PatternSyntax.h"

namespace re2 {
class RE2;
}

namespace QuorvaneRarodezirMobile {

class MatcherValue;
class PatternPool;
struct PatternRule;

class PatternSet : public std::enable_shared_from_this<PatternSet> {
public:
    enum class Answer { FOUND, NOT_FOUND, UNDECIDED };

    // The most starts in one RE2 set, and the most bytes of text its
    // patterns may add to what they share with the pattern before them in
    // the order of their texts (RE2 merges what patterns begin with alike):
    // about what RE2 builds in a set's memory.
    static constexpr size_t SET_STARTS = 16;
    static constexpr size_t SET_TEXT_BYTES = 1024;
    // What RE2 is given for one set, which it keeps its program and its
    // automaton's states within: SET_FIRST_MEMORY, or the memory the key's
    // last set built needed, doubled while RE2 cannot build the set or
    // start its automaton within it, up to SET_MEMORY. RE2 keeps a set's
    // program within a quarter of it, and its automaton's states within the
    // rest.
    static constexpr int64_t SET_FIRST_MEMORY = 64 * 1024;
    static constexpr int64_t SET_MEMORY = 128 * 1024;
    // What RE2 is first given for a pattern's program of its own, and the
    // most it may take: a pattern past that is left out.
    static constexpr int64_t PROGRAM_MEMORY = 64 * 1024;
    static constexpr int64_t PATTERN_MAX_MEMORY = 256 * 1024;
    // What one pattern, searched alone with PATTERN_MAX_MEMORY, may take on
    // a value: PATTERN_NS_PER_BYTE for each byte of it (15 ms on 10,000
    // bytes), and never less than PATTERN_LEAST_MS (on a short value, what
    // building its automaton's states takes outweighs reading it).
    static constexpr double PATTERN_NS_PER_BYTE = 1500.0;
    static constexpr double PATTERN_LEAST_MS = 5.0;
    static double LimitMs(size_t value_bytes);
    // From what a search takes it is timed on the thread's CPU clock (a
    // system call, which would outweigh the search of a short value).
    static constexpr double SLOW_SEARCH_MS = 0.5;
    // The warning of a pattern RE2 cannot read: the pattern quoted, and
    // RE2's reason. It matches nothing; the rule's other patterns stay.
    static constexpr const char* INVALID_PATTERN_LINE = "Matcher pattern %s is invalid, it matches nothing (%s)";
    // The warning of a matcher's own pattern (built outside a rules load)
    // that cannot be kept: the pattern and its key, and why. The matcher
    // holds for neither its operator nor the opposite one unless another of
    // its patterns is found.
    static constexpr const char* LEFT_OUT_PATTERN_LINE = "Matcher pattern %s is left out: it %s";

    // `key`: the event key the patterns are searched in, for the lines.
    PatternSet(std::string key, std::shared_ptr<PatternPool> pool);
    ~PatternSet();
    PatternSet(const PatternSet&) = delete;
    PatternSet& operator=(const PatternSet&) = delete;

    // Before Build: the id of `pattern`, read as `reading` (its lead and
    // group read from its searched text, so that they are the same whatever
    // pattern of that text came first), held once more by `rule` (null for a
    // matcher of its own), which wrote it as `written` (the candidate, for
    // the lines that name the rule). The same searched text has one id.
    int32_t Hold(const std::string& pattern, const std::string& written, const PatternSyntax::Reading& reading,
                 const std::shared_ptr<PatternRule>& rule);
    // Before Build: lets go of one hold of `rule` on `id`; an entry no rule
    // holds any more is let go, and its id may be given to a new one (no
    // matcher keeps it: its rule is left out).
    void Release(int32_t id, const std::shared_ptr<PatternRule>& rule);

    // The entries held, split into the sets they will be built as (each a
    // list of entry ids), and for each whether one of its patterns has no
    // rule (a matcher's own).
    struct Chunk {
        bool matchers_own = false;
        bool at_start = false;
        std::vector<int32_t> members;
    };
    std::vector<Chunk> Chunks();
    // Builds one chunk, taking its memory from the pool: as one set, or
    // split in two or four where RE2 cannot build it within SET_MEMORY, down
    // to patterns alone. An entry that cannot be built has its rules left out
    // (named); one whose rules are all left out already is not built. A
    // pattern RE2 cannot read is named by INVALID_PATTERN_LINE, through
    // `invalid_line` when given (a rules load's RepeatedLogLine), and matches
    // nothing. Past `deadline` (the load's thread's CPU clock, in ns;
    // PatternPass::ThreadCpuNanoseconds), what is not built yet has its rules
    // left out, named with `late` (after "its pattern ... on ...").
    void Build(const Chunk& chunk, class RepeatedLogLine* invalid_line, int64_t deadline = 0,
               const std::string& late = std::string());

    // Whether any pattern of `ids` (sorted) is found in `value`'s lowered
    // text; NOT_FOUND for a value without text.
    Answer Find(const std::vector<int32_t>& ids, const MatcherValue& value);

    // The pieces of the set whose patterns a rule kept (or a matcher of its
    // own) still needs: each with the place in the rules file of the first
    // rule not left out that holds one of its patterns (0 for a matcher's
    // own), its first entry (which orders pieces of one rule), whether it
    // has been weighed or searched within one pattern's limit, whether the
    // last event that searched it found it past that limit, and what its
    // last search took (negative before any) in a value of how many bytes.
    struct PieceState {
        size_t piece = 0;
        size_t first_rule = 0;
        int32_t first_entry = 0;
        bool weighed = false;
        bool past_limit = false;
        double ms = -1.0;
        size_t bytes = 0;
    };
    std::vector<PieceState> PiecesNeeded() const;
    // What an event's search of `piece` in a value of `value_bytes` took
    // (its share of the thread's CPU time); within one pattern's limit, the
    // piece pays its way.
    void Timed(size_t piece, double ms, size_t value_bytes);
    // What weighings did: what their searches took (on the thread's CPU
    // clock, or as a test gives it), how many pieces and patterns they
    // searched, and how many patterns they left out with the bytes of the
    // values those were judged on.
    struct Weighing {
        double ms = 0.0;
        size_t searched = 0;
        size_t left_out = 0;
        size_t left_out_bytes = 0;
    };
    // Weighs `piece` in `text`. A piece no event searched is first searched
    // whole on the thread's CPU clock: within one pattern's limit, it pays
    // its way. Otherwise each pattern a rule kept still needs and that is not
    // weighed yet is searched alone with PATTERN_MAX_MEMORY on that clock, a
    // second time when it took more than its limit but not twice as much;
    // one whose searches each took more than its limit has its rules left
    // out, named with what the least took, and the piece is rebuilt without
    // it in the memory it had. Before each search, `stop` may end the
    // weighing, which the events after go on with; false then. A piece no
    // event searched takes, until one does, what its patterns alone took.
    bool Weigh(size_t piece, const std::string& text, Weighing& weighing, const std::function<bool()>& stop);
    // Whether its rule set settles (PatternSettling): its searches are then
    // all timed on the thread's CPU clock.
    void SetSettling(bool settling);
    // While its rule set settles, a piece found past one pattern's limit
    // and not weighed yet is left unsearched by the events (its patterns
    // answer neither found nor not found), its time going to weighing it.
    void Defer(size_t piece, bool deferred);
    // Lets go of each piece no rule kept needs any more, and rebuilds each
    // piece whose last search took `from_ms` or more and that holds a
    // pattern no rule kept needs without it, in the memory it had; a piece
    // rebuilt is searched in `text` (when given) twice on the thread's CPU
    // clock, the second its time (the first builds the states the events
    // after reuse). Returns the time this took on that
    // clock, in ms.
    double RebuildWithoutLeftOut(const std::string* text, double from_ms);
    // Searches `piece` in `value` (timed, reported to the pass), when any
    // rule kept still needs it, keeping what it found in `value`. False when
    // the piece is let go (rebuilt or left out).
    bool SearchPiece(size_t piece, const MatcherValue& value);
    // The rules not left out that hold a pattern of `piece`.
    std::vector<PatternRule*> RulesOf(size_t piece) const;
    // Leaves out, through the pool, each rule of `rules` that holds a pattern
    // of `piece`, named with that pattern as its file wrote it and `reason`
    // (after "its pattern <pattern> on <key>"), and takes it from `rules`.
    void LeaveOutRules(size_t piece, std::set<PatternRule*>& rules, const std::string& reason);

    // What the entry of `pattern` holds (its texts, and the entry around
    // them), which the pool counts beside the sets and programs.
    static int64_t EntryBytes(const std::string& pattern);
    // What one more rule holding an entry adds to it, `written` its pattern
    // as its file wrote it.
    static int64_t HoldBytes(const std::string& written);

    const std::string& Key() const { return key_; }
    PatternPool& Pool() const { return *pool_; }
    // Counts, in one line, the rules left out since the last count that were
    // named in debug lines only (PatternPool::CountLeftOut).
    void CountLeftOut();

private:
    enum class Group { ANYWHERE, AT_START };
    enum class State { HELD, INVALID, LEFT_OUT };

    struct Entry {
        std::string pattern;
        std::string searched;
        std::string lead;
        Group group = Group::ANYWHERE;
        State state = State::HELD;
        // How many holds, and the rules that hold it (each once), each with
        // its pattern as its file wrote it.
        size_t holds = 0;
        std::vector<std::shared_ptr<PatternRule>> rules;
        std::vector<std::string> written;
        // As a matcher of its own wrote it, when one holds it.
        std::string own_written;
        // Its piece, once built; -1 before, and when it has none.
        int32_t piece = -1;
    };

    struct Piece;

    // Builds `members` (entry ids of one group) as one set or, for one
    // entry, as a set of its own; splits a set RE2 cannot build in two, or
    // in four when it has no more patterns than starts.
    void BuildSetLocked(Group group, std::vector<int32_t> members, RepeatedLogLine* invalid_line, bool part = false);
    // Whether the load's time to build has run out: then `members` have
    // their rules left out.
    bool PastDeadlineLocked(const std::vector<int32_t>& members);
    // The index of the piece built, or -1. A pattern RE2 cannot read is named
    // through `invalid_line` when given (a rules load's), else in a warning.
    int32_t BuildAloneLocked(int32_t member, const std::string& why, int64_t first_memory,
                             RepeatedLogLine* invalid_line = nullptr);
    // What one search of `searched` in `text` takes on the thread's CPU
    // clock, in ms (or as a test gives it).
    double TimeSearchLocked(Piece& searched, const std::string& text);
    // Weighs `member` alone in `text` (Weigh); keeps what its searches took
    // (negative when it cannot be built alone), and leaves it out when they
    // each took more than its limit.
    void WeighMemberLocked(int32_t member, const std::string& text, Weighing& weighing);
    // Rebuilds `piece` of the patterns it holds that a rule kept still
    // needs, in the memory the pool gave it; lets it go when none is.
    // Returns the piece rebuilt, or -1 (none was, or it was let go).
    int32_t RebuildWithoutLeftOutLocked(size_t piece);
    // Why a pattern that took `ms` alone on a value of `value_bytes` is left
    // out.
    static std::string TookReason(double ms, size_t value_bytes, double limit_ms);
    // Replaces a pattern alone whose set ran out of memory by RE2 alone;
    // false when RE2 cannot build it within the same memory.
    bool SearchAloneLocked(Piece& piece);
    // Replaces a set by its patterns alone (its automaton ran out of memory,
    // or its patterns alone take less than it), each first given `memory`.
    // Returns the pieces of the patterns alone.
    std::vector<size_t> SplitLocked(size_t piece, const std::string& why, int64_t memory);
    // Leaves out the rules of every pattern of `piece`, naming `reason`.
    void LeaveOutLocked(size_t piece, const std::string& reason);
    void LeaveOutEntryLocked(int32_t id, const std::string& reason);
    // What the pool gives for a piece of `max_memory`: that, and the objects
    // around it (PIECE_BYTES).
    bool TakeLocked(int64_t max_memory);
    void GiveLocked(int64_t max_memory);
    static constexpr int64_t PIECE_BYTES = 1024;
    // Adds a built piece; returns its index.
    size_t AddPieceLocked(std::unique_ptr<Piece> piece);
    // Lets go of `piece`, giving its memory back to the pool unless a piece
    // rebuilt in its place takes it over.
    void RetireLocked(size_t piece, bool give_back = true);
    // Searches `piece` in `text` (timed, reported to the pass), kept in
    // `value`; false when it was not searched (the event passed its limit).
    bool SearchLocked(size_t piece, const std::string& text, const MatcherValue& value,
                      const std::vector<int32_t>*& found);
    // The searched texts of `piece`'s patterns (for the time of a piece
    // given by a test in place of the clock's).
    std::vector<std::string> PieceTextsLocked(size_t piece) const;
    std::vector<std::string> TextsLocked(const std::vector<int32_t>& members) const;
    // Whether a pattern of `piece` is held by a rule not left out, or by a
    // matcher of its own.
    bool NeededLocked(size_t piece) const;
    // Whether `entry` is held by a rule not left out, or by a matcher of its
    // own (read under mutex_).
    static bool EntryNeeded(const Entry& entry);
    // What the lines call a pattern: `written` quoted, with its key.
    std::string NamedLocked(const std::string& written) const;

    const std::string key_;
    const std::shared_ptr<PatternPool> pool_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;                   // guarded by mutex_
    std::map<std::string, int32_t> ids_;           // guarded by mutex_; by searched text
    std::vector<int32_t> free_ids_;                // guarded by mutex_
    std::vector<std::unique_ptr<Piece>> pieces_;   // guarded by mutex_
    // What Build took from the pool for the entries.
    int64_t entry_bytes_ = 0;                      // guarded by mutex_
    // What the last set built needed, which the next one is first given.
    int64_t set_memory_ = SET_FIRST_MEMORY;        // guarded by mutex_
    bool settling_ = true;                         // guarded by mutex_
    // The entries weighed alone (Weigh), with what their searches took, or
    // negative for one that cannot be built alone: few, kept apart from
    // the entries, whose size the pool counts.
    std::map<int32_t, double> alone_ms_;           // guarded by mutex_
    // For the starts whose sets of them alone were split for memory, how
    // many patterns the parts had: RE2 reads every pattern of a set anew for
    // each try, so a larger set of one of them is split before it is read.
    std::map<std::string, size_t> split_leads_;    // guarded by mutex_
    // While Build runs: when the load's time to build runs out, and what
    // the rules it leaves out are told.
    int64_t deadline_ = 0;                         // guarded by mutex_
    std::string late_;                             // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
