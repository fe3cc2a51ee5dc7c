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
// Time. Every search is timed and reported to the event's PatternPass. A
// piece whose search took more than its patterns may take on the value
// (LimitMs, for each of them), or that the pass picks among the costliest of
// an event over its budget, acts (ActOnTime): a set is given more memory,
// once, then is replaced by its patterns alone; a pattern alone is given
// PATTERN_MAX_MEMORY; a pattern alone with it whose search alone on the
// thread's CPU clock takes more than its limit three times in a row has its
// rules left out, named with what it took. Nothing is rebuilt where the
// pool cannot hold what replaces it: there each pattern is weighed alone
// where it stands, in a set held for that moment only, and the piece is
// rebuilt without those left out in the memory it had (WeighInPlaceLocked).
// A piece not searched because the event's patterns passed their limit
// answers UNDECIDED for that event, and is searched first in the events
// after (SearchPiece).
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
#include <map>
#include <memory>
#include <mutex>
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
    // The most a set that takes too much time is given, once, to keep more
    // of its automaton's states.
    static constexpr int64_t GROWN_MEMORY = 1024 * 1024;
    // What one pattern, searched alone with PATTERN_MAX_MEMORY, may take on
    // a value: PATTERN_NS_PER_BYTE for each byte of it (15 ms on 10,000
    // bytes), and never less than PATTERN_LEAST_MS (on a short value, what
    // building its automaton's states takes outweighs reading it). Measured
    // alone on values of 1,000 to 100,000 bytes, patterns owners write take
    // a few nanoseconds a byte, long counted repeats of a class
    // (a[ab]{15}z, x.{120}y) 400 to 850 (1,300 on a busy machine's CPU
    // clock); those made to cost 1,700 ([ab]{0,30}a[ab]{12}c) to 5,000
    // ([ab]{0,100}a[ab]{20}), [ab]{0,60}b[ab]{13}d 2,600.
    static constexpr double PATTERN_NS_PER_BYTE = 1500.0;
    static constexpr double PATTERN_LEAST_MS = 5.0;
    static double LimitMs(size_t value_bytes);
    // What `piece` may take on its own: LimitMs for each of its patterns.
    double LimitMs(size_t piece, size_t value_bytes) const;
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

    // What an event's PatternPass has a piece do when its search took more
    // than its limit, or when it is among the costliest of an event over its
    // budget (`piece_ms`: what it took; `text`: the value, when kept). A set
    // built by the load does nothing on its first search (which builds the
    // states later ones reuse) unless it took more than its patterns alone
    // may; after it, a set that took no more than that is rebuilt once with
    // more memory (GROWN_MEMORY), and then, or at once, replaced by its
    // patterns alone (with PATTERN_MAX_MEMORY where they took more than their
    // limit each on the average, else PROGRAM_MEMORY). A pattern alone is
    // rebuilt with PATTERN_MAX_MEMORY; with it, it is searched in `text` on
    // the thread's CPU clock and has its rules left out when three searches
    // take more than LimitMs each, named with what the least took. A piece
    // rebuilt is searched in `text` at once while `weigh_ms` lasts, and what
    // it took comes back in `weighed` (past that, its share of what the
    // piece it replaces took). Nothing is rebuilt where the pool cannot hold
    // what replaces it: the piece's patterns are weighed where they stand
    // instead (WeighInPlaceLocked), once.
    struct Weighed {
        size_t piece;
        double ms;
    };
    // Returns whether it rebuilt the piece, left rules out, or has patterns
    // still to weigh.
    bool ActOnTime(size_t piece, double piece_ms, const std::string* text, double& weigh_ms,
                   std::vector<Weighed>& weighed);
    // Searches `piece` in `value` (timed, reported to the pass), when any
    // rule kept still needs it, keeping what it found in `value`. False when
    // the piece is let go (rebuilt or left out).
    bool SearchPiece(size_t piece, const MatcherValue& value);
    // The rules not left out that hold a pattern of `piece`, each with that
    // pattern as the lines name it.
    std::vector<std::pair<std::shared_ptr<PatternRule>, std::string>> RulesOf(size_t piece) const;
    // Leaves `rule` out through the pool, its pattern `named` (as RulesOf
    // gives it) with `reason`.
    void LeaveOut(PatternRule& rule, const std::string& named, const std::string& reason);
    // Lets go of the pieces whose patterns only rules left out hold, giving
    // their memory back to the pool for the pieces kept.
    void LetGoOfLeftOut();

    // What the entry of `pattern` holds (its texts, and the entry around
    // them), which the pool counts beside the sets and programs.
    static int64_t EntryBytes(const std::string& pattern);
    // What one more rule holding an entry adds to it, `written` its pattern
    // as its file wrote it.
    static int64_t HoldBytes(const std::string& written);

    const std::string& Key() const { return key_; }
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
    enum class Made { LOAD, GROWN, SPLIT };
    int32_t BuildAloneLocked(int32_t member, const std::string& why, int64_t first_memory, Made made,
                             RepeatedLogLine* invalid_line = nullptr);
    // Rebuilds a set with more memory; false when the pool or RE2 cannot.
    bool GrowLocked(size_t piece);
    // What one search of `piece` in `text` takes, in ms.
    double TimeSearchLocked(size_t piece, const std::string& text);
    double TimeSearchLocked(Piece& searched, const std::string& text);
    // The least of up to three searches of `alone` in `text`, the searches
    // after the first made only while they take more than `limit_ms`; each
    // is taken from `weigh_ms`.
    double LeastOfThreeLocked(Piece& alone, const std::string& text, double limit_ms, double& weigh_ms);
    // Where the pool cannot hold `piece`'s patterns alone: weighs each of
    // them alone with PATTERN_MAX_MEMORY, for that moment only (outside the
    // pool), while `weigh_ms` lasts, and leaves out the rules of those whose
    // least of three searches takes more than `limit_ms`; then `piece` is
    // rebuilt without them in the memory it had. Returns whether any was
    // left out, or some are still to be weighed (`weigh_ms` ran out); a
    // piece whose patterns were all weighed is not weighed so again.
    bool WeighInPlaceLocked(size_t piece, const std::string& text, double limit_ms, double& weigh_ms);
    // Rebuilds `piece` of the patterns it holds that a rule kept still
    // needs, in the memory the pool gave it; lets it go when none is.
    void RebuildWithoutLeftOutLocked(size_t piece);
    // Why a pattern that took `ms` alone on a value of `value_bytes` is left
    // out.
    static std::string TookReason(double ms, size_t value_bytes, double limit_ms);
    // Replaces a pattern alone whose set ran out of memory by RE2 alone;
    // false when RE2 cannot build it within the same memory.
    bool SearchAloneLocked(Piece& piece);
    // Replaces a set by its patterns alone (its automaton ran out of memory,
    // or it took too much time).
    // Returns the pieces of the patterns alone, each first given `memory`.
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
    void RetireLocked(size_t piece);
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
