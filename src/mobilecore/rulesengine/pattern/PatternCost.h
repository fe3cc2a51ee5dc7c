// PatternCost: an estimate of the work that one group of patterns, matched
// together as one RE2 set, may take on values of VALUE_BYTES bytes: what any
// one event may cost, and what building the states RE2 keeps costs once.
//
// RE2 runs a group as one automaton whose state is the set of the patterns'
// positions alive at the byte it has reached, and builds each state the first
// time a text leads it there. Building a state costs work for every position
// alive in it (and for each instruction such a position holds, and for each
// position where a match may start, which every state tries again); a state
// already built costs next to nothing but the reading of the byte. The costs
// are the constants below (their calibration is in bench/README.md).
//
// The estimate builds the group's automaton from the patterns' shapes
// (PatternShape): the leads of patterns that begin alike are merged into one
// tree, as RE2 merges them, and the rest of each pattern hangs from the end
// of its lead. It then visits the states a text can lead the automaton to, as
// RE2 would build them:
//   - a group whose states RE2 has the memory to keep costs building each
//     state once, and reading the value every event;
//   - otherwise every byte of a value may cost building its costliest state,
//     every event.
// Where a start reads a character past ASCII, RE2 reads such characters
// byte by byte, in more states than a shape tells apart: the states are
// counted WIDE_STATES times. Where the states are too many to visit within the
// steps given (patterns that keep many positions alive in ever new
// combinations), the costliest state is bounded instead: for each position,
// by those that may be alive beside it (reading a byte in common, following
// positions that may be alive beside its predecessors), or, failing that, by
// every position of every pattern.
//
// Made, filled and asked on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternShape.h"

namespace QuorvaneRarodezirMobile {

class PatternCost {
public:
    // What RE2 spends building a state, in picoseconds: for each position
    // alive in it, for each instruction of such a position, and for each
    // position where a match may start.
    static constexpr int64_t POSITION_PICOSECONDS = 12000;
    static constexpr int64_t INSTRUCTION_PICOSECONDS = 2000;
    static constexpr int64_t START_PICOSECONDS = 250;
    // What a state built anew at every byte costs against one built once,
    // in percent: RE2 also hashes it, looks it up and, its cache full,
    // starts the cache again.
    static constexpr int64_t UNCACHED_PERCENT = 150;
    // What reading a byte of a value costs once the states it leads to are
    // built.
    static constexpr int64_t SCAN_PICOSECONDS = 2500;
    // How many states RE2 builds for each state a visit finds, where a start
    // reads a character past ASCII: it reads such characters byte by byte
    // (three bytes for most scripts), in states a shape does not tell
    // apart.
    static constexpr int64_t WIDE_STATES = 3;
    // What a new value costs, at each byte, for each start, where its bytes
    // lead to states not built before: RE2 follows every start again in
    // each of them.
    static constexpr int64_t NEW_STATE_START_PICOSECONDS = 8000;
    // The length of value that an estimate is for.
    static constexpr int64_t VALUE_BYTES = 10000;

    // What matching the patterns may cost, for a value of VALUE_BYTES bytes.
    struct Work {
        // What any one event may cost: reading the value, and building
        // again at each byte the states that RE2 cannot keep.
        int64_t each_event_picoseconds = 0;
        // What building the states that RE2 keeps costs, paid once after a
        // load by whichever values first lead to them (the first event pays
        // at most what one value leads to).
        int64_t once_picoseconds = 0;
        // The automaton's memory that RE2 needs to keep those states (0 when
        // it keeps none).
        int64_t state_bytes = 0;
        // What each event costs when RE2 keeps none of the states.
        int64_t unkept_each_event_picoseconds = 0;

        Work& operator+=(const Work& other) {
            each_event_picoseconds += other.each_event_picoseconds;
            once_picoseconds += other.once_picoseconds;
            state_bytes += other.state_bytes;
            unkept_each_event_picoseconds += other.unkept_each_event_picoseconds;
            return *this;
        }
        // The work when RE2 keeps none of the states.
        Work Unkept() const {
            Work unkept;
            unkept.each_event_picoseconds = unkept_each_event_picoseconds;
            unkept.unkept_each_event_picoseconds = unkept_each_event_picoseconds;
            return unkept;
        }
    };

    // `anchored`: the group's matches all start at the start of the text (RE2
    // is told so). `scanned_bytes`: the most bytes of a value that RE2 reads
    // for the group (a window at the value's end, or a bound on the matches
    // of an anchored group), or -1 for the whole value.
    PatternCost(bool anchored, int64_t scanned_bytes);

    // Adds a pattern that its shape understands.
    void Add(const PatternShape& shape);
    // Adds a pattern whose shape is not understood, counted as if all of its
    // `instructions` (RE2's count for it alone) were positions alive at once.
    void AddOpaque(int64_t instructions);

