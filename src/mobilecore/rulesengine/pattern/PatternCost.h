// PatternCost: an estimate of the most time that one group of patterns,
// matched together as one RE2 set, may take on one value.
//
// RE2 runs a group as one automaton whose state is the set of the patterns'
// positions alive at the byte it has reached, and builds each state the first
// time a text leads it there. Building a state costs work for every position
// alive in it (and for each instruction such a position holds, and for each
// position where a match may start, which every state tries again); a state
// already built costs next to nothing. Measured on RE2: some 12 ns for each
// position alive, 2 ns for each of its instructions and a quarter of a
// nanosecond for each start, besides some 0.5 to 1.5 us that every new state
// takes whatever it holds, which is not counted here: it grows with the bytes
// of the values searched, not with the patterns (see the README).
//
// The estimate builds the group's automaton from the patterns' shapes
// (PatternShape): the leads of patterns that begin alike are merged into one
// tree, as RE2 merges them, and the rest of each pattern hangs from the end
// of its lead. It then visits the states a text can lead the automaton to, as
// RE2 would build them:
//   - a group with few states (plain words, texts with a few classes or dots
//     among their letters, a repeat over a class) costs at most building each
//     state once, when RE2 is given the memory to keep them all;
//   - otherwise every byte of a value may cost building its costliest state.
// Where the states are too many to visit within the steps given (patterns
// that keep many positions alive in ever new combinations), the costliest
// state is bounded instead: for each position, by those that may be alive
// beside it (reading a byte in common, following positions that may be alive
// beside its predecessors), or, failing that, by every position of every
// pattern.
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
    // starts the cache again (measured on "[ab]{0,200}a[ab]{40}c" over
    // random a's and b's: 56 to 60 ms for 10,000 bytes, against 39 ms
    // without this).
    static constexpr int64_t UNCACHED_PERCENT = 150;
    // The length of value that an estimate is for.
    static constexpr int64_t VALUE_BYTES = 10000;

    // What matching the group may cost.
    struct Estimate {
        // Picoseconds for a value of VALUE_BYTES bytes, at most.
        int64_t picoseconds = 0;
        // The automaton's memory that the estimate counts on RE2 having to
        // keep every state it builds (0 when it counts on none), and the
        // estimate without that memory.
        int64_t state_bytes = 0;
        int64_t uncached_picoseconds = 0;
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

    // The estimate, from at most `max_steps` steps of the visit (each a
    // position looked at or kept in a state), counting on RE2 keeping every
    // state only when that takes at most `max_state_bytes`.
    Estimate Estimated(size_t max_steps, int64_t max_state_bytes) const;
    // The estimate from visiting every state, counting on RE2 keeping them
    // all only when `whole` and that takes at most `max_state_bytes`; false,
    // with nothing in `estimate`, when the visit would take more than
    // `max_steps`. `steps`: the steps it took.
    bool Visited(size_t max_steps, bool whole, int64_t max_state_bytes, Estimate& estimate, size_t& steps) const;
    // The estimate from the bound of the costliest state, or, when that
    // would take more than `max_steps`, from every position alive at once.
    Estimate Bounded(size_t max_steps) const;
    // The estimate from the bound of the costliest state alone: false when
    // that would take more than `max_steps`. `steps`: the steps it took.
    bool Bounded(size_t max_steps, int64_t& picoseconds, size_t& steps) const;
    // The estimate with every position of every pattern alive at once.
    int64_t EveryPositionAlive() const;

private:
    struct Node {
        int32_t bytes = -1;  // index in byte_sets_; -1 for the start
        int64_t picoseconds = 0;
        int32_t instructions = 0;
        std::vector<int32_t> follow;
    };

    // What a visit found.
    struct Visit {
        int64_t costliest = 0;     // the costliest state's picoseconds
        int64_t all_states = 0;    // the picoseconds of all states together
        int64_t state_bytes = 0;   // what RE2 would hold for them all
    };

    // Visits the states reached from the start; false when that would take
    // more than `max_steps`. `steps`: the steps it took.
    bool VisitStates(size_t max_steps, Visit& visit, size_t& steps) const;
    // An upper bound of the costliest state without visiting the states:
    // for each position, the positions that may be alive beside it, grown
    // from its predecessors' until nothing changes. False past `max_steps`.
    bool BoundCostliestState(size_t max_steps, int64_t& costliest, size_t& steps) const;
    // The classes of bytes that the patterns tell apart, and those each of
    // byte_sets_ reads.
    void ByteClasses(std::vector<std::vector<int32_t>>& set_classes, int32_t& classes) const;

    // The bytes of a value read: VALUE_BYTES, or fewer when a window bounds
    // them.
    int64_t ScannedBytes() const;
    // What reading those bytes costs when each builds a state of
    // `state_picoseconds` anew.
    int64_t Uncached(int64_t state_picoseconds) const;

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
