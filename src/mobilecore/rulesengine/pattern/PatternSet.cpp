#include "mobilecore/rulesengine/pattern/PatternSet.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <utility>

#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternShape.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kPatternSetLogTag = "Matcher";
constexpr size_t kGroups = 3;

// RE2's options for every pattern: values are lowered and so are the
// patterns' literals (not their escapes), and the patterns are compiled to
// ignore case as well; failures go to our log.
RE2::Options PatternOptions(int64_t max_memory) {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    options.set_max_mem(max_memory);
    return options;
}

// A group RE2 ran out of memory on while matching: named once a minute for
// the process, whatever the rule sets.
LogRateLimiter& PatternSetLog() {
    static NoDestructor<LogRateLimiter> limiter;
    return *limiter;
}

// Where the class that starts at `at` in `text` ends (one past its "]"), as
// RE2 reads it; npos when it does not end before `end`.
size_t ClassEnd(const std::string& text, size_t at, size_t end) {
    size_t i = at + 1;
    if (i < end && text[i] == '^') {
        ++i;
    }
    // A "]" first is a member.
    if (i < end && text[i] == ']') {
        ++i;
    }
    while (i < end) {
        if (text[i] == '\\') {
            i += 2;
        } else if (text.compare(i, 2, "[:") == 0) {
            const size_t close = text.find(":]", i + 2);
            if (close == std::string::npos || close + 2 > end) {
                return std::string::npos;
            }
            i = close + 2;
        } else if (text[i] == ']') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

// Reads the piece of `text` at `at` as RE2 reads it, and moves `at` past
// it: `atom` tells whether it is one character (of any length in UTF-8),
// an escape of one, a dot or a class, which reads one character. False when
// the reading meets what it does not follow (a quoted stretch, an escape of
// many characters) or the piece runs past `end`.
bool ReadPiece(const std::string& text, size_t end, size_t& at, bool& atom) {
    const auto c = static_cast<unsigned char>(text[at]);
    atom = false;
    if (c == '\\') {
        if (at + 2 > end || std::string("QEpPxC0123456789").find(text[at + 1]) != std::string::npos) {
            return false;
        }
        // Not an assertion on the bytes around.
        atom = std::string("bBAzZ").find(text[at + 1]) == std::string::npos;
        at += 2;
        return true;
    }
    if (c == '[') {
        const size_t close = ClassEnd(text, at, end);
        if (close == std::string::npos) {
            return false;
        }
        atom = true;
        at = close;
        return true;
    }
    if (c >= 0x80) {
        for (++at; at < end && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++at) {
        }
        atom = true;
        return true;
    }
    atom = std::string("()|*+?{}^$").find(static_cast<char>(c)) == std::string::npos;
    ++at;
    return true;
}

// Where the last piece of `text` before `end` starts when that piece is an
// atom (see ReadPiece); npos when it is anything else (a group, a repeat,
// an anchor) or the reading stops.
size_t LastAtomStart(const std::string& text, size_t end) {
    size_t last = std::string::npos;
    for (size_t at = 0; at < end;) {
        const size_t start = at;
        bool atom = false;
        if (!ReadPiece(text, end, at, atom)) {
            return std::string::npos;
        }
        last = atom ? start : std::string::npos;
    }
    return last;
}

// The counts of the repeat "{n}", "{n,}" or "{n,m}" at `at` in `text`, as
// RE2 takes them (at most 1,000; m is -1 when unbounded), and where it ends;
// false when there is none there.
bool ReadCounts(const std::string& text, size_t at, int64_t& least, int64_t& most, size_t& end) {
    int min = 0;
    int max = 0;
    if (!PatternShape::ReadRepeatCounts(text, at, min, max, end) || min > 1000 || max > 1000 ||
        (max >= 0 && max < min)) {
        return false;
    }
    least = min;
    most = max;
    return true;
}

// The stretch of `text` a search reads for matches that end at its end and
// span at most `window` bytes (all of it for a negative `window`).
re2::StringPiece EndWindow(const std::string& text, int64_t window) {
    re2::StringPiece piece(text);
    if (window >= 0 && static_cast<int64_t>(piece.size()) > window) {
        piece.remove_prefix(piece.size() - static_cast<size_t>(window));
    }
    return piece;
}

}  // namespace

std::string PatternSet::SearchedText(const std::string& pattern) {
    std::string text = pattern;
    for (;;) {
        size_t end = text.size();
        if (end >= 2 && text[end - 1] == '?') {
            --end;
        }
        if (end < 2) {
            return text;
        }
        // The repeat is "x+", "x*" or "x{n,}".
        size_t repeat = end - 1;
        const char op = text[repeat];
        if (op == '}') {
            repeat = text.rfind('{', end - 1);
            if (repeat == std::string::npos || end - repeat < 4 || text[end - 2] != ',' ||
                text.find_first_not_of("0123456789", repeat + 1) != end - 2) {
                return text;
            }
        } else if (op != '+' && op != '*') {
            return text;
        }
        const size_t atom = LastAtomStart(text, repeat);
        if (atom == std::string::npos) {
            return text;
        }
        if (op == '*') {
            text.erase(atom);
        } else if (op == '+') {
            text.erase(repeat);
        } else {
            text.erase(end - 2);
            text += '}';
        }
    }
}

int64_t PatternSet::FewestInstructions(const std::string& pattern) {
    int64_t fewest = 0;
    bool after_atom = false;
    for (size_t at = 0; at < pattern.size();) {
        int64_t least = 0;
        int64_t most = 0;
        size_t end = 0;
        if (after_atom && pattern[at] == '{' && ReadCounts(pattern, at, least, most, end)) {
            // Each of the first `most` (or `least`) times reads a character.
            fewest = std::max(fewest, most >= 0 ? most : least);
            after_atom = false;
            at = end;
            continue;
        }
        if (!ReadPiece(pattern, pattern.size(), at, after_atom)) {
            break;
        }
    }
    return fewest;
}

class PatternSet::Compiled {
public:
    std::vector<std::unique_ptr<RE2::Set>> sets[kGroups];
    // The id of each pattern of a set, by its index there.
    std::vector<std::vector<int32_t>> ids[kGroups];
    // The most bytes an AT_END match spans.
    int64_t window_bytes = 0;
};

PatternSet::PatternSet() = default;
PatternSet::~PatternSet() = default;

int32_t PatternSet::Add(const std::string& pattern, const Placement& placement) {
    std::string key(1, static_cast<char>('0' + static_cast<int>(placement.group) + (placement.alone ? 3 : 0)));
    key += pattern;
    const auto found = ids_.find(key);
    if (found != ids_.end()) {
        entries_[static_cast<size_t>(found->second)].dropped = false;
        return found->second;
    }
    const auto id = static_cast<int32_t>(entries_.size());
    Entry entry;
    entry.pattern = SearchedText(pattern);
    entry.placement = placement;
    entry.undecided = placement.refused;
    entries_.push_back(std::move(entry));
    ids_.emplace(std::move(key), id);
    return id;
}

void PatternSet::Drop(int32_t id) { entries_[static_cast<size_t>(id)].dropped = true; }

// Builds the set of the patterns of one group, or of some of them, with the
// group's room for RE2 besides their programs.
class PatternSet::GroupBuilder {
public:
    GroupBuilder(const PatternSet& patterns, Group group, int64_t group_memory)
        : patterns_(patterns), group_(group), group_memory_(group_memory) {}

    // The set of `members` (ids); null when RE2 cannot build it.
    std::unique_ptr<RE2::Set> Build(const std::vector<int32_t>& members) const {
        int64_t program_bytes = 0;
        for (const int32_t id : members) {
            const Placement& placement = patterns_.entries_[static_cast<size_t>(id)].placement;
            program_bytes += GroupProgramBytes(placement.instructions, placement.positions);
        }
        auto set = std::make_unique<RE2::Set>(PatternOptions(program_bytes + group_memory_),
                                              group_ == Group::AT_START ? RE2::ANCHOR_START : RE2::UNANCHORED);
        for (const int32_t id : members) {
            if (set->Add(patterns_.entries_[static_cast<size_t>(id)].pattern, nullptr) < 0) {
                return nullptr;
            }
        }
        return set->Compile() ? std::move(set) : nullptr;
    }

    // Of `members`, the patterns of at least kLargePositions positions that
    // RE2 cannot build alone in the group's room (their first states do not
    // fit it). Building them one by one costs about what one set of them all
    // does.
    std::vector<int32_t> LargeUnbuildable(const std::vector<int32_t>& members) const {
        std::vector<int32_t> unbuildable;
        for (const int32_t id : members) {
            if (patterns_.entries_[static_cast<size_t>(id)].placement.positions >= kLargePositions &&
                !Build({id})) {
                unbuildable.push_back(id);
            }
        }
        return unbuildable;
    }

    // Of `members` (more than one), whose set RE2 cannot build, those that
    // keep a half of them from being built, found by building halves: a few
    // among many cost a few builds each.
    std::vector<int32_t> Unbuildable(const std::vector<int32_t>& members) const {
        std::vector<int32_t> unbuildable;
        const auto half = members.begin() + static_cast<std::ptrdiff_t>(members.size() / 2);
        for (const std::vector<int32_t>& part :
             {std::vector<int32_t>(members.begin(), half), std::vector<int32_t>(half, members.end())}) {
            if (part.empty() || Build(part)) {
                continue;
            }
            const std::vector<int32_t> found = part.size() == 1 ? part : Unbuildable(part);
            unbuildable.insert(unbuildable.end(), found.begin(), found.end());
        }
        return unbuildable;
    }

private:
    // A pattern this large may keep a group from being built by itself.
    static constexpr int64_t kLargePositions = 64;

    const PatternSet& patterns_;
    const Group group_;
    const int64_t group_memory_;
};

std::vector<size_t> PatternSet::SetBounds(Group group, const std::vector<const std::string*>& leads) {
    std::vector<size_t> bounds{0};
    if (leads.empty()) {
        return bounds;
    }
    size_t starts = 0;
    for (size_t i = 0; group != Group::AT_START && i < leads.size(); ++i) {
        const bool new_start = i == 0 || leads[i]->empty() || *leads[i] != *leads[i - 1];
        if (new_start && starts == SET_STARTS) {
            bounds.push_back(i);
            starts = 0;
        }
        starts += new_start ? 1 : 0;
    }
    bounds.push_back(leads.size());
    return bounds;
}

std::vector<int32_t> PatternSet::CompileSet(Group group, std::vector<int32_t> members, int64_t memory) {
    const GroupBuilder builder(*this, group, memory);
    std::unique_ptr<RE2::Set> set = members.empty() ? nullptr : builder.Build(members);
    std::vector<int32_t> left_out;
    // The patterns that keep the group from being built (their automaton's
    // first states pass its room) leave it: the large ones that cannot be
    // built alone, then those of the halves that still cannot be built.
    for (bool large = true; !set && !members.empty(); large = false) {
        std::vector<int32_t> leaving = large                 ? builder.LargeUnbuildable(members)
                                       : members.size() == 1 ? members
                                                             : builder.Unbuildable(members);
        if (leaving.empty() && !large) {
            // Each half builds, the whole does not: the second half leaves.
            leaving.assign(members.begin() + static_cast<std::ptrdiff_t>(members.size() / 2), members.end());
        }
        std::sort(leaving.begin(), leaving.end());
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&leaving](int32_t id) {
                                         return std::binary_search(leaving.begin(), leaving.end(), id);
                                     }),
                      members.end());
        left_out.insert(left_out.end(), leaving.begin(), leaving.end());
        set = members.empty() ? nullptr : builder.Build(members);
    }
    for (const int32_t id : left_out) {
        entries_[static_cast<size_t>(id)].undecided = true;
    }
    if (set) {
        const auto g = static_cast<size_t>(group);
        for (const int32_t id : members) {
            entries_[static_cast<size_t>(id)].set = static_cast<int32_t>(compiled_->sets[g].size());
        }
        compiled_->ids[g].push_back(std::move(members));
        compiled_->sets[g].push_back(std::move(set));
    }
    return left_out;
}