    // The work from at most `max_steps` steps of the visit (each a position
    // looked at or kept in a state), counting on RE2 keeping every state
    // only when that takes at most `max_state_bytes`; past the steps, the
    // work of BoundedOrAllAlive.
    Work Estimated(size_t max_steps, int64_t max_state_bytes) const;
    // The work from visiting every state, counting on RE2 keeping them all
    // only when that takes at most `max_state_bytes`; false, with nothing in
    // `work`, when the visit would take more than `max_steps`, or, when
    // `only_kept`, when the states would take more than `max_state_bytes`.
    // `steps`: the steps it took.
    bool Visited(size_t max_steps, int64_t max_state_bytes, Work& work, size_t& steps,
                 bool only_kept = false) const;
    // The work with the costliest state bounded without a visit, every state
    // built anew at each byte: false, with nothing in `work`, when the bound
    // would take more than `max_steps`. `steps`: the steps it took.
    bool Bounded(size_t max_steps, Work& work, size_t& steps) const;
    // The work of Bounded or, when that takes more than `max_steps`, of
    // AllAlive.
    Work BoundedOrAllAlive(size_t max_steps) const;
    // The work with every position of every pattern alive at every byte.
    Work AllAlive() const;

private:
    struct Node {
        int32_t bytes = -1;  // index in byte_sets_; -1 for the start
        int64_t picoseconds = 0;
        int32_t instructions = 0;
        std::vector<int32_t> follow;
    };

    // The nodes that each class of byte leads to from some nodes.
    struct Buckets {
        explicit Buckets(size_t classes) : next(classes) {}
        // Adds the followers of `from`, each under the classes it reads.
        void Step(const std::vector<Node>& nodes, const std::vector<std::vector<int32_t>>& set_classes, int32_t from,
                  size_t& steps);
        // Sorts the buckets touched, without repeats.
        void Settle();
        void Clear();

        std::vector<std::vector<int32_t>> next;
        // The classes whose buckets are not empty.
        std::vector<int32_t> touched;
    };

    // What a visit found.
    struct Visit {
        int64_t costliest = 0;     // the costliest state's picoseconds
        int64_t all_states = 0;    // the picoseconds of all states together
        int64_t state_bytes = 0;   // what RE2 would hold for them all
        int64_t states = 0;        // how many there are
    };

    // Visits the states reached from the start; false when that would take
    // more than `max_steps`, or the states more than `max_state_bytes` (when
    // not negative). `steps`: the steps it took. What the start
    // adds to a state after each class of byte is the same for every state:
    // it is worked out once, and a state reached after a class with nothing
    // else alive is found without a lookup.
    bool VisitStates(size_t max_steps, int64_t max_state_bytes, Visit& visit, size_t& steps) const;
    // An upper bound of the costliest state without visiting the states:
    // for each position, the positions that may be alive beside it, grown
    // from its predecessors' until nothing changes. False past `max_steps`.
    bool BoundCostliestState(size_t max_steps, int64_t& costliest, size_t& steps) const;
    // The positions that may be alive beside each one (`alongside`, by
    // node, sorted), grown from its predecessors' until nothing changes;
    // false past `max_steps`.
    bool GrowAlongside(size_t max_steps, std::vector<std::vector<int32_t>>& alongside, size_t& steps) const;
    // The nodes that may be alive beside `p` given `alongside` so far, into
    // `grown` (sorted); nodes marked with `evaluation` are counted already.
    // False past `max_steps`.
    bool GrowBeside(int32_t p, const std::vector<std::vector<int32_t>>& predecessors,
                    const std::vector<std::vector<int32_t>>& alongside, size_t max_steps,
                    std::vector<uint32_t>& mark, uint32_t evaluation, std::vector<int32_t>& grown,
                    size_t& steps) const;
    // The nodes each node follows.
    std::vector<std::vector<int32_t>> Predecessors() const;
    // Whether two nodes read a byte in common.
    bool ReadAlike(int32_t a, int32_t b) const;
    // The classes of bytes that the patterns tell apart, and those each of
    // byte_sets_ reads.
    void ByteClasses(std::vector<std::vector<int32_t>>& set_classes, int32_t& classes) const;

    // The bytes of a value read: VALUE_BYTES, or fewer when a window bounds
    // them.
    int64_t ScannedBytes() const;
    // What reading those bytes costs when each builds a state of
    // `state_picoseconds` anew.
    int64_t Uncached(int64_t state_picoseconds) const;
    // The positions where a match may start, which every state built tries
    // again (none when anchored), and what that costs.
    int64_t Starts() const;
    int64_t StartPicoseconds() const;
    // How many starts read a character past ASCII.
    int64_t WideStarts() const;

    int32_t InternBytes(const PatternShape::ByteSet& bytes);
    int32_t NewNode(const PatternShape::Position& position);

    const bool anchored_;
    const int64_t scanned_bytes_;
    // Node 0 is the start, followed by the first positions of every pattern.
    std::vector<Node> nodes_;
    std::vector<PatternShape::ByteSet> byte_sets_;
    std::unordered_map<PatternShape::ByteSet, int32_t> byte_set_index_;
    // The merged leads: a node and the text of the piece after it, to the
    // first and last nodes of that piece.
    std::unordered_map<std::string, std::pair<int32_t, int32_t>> lead_pieces_;
    int64_t opaque_picoseconds_ = 0;
    int64_t all_picoseconds_ = 0;
};

}  // namespace QuorvaneRarodezirMobile
