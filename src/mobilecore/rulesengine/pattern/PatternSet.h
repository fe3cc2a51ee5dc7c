// PatternSet: the compiled patterns that the pattern operators (co, nc, sw,
// ew) of a rule set search for in the values of one key, or those of one
// matcher built outside a rules load. Each pattern is known by an id in the
// set; a matcher keeps the ids of its candidates and asks whether any of them
// is found in a value.
//
// Values are searched lowered (MatcherValue::LoweredText). A pattern comes
// with its literals lowered the same way and its syntax as written
// (PatternLowering), and every pattern is compiled to ignore case.
//
// The patterns that combine well (those without a loop: see
// PatternShape::Acyclic) are matched together, so that a value is read a few
// times whatever their number, in three groups:
//   - ANYWHERE: patterns searched anywhere in the value;
//   - AT_START: patterns that can only match at the value's start ("sw",
//     and those of any operator that begin with "^"),
//     matched anchored there, so RE2 stops as soon as none can go on;
//   - AT_END: "ew" patterns that can only match at the value's end and span
//     at most a few kilobytes, matched in that last stretch of the value only.
// The patterns of a group searched anywhere or at the end are split, in the
// order of their texts, into RE2 sets of at most SET_STARTS starts each: RE2
// follows every start again in each state it builds for such a set, so one
// set of n starts takes some n times the work for each state, and n times
// the states, that a set of a few does. Patterns that begin alike (the same
// first piece of their leads) share a start, and a set: RE2 merges them. A
// group anchored at the start is one set.
// A pattern with a loop has a program of its own, which RE2 runs alone (and
// from the value's end when it is anchored there), so that loops alive in
// different patterns never multiply one automaton's states; a loop that ends
// a pattern is no loop for this (see SearchedText).
//
// What a value was found to hold is kept in its MatcherValue for the rest of
// the event, so every matcher of the key shares one search of each group.
//
// Built on one thread (the rules load's), then only read: once compiled, any
// thread may search it. A search never raises; for a pattern RE2 could not
// build, or a group it ran out of memory on while matching, the answer is
// undecided and the pattern operators hold for neither their positive nor
// their negative form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace re2 {
class RE2;
}

namespace QuorvaneRarodezirMobile {

class MatcherValue;

class PatternSet {
public:
    enum class Group { ANYWHERE = 0, AT_START = 1, AT_END = 2 };
    enum class Answer { FOUND, NOT_FOUND, UNDECIDED };

    // Where and how a pattern is matched.
    struct Placement {
        Group group = Group::ANYWHERE;
        // A program of its own instead of a place in the group's set.
        bool alone = false;
        // RE2's instructions for the pattern alone, and the characters (or
        // classes of them) it reads (its instructions when not known).
        int64_t instructions = 0;
        int64_t positions = 0;
        // For AT_END, and for `alone` when every match ends at the value's
        // end (else -1): the most bytes a match spans.
        int64_t window_bytes = 0;
        // For `alone`: what RE2 may take for its program and automaton.
        int64_t max_memory = 0;
        // Not built (past a cap): found nowhere, and never not found.
        bool refused = false;
        // For a pattern in a group: the first piece of its lead (see
        // PatternShape::LeadKeys), which RE2 merges with that of the
        // patterns beside it that begin alike; empty when it has none.
        std::string lead;
    };

    PatternSet();
    ~PatternSet();
    PatternSet(const PatternSet&) = delete;
    PatternSet& operator=(const PatternSet&) = delete;

    // The id of `pattern` (its literals lowered, anchored as its operator
    // wants), placed as `placement` says; the same pattern with the same placement
    // keeps one id. Only before Compile.
    int32_t Add(const std::string& pattern, const Placement& placement);
    // Leaves the pattern of `id` out of what Compile builds (its rule was
    // left out); it is found nowhere.
    void Drop(int32_t id);
    // Builds the groups and programs of the patterns not dropped, each group
    // with `group_memory` bytes for RE2 besides its patterns' programs (see
    // GroupProgramBytes), shared among its sets in proportion to their
    // patterns' positions. A pattern that keeps its set from being built
    // (RE2 cannot fit the first states of its automaton in the set's room)
    // is left out of it, which is built of the rest; so is a program of its
    // own that RE2 cannot build. Returns the ids of those left out (sorted):
    // their answers are undecided until BuildAlone builds them.
    std::vector<int32_t> Compile(const int64_t (&group_memory)[3]);

