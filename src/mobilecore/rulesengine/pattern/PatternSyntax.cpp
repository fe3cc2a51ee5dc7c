#include "mobilecore/rulesengine/pattern/PatternSyntax.h"

#include <cstddef>
#include <vector>

namespace QuorvaneRarodezirMobile {

namespace {

// What one piece of a pattern's outermost level is.
enum class PieceKind {
    // A character, escape of one, class or ".": reads one character.
    ATOM,
    // "\Q...\E": characters read as they are.
    QUOTE,
    // "(...)", named or not, with flags or not.
    GROUP,
    // "(?i)" and the like: flags for what follows, reading nothing.
    FLAGS,
    // "^" or "\A".
    START_ANCHOR,
    // "$", "\z", "\b" or "\B".
    ASSERTION,
    // "*", "+", "?", "{n}", "{n,}" or "{n,m}", lazy or not.
    REPEAT,
    ALTERNATION,
};

struct Piece {
    PieceKind kind = PieceKind::ATOM;
    size_t begin = 0;
    size_t end = 0;
    // For an ATOM, whether RE2 merges it with an equal first piece of the
    // patterns beside it (every atom but a literal "{" that starts no
    // repeat, which reads like one all the same).
    bool mergeable = true;
    // For a REPEAT: its least count, as written, and whether it reads a
    // fixed number of times.
    std::string least;
    bool fixed = false;
    // For a REPEAT: whether it has no upper bound ("*", "+", "{n,}").
    bool unbounded = false;
};

// The bytes of the UTF-8 character whose first byte is `byte` (1 for a byte
// that starts none).
size_t Utf8Length(unsigned char byte) {
    return byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : byte < 0xF8 ? 4 : 1;
}

size_t Bounded(size_t end, size_t size) {
    return end < size ? end : size;
}

// One past the "}" that closes the brace at `at`, or the text's end.
size_t BraceEnd(const std::string& text, size_t at) {
    const size_t close = text.find('}', at);
    return close == std::string::npos ? text.size() : close + 1;
}

// One past the escape that starts at `at` (a "\"), "\Q" aside.
size_t EscapeEnd(const std::string& text, size_t at) {
    if (at + 1 >= text.size()) {
        return text.size();
    }
    const char c = text[at + 1];
    if (c == 'x' || c == 'p' || c == 'P') {
        if (at + 2 < text.size() && text[at + 2] == '{') {
            return BraceEnd(text, at + 2);
        }
        return Bounded(at + (c == 'x' ? 4 : 3), text.size());
    }
    if (c >= '0' && c <= '7') {
        size_t end = at + 2;
        while (end < text.size() && end < at + 4 && text[end] >= '0' && text[end] <= '7') {
            ++end;
        }
        return end;
    }
    return Bounded(at + 1 + Utf8Length(static_cast<unsigned char>(c)), text.size());
}

// One past the "\E" that ends the quote starting at `at` (a "\Q"), or the
// text's end.
size_t QuoteEnd(const std::string& text, size_t at) {
    const size_t close = text.find("\\E", at + 2);
    return close == std::string::npos ? text.size() : close + 2;
}

// One past the character of a class at `at`: an escape or one UTF-8
// character.
size_t ClassCharacterEnd(const std::string& text, size_t at) {
    if (text[at] == '\\') {
        return EscapeEnd(text, at);
    }
    return Bounded(at + Utf8Length(static_cast<unsigned char>(text[at])), text.size());
}

// Whether the escape at `at` names a class ("\d", "\pL", "\P{Greek}").
bool ClassEscape(const std::string& text, size_t at) {
    return text[at] == '\\' && at + 1 < text.size() &&
           std::string("dDsSwWpP").find(text[at + 1]) != std::string::npos;
}

// One past the "]" that closes the class starting at `at`, reading its
// members as RE2 does: a "]" first is a member; "[:name:]" is a named class
// where a member starts, not where a range ends ("[!-[:]" is the range "!-["
// and a ":"); a "-" between two characters makes a range of them, not one
// after a class ("[\d-[:alpha:]]" is "\d", "-" and "[:alpha:]").
size_t ClassEnd(const std::string& text, size_t at) {
    size_t i = at + 1;
    if (i < text.size() && text[i] == '^') {
        ++i;
    }
    bool first = true;
    while (i < text.size() && (text[i] != ']' || first)) {
        first = false;
        if (text.compare(i, 2, "[:") == 0 && text.find(":]", i + 2) != std::string::npos) {
            i = text.find(":]", i + 2) + 2;
            continue;
        }
        if (ClassEscape(text, i)) {
            i = EscapeEnd(text, i);
            continue;
        }
        i = ClassCharacterEnd(text, i);
        if (i + 1 < text.size() && text[i] == '-' && text[i + 1] != ']') {
            i = ClassCharacterEnd(text, i + 1);
        }
    }
    return i < text.size() ? i + 1 : text.size();
}

// One past the ")" that closes the group starting at `at`.
size_t GroupEnd(const std::string& text, size_t at) {
    size_t depth = 0;
    size_t i = at;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            i = i + 1 < text.size() && text[i + 1] == 'Q' ? QuoteEnd(text, i) : EscapeEnd(text, i);
        } else if (c == '[') {
            i = ClassEnd(text, i);
        } else {
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return i + 1;
            }
            ++i;
        }
    }
    return text.size();
}

