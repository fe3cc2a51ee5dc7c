// PatternSyntax: the one reader of a pattern's text in the kit, as RE2's
// syntax has it. RE2 itself parses and compiles every pattern; this reader
// only looks at the pattern's outermost level for the three things the
// matching of many patterns together needs to know:
//   - the text RE2 is given to search (`searched`): the pattern as written,
//     but for a repeat that ends it, which a search needs to find once at
//     most ("x+" as "x", "x*" and "x?" as "x{0}", "x{2,}" and "x{2,5}" as
//     "x{2}", lazy or not). A value holds one exactly when it holds the
//     other, and a loop kept alive to a value's end in many patterns of one
//     RE2 set multiplies its automaton's states;
//   - the pattern's first piece (`lead`) when RE2 merges it with that of
//     the other patterns of a set that begin with the same piece: one
//     character, class, escape of one or ".", alone or repeated a fixed
//     number of times ("a", "[0-9]", "\d", ".{100}"). Patterns that begin
//     alike cost a set one start, however many they are; but one with a
//     loop before its end ("a.*b") costs a start of its own, as what follows
//     the loop is followed at every byte;
//   - whether every match starts at the value's start (`start_anchored`):
//     the pattern begins with "^" or "\A", which no repeat takes, and has no
//     alternation at its outermost level, so RE2 can stop reading as soon as
//     no pattern of its set can go on. Flags ("(?i)") and an empty quote
//     ("\Q\E") read nothing: a repeat after them takes what comes before
//     ("^(?i)?a" is "^?a", found anywhere).
// The lead and the start are read from the searched text, so that patterns
// searched alike ("x+", "x") read alike.
// It follows RE2's syntax where that matters for these: escapes ("\x{41}",
// "\pL", "\p{Greek}", octal codes), quotes ("\Q...\E"), classes (a leading
// "]", "[:alpha:]" where a member starts, ranges whose end is any character,
// "[" too, escapes inside), groups and flags, and repeats: "{n}", "{n,}" and
// "{n,m}" only with decimal counts of at most nine digits and without a
// leading zero, else the "{" is a literal, as RE2 reads it
// ("x{2,1000000000}" is text). A text RE2 does not parse is read all the
// same; the caller has RE2 decide whether a pattern is valid. Where it does
// not tell what a piece is for sure (a repeat of flags, "(?i)^a"), it keeps
// the pattern as written and not anchored: the reading only saves work.
//
// Stateless; any thread may call it.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

class PatternSyntax {
public:
    struct Reading {
        std::string searched;
        // Empty when the first piece is one RE2 does not merge (a group, a
        // piece with a loop or an optional one, an anchor), or when a loop
        // comes before the end.
        std::string lead;
        bool start_anchored = false;
    };

    // `pattern`: as RE2 is given it, the operator's anchor included ("^" in
    // front of an "sw" candidate, "$" after an "ew" one).
    static Reading Read(const std::string& pattern);
};

}  // namespace QuorvaneRarodezirMobile
