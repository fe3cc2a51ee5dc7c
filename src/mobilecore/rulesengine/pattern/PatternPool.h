// PatternPool: what the patterns of one rule set share: the memory RE2 may
// take for their programs and sets, and the naming of the rules their
// patterns leave out.
//
// Memory is counted as RE2 counts it: each RE2 set or program is given a
// max_mem, which RE2 keeps its program and its automaton's states within,
// and that max_mem (with the objects around it) is taken from the pool
// before RE2 builds it and given back when it is let go. The pool is the
// patterns' own: a rules load's budget counts the reading of the file and
// the rules, and the patterns' records while it reads.
//
// A rule left out is named at warning level, with its reason and what it
// cost, for the first NAMED_RULES of a rule set; the rest as debug lines,
// which CountLeftOut counts in one warning. Lines end with the rule set's
// source (" (rules bundle <url>)").
//
// It also holds the rule set's PatternSettling: what the events after its
// load decide about the time its patterns take.
//
// Shared by the rule set's PatternSets, which may reach it from the rules
// load's thread and the hub's: every member is safe to call from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternSettling.h"

namespace QuorvaneRarodezirMobile {

// A rule as its patterns know it: where the rules file holds it and what it
// sends, to name it, and whether its patterns have left it out (it then never
// fires). Made when a rules load starts reading the rule; held by the rule and
// by each pattern it holds.
struct PatternRule {
    // In the rules file, from 1.
    size_t position = 0;
    std::vector<std::string> consequence_ids;
    std::atomic<bool> left_out{false};
};

class PatternPool {
public:
    // The most the patterns of one rule set may hold.
    static constexpr int64_t RULE_SET_MEMORY = int64_t{64} << 20;
    // How many rules left out a rule set names at warning level.
    static constexpr size_t NAMED_RULES = 20;
    // The most of a pattern that a line quotes.
    static constexpr size_t QUOTED_BYTES = 256;

    // `source`: what the lines name the rule set by ("rules bundle <url>"),
    // or empty.
    PatternPool(int64_t total, std::string source);

    // Takes `bytes` for an RE2 set or program; false, taking nothing, when
    // the pool has not that much left.
    bool Take(int64_t bytes);
    void Give(int64_t bytes);
    int64_t Used() const;
    int64_t Total() const { return total_; }

    // Leaves `rule` out, when it was not already, and names it: "Rule <n> of
    // the rules file (consequences ...) is left out: <reason>". False when it
    // was already out (named then).
    bool LeaveOut(PatternRule& rule, const std::string& reason);
    // The count of the rules left out since the last count that were named
    // in debug lines only, in one warning; nothing when there are none.
    void CountLeftOut();

    // `text` in double quotes, as much of it as QUOTED_BYTES allows: its
    // characters as they are, where it is valid UTF-8; quotes, backslashes,
    // control characters and bytes that start no character escaped.
    static std::string Quoted(const std::string& text);

    PatternSettling& Settling() { return settling_; }

private:
    const int64_t total_;
    const std::string source_suffix_;
    mutable std::mutex mutex_;
    int64_t used_ = 0;                 // guarded by mutex_
    size_t named_ = 0;                 // guarded by mutex_
    size_t unnamed_ = 0;               // guarded by mutex_
    PatternSettling settling_;
};

}  // namespace QuorvaneRarodezirMobile
