// PatternShape: what the cost estimate of a rule set's patterns needs to know
// of one pattern, read from its text as RE2 reads it (compiled
// case-insensitively, in UTF-8; the pattern operators lower its literals
// beforehand, PatternLowering, but it is read alike either way).
//
// RE2 matches a group of patterns with one automaton whose state is the set
// of the patterns' positions (the characters and classes they read) that are
// still alive at the byte it has reached. When a text keeps leading it to
// states it has not cached, every byte costs it work in proportion to the
// positions alive; so what a pattern can keep alive at once, not its length
// or its number of instructions, decides what it may cost. A shape holds the
// pattern's positions as an automaton (each position with the bytes it reads
// and the positions that may follow it), from which PatternCost works out how
// many a group of patterns may keep alive together.
//
// A shape also tells whether RE2 can settle the pattern without reading the
// whole value: a "sw" pattern anchored at the start of the text, or an "ew"
// pattern that can only match at its end and spans at most a few kilobytes.
//
// The reading covers RE2's syntax: literals, escapes and quotes ("\Q...\E"),
// classes (ranges, negation, Perl and POSIX classes and their complements),
// the dot and "\C", groups (named or not) and flags (i, m, s, U),
// alternation, repetition and anchors ("^", "$", "\A", "\z", "\b", "\B").
// A position holds the ASCII bytes RE2 reads exactly, and every byte past
// ASCII when it may read a character there. A construct it does not know (a
// Unicode class, whose many UTF-8 sequences the memory of a group of
// patterns is not reckoned for; an escape or flag RE2 refuses; a repeat of a
// quote that reads nothing; a group deeper than MAX_DEPTH; more than the
// positions it is given) leaves the shape not understood: the estimate then
// charges the pattern as if all its instructions were alive at once, and it
// runs alone.
//
// Made and used on one thread; holds no reference to anything.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {

class PatternShape {
public:
    // The bytes a position may read.
    using ByteSet = std::bitset<256>;

    // Groups nested deeper than this leave a shape not understood.
    static constexpr size_t MAX_DEPTH = 100;

    // One character (or class of them) that the pattern reads.
    struct Position {
        ByteSet bytes;
        // The instructions RE2 compiles it to, at least 1 (a class of many
        // ranges, or one that reaches past ASCII, takes more).
        int32_t instructions = 1;
        // The positions (indices in the shape) that may read the next byte.
        std::vector<int32_t> follow;
    };

    // The shape of `pattern`, read with at most `max_positions` positions
    // (counted repeats unrolled, as RE2 unrolls them).
    static PatternShape Read(const std::string& pattern, size_t max_positions);

    // Reads the counts of a repeat "{n}", "{n,}" or "{n,m}" at `at` in
    // `text` as RE2's syntax has them (max is -1 for "{n,}"), and sets `end`
    // past it; false when the text there is not one, which RE2 takes as a
    // literal "{" (a count with a leading zero among them). The counts are
    // not checked against each other or RE2's most.
    static bool ReadRepeatCounts(const std::string& text, size_t at, int& min, int& max, size_t& end);

    bool Understood() const { return understood_; }

    // The lead: the pieces that begin the pattern and follow one another
    // without choice, each a position or a position repeated a fixed number
    // of times. Their texts (`LeadKeys`, such as "a", "\\.", "[0-9]" or
    // "[ab]{9}") are where RE2 merges the patterns of a group that begin
    // alike; `LeadLengths` are the positions of each. The lead's positions
    // are the shape's first ones, each followed by the next; the last one's
    // followers (and the shape's First when the lead is empty) go on into
    // the rest. A top-level alternation's branches share the lead they begin
    // with alike. A leading "^" is not part of the lead.
    const std::vector<std::string>& LeadKeys() const { return lead_keys_; }
    const std::vector<size_t>& LeadLengths() const { return lead_lengths_; }
    const std::vector<Position>& Positions() const { return positions_; }
    // The positions that may read a match's first byte.
    const std::vector<int32_t>& First() const { return first_; }

    // Whether every match starts at the start of the text (each top-level
    // branch begins with "^", no multi-line flag).
    bool StartAnchored() const { return start_anchored_; }
    // The most bytes a match spans when every match ends at the end of the
    // text and nothing before a match decides it (no "^", "\\A", "\\b" or
    // "\\B", no multi-line flag); -1 when that is not so or has no bound.
    int64_t EndWindowBytes() const { return end_window_bytes_; }

    // Whether no position may follow itself, however far on: the pattern has
    // no repeat without an upper bound ("*", "+", "{n,}"). Such patterns
    // combine well in one group; a pattern with a loop may keep it alive
    // across a whole value, and many of them alive at once in ever new
    // combinations cost a group at every byte.
    bool Acyclic() const { return acyclic_; }

    // The most bytes a match spans; -1 without a bound.
    int64_t MaxMatchBytes() const { return max_match_bytes_; }

private:
    friend class PatternShapeBuilder;

    bool understood_ = false;
    bool acyclic_ = true;
    std::vector<std::string> lead_keys_;
    std::vector<size_t> lead_lengths_;
    std::vector<Position> positions_;
    std::vector<int32_t> first_;
    bool start_anchored_ = false;
    int64_t end_window_bytes_ = -1;
    int64_t max_match_bytes_ = -1;
};

}  // namespace QuorvaneRarodezirMobile
