#include "mobilecore/rulesengine/pattern/PatternShape.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace QuorvaneRarodezirMobile {

namespace {

using ByteSet = PatternShape::ByteSet;

// The most a repeat may count in RE2 ("{n,m}" with m above it is invalid).
constexpr int kMaxRepeat = 1000;
// What RE2 adds to a class that reaches past ASCII: the UTF-8 sequences of
// its multi-byte characters ("." and "[^a]" compile to some ten
// instructions, "[a-z]" to one or two).
constexpr int32_t kMultiByteInstructions = 8;
// The most bytes one character takes in UTF-8.
constexpr int64_t kMaxCharBytes = 4;

// One piece of a pattern, as read.
struct Node {
    enum class Kind { EMPTY, POSITION, CONCAT, ALTERNATE, REPEAT, BEGIN_TEXT, END_TEXT, OTHER_ASSERT };
    Kind kind = Kind::EMPTY;
    // POSITION: what it reads, the instructions it takes, the most bytes of
    // text it spans, and its text in the pattern.
    ByteSet bytes;
    int32_t instructions = 1;
    int64_t max_bytes = 1;
    std::string key;
    // CONCAT, ALTERNATE, REPEAT (one).
    std::vector<Node> subs;
    // REPEAT: -1 for no upper bound.
    int min = 0;
    int max = 0;
    // BEGIN_TEXT, END_TEXT: under the multi-line flag (they match at lines).
    bool multi_line = false;
};

// The flags that change what a piece reads.
struct Flags {
    bool fold_case = true;    // i: letters read in either case (the patterns are compiled so)
    bool dot_nl = false;      // s: "." reads "\n" too
    bool multi_line = false;  // m: "^" and "$" match at lines
};

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The bytes of the UTF-8 character that `lead` begins (one for a byte that
// begins none).
size_t CharacterBytes(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Adds the other case of each ASCII letter in `set`, and the lead bytes of
// the characters outside ASCII that fold with "k" (U+212A) and "s" (U+017F).
void FoldCase(ByteSet& set) {
    for (int c = 'a'; c <= 'z'; ++c) {
        if (set.test(static_cast<size_t>(c)) || set.test(static_cast<size_t>(c - 'a' + 'A'))) {
            set.set(static_cast<size_t>(c));
            set.set(static_cast<size_t>(c - 'a' + 'A'));
        }
    }
    if (set.test('k')) {
        set.set(0xE2);
    }
    if (set.test('s')) {
        set.set(0xC5);
    }
}

// The byte ranges of a set's ASCII part, as RE2 compiles them.
int32_t AsciiRanges(const ByteSet& set) {
    int32_t ranges = 0;
    bool in_range = false;
    for (size_t c = 0; c < 128; ++c) {
        if (set.test(c) && !in_range) {
            ++ranges;
        }
        in_range = set.test(c);
    }
    return ranges;
}

void AddRange(ByteSet& set, size_t from, size_t to) {
    for (size_t c = from; c <= to; ++c) {
        set.set(c);
    }
}

// What a class, or one of its members, reads: its ASCII characters exactly,
// and how much of what lies past ASCII (all of it, some, or none).
struct ClassBytes {
    enum class Beyond { NONE, SOME, ALL };
    ByteSet ascii;
    Beyond beyond = Beyond::NONE;

    void Add(const ClassBytes& other) {
        ascii |= other.ascii;
        beyond = std::max(beyond, other.beyond);
    }
    // Every letter in both cases (ClassNode adds the characters past ASCII
    // that fold with "k" and "s").
    void Fold() {
        FoldCase(ascii);
        ClearPastAscii();
    }
    void Negate() {
        ascii.flip();
        ClearPastAscii();
        beyond = beyond == Beyond::NONE ? Beyond::ALL : beyond == Beyond::ALL ? Beyond::NONE : Beyond::SOME;
    }
    void ClearPastAscii() {
        for (size_t c = 0x80; c < 256; ++c) {
            ascii.reset(c);
        }
    }
};

bool HasNonAscii(const ByteSet& set) {
    for (size_t c = 0x80; c < 256; ++c) {
        if (set.test(c)) {
            return true;
        }
    }
    return false;
}

// A position that reads a class: ignoring case, one that holds "k" or "s"
// also reads the character past ASCII that folds with it.
Node ClassNode(const ClassBytes& cls, const std::string& key, const Flags& flags) {
    Node node;
    node.kind = Node::Kind::POSITION;
    node.bytes = cls.ascii;
    if (flags.fold_case) {
        FoldCase(node.bytes);
    }
    if (cls.beyond != ClassBytes::Beyond::NONE) {
        AddRange(node.bytes, 0x80, 0xFF);
    }
    const bool multi_byte = HasNonAscii(node.bytes);
    node.instructions =
        std::max<int32_t>(1, AsciiRanges(node.bytes) + (multi_byte ? kMultiByteInstructions : 0));
    node.max_bytes = multi_byte ? kMaxCharBytes : 1;
    node.key = key;
    return node;
}

// The lead key of a character of ASCII, however the pattern writes it ("a",
// "\\x61", "A" ignoring case; "\\.", "\\Q.\\E"): a sign escaped, a letter
// lowered or marked case-sensitive.
std::string AsciiKey(unsigned char c, const Flags& flags) {
    static const std::string kSigns = "\\.+*?()|[]{}^$";
    if (kSigns.find(static_cast<char>(c)) != std::string::npos) {
        return std::string("\\") + static_cast<char>(c);
    }
    if (IsAsciiLetter(c)) {
        return flags.fold_case ? std::string(1, static_cast<char>(c | 0x20))
                               : "(?-i)" + std::string(1, static_cast<char>(c));
    }
    return std::string(1, static_cast<char>(c));
}

// A position that reads one character, given by its UTF-8 text (its lead key
// the text past ASCII, else AsciiKey).
Node CharacterNode(const std::string& character, const Flags& flags) {
    Node node;
    node.kind = Node::Kind::POSITION;
    node.key = character;
    const auto first = static_cast<unsigned char>(character[0]);
    if (first >= 0x80) {
        // A character past ASCII, which may fold to others: any lead byte.
        AddRange(node.bytes, 0xC0, 0xFF);
        node.instructions = 2 * static_cast<int32_t>(character.size());
        node.max_bytes = kMaxCharBytes;
        return node;
    }
    node.bytes.set(first);
    node.key = AsciiKey(first, flags);
    if (!flags.fold_case) {
        return node;
    }
    FoldCase(node.bytes);
    // RE2 reads a letter in either case with one instruction; "k" and "s"
    // also fold with a character past ASCII, of three bytes.
    const bool folds_wide = first == 'k' || first == 's' || first == 'K' || first == 'S';
    node.instructions = folds_wide ? 4 : 1;
    node.max_bytes = folds_wide ? 3 : 1;
    return node;
}

// The ASCII characters of a Perl class ("d", "w", "s") or of a POSIX class
// name; false for another name.
bool NamedClass(const std::string& name, ByteSet& bytes) {
    const auto range = [&bytes](size_t from, size_t to) { AddRange(bytes, from, to); };
    if (name == "d" || name == "digit") {
        range('0', '9');
    } else if (name == "w" || name == "word") {
        range('0', '9'), range('a', 'z'), range('A', 'Z'), bytes.set('_');
    } else if (name == "s") {
        bytes.set('\t'), bytes.set('\n'), bytes.set('\f'), bytes.set('\r'), bytes.set(' ');
    } else if (name == "space") {
        range('\t', '\r'), bytes.set(' ');
    } else if (name == "alnum") {
        range('0', '9'), range('a', 'z'), range('A', 'Z');
    } else if (name == "alpha") {
        range('a', 'z'), range('A', 'Z');
    } else if (name == "ascii") {
        range(0, 0x7F);
    } else if (name == "blank") {
        bytes.set('\t'), bytes.set(' ');
    } else if (name == "cntrl") {
        range(0, 0x1F), bytes.set(0x7F);
    } else if (name == "graph") {
        range('!', '~');
    } else if (name == "lower") {
        range('a', 'z');
    } else if (name == "print") {
        range(' ', '~');
    } else if (name == "punct") {
        range('!', '/'), range(':', '@'), range('[', '`'), range('{', '~');
    } else if (name == "upper") {
        range('A', 'Z');
    } else if (name == "xdigit") {
        range('0', '9'), range('a', 'f'), range('A', 'F');
    } else {
        return false;
    }
    return true;
}

// A Perl or POSIX class, folded when the flags say so, and its complement
// when `negated` (the complement of the folded class, as RE2 takes it).
ClassBytes NamedClassBytes(const ByteSet& ascii, bool negated, const Flags& flags) {
    ClassBytes cls;
    cls.ascii = ascii;
    if (flags.fold_case) {
        cls.Fold();
    }
    if (negated) {
        cls.Negate();
    }
    return cls;
}

// Reads the characters of a pattern: literals, escapes and classes, each
// into a position. A construct RE2 does not know marks the reading failed.
class CharacterReader {
protected:
    explicit CharacterReader(const std::string& text) : text_(text) {}

    bool AtEnd() const { return at_ >= text_.size(); }
    char Peek() const { return text_[at_]; }
    bool At(const char* what) const {
        return text_.compare(at_, std::char_traits<char>::length(what), what) == 0;
    }

    Node Fail() {
        ok_ = false;
        at_ = text_.size();
        return Node();
    }

    // A literal character, of one to four bytes.
    Node Character(const Flags& flags) {
        const size_t start = at_;
        at_ = std::min(text_.size(), start + CharacterBytes(static_cast<unsigned char>(Peek())));
        return CharacterNode(text_.substr(start, at_ - start), flags);
    }

    Node Dot(const Flags& flags) {
        ClassBytes cls;
        AddRange(cls.ascii, 0, 0x7F);
        if (!flags.dot_nl) {
            cls.ascii.reset('\n');
        }
        cls.beyond = ClassBytes::Beyond::ALL;
        return ClassNode(cls, flags.dot_nl ? "(?s)." : ".", flags);
    }

    // A class or character escape begun at `start`, outside a class.
    Node EscapedItem(size_t start, const Flags& flags) {
        ClassBytes cls;
        bool is_class = false;
        uint32_t code = 0;
        if (!EscapeCode(flags, cls, is_class, code)) {
            return Fail();
        }
        const std::string key = text_.substr(start, at_ - start);
        if (is_class) {
            return ClassNode(cls, key, flags);
        }
        if (code < 0x80) {
            return CharacterNode(std::string(1, static_cast<char>(code)), flags);
        }
        // A code past ASCII: any lead byte, of a character of unknown length.
        Node node = CharacterNode("\x80", flags);
        node.instructions = kMultiByteInstructions;
        node.key = key;
        return node;
    }

    // After a "\": one character of a class or of the pattern, written as an
    // escape. Sets `cls` (a class escape) or `code` (one character; 0x80
    // stands for any past ASCII). False for an escape RE2 does not know, or
    // one this reading leaves.
    bool EscapeCode(const Flags& flags, ClassBytes& cls, bool& is_class, uint32_t& code) {
        is_class = false;
        if (AtEnd()) {
            return false;
        }
        const char c = Peek();
        if (c == 'd' || c == 'w' || c == 's' || c == 'D' || c == 'W' || c == 'S') {
            ++at_;
            is_class = true;
            ByteSet ascii;
            NamedClass(std::string(1, static_cast<char>(c | 0x20)), ascii);
            cls = NamedClassBytes(ascii, c < 'a', flags);
            return true;
        }
        if (c == 'p' || c == 'P') {
            // A Unicode class compiles to many UTF-8 sequences, which the
            // memory reckoned for a group of patterns does not hold: the
            // pattern is left not understood and runs alone.
            return false;
        }
        if (c == 'x') {
            ++at_;
            return HexCode(code);
        }
        if (c >= '0' && c <= '7') {
            return OctalCode(code);
        }
        return ControlOrPunctuation(code);
    }

    // A control character named by its letter, or punctuation standing for
    // itself.
    bool ControlOrPunctuation(uint32_t& code) {
        const char c = Peek();
        static constexpr char kControls[][2] = {{'a', '\a'}, {'f', '\f'}, {'t', '\t'},
                                                {'n', '\n'}, {'r', '\r'}, {'v', '\v'}};
        for (const auto& control : kControls) {
            if (c == control[0]) {
                ++at_;
                code = static_cast<unsigned char>(control[1]);
                return true;
            }
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !IsAsciiLetter(byte) && !(c >= '0' && c <= '9') && c != '_') {
            ++at_;
            code = byte;
            return true;
        }
        return false;
    }

    static bool HexDigit(char h, uint32_t& digit) {
        if (h >= '0' && h <= '9') {
            digit = static_cast<uint32_t>(h - '0');
        } else if (h >= 'a' && h <= 'f') {
            digit = static_cast<uint32_t>(h - 'a' + 10);
        } else if (h >= 'A' && h <= 'F') {
            digit = static_cast<uint32_t>(h - 'A' + 10);
        } else {
            return false;
        }
        return true;
    }

    // The code after "\x": two hexadecimal digits or up to eight in braces.
    bool HexCode(uint32_t& code) {
        code = 0;
        uint32_t digit = 0;
        if (!AtEnd() && Peek() == '{') {
            ++at_;
            size_t digits = 0;
            while (!AtEnd() && Peek() != '}') {
                if (!HexDigit(Peek(), digit) || ++digits > 8) {
                    return false;
                }
                code = code * 16 + digit;
                ++at_;
            }
            if (AtEnd() || digits == 0) {
                return false;
            }
            ++at_;
            return true;
        }
        for (int i = 0; i < 2; ++i) {
            if (AtEnd() || !HexDigit(Peek(), digit)) {
                return false;
            }
            code = code * 16 + digit;
            ++at_;
        }
        return true;
    }

    // An octal code: "\0" and up to two more digits, or "\1".."\7" followed
    // by one (alone, a back-reference, which RE2 refuses).
    bool OctalCode(uint32_t& code) {
        const char c = Peek();
        if (c >= '1' && c <= '7' &&
            (at_ + 1 >= text_.size() || text_[at_ + 1] < '0' || text_[at_ + 1] > '7')) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 3 && !AtEnd() && Peek() >= '0' && Peek() <= '7'; ++i) {
            code = code * 8 + static_cast<uint32_t>(Peek() - '0');
            ++at_;
        }
        return true;
    }

    Node Class(const Flags& flags) {
        const size_t start = at_;
        ++at_;  // "["
        const bool negated = !AtEnd() && Peek() == '^';
        at_ += negated ? 1 : 0;
        ClassBytes cls;
        bool first = true;
        for (;;) {
            if (AtEnd()) {
                return Fail();
            }
            if (Peek() == ']' && !first) {
                ++at_;
                break;
            }
            first = false;
            if (!ClassItem(flags, cls)) {
                return Fail();
            }
        }
        if (flags.fold_case) {
            cls.Fold();
        }
        if (negated) {
            cls.Negate();
        }
        return ClassNode(cls, text_.substr(start, at_ - start), flags);
    }

    // One item of a class into `cls`: a POSIX class, a class escape, a
    // character or a range; false for one RE2 does not know.
    bool ClassItem(const Flags& flags, ClassBytes& cls) {
        if (At("[:")) {
            return PosixClass(flags, cls);
        }
        ClassBytes member;
        bool is_class = false;
        uint32_t low = 0;
        if (!ClassMember(flags, member, is_class, low)) {
            return false;
        }
        if (is_class) {
            cls.Add(member);
            return true;
        }
        uint32_t high = low;
        if (at_ + 1 < text_.size() && Peek() == '-' && text_[at_ + 1] != ']') {
            ++at_;
            bool high_is_class = false;
            if (!ClassMember(flags, member, high_is_class, high) || high_is_class) {
                return false;
            }
        }
        if (high < low) {
            return false;
        }
        AddRange(cls.ascii, low, std::min<uint32_t>(high, 0x7F));
        if (high >= 0x80) {
            cls.beyond = std::max(cls.beyond, ClassBytes::Beyond::SOME);
        }
        return true;
    }

    // "[:name:]" or "[:^name:]" inside a class.
    bool PosixClass(const Flags& flags, ClassBytes& cls) {
        const size_t close = text_.find(":]", at_ + 2);
        if (close == std::string::npos) {
            return false;
        }
        std::string name = text_.substr(at_ + 2, close - at_ - 2);
        const bool negated = !name.empty() && name[0] == '^';
        ByteSet ascii;
        if (!NamedClass(negated ? name.substr(1) : name, ascii)) {
            return false;
        }
        cls.Add(NamedClassBytes(ascii, negated, flags));
        at_ = close + 2;
        return true;
    }

    // One member of a class: a character or escape, as a code (0x80 for any
    // past ASCII), or a class escape's bytes.
    bool ClassMember(const Flags& flags, ClassBytes& cls, bool& is_class, uint32_t& code) {
        is_class = false;
        const char c = Peek();
        if (c == '\\') {
            ++at_;
            return EscapeCode(flags, cls, is_class, code);
        }
        const auto lead = static_cast<unsigned char>(c);
        code = lead < 0x80 ? lead : 0x80;
        at_ = std::min(text_.size(), at_ + CharacterBytes(lead));
        return true;
    }

    const std::string& text_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Reads a pattern's text into nodes, as RE2 reads it: alternation,
// concatenation, repetition, groups, flags, anchors and quotes around the
// characters CharacterReader reads; any construct it does not know marks
// the reading failed.
class Parser : private CharacterReader {
public:
    explicit Parser(const std::string& text) : CharacterReader(text) {}

    bool Parse(Node& root) {
        Flags flags;
        root = Alternation(flags, 0);
        return ok_ && at_ == text_.size();
    }

    bool UsedMultiLine() const { return used_multi_line_; }

private:
    Node Alternation(Flags& flags, size_t depth) {
        if (depth > PatternShape::MAX_DEPTH) {
            return Fail();
        }
        std::vector<Node> branches;
        branches.push_back(Concatenation(flags, depth));
        while (ok_ && !AtEnd() && Peek() == '|') {
            ++at_;
            branches.push_back(Concatenation(flags, depth));
        }
        if (branches.size() == 1) {
            return std::move(branches.front());
        }
        Node node;
        node.kind = Node::Kind::ALTERNATE;
        node.subs = std::move(branches);
        return node;
    }

    Node Concatenation(Flags& flags, size_t depth) {
        Node node;
        node.kind = Node::Kind::CONCAT;
        while (ok_ && !AtEnd() && (quoting_ || (Peek() != '|' && Peek() != ')'))) {
            Node atom = Atom(flags, depth);
            if (!ok_) {
                break;
            }
            Repetitions(atom);
            node.subs.push_back(std::move(atom));
        }
        return node;
    }

    // Reads "{n}", "{n,}" or "{n,m}" at `at`; false (reading nothing) when
    // the text there is not one, which RE2 takes as a literal "{".
    bool RepeatSpec(size_t& at, int& min, int& max) const {
        return PatternShape::ReadRepeatCounts(text_, at, min, max, at);
    }

    // Reads a repeat operator ("*", "+", "?", "{n,m}") into `min` and `max`
    // (-1: no upper bound); false when there is none.
    bool RepeatOperator(int& min, int& max) {
        const char c = Peek();
        if (c == '*' || c == '+' || c == '?') {
            min = c == '+' ? 1 : 0;
            max = c == '?' ? 1 : -1;
            ++at_;
            return true;
        }
        size_t at = at_;
        if (c != '{' || !RepeatSpec(at, min, max)) {
            return false;
        }
        at_ = at;
        if (min > kMaxRepeat || max > kMaxRepeat || (max >= 0 && max < min)) {
            Fail();
            return false;
        }
        return true;
    }

    void Repetitions(Node& atom) {
        bool repeated = false;
        int min = 0;
        int max = 0;
        while (ok_ && !AtEnd() && !quoting_ && RepeatOperator(min, max)) {
            // A repeat of a repeat (RE2 refuses it), of an assertion, or of an
            // empty quote (RE2 repeats what came before it).
            if (repeated || atom.kind == Node::Kind::BEGIN_TEXT || atom.kind == Node::Kind::END_TEXT ||
                atom.kind == Node::Kind::OTHER_ASSERT || atom.kind == Node::Kind::EMPTY) {
                Fail();
                return;
            }
            if (!AtEnd() && Peek() == '?') {
                ++at_;  // not greedy: the same positions
            }
            Node repeat;
            repeat.kind = Node::Kind::REPEAT;
            repeat.min = min;
            repeat.max = max;
            repeat.subs.push_back(std::move(atom));
            atom = std::move(repeat);
            repeated = true;
        }
    }

    Node Atom(Flags& flags, size_t depth) {
        if (quoting_) {
            return QuotedCharacter(flags);
        }
        const char c = Peek();
        switch (c) {
            case '(':
                return Group(flags, depth);
            case '[':
                return Class(flags);
            case '.':
                ++at_;
                return Dot(flags);
            case '^':
            case '$':
                ++at_;
                return LineAnchor(c == '^', flags);
            case '\\':
                return Escape(flags);
            case '*':
            case '+':
            case '?':
                return Fail();  // a repeat of nothing
            default:
                break;
        }
        int min = 0;
        int max = 0;
        size_t at = at_;
        if (c == '{' && RepeatSpec(at, min, max)) {
            return Fail();  // a repeat of nothing
        }
        return Character(flags);
    }

    // "^" or "$": at the text's start or end, or at a line's under the
    // multi-line flag.
    Node LineAnchor(bool begin, const Flags& flags) {
        Node node;
        node.kind = begin ? Node::Kind::BEGIN_TEXT : Node::Kind::END_TEXT;
        node.multi_line = flags.multi_line;
        used_multi_line_ = used_multi_line_ || flags.multi_line;
        return node;
    }

    // Inside "\Q...\E": the next character, read literally. The "\E" right
    // after it is passed, so that a repeat after the quote repeats it.
    Node QuotedCharacter(const Flags& flags) {
        if (At("\\E")) {
            // An empty quote: a repeat right after it is left not understood.
            at_ += 2;
            quoting_ = false;
            return Node();
        }
        Node node = Character(flags);
        if (At("\\E")) {
            at_ += 2;
            quoting_ = false;
        }
        return node;
    }

    // A group: "(re)", "(?P<name>re)", "(?flags:re)", or "(?flags)", which
    // sets the flags for the rest of the enclosing group.
    Node Group(Flags& flags, size_t depth) {
        ++at_;  // "("
        Flags inner = flags;
        if (!AtEnd() && Peek() == '?') {
            ++at_;
            if (At("P<")) {
                const size_t close = text_.find('>', at_);
                if (close == std::string::npos) {
                    return Fail();
                }
                at_ = close + 1;
            } else {
                bool sets_flags = false;
                if (!GroupFlags(inner, sets_flags)) {
                    return Fail();
                }
                if (sets_flags) {
                    flags = inner;
                    return Node();
                }
            }
        }
        Node node = Alternation(inner, depth + 1);
        if (!ok_ || AtEnd() || Peek() != ')') {
            return Fail();
        }
        ++at_;
        return node;
    }

    // The flags after "(?", through the ")" (then `sets_flags`) or ":" that
    // ends them, into `flags`; false for one RE2 does not know.
    bool GroupFlags(Flags& flags, bool& sets_flags) {
        bool negated = false;
        while (!AtEnd()) {
            const char f = Peek();
            ++at_;
            if (f == ')' || f == ':') {
                sets_flags = f == ')';
                return true;
            }
            if (f == '-' && !negated) {
                negated = true;
            } else if (f == 'i') {
                flags.fold_case = !negated;
            } else if (f == 's') {
                flags.dot_nl = !negated;
            } else if (f == 'm') {
                flags.multi_line = !negated;
            } else if (f != 'U') {  // U swaps greedy and not: the same positions
                return false;
            }
        }
        return false;
    }

    // An escape outside a class: an assertion, a quote, a class or one
    // character.
    Node Escape(const Flags& flags) {
        const size_t start = at_;
        ++at_;  // "\"
        if (AtEnd()) {
            return Fail();
        }
        Node node;
        switch (Peek()) {
            case 'b':
            case 'B':
                node.kind = Node::Kind::OTHER_ASSERT;
                break;
            case 'A':
                node.kind = Node::Kind::BEGIN_TEXT;
                break;
            case 'z':
                node.kind = Node::Kind::END_TEXT;
                break;
            case 'Q':
                ++at_;
                quoting_ = true;
                return AtEnd() ? Node() : QuotedCharacter(flags);
            case 'C': {
                // Any one byte.
                ++at_;
                node = ClassNode(ClassBytes(), "\\C", flags);
                node.bytes.set();
                return node;
            }
            default:
                return EscapedItem(start, flags);
        }
        ++at_;
        return node;
    }

    bool used_multi_line_ = false;
    // Inside "\Q...\E".
    bool quoting_ = false;
};

// The pieces of a node read as a sequence (a concatenation's, or the node).
std::vector<const Node*> Pieces(const Node& node) {
    std::vector<const Node*> pieces;
    if (node.kind == Node::Kind::CONCAT) {
        for (const Node& sub : node.subs) {
            if (sub.kind != Node::Kind::EMPTY) {
                pieces.push_back(&sub);
            }
        }
    } else if (node.kind != Node::Kind::EMPTY) {
        pieces.push_back(&node);
    }
    return pieces;
}

// Whether every branch of the node begins with "^" (`start`) or ends with
// "$" (else), outside the multi-line flag.
bool Anchored(const Node& node, bool start) {
    if (node.kind == Node::Kind::ALTERNATE) {
        return std::all_of(node.subs.begin(), node.subs.end(),
                           [start](const Node& branch) { return Anchored(branch, start); });
    }
    const std::vector<const Node*> pieces = Pieces(node);
    if (pieces.empty()) {
        return false;
    }
    const Node& edge = start ? *pieces.front() : *pieces.back();
    return edge.kind == (start ? Node::Kind::BEGIN_TEXT : Node::Kind::END_TEXT) && !edge.multi_line;
}

// Whether the node holds an assertion that looks before a match ("^", "\b").
bool LooksBehind(const Node& node) {
    if (node.kind == Node::Kind::BEGIN_TEXT || node.kind == Node::Kind::OTHER_ASSERT) {
        return true;
    }
    return std::any_of(node.subs.begin(), node.subs.end(), LooksBehind);
}

// The most bytes the node spans; -1 without a bound.
int64_t MaxBytes(const Node& node) {
    switch (node.kind) {
        case Node::Kind::POSITION:
            return node.max_bytes;
        case Node::Kind::CONCAT: {
            int64_t total = 0;
            for (const Node& sub : node.subs) {
                const int64_t bytes = MaxBytes(sub);
                if (bytes < 0) {
                    return -1;
                }
                total += bytes;
            }
            return total;
        }
        case Node::Kind::ALTERNATE: {
            int64_t most = 0;
            for (const Node& sub : node.subs) {
                const int64_t bytes = MaxBytes(sub);
                if (bytes < 0) {
                    return -1;
                }
                most = std::max(most, bytes);
            }
            return most;
        }
        case Node::Kind::REPEAT: {
            const int64_t bytes = MaxBytes(node.subs.front());
            if (bytes < 0 || (node.max < 0 && bytes > 0)) {
                return -1;
            }
            return bytes * std::max(node.max, 0);
        }
        default:
            return 0;
    }
}

// How many positions a piece adds to a lead: one for a position, n for a
// position repeated exactly n times (which RE2 merges alike); 0 for a piece
// that cannot be part of one.
size_t LeadLength(const Node& node) {
    if (node.kind == Node::Kind::POSITION) {
        return 1;
    }
    if (node.kind == Node::Kind::REPEAT && node.min == node.max && node.min > 0 &&
        node.subs.front().kind == Node::Kind::POSITION) {
        return static_cast<size_t>(node.min);
    }
    return 0;
}

std::string LeadKey(const Node& node) {
    if (node.kind == Node::Kind::REPEAT) {
        return node.subs.front().key + "{" + std::to_string(node.min) + "}";
    }
    return node.key;
}

}  // namespace

// Builds a shape's automaton from the nodes read (Glushkov's construction:
// one position a character read, each with the positions that may follow).
// Fails past the positions it is given, or past kFollowsPerPosition times as
// many links between them.
class PatternShapeBuilder {
public:
    static constexpr size_t kFollowsPerPosition = 64;

    PatternShapeBuilder(PatternShape& shape, size_t max_positions)
        : shape_(shape), max_positions_(max_positions), max_follows_(max_positions * kFollowsPerPosition) {}

    // What a node adds: the positions that may read its first byte and its
    // last, and whether it may read nothing.
    struct Fragment {
        std::vector<int32_t> first;
        std::vector<int32_t> last;
        bool nullable = true;
    };

    bool Build(const Node& node, Fragment& out, size_t depth) {
        if (depth > PatternShape::MAX_DEPTH * 2) {
            return false;
        }
        switch (node.kind) {
            case Node::Kind::POSITION: {
                if (shape_.positions_.size() >= max_positions_) {
                    return false;
                }
                PatternShape::Position position;
                position.bytes = node.bytes;
                position.instructions = node.instructions;
                const auto index = static_cast<int32_t>(shape_.positions_.size());
                shape_.positions_.push_back(std::move(position));
                out = Fragment{{index}, {index}, false};
                return true;
            }
            case Node::Kind::CONCAT: {
                out = Fragment();
                for (const Node& sub : node.subs) {
                    Fragment next;
                    if (!Build(sub, next, depth + 1) || !Join(out, next)) {
                        return false;
                    }
                }
                return true;
            }
            case Node::Kind::ALTERNATE: {
                out = Fragment{{}, {}, false};
                for (const Node& sub : node.subs) {
                    Fragment branch;
                    if (!Build(sub, branch, depth + 1)) {
                        return false;
                    }
                    Union(out, branch);
                }
                return true;
            }
            case Node::Kind::REPEAT:
                return BuildRepeat(node, out, depth);
            default:
                // Assertions read nothing; they are taken to always hold,
                // which can only add positions alive.
                out = Fragment();
                return true;
        }
    }

    // `a` followed by `b`, into `a`.
    bool Join(Fragment& a, const Fragment& b) {
        if (!Link(a.last, b.first)) {
            return false;
        }
        if (a.nullable) {
            Append(a.first, b.first);
        }
        if (b.nullable) {
            Append(a.last, b.last);
        } else {
            a.last = b.last;
        }
        a.nullable = a.nullable && b.nullable;
        return true;
    }

    // `a` or `b`, into `a`.
    static void Union(Fragment& a, const Fragment& b) {
        Append(a.first, b.first);
        Append(a.last, b.last);
        a.nullable = a.nullable || b.nullable;
    }

    // The whole shape: the first `lead` pieces (alike in every branch) once,
    // then the rest of each branch; with the shape's First and each
    // position's followers sorted. False past the positions or links given.
    bool BuildBranches(const std::vector<std::vector<const Node*>>& branches, size_t lead);

private:
    static void Append(std::vector<int32_t>& to, const std::vector<int32_t>& from) {
        to.insert(to.end(), from.begin(), from.end());
    }

    // A link back: some position may follow itself.
    bool Loop(const Fragment& fragment) {
        shape_.acyclic_ = false;
        return Link(fragment.last, fragment.first);
    }

    // Each position of `from` may be followed by each of `to`.
    bool Link(const std::vector<int32_t>& from, const std::vector<int32_t>& to) {
        follows_ += from.size() * to.size();
        if (follows_ > max_follows_) {
            return false;
        }
        for (const int32_t p : from) {
            Append(shape_.positions_[static_cast<size_t>(p)].follow, to);
        }
        return true;
    }

    // "x{n,m}" as RE2 unrolls it: n copies, then m - n optional ones, each
    // within the one before ("x(x(x)?)?"), or, without an upper bound, the
    // last copy looping.
    bool BuildRepeat(const Node& node, Fragment& out, size_t depth) {
        const Node& sub = node.subs.front();
        out = Fragment();
        for (int i = 0; i < node.min; ++i) {
            Fragment copy;
            if (!Build(sub, copy, depth + 1)) {
                return false;
            }
            if (node.max < 0 && i == node.min - 1 && !Loop(copy)) {
                return false;
            }
            if (!Join(out, copy)) {
                return false;
            }
        }
        if (node.max < 0) {
            if (node.min == 0) {
                Fragment copy;
                if (!Build(sub, copy, depth + 1) || !Loop(copy)) {
                    return false;
                }
                copy.nullable = true;
                return Join(out, copy);
            }
            return true;
        }
        // The optional copies, innermost first.
        Fragment optional;
        bool any = false;
        for (int i = node.min; i < node.max; ++i) {
            Fragment copy;
            if (!Build(sub, copy, depth + 1)) {
                return false;
            }
            if (any && !Join(copy, optional)) {
                return false;
            }
            copy.nullable = true;
            optional = std::move(copy);
            any = true;
        }
        return !any || Join(out, optional);
    }

    PatternShape& shape_;
    const size_t max_positions_;
    const size_t max_follows_;
    size_t follows_ = 0;
};

namespace {

// The pieces of each top-level branch (the whole pattern's alone when it has
// one branch, without a leading "^").
std::vector<std::vector<const Node*>> Branches(const Node& root) {
    std::vector<std::vector<const Node*>> branches;
    if (root.kind == Node::Kind::ALTERNATE) {
        for (const Node& branch : root.subs) {
            branches.push_back(Pieces(branch));
        }
        return branches;
    }
    std::vector<const Node*> pieces = Pieces(root);
    if (!pieces.empty() && pieces.front()->kind == Node::Kind::BEGIN_TEXT) {
        pieces.erase(pieces.begin());
    }
    branches.push_back(std::move(pieces));
    return branches;
}

// How many pieces begin every branch alike, each reading one position or one
// repeated a fixed number of times.
size_t SharedLead(const std::vector<std::vector<const Node*>>& branches) {
    size_t lead = 0;
    for (;; ++lead) {
        const std::vector<const Node*>& first = branches.front();
        if (lead >= first.size() || LeadLength(*first[lead]) == 0) {
            return lead;
        }
        const std::string key = LeadKey(*first[lead]);
        const bool shared =
            std::all_of(branches.begin(), branches.end(), [&](const std::vector<const Node*>& b) {
                return lead < b.size() && LeadLength(*b[lead]) > 0 && LeadKey(*b[lead]) == key;
            });
        if (!shared) {
            return lead;
        }
    }
}

void SortUnique(std::vector<int32_t>& indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
}

}  // namespace

bool PatternShapeBuilder::BuildBranches(const std::vector<std::vector<const Node*>>& branches, size_t lead) {
    Fragment whole;
    for (size_t i = 0; i < lead; ++i) {
        const Node& piece_node = *branches.front()[i];
        Fragment piece;
        if (!Build(piece_node, piece, 0) || !Join(whole, piece)) {
            return false;
        }
        shape_.lead_keys_.push_back(LeadKey(piece_node));
        shape_.lead_lengths_.push_back(LeadLength(piece_node));
    }
    Fragment rest{{}, {}, false};
    for (const std::vector<const Node*>& branch : branches) {
        Fragment built;
        for (size_t i = lead; i < branch.size(); ++i) {
            Fragment piece;
            if (!Build(*branch[i], piece, 0) || !Join(built, piece)) {
                return false;
            }
        }
        Union(rest, built);
    }
    if (!Join(whole, rest)) {
        return false;
    }
    shape_.first_ = whole.first;
    SortUnique(shape_.first_);
    for (PatternShape::Position& position : shape_.positions_) {
        SortUnique(position.follow);
    }
    return true;
}

bool PatternShape::ReadRepeatCounts(const std::string& text, size_t at, int& min, int& max, size_t& end) {
    size_t i = at + 1;
    const auto number = [&](int& out) {
        const size_t start = i;
        long value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = std::min<long>(value * 10 + (text[i] - '0'), 100000);
            ++i;
        }
        out = static_cast<int>(value);
        // RE2 reads a count with a leading zero as literal text.
        return i > start && !(i - start > 1 && text[start] == '0');
    };
    if (!number(min)) {
        return false;
    }
    max = min;
    if (i < text.size() && text[i] == ',') {
        ++i;
        max = -1;
        if (i < text.size() && text[i] != '}' && !number(max)) {
            return false;
        }
    }
    if (i >= text.size() || text[i] != '}') {
        return false;
    }
    end = i + 1;
    return true;
}

PatternShape PatternShape::Read(const std::string& pattern, size_t max_positions) {
    PatternShape shape;
    Node root;
    Parser parser(pattern);
    if (!parser.Parse(root)) {
        return shape;
    }
    const bool multi_line = parser.UsedMultiLine();
    shape.start_anchored_ = !multi_line && Anchored(root, true);
    shape.max_match_bytes_ = MaxBytes(root);
    if (!multi_line && Anchored(root, false) && !LooksBehind(root)) {
        shape.end_window_bytes_ = shape.max_match_bytes_;
    }
    // The lead: the pieces that begin the pattern (each branch of a
    // top-level alternation alike), each reading one position.
    const std::vector<std::vector<const Node*>> branches = Branches(root);
    PatternShapeBuilder reader(shape, max_positions);
    if (!reader.BuildBranches(branches, SharedLead(branches))) {
        return PatternShape();
    }
    shape.understood_ = true;
    return shape;
}

}  // namespace QuorvaneRarodezirMobile