std::vector<int32_t> PatternSet::CompileGroup(Group group, int64_t group_memory) {
    std::vector<int32_t> members;
    for (size_t id = 0; id < entries_.size(); ++id) {
        const Entry& entry = entries_[id];
        if (!entry.dropped && !entry.undecided && !entry.placement.alone && entry.placement.group == group) {
            members.push_back(static_cast<int32_t>(id));
            if (group == Group::AT_END) {
                compiled_->window_bytes = std::max(compiled_->window_bytes, entry.placement.window_bytes);
            }
        }
    }
    const auto positions_of = [this](const std::vector<int32_t>& ids) {
        int64_t positions = 0;
        for (const int32_t id : ids) {
            positions += std::max<int64_t>(1, entries_[static_cast<size_t>(id)].placement.positions);
        }
        return positions;
    };
    const int64_t positions = positions_of(members);
    std::vector<int32_t> left_out;
    for (std::vector<int32_t>& set : SplitIntoSets(
             group, std::move(members),
             [this](int32_t id) -> const std::string& { return entries_[static_cast<size_t>(id)].pattern; },
             [this](int32_t id) -> const std::string& { return entries_[static_cast<size_t>(id)].placement.lead; })) {
        // Its share of the group's room; the product stays far from
        // overflowing (rooms of some MiB, positions of some hundred thousand).
        const int64_t set_positions = positions_of(set);
        const int64_t memory = group_memory / positions * set_positions +
                               group_memory % positions * set_positions / positions;
        const std::vector<int32_t> set_left_out = CompileSet(group, std::move(set), memory);
        left_out.insert(left_out.end(), set_left_out.begin(), set_left_out.end());
    }
    return left_out;
}

std::vector<int32_t> PatternSet::Compile(const int64_t (&group_memory)[3]) {
    compiled_ = std::make_unique<Compiled>();
    std::vector<int32_t> left_out;
    for (size_t g = 0; g < kGroups; ++g) {
        const std::vector<int32_t> group_left_out = CompileGroup(static_cast<Group>(g), group_memory[g]);
        left_out.insert(left_out.end(), group_left_out.begin(), group_left_out.end());
    }
    for (size_t id = 0; id < entries_.size(); ++id) {
        Entry& entry = entries_[id];
        if (!entry.dropped && !entry.undecided && entry.placement.alone &&
            !BuildAlone(static_cast<int32_t>(id), entry.pattern, entry.placement)) {
            left_out.push_back(static_cast<int32_t>(id));
        }
        // The texts are no longer needed.
        std::string().swap(entry.pattern);
    }
    ids_.clear();
    std::sort(left_out.begin(), left_out.end());
    return left_out;
}

bool PatternSet::BuildAlone(int32_t id, const std::string& pattern, const Placement& placement) {
    Entry& entry = entries_[static_cast<size_t>(id)];
    auto program = Program(pattern, placement.max_memory);
    if (!program->ok()) {
        entry.undecided = true;
        return false;
    }
    entry.placement = placement;
    entry.placement.alone = true;
    entry.program = std::move(program);
    entry.undecided = false;
    return true;
}