    // The most starts of one RE2 set of a group searched anywhere or at the
    // end.
    static constexpr size_t SET_STARTS = 32;
    // Where each set of the patterns of `group` whose `leads` (of their
    // placements, in the order of their texts) are given begins, and, last,
    // their count: each set from the first pattern on, until it holds
    // SET_STARTS starts.
    static std::vector<size_t> SetBounds(Group group, const std::vector<const std::string*>& leads);
    // `members` of `group` in the order of their texts (`text(member)`, as
    // RE2 is given it), those of one text once, split into the sets that
    // SetBounds gives for their leads (`lead(member)`): how Compile splits a
    // group, for whoever estimates its sets.
    template <typename Member, typename Text, typename Lead>
    static std::vector<std::vector<Member>> SplitIntoSets(Group group, std::vector<Member> members, const Text& text,
                                                          const Lead& lead) {
        std::sort(members.begin(), members.end(),
                  [&text](const Member& a, const Member& b) { return text(a) < text(b); });
        members.erase(std::unique(members.begin(), members.end(),
                                  [&text](const Member& a, const Member& b) { return text(a) == text(b); }),
                      members.end());
        std::vector<const std::string*> leads;
        for (const Member& member : members) {
            leads.push_back(&lead(member));
        }
        const std::vector<size_t> bounds = SetBounds(group, leads);
        std::vector<std::vector<Member>> sets;
        for (size_t set = 0; set + 1 < bounds.size(); ++set) {
            sets.emplace_back(members.begin() + static_cast<std::ptrdiff_t>(bounds[set]),
                              members.begin() + static_cast<std::ptrdiff_t>(bounds[set + 1]));
        }
        return sets;
    }
    // The most sets patterns of `group` with `starts` starts in all are
    // split into, when those that begin alike are next to each other.
    static size_t MostSets(Group group, size_t starts) {
        return group == Group::AT_START || starts == 0 ? std::min<size_t>(starts, 1)
                                                        : (starts + SET_STARTS - 1) / SET_STARTS;
    }
    // After Compile: builds the pattern of `id`, whose text is `pattern`, as a
    // program of its own placed as `placement` says (`alone`, within its
    // max_memory); false, its answers still undecided, when RE2 cannot.
    bool BuildAlone(int32_t id, const std::string& pattern, const Placement& placement);

    // What RE2 takes for a pattern in a group, beside what it caches: for
    // each instruction (its program, RE2's two work queues and stack), and
    // for each position (a list of instructions, which each of the twenty
    // states that RE2 needs room for to match at all may hold); and for a
    // group, for each class of bytes it tells apart (a next-state pointer in
    // each of the twenty states; a pattern adds at most two classes a
    // position, and there are at most 257), and for its objects.
    static int64_t GroupProgramBytes(int64_t instructions, int64_t positions) {
        return 36 * instructions + GroupStatesRoomBytes(positions);
    }
    // Of that, the room for the twenty states, which RE2 may fill with any
    // states it builds.
    static int64_t GroupStatesRoomBytes(int64_t positions) { return 80 * positions; }
    static constexpr int64_t GROUP_CLASS_BYTES = 20 * 8;
    static constexpr int64_t MAX_GROUP_CLASS_BYTES = 257 * GROUP_CLASS_BYTES;
    static constexpr int64_t GROUP_FIXED_BYTES = 2048;

    // Whether any pattern of `ids` (sorted) is found in `value`'s lowered
    // text; NOT_FOUND for a value without text.
    Answer Find(const std::vector<int32_t>& ids, const MatcherValue& value) const;

    // The text RE2 is given to search for `pattern`: the pattern itself, but
    // for a repeat without an upper bound of one character, escape or class
    // that ends it, which a search needs to find once at most ("x+" as "x",
    // "x*" as nothing, "x{2,}" as "x{2}", lazy or not): the same values hold
    // both, and a search for the shorter keeps no loop alive.
    static std::string SearchedText(const std::string& pattern);

    // The fewest instructions RE2 compiles `pattern` to, as far as its text
    // tells without RE2 parsing it: a character, an escape of one or a class
    // repeated a counted number of times ("x{n}", "x{n,m}") takes an
    // instruction each time at least. 0 when it tells nothing.
    static int64_t FewestInstructions(const std::string& pattern);

    // RE2's program of one pattern, compiled as every pattern of a set is
    // (ignoring case, its errors not logged by RE2) within `max_memory`; its
    // ok() says whether it was built.
    static std::shared_ptr<const re2::RE2> Program(const std::string& pattern, int64_t max_memory);

private:
    struct Entry {
        std::string pattern;
        Placement placement;
        bool dropped = false;
        // After Compile, for a pattern matched alone.
        std::shared_ptr<const re2::RE2> program;
        // After Compile, for a pattern in a group: its set there.
        int32_t set = -1;
        bool undecided = false;
    };
    class Compiled;

    // Builds the set of one group of patterns (see the .cpp).
    class GroupBuilder;
    // Builds a set of `group` of `members` with `memory` besides their
    // programs, but for those that keep it from being built, which it
    // returns (marked undecided).
    std::vector<int32_t> CompileSet(Group group, std::vector<int32_t> members, int64_t memory);
    // Builds the sets of `group`'s patterns not dropped with `group_memory`.
    std::vector<int32_t> CompileGroup(Group group, int64_t group_memory);

    // Whether the pattern of `id`, a program of its own, is found in
    // `lowered`; kept in `value` for the rest of the event.
    bool AloneFound(int32_t id, const std::string& lowered, const MatcherValue& value) const;
    // The ids of the set of `entry`'s group that holds it found in
    // `lowered`, kept in `value` for the rest of the event; false when RE2
    // could not decide.
    bool GroupFound(const Entry& entry, const std::string& lowered, const MatcherValue& value,
                    const std::vector<int32_t>*& found) const;

    std::vector<Entry> entries_;
    std::unordered_map<std::string, int32_t> ids_;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace QuorvaneRarodezirMobile
