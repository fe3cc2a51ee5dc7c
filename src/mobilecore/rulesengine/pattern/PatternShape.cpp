#include "mobilecore/rulesengine/pattern/PatternShape.h"

#include <algorithm>
#include <string>
#include <limits>
#include <utility>

namespace QuorvaneRarodezirMobile {

namespace {

using ByteSet = PatternShape::ByteSet;

// The most a repeat may count in RE2 ("{n,m}" with m above it is invalid).
constexpr int kMaxRepeat = 1000;
// What RE2 adds to a class that reaches past ASCII: the UTF-8 sequences of
// its multi-byte characters (measured: "." and "[^a]" compile to some ten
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

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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

void AddNonAscii(ByteSet& set) {
    for (size_t c = 0x80; c < 256; ++c) {
        set.set(c);
    }
}

bool HasNonAscii(const ByteSet& set) {
    for (size_t c = 0x80; c < 256; ++c) {
        if (set.test(c)) {
            return true;
        }
    }
    return false;
}

Node Position(ByteSet bytes, const std::string& key) {
    Node node;
    node.kind = Node::Kind::POSITION;
    FoldCase(bytes);
    const bool multi_byte = HasNonAscii(bytes);
    node.bytes = bytes;
    node.instructions = std::max<int32_t>(1, AsciiRanges(bytes) + (multi_byte ? kMultiByteInstructions : 0));
    node.max_bytes = multi_byte ? kMaxCharBytes : 1;
    node.key = key;
    return node;
}

// The flags that change what a piece reads.
struct Flags {
    bool dot_nl = false;      // s: "." reads "\n" too
    bool multi_line = false;  // m: "^" and "$" match at lines
};

// Reads a pattern's text into nodes; any construct it does not know marks
// the reading failed.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    bool Parse(Node& root) {
        Flags flags;
        root = Alternation(flags, 0);
        return ok_ && at_ == text_.size();
    }

    bool UsedMultiLine() const { return used_multi_line_; }

private:
    bool AtEnd() const { return at_ >= text_.size(); }
    char Peek() const { return text_[at_]; }