std::shared_ptr<const RE2> PatternSet::Program(const std::string& pattern, int64_t max_memory) {
    return std::make_shared<const RE2>(pattern, PatternOptions(max_memory));
}

bool PatternSet::GroupFound(const Entry& entry, const std::string& lowered, const MatcherValue& value,
                            const std::vector<int32_t>*& found) const {
    const Group group = entry.placement.group;
    const auto g = static_cast<size_t>(group);
    const auto s = static_cast<size_t>(entry.set);
    const RE2::Set& set = *compiled_->sets[g][s];
    found = value.Found(&set);
    if (found != nullptr) {
        return true;
    }
    // An AT_END match ends at the end and spans at most the window: RE2
    // reads only that.
    const re2::StringPiece text = EndWindow(lowered, group == Group::AT_END ? compiled_->window_bytes : -1);
    std::vector<int> indices;
    RE2::Set::ErrorInfo error;
    if (!set.Match(text, &indices, &error) && error.kind != RE2::Set::kNoError) {
        PatternSetLog().Warning("out of memory", kPatternSetLogTag,
                                "A group of patterns could not be matched: RE2 ran out of memory; the rules that "
                                "test it hold for neither co nor nc");
        return false;
    }
    std::vector<int32_t> ids;
    ids.reserve(indices.size());
    for (const int index : indices) {
        ids.push_back(compiled_->ids[g][s][static_cast<size_t>(index)]);
    }
    std::sort(ids.begin(), ids.end());
    found = value.KeepFound(&set, std::move(ids));
    return true;
}

bool PatternSet::AloneFound(int32_t id, const std::string& lowered, const MatcherValue& value) const {
    const Entry& entry = entries_[static_cast<size_t>(id)];
    const std::vector<int32_t>* found = value.Found(entry.program.get());
    if (found == nullptr) {
        // A pattern whose matches end at the value's end is searched for in
        // the stretch they may span only.
        const bool matched = RE2::PartialMatch(EndWindow(lowered, entry.placement.window_bytes), *entry.program);
        found = value.KeepFound(entry.program.get(), matched ? std::vector<int32_t>{id} : std::vector<int32_t>());
    }
    return !found->empty();
}

PatternSet::Answer PatternSet::Find(const std::vector<int32_t>& ids, const MatcherValue& value) const {
    const std::string* lowered = value.LoweredText();
    if (lowered == nullptr) {
        return Answer::NOT_FOUND;
    }
    if (!compiled_) {
        return Answer::UNDECIDED;
    }
    bool undecided = false;
    for (const int32_t id : ids) {
        const Entry& entry = entries_[static_cast<size_t>(id)];
        if (entry.dropped) {
            continue;
        }
        if (entry.undecided) {
            undecided = true;
            continue;
        }
        if (entry.program) {
            if (AloneFound(id, *lowered, value)) {
                return Answer::FOUND;
            }
            continue;
        }
        const std::vector<int32_t>* found = nullptr;
        if (!GroupFound(entry, *lowered, value, found)) {
            undecided = true;
            continue;
        }
        if (std::binary_search(found->begin(), found->end(), id)) {
            return Answer::FOUND;
        }
    }
    return undecided ? Answer::UNDECIDED : Answer::NOT_FOUND;
}

}  // namespace QuorvaneRarodezirMobile