// Whether the group from `at` to `end` sets flags only: "(?i)", "(?-s)".
bool FlagsOnly(const std::string& text, size_t at, size_t end) {
    if (at + 2 >= end || text[at + 1] != '?' || text[end - 1] != ')') {
        return false;
    }
    for (size_t i = at + 2; i + 1 < end; ++i) {
        if (text[i] != '-' && (text[i] < 'a' || text[i] > 'z') && (text[i] < 'A' || text[i] > 'Z')) {
            return false;
        }
    }
    return true;
}

// A decimal count as RE2 reads one: at most nine digits, no leading zero
// but for "0" itself (RE2 reads no count past 999999999, so the brace of
// "x{2,1000000000}" is a literal). Moves `at` past it; false (and `at`
// unmoved) when there is none.
bool ReadCount(const std::string& text, size_t& at, std::string& digits) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    if (end == at || end - at > 9 || (end - at > 1 && text[at] == '0')) {
        return false;
    }
    digits = text.substr(at, end - at);
    at = end;
    return true;
}

// Reads the repeat "{n}", "{n,}" or "{n,m}" at `at` into `piece`; false when
// the brace starts none, which RE2 reads as a literal "{".
bool ReadCountedRepeat(const std::string& text, size_t at, Piece& piece) {
    size_t i = at + 1;
    std::string least;
    if (!ReadCount(text, i, least)) {
        return false;
    }
    bool fixed = true;
    bool unbounded = false;
    if (i < text.size() && text[i] == ',') {
        ++i;
        std::string most;
        unbounded = !ReadCount(text, i, most);
        fixed = !unbounded && most == least;
    }
    if (i >= text.size() || text[i] != '}') {
        return false;
    }
    piece.least = least;
    piece.fixed = fixed;
    piece.unbounded = unbounded;
    piece.end = i + 1;
    return true;
}

// The pieces of the pattern's outermost level, in order.
std::vector<Piece> OutermostPieces(const std::string& text) {
    std::vector<Piece> pieces;
    size_t i = 0;
    while (i < text.size()) {
        Piece piece;
        piece.begin = i;
        piece.end = i + 1;
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\\' && next == 'Q') {
            piece.kind = PieceKind::QUOTE;
            piece.end = QuoteEnd(text, i);
        } else if (c == '\\') {
            piece.end = EscapeEnd(text, i);
            piece.kind = next == 'A'                                          ? PieceKind::START_ANCHOR
                         : next == 'z' || next == 'b' || next == 'B' ? PieceKind::ASSERTION
                                                                              : PieceKind::ATOM;
        } else if (c == '[') {
            piece.end = ClassEnd(text, i);
        } else if (c == '(') {
            piece.end = GroupEnd(text, i);
            piece.kind = FlagsOnly(text, i, piece.end) ? PieceKind::FLAGS : PieceKind::GROUP;
        } else if (c == '|') {
            piece.kind = PieceKind::ALTERNATION;
        } else if (c == '^') {
            piece.kind = PieceKind::START_ANCHOR;
        } else if (c == '$') {
            piece.kind = PieceKind::ASSERTION;
        } else if (c == '*' || c == '+' || c == '?') {
            piece.kind = PieceKind::REPEAT;
            piece.least = c == '+' ? "1" : "0";
            piece.unbounded = c != '?';
        } else if (c == '{' && ReadCountedRepeat(text, i, piece)) {
            piece.kind = PieceKind::REPEAT;
        } else {
            piece.end = Bounded(i + Utf8Length(static_cast<unsigned char>(c)), text.size());
            piece.mergeable = c != '{';
        }
        // A repeat's "?" makes it lazy, which a search does not tell apart.
        if (piece.kind == PieceKind::REPEAT && piece.end < text.size() && text[piece.end] == '?') {
            ++piece.end;
        }
        i = piece.end;
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

bool HasAlternation(const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        if (piece.kind == PieceKind::ALTERNATION) {
            return true;
        }
    }
    return false;
}