    Node Fail() {
        ok_ = false;
        at_ = text_.size();
        return Node();
    }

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
        while (ok_ && !AtEnd() && Peek() != '|' && Peek() != ')') {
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
        size_t i = at + 1;
        const auto number = [&](int& out) {
            const size_t start = i;
            long value = 0;
            while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') {
                value = std::min<long>(value * 10 + (text_[i] - '0'), 100000);
                ++i;
            }
            out = static_cast<int>(value);
            return i > start;
        };
        if (!number(min)) {
            return false;
        }
        max = min;
        if (i < text_.size() && text_[i] == ',') {
            ++i;
            max = -1;
            if (i < text_.size() && text_[i] != '}' && !number(max)) {
                return false;
            }
        }
        if (i >= text_.size() || text_[i] != '}') {
            return false;
        }
        at = i + 1;
        return true;
    }

    void Repetitions(Node& atom) {
        bool repeated = false;
        while (ok_ && !AtEnd()) {
            int min = 0;
            int max = 0;
            const char c = Peek();
            if (c == '*') {
                min = 0, max = -1, ++at_;
            } else if (c == '+') {
                min = 1, max = -1, ++at_;
            } else if (c == '?') {
                min = 0, max = 1, ++at_;
            } else if (c == '{') {
                size_t at = at_;
                if (!RepeatSpec(at, min, max)) {
                    return;
                }
                at_ = at;
                if (min > kMaxRepeat || max > kMaxRepeat || (max >= 0 && max < min)) {
                    Fail();
                    return;
                }
            } else {
                return;
            }
            // A repeated assertion, or a repeat of a repeat (RE2 refuses both).
            if (repeated || atom.kind == Node::Kind::BEGIN_TEXT || atom.kind == Node::Kind::END_TEXT ||
                atom.kind == Node::Kind::OTHER_ASSERT) {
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
        const size_t start = at_;
        const char c = Peek();
        switch (c) {
            case '(':
                return Group(flags, depth);
            case '[':
                return Class();
            case '.': {
                ++at_;
                ByteSet bytes;
                bytes.set();
                if (!flags.dot_nl) {
                    bytes.reset('\n');
                }
                return Position(bytes, flags.dot_nl ? "(?s)." : ".");
            }
            case '^':
            case '$': {
                ++at_;
                Node node;
                node.kind = c == '^' ? Node::Kind::BEGIN_TEXT : Node::Kind::END_TEXT;
                node.multi_line = flags.multi_line;
                used_multi_line_ = used_multi_line_ || flags.multi_line;
                return node;
            }
            case '\\':
                return Escape();
            case '*':
            case '+':
            case '?':
                return Fail();
            case '{': {
                int min = 0;
                int max = 0;
                size_t at = at_;
                if (RepeatSpec(at, min, max)) {
                    return Fail();  // a repeat of nothing
                }
                break;
            }
            default:
                break;
        }
        // A literal character, of one to four bytes.
        at_ = std::min(text_.size(), start + CharacterBytes(static_cast<unsigned char>(c)));
        return Literal(text_.substr(start, at_ - start));
    }

    // The bytes of the UTF-8 character that `lead` begins (one for a byte
    // that begins none).
    static size_t CharacterBytes(unsigned char lead) {
        return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }

    static Node Literal(const std::string& character) {
        ByteSet bytes;
        const auto first = static_cast<unsigned char>(character[0]);
        if (first < 0x80) {
            bytes.set(first);
            Node node = Position(bytes, character);
            // RE2 reads a letter in either case with one instruction; "k" and
            // "s" also fold with a character past ASCII, of three bytes.
            const bool folds_wide = first == 'k' || first == 's' || first == 'K' || first == 'S';
            node.instructions = folds_wide ? 4 : 1;
            node.max_bytes = folds_wide ? 3 : 1;
            return node;
        }
        // A character past ASCII, which may fold to others: any lead byte.
        for (size_t b = 0xC0; b < 256; ++b) {
            bytes.set(b);
        }
        Node node = Position(bytes, character);
        node.instructions = 2 * static_cast<int32_t>(character.size());
        node.max_bytes = kMaxCharBytes;
        return node;
    }

    Node Group(Flags& flags, size_t depth) {
        ++at_;  // "("
        Flags inner = flags;
        if (!AtEnd() && Peek() == '?') {
            ++at_;
            if (!AtEnd() && Peek() == 'p') {
                // "(?P<name>" lowered.
                const size_t close = text_.find('>', at_);
                if (at_ + 1 >= text_.size() || text_[at_ + 1] != '<' || close == std::string::npos) {
                    return Fail();
                }
                at_ = close + 1;
            } else {
                // Flags: "(?flags)" for the rest of the enclosing group, or
                // "(?flags:re)".
                bool negated = false;
                for (;;) {
                    if (AtEnd()) {
                        return Fail();
                    }
                    const char f = Peek();
                    ++at_;
                    if (f == ')') {
                        flags = inner;
                        return Node();
                    }
                    if (f == ':') {
                        break;
                    }
                    if (f == '-' && !negated) {
                        negated = true;
                    } else if (f == 'i') {
                    } else if (f == 's') {
                        inner.dot_nl = !negated;
                    } else if (f == 'm') {
                        inner.multi_line = !negated;
                    } else {
                        return Fail();
                    }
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

    // Reads a hexadecimal or octal code after "\x" or "\0".."\7" into
    // `code`; false when malformed.
    bool Code(uint32_t& code) {
        const char c = Peek();
        const auto hex = [](char h, uint32_t& digit) {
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
        };
        code = 0;
        if (c == 'x') {
            ++at_;
            uint32_t digit = 0;
            if (!AtEnd() && Peek() == '{') {
                ++at_;
                size_t digits = 0;
                while (!AtEnd() && Peek() != '}') {
                    if (!hex(Peek(), digit) || ++digits > 8) {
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
                if (AtEnd() || !hex(Peek(), digit)) {
                    return false;
                }
                code = code * 16 + digit;
                ++at_;
            }
            return true;
        }
        // Octal: "\0" and up to two more digits, or "\1".."\7" followed by
        // one (alone, a back-reference, which RE2 refuses).
        if (c >= '1' && c <= '7' && (at_ + 1 >= text_.size() || text_[at_ + 1] < '0' || text_[at_ + 1] > '7')) {
            return false;
        }
        for (int i = 0; i < 3 && !AtEnd() && Peek() >= '0' && Peek() <= '7'; ++i) {
            code = code * 8 + static_cast<uint32_t>(Peek() - '0');
            ++at_;
        }
        return true;
    }

    // The bytes of a Perl class ("d", "w", "s") or of a POSIX class name.
    static bool NamedClass(const std::string& name, ByteSet& bytes) {
        const auto range = [&bytes](int from, int to) {
            for (int c = from; c <= to; ++c) {
                bytes.set(static_cast<size_t>(c));
            }
        };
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

    // After a "\": one character of a class or of the pattern, written as an
    // escape. Sets `bytes` (a class escape) or `code` (one character).
    // False for an escape RE2 does not know, or one this reading leaves.
    bool EscapeCode(ByteSet& bytes, bool& is_class, uint32_t& code) {
        is_class = false;
        if (AtEnd()) {
            return false;
        }
        const char c = Peek();
        switch (c) {
            case 'd':
            case 'w':
            case 's':
                ++at_;
                is_class = true;
                return NamedClass(std::string(1, c), bytes);
            case 'p':
                // A Unicode class: its ASCII members are not read here, so it
                // is taken to read any byte.
                ++at_;
                if (!AtEnd() && Peek() == '{') {
                    const size_t close = text_.find('}', at_);
                    if (close == std::string::npos) {
                        return false;
                    }
                    at_ = close + 1;
                } else if (!AtEnd()) {
                    ++at_;
                }
                is_class = true;
                bytes.set();
                return true;
            case 'x':
                return Code(code);
            default:
                break;
        }
        if (c >= '0' && c <= '7') {
            return Code(code);
        }
        // A control character named by its letter.
        static constexpr char kControls[][2] = {{'a', '\a'}, {'f', '\f'}, {'t', '\t'},
                                                {'n', '\n'}, {'r', '\r'}, {'v', '\v'}};
        for (const auto& control : kControls) {
            if (c == control[0]) {
                ++at_;
                code = static_cast<unsigned char>(control[1]);
                return true;
            }
        }
        // Punctuation stands for itself.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !IsAsciiLetter(byte) && !(c >= '0' && c <= '9') && c != '_') {
            ++at_;
            code = byte;
            return true;
        }
        return false;
    }

    static ByteSet CodeBytes(uint32_t code) {
        ByteSet bytes;
        if (code < 0x80) {
            bytes.set(code);
        } else {
            for (size_t b = 0xC0; b < 256; ++b) {
                bytes.set(b);
            }
        }
        return bytes;
    }

    Node Escape() {
        const size_t start = at_;
        ++at_;  // "\"
        if (AtEnd()) {
            return Fail();
        }
        const char c = Peek();
        if (c == 'b') {
            ++at_;
            Node node;
            node.kind = Node::Kind::OTHER_ASSERT;
            return node;
        }
        if (c == 'z') {
            ++at_;
            Node node;
            node.kind = Node::Kind::END_TEXT;
            return node;
        }
        ByteSet bytes;
        bool is_class = false;
        uint32_t code = 0;
        if (!EscapeCode(bytes, is_class, code)) {
            return Fail();
        }
        const std::string key = text_.substr(start, at_ - start);
        if (is_class) {
            return Position(bytes, key);
        }
        Node node = Position(CodeBytes(code), key);
        if (code >= 0x80) {
            node.max_bytes = kMaxCharBytes;
        }
        return node;
    }

    // One member of a class: a character or escape, as a code (or a class
    // escape's bytes).
    bool ClassMember(ByteSet& bytes, bool& is_class, uint32_t& code) {
        is_class = false;
        const char c = Peek();
        if (c == '\\') {
            ++at_;
            return EscapeCode(bytes, is_class, code);
        }
        const auto lead = static_cast<unsigned char>(c);
        code = lead < 0x80 ? lead : 0x80;  // past ASCII: its exact code is not needed
        at_ = std::min(text_.size(), at_ + CharacterBytes(lead));
        return true;
    }

    Node Class() {
        const size_t start = at_;
        ++at_;  // "["
        bool negated = false;
        if (!AtEnd() && Peek() == '^') {
            negated = true;
            ++at_;
        }
        ByteSet bytes;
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
            if (Peek() == '[' && at_ + 1 < text_.size() && text_[at_ + 1] == ':') {
                const size_t close = text_.find(":]", at_ + 2);
                if (close == std::string::npos) {
                    return Fail();
                }
                std::string name = text_.substr(at_ + 2, close - at_ - 2);
                const bool complement = !name.empty() && name[0] == '^';
                ByteSet named;
                if (!NamedClass(complement ? name.substr(1) : name, named)) {
                    return Fail();
                }
                if (complement) {
                    named.flip();
                }
                bytes |= named;
                at_ = close + 2;
                continue;
            }
            ByteSet member;
            bool is_class = false;
            uint32_t low = 0;
            if (!ClassMember(member, is_class, low)) {
                return Fail();
            }
            if (is_class) {
                bytes |= member;
                continue;
            }
            uint32_t high = low;
            if (at_ + 1 < text_.size() && Peek() == '-' && text_[at_ + 1] != ']') {
                ++at_;
                bool high_is_class = false;
                if (!ClassMember(member, high_is_class, high) || high_is_class) {
                    return Fail();
                }
            }
            if (high < low) {
                return Fail();
            }
            for (uint32_t code = low; code <= std::min<uint32_t>(high, 0x7F); ++code) {
                bytes.set(code);
            }
            if (high >= 0x80) {
                AddNonAscii(bytes);
            }
        }
        FoldCase(bytes);
        if (negated) {
            bytes.flip();
            AddNonAscii(bytes);
        }
        return Position(bytes, text_.substr(start, at_ - start));
    }

    const std::string& text_;
    size_t at_ = 0;
    bool ok_ = true;
    bool used_multi_line_ = false;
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

bool StartsAnchored(const Node& node) {
    if (node.kind == Node::Kind::ALTERNATE) {
        return std::all_of(node.subs.begin(), node.subs.end(), StartsAnchored);
    }
    const std::vector<const Node*> pieces = Pieces(node);
    return !pieces.empty() && pieces.front()->kind == Node::Kind::BEGIN_TEXT && !pieces.front()->multi_line;
}

bool EndsAnchored(const Node& node) {
    if (node.kind == Node::Kind::ALTERNATE) {
        return std::all_of(node.subs.begin(), node.subs.end(), EndsAnchored);
    }
    const std::vector<const Node*> pieces = Pieces(node);
    return !pieces.empty() && pieces.back()->kind == Node::Kind::END_TEXT && !pieces.back()->multi_line;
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
class PatternShapeReader {
public:
    static constexpr size_t kFollowsPerPosition = 64;

    PatternShapeReader(PatternShape& shape, size_t max_positions)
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

PatternShape PatternShape::Read(const std::string& pattern, size_t max_positions) {
    PatternShape shape;
    Node root;
    Parser parser(pattern);
    if (!parser.Parse(root)) {
        return shape;
    }
    const bool multi_line = parser.UsedMultiLine();
    shape.start_anchored_ = !multi_line && StartsAnchored(root);
    shape.max_match_bytes_ = MaxBytes(root);
    if (!multi_line && EndsAnchored(root) && !LooksBehind(root)) {
        shape.end_window_bytes_ = shape.max_match_bytes_;
    }

    // The lead: the pieces that begin the pattern (each branch of a
    // top-level alternation alike), each reading one position.
    std::vector<std::vector<const Node*>> branches;
    if (root.kind == Node::Kind::ALTERNATE) {
        for (const Node& branch : root.subs) {
            branches.push_back(Pieces(branch));
        }
    } else {
        std::vector<const Node*> pieces = Pieces(root);
        if (!pieces.empty() && pieces.front()->kind == Node::Kind::BEGIN_TEXT) {
            pieces.erase(pieces.begin());
        }
        branches.push_back(std::move(pieces));
    }
    size_t lead = 0;
    for (;; ++lead) {
        const std::vector<const Node*>& first = branches.front();
        if (lead >= first.size() || LeadLength(*first[lead]) == 0) {
            break;
        }
        const std::string key = LeadKey(*first[lead]);
        const bool shared = std::all_of(branches.begin(), branches.end(), [&](const std::vector<const Node*>& b) {
            return lead < b.size() && LeadLength(*b[lead]) > 0 && LeadKey(*b[lead]) == key;
        });
        if (!shared) {
            break;
        }
    }
    PatternShapeReader reader(shape, max_positions);
    PatternShapeReader::Fragment whole;
    for (size_t i = 0; i < lead; ++i) {
        PatternShapeReader::Fragment piece;
        if (!reader.Build(*branches.front()[i], piece, 0)) {
            return PatternShape();
        }
        if (!reader.Join(whole, piece)) {
            return PatternShape();
        }
        shape.lead_keys_.push_back(LeadKey(*branches.front()[i]));
        shape.lead_lengths_.push_back(LeadLength(*branches.front()[i]));
    }
    PatternShapeReader::Fragment rest{{}, {}, false};
    for (const std::vector<const Node*>& branch : branches) {
        PatternShapeReader::Fragment built;
        for (size_t i = lead; i < branch.size(); ++i) {
            PatternShapeReader::Fragment piece;
            if (!reader.Build(*branch[i], piece, 0) || !reader.Join(built, piece)) {
                return PatternShape();
            }
        }
        PatternShapeReader::Union(rest, built);
    }
    if (!reader.Join(whole, rest)) {
        return PatternShape();
    }
    shape.first_ = whole.first;
    for (Position& position : shape.positions_) {
        std::sort(position.follow.begin(), position.follow.end());
        position.follow.erase(std::unique(position.follow.begin(), position.follow.end()), position.follow.end());
    }
    std::sort(shape.first_.begin(), shape.first_.end());
    shape.first_.erase(std::unique(shape.first_.begin(), shape.first_.end()), shape.first_.end());
    shape.understood_ = true;
    return shape;
}

}  // namespace QuorvaneRarodezirMobile
