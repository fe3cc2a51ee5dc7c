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
// runs out of memory while an event searches it is replaced by its patterns
// alone, which wait to be weighed; a pattern alone, by RE2 alone, whose
// search never runs out of memory.
//
// Time. Every search an event makes is timed and reported to the event's
// PatternPass: on the thread's CPU clock for a piece whose last search took
// SLOW_SEARCH_MS or more, else on the monotonic clock. A piece whose search
// took more than one pattern may take on the value (LimitMs), or that the
// event left unsearched at its limit, waits to be weighed: events leave it
// unsearched (its patterns answer UNDECIDED) until PatternSettling has
// weighed it, off the events, on a copy of the value. A piece that took
// about its limit is searched again, its states built (ReSearch); any other
// has its patterns weighed alone (WeighStep), the patterns within their
// limit made a piece of their own as soon as one is found past it (Peel),
// and the piece then rebuilt of those kept (Repack). What a rebuilt piece
// takes is measured the same way, its states built. A piece weighed is
// searched by the events once PatternSettling lets it (Admit): until then
// it is held, unsearched. Weighing runs outside the mutex, on copies, and
// what it finds is kept only if the piece is still the one it weighed.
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

    // How events use a piece: searched, waiting to be weighed, or weighed
    // and held back until PatternSettling lets the events search it.
    enum class Use { SEARCHED, WAITING, HELD };
    // The pieces of the set whose patterns a rule kept (or a matcher of its
    // own) still needs: each with the place in the rules file of the first
    // rule not left out that holds one of its patterns (0 for a matcher's
    // own), its first entry (which orders pieces of one rule), how events use
    // it, what it takes (the least of its last searches; negative before
    // any) in a value of how many bytes and from how many searches, whether it
    // was weighed, whether it takes no more than its patterns alone (packed),
    // whether it holds patterns no rule kept needs (to be rebuilt), and how
    // many patterns a rule kept needs.
    struct PieceState {
        size_t piece = 0;
        size_t first_rule = 0;
        int32_t first_entry = 0;
        Use use = Use::SEARCHED;
        double ms = -1.0;
        size_t bytes = 0;
        size_t searches = 0;
        bool weighed = false;
        bool packed = false;
        bool stale = false;
        size_t patterns = 0;
        // Waiting, and searched again since it waits (ReSearch); what a
        // search of the first sixteenth of the value took (ProbePiece),
        // negative before.
        bool researched = false;
        double probe_ms = -1.0;
    };
    std::vector<PieceState> PiecesNeeded() const;
    // Whether a piece waits to be weighed.
    bool HasWaiting() const;
    // Lets go of the pieces that hold no pattern a rule kept needs; returns
    // whether there were any.
    bool RetireUnneeded();
    // What an event's search of `piece` in a value of `value_bytes` took (its
    // share of the thread's CPU time). Past one pattern's limit, the piece
    // waits to be weighed, unless it was weighed and takes less than twice
    // the limit (a slower moment of the machine); returns whether it does.
    bool Timed(size_t piece, double ms, size_t value_bytes);
    // An event left `piece` unsearched at its limit: it is timed off the
    // events (it waits, as one past its limit) before they search it again.
    void Skipped(size_t piece);
    // What weighings did: what their searches took (on the thread's CPU
    // clock, or as a test gives it) and how many searches they made.
    struct Weighing {
        double ms = 0.0;
        size_t searched = 0;
    };
    // Searches `piece` once in `text` on the thread's CPU clock, its states
    // built by the events that searched it (twice when none did), and keeps
    // what it took. A piece that waits to be weighed and is within its limit
    // is weighed, and held until PatternSettling admits it. Returns whether
    // it still waits (false too for a piece let go).
    bool ReSearch(size_t piece, const std::string& text, Weighing& weighing);
    // Searches `piece` twice in the first sixteenth of `text` (the first
    // builds states), and keeps what the second took: what a piece no event
    // searched may take, to order the work by (it decides nothing).
    void ProbePiece(size_t piece, const std::string& text, Weighing& weighing);
    // The steps of weighing the patterns of a piece alone, each searched
    // alone with PATTERN_MAX_MEMORY on the thread's CPU clock: a search of
    // the first sixteenth of the value (PROBE, which orders the others,
    // cheapest first); for a pattern whose probe took more than a sixteenth
    // of its limit, two searches of a start of the value that should take
    // it twice its limit (CONFIRM): where the second, its states built,
    // takes more than the whole value's limit, the pattern is past it,
    // since the whole takes no less; a search of the whole value (FIRST),
    // within the limit the pattern pays its way; else a second (SECOND),
    // once its automaton's states are built, and the least of the two
    // counts: past the limit, its rules are left out, named with what it
    // took on what. PEEL makes the patterns that pay their way a piece of
    // their own, held (Peel), while the others still wait; REPACK rebuilds
    // the piece once all are weighed (Repack).
    enum class Step { NONE, PROBE, CONFIRM, FIRST, SECOND, PEEL, REPACK };
    struct NextStep {
        Step step = Step::NONE;
        int32_t member = -1;
        // About what the step takes, from what its searches took before.
        double expected_ms = 0.0;
    };
    // The next step of weighing `piece`'s patterns in a value of
    // `value_bytes`; PEEL only for a piece that waits, when `peel`. A
    // pattern weighed on a value less than half as long is weighed again.
    NextStep NextWeighStep(size_t piece, size_t value_bytes, bool peel) const;
    // Does `next` (a PROBE, CONFIRM, FIRST or SECOND of its member) in
    // `text`.
    void WeighStep(const NextStep& next, const std::string& text, Weighing& weighing);
    // Builds the patterns of waiting `piece` that pay their way as pieces of
    // their own (as Repack does, packed), held, and the piece again of the
    // others, still waiting. Past `deadline_ns`, or where the pool cannot
    // give the memory, nothing changes; returns whether the piece changed.
    bool Peel(size_t piece, const std::string& text, Weighing& weighing, int64_t deadline_ns = 0);
    // Rebuilds `piece` of the patterns a rule kept needs, in the memory it
    // had, and times what was built in `text` (searched twice, the second
    // counted). Where their times alone are known, patterns whose times add
    // up to more than half their limit are first cut into runs that do not;
    // then a set past its limit, or (`pack`) that takes twice what its
    // patterns took alone and PACK_GAIN_MS more, is split in two, down to
    // patterns alone, each given the memory its automaton needs. The pieces
    // built are used as `use` says, weighed, and packed where `pack`. What no
    // rule needs is let go; a part the pool cannot give memory for has its
    // patterns' rules left out, named. Past `deadline_ns` on the thread's CPU
    // clock (0: none), the rebuilding stops before its next part and nothing
    // changes; returns false then, true once the piece is rebuilt or let go.
    bool Repack(size_t piece, const std::string& text, Use use, bool pack, Weighing& weighing,
                int64_t deadline_ns = 0);
    // Rebuilds `piece`, which the events search, smaller where that makes it
    // quicker: a set as its two halves, each in the memory it had, a
    // pattern alone in twice that (up to PATTERN_MAX_MEMORY), each searched
    // twice in `text` (the second counted); kept where together they take a
    // quarter less than the piece (PACK_GAIN_MS at least), else the piece
    // is marked packed. Past `deadline_ns`, nothing changes: false then.
    bool Split(size_t piece, const std::string& text, Weighing& weighing, int64_t deadline_ns = 0);
    // Marks `piece` packed (it takes no more than its patterns alone).
    void MarkPacked(size_t piece);
    // Lets the events search every piece held back, or `piece` alone.
    void Admit();
    void Admit(size_t piece);
    // Adds, for each rule not left out that holds a pattern a rule kept
    // needs, what that pattern takes: alone, when weighed alone, else its
    // piece's time shared by the piece's patterns.
    void AddRuleCosts(std::map<PatternRule*, double>& costs) const;
    // Leaves out, through the pool, each rule of `rules` that holds a pattern
    // of this set, named with that pattern as its file wrote it and `reason`
    // (after "its pattern <pattern> on <key>"), and takes it from `rules`.
    // The pieces that held their patterns are to be rebuilt (stale).
    void LeaveOutRules(std::set<PatternRule*>& rules, const std::string& reason);
    // How much of a value of `value_bytes` a confirmation searches (CONFIRM),
    // from what the probe of a sixteenth of it took: a start that should
    // take twice the value's limit, a sixteenth of the value at least.
    static size_t ConfirmBytes(double probe_ms, size_t value_bytes);

    // Splitting a set for its packing: what it must take more than, against
    // its patterns alone, and by at least how much.
    static constexpr double PACK_FACTOR = 2.0;
    static constexpr double PACK_GAIN_MS = 0.5;
    // A pattern that takes less than this share of its limit alone is
    // quick: packed with others, and searched by the events once weighed;
    // the others are built alone.
    static constexpr double QUICK_SHARE = 1.0 / 8;

    // What the entry of `pattern` holds (its texts, and the entry around
    // them), which the pool counts beside the sets and programs.
    static int64_t EntryBytes(const std::string& pattern);
    // What one more rule holding an entry adds to it, `written` its pattern
    // as its file wrote it.
    static int64_t HoldBytes(const std::string& written);

    const std::string& Key() const { return key_; }
    PatternPool& Pool() const { return *pool_; }
    const std::shared_ptr<PatternPool>& SharedPool() const { return pool_; }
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
        // What it took weighed alone (WeighStep), on a value of how many
        // bytes; negative before. Before that, what its PROBE and FIRST
        // searches took (negative before each) on a value of how many bytes.
        double alone_ms = -1.0;
        size_t alone_bytes = 0;
        double probe_ms = -1.0;
        double confirm_ms = -1.0;
        double first_ms = -1.0;
        size_t weighing_bytes = 0;
    };

    // What RE2 built for a piece: a set, or a program of its own. Shared, so
    // that a weighing searches it without holding the set's mutex while an
    // event may rebuild the piece.
    struct Compiled;
    struct Piece;
    // What a weighing takes of a piece under the mutex to work on outside it.
    struct Copy;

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
    // Why a pattern that took `ms` alone on a value of `value_bytes` is left
    // out.
    static std::string TookReason(double ms, size_t value_bytes, double limit_ms);
    // Replaces a pattern alone whose set ran out of memory by RE2 alone;
    // false when RE2 cannot build it within the same memory.
    bool SearchAloneLocked(Piece& piece);
    // Replaces a set whose automaton ran out of memory as an event searched
    // it by its patterns alone, each first given `memory`, which wait to be
    // weighed.
    void SplitLocked(size_t piece, const std::string& why, int64_t memory);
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
    // `value`; false when it was not searched (it waits to be weighed or is
    // held back, or the event passed its limit).
    bool SearchLocked(size_t piece, const std::string& text, const MatcherValue& value,
                      const std::vector<int32_t>*& found);
    // What a weighing works on of `piece`, or false when it is let go.
    bool CopyLocked(size_t piece, Copy& copy) const;
    // What a rebuild of `piece` works on, or false when there is nothing to
    // rebuild: it is let go, or it holds no pattern any longer (it is then
    // retired).
    bool CopyToRebuild(size_t piece, Copy& copy);
    // What one search of `compiled` in `text` takes on the thread's CPU
    // clock, in ms, or what a test gives for the searched `texts`
    // (PatternPass::SetTimeOfPieceForTesting).
    // `out_of_memory`, when given, is set when a set's automaton ran out of
    // memory. `text` may be the start of a value of `whole_bytes` (0: it is
    // the whole), of which a test's time takes that share.
    static double TimeSearch(const Compiled& compiled, const std::vector<std::string>& texts,
                             const std::string& text, bool* out_of_memory, size_t whole_bytes = 0);
    // `members` built as one set in `memory` (a set of one for a single
    // member), outside the mutex; null where RE2 cannot build it.
    static std::shared_ptr<Compiled> Compile(Group group, const std::vector<std::string>& texts, int64_t memory);
    // Builds and times the parts of `copy` that Repack makes, outside the
    // mutex, `members` given `memory` (taken from `budget` as each is
    // built).
    struct Part;
    class Budget;
    // A piece of `part`, built from `group`, in place of the one retired.
    void AddPartLocked(Group group, Part& part, Use use, bool packed, size_t bytes);
    // False when `deadline_ns` passed before a part (nothing more is built).
    bool BuildParts(const Copy& copy, std::vector<int32_t> members, int64_t memory, const std::string& text,
                    bool pack, int64_t deadline_ns, Budget& budget, std::vector<Part>& parts, Weighing& weighing);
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
    // How many pieces wait to be weighed.
    size_t waiting_ = 0;                           // guarded by mutex_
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