// Whether RE2 reads nothing of `piece`: flags ("(?i)") or an empty quote
// ("\Q\E"). A repeat after one repeats the piece before it.
bool ReadsNothing(const std::string& text, const Piece& piece) {
    if (piece.kind == PieceKind::FLAGS) {
        return true;
    }
    return piece.kind == PieceKind::QUOTE &&
           (piece.end - piece.begin == 2 ||
            text.compare(piece.begin, piece.end - piece.begin, "\\Q\\E") == 0);
}

// Whether every match starts at the value's start: the pattern begins with
// "^" or "\A", which no repeat takes (one after flags or an empty quote
// takes it: "^(?i)?a" finds "ba"), and has no alternation at its outermost
// level.
bool StartAnchored(const std::string& text, const std::vector<Piece>& pieces) {
    if (pieces.empty() || pieces[0].kind != PieceKind::START_ANCHOR || HasAlternation(pieces)) {
        return false;
    }
    size_t next = 1;
    while (next < pieces.size() && ReadsNothing(text, pieces[next])) {
        ++next;
    }
    return next == pieces.size() || pieces[next].kind != PieceKind::REPEAT;
}

// Whether a repeat without an upper bound ("*", "+", "{n,}") comes before
// the pattern's last piece: what follows such a loop may begin at any byte.
bool LoopBeforeTheEnd(const std::vector<Piece>& pieces) {
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i].kind == PieceKind::REPEAT && pieces[i].unbounded) {
            return true;
        }
    }
    return false;
}

// The first piece from `first` on, as RE2 merges it with the equal first
// pieces of other patterns; empty when it does not, or when the pattern has
// a loop before its end: RE2 follows what comes after the loop at every
// byte, as it follows a start, whatever the patterns begin with.
std::string Lead(const std::string& text, const std::vector<Piece>& pieces, size_t first) {
    if (first >= pieces.size() || pieces[first].kind != PieceKind::ATOM || !pieces[first].mergeable ||
        LoopBeforeTheEnd(pieces)) {
        return "";
    }
    const Piece& atom = pieces[first];
    std::string lead = text.substr(atom.begin, atom.end - atom.begin);
    // Patterns are matched ignoring case, which RE2 reads as the letter's
    // lower case.
    if (lead.size() == 1 && lead[0] >= 'A' && lead[0] <= 'Z') {
        lead[0] = static_cast<char>(lead[0] - 'A' + 'a');
    }
    if (first + 1 < pieces.size() && pieces[first + 1].kind == PieceKind::REPEAT) {
        const Piece& repeat = pieces[first + 1];
        if (!repeat.fixed || text[repeat.begin] != '{') {
            return "";
        }
        lead += text.substr(repeat.begin, repeat.end - repeat.begin);
    }
    return lead;
}

// The pattern with a repeat that ends it read once at most; the pattern
// itself when it ends otherwise.
std::string Searched(const std::string& text, const std::vector<Piece>& pieces) {
    if (pieces.size() < 2 || pieces.back().kind != PieceKind::REPEAT) {
        return text;
    }
    const PieceKind operand = pieces[pieces.size() - 2].kind;
    if (operand != PieceKind::ATOM && operand != PieceKind::QUOTE && operand != PieceKind::GROUP) {
        return text;
    }
    const Piece& repeat = pieces.back();
    if (repeat.fixed && text[repeat.begin] == '{') {
        return text;
    }
    // "x+" reads one "x" at least: once is enough. Otherwise the least
    // count, which "{0}" writes for "*" and "?", where nothing is needed.
    const std::string once = text[repeat.begin] == '+' ? "" : "{" + repeat.least + "}";
    return text.substr(0, repeat.begin) + once;
}

}  // namespace

PatternSyntax::Reading PatternSyntax::Read(const std::string& pattern) {
    Reading reading;
    const std::vector<Piece> pieces = OutermostPieces(pattern);
    reading.searched = Searched(pattern, pieces);
    // What is searched is the searched text: its start and its lead are read
    // from it, so that patterns searched alike ("x+", "x") read alike.
    const std::vector<Piece> searched =
        reading.searched == pattern ? pieces : OutermostPieces(reading.searched);
    reading.start_anchored = StartAnchored(reading.searched, searched);
    reading.lead =
        HasAlternation(searched) ? "" : Lead(reading.searched, searched, reading.start_anchored ? 1 : 0);
    return reading;
}

}  // namespace QuorvaneRarodezirMobile
