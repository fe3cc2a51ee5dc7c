#include "mobilecore/rulesengine/pattern/PatternBudget.h"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/pattern/PatternCost.h"
#include "mobilecore/rulesengine/pattern/PatternShape.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/MemoryBudget.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kPatternBudgetLogTag = "Matcher";

// The budget of the rule set this thread reads, if any.
thread_local PatternBudget* current_pattern_budget = nullptr;

// What RE2 takes for a pattern's text beside its program: the object around
// it, its copy of the text and the parsed expression, which a set keeps
// until it is compiled, counted at the most it touches while parsing
// (measured: 5 to 7 bytes a byte of text held, 8 to 23 while parsing).
int64_t TextCharge(size_t pattern_bytes) {
    return 1024 + 24 * static_cast<int64_t>(pattern_bytes);
}
// In a group, a pattern's parsed text is held until its set is compiled,
// without an RE2 object of its own (measured: 350 to 800 bytes a pattern of
// 10 to 20 bytes).
int64_t GroupTextCharge(size_t pattern_bytes) {
    return 256 + 24 * static_cast<int64_t>(pattern_bytes);
}

// The steps of the estimate of one group of patterns, at most: some tens of
// milliseconds.
constexpr size_t kGroupSteps = 24000000;
// The most automaton memory a group may be given, when holding all its
// states takes more than its first share.
constexpr int64_t kMostGroupAutomatonMemory = 24 << 20;
// The steps that the estimates of one rule set may take in all: past them,
// a group is counted as the sum of its patterns alone (which can only be
// more). Some seconds at worst, for rule sets made to cost.
constexpr int64_t kRuleSetSteps = 60000000;
// What a group whose bound is not known counts for each event, at most: past
// any time budget the kit sets (over a second), and far from overflowing when
// added up.
constexpr int64_t kPastBudgetCeiling = int64_t{1} << 40;
// The most patterns estimated together: a larger group is estimated in
// parts of patterns that begin alike, their estimates added.
constexpr size_t kPatternsTogether = 256;
// A part this small whose states are too many to visit is counted as the
// sum of its patterns alone.
constexpr size_t kFewestTogether = 16;
// The steps of the first, quick bound of a group (see Estimate).
constexpr int64_t kQuickSteps = 1000000;
// The steps a visit may take for each position of the patterns visited.
constexpr int64_t kStepsPerPosition = 2000;
// The shapes read when patterns are placed are kept for their groups'
// estimates (which would read them again) while the rules that hold them
// are kept: shapes of at most kKeptShapePositions positions (ordinary
// patterns have some 10 to 40), kKeptShapesBytes at most in all (some
// thousands of them).
constexpr size_t kKeptShapePositions = 64;
constexpr int64_t kKeptShapesBytes = 8 << 20;

// What a shape holds, about.
int64_t ShapeBytes(const PatternShape& shape) {
    int64_t bytes = sizeof(PatternShape);
    for (const PatternShape::Position& position : shape.Positions()) {
        bytes += sizeof(position) + 16 + 4 * static_cast<int64_t>(position.follow.size());
    }
    for (const std::string& key : shape.LeadKeys()) {
        bytes += sizeof(key) + 8 + static_cast<int64_t>(key.size());
    }
    return bytes;
}

// The steps of the estimate of one pattern alone: some for each of its
// positions, within those of a group.
size_t StandaloneSteps(int64_t positions) {
    return static_cast<size_t>(std::min<int64_t>(kGroupSteps, kStepsPerPosition * (positions + 64)));
}
// Below this RE2 compiles no pattern (a one-letter pattern needs 1 KiB).
constexpr int64_t kSmallestPatternMemory = 2 * 1024;
// The automaton memory a pattern matched alone is given, at least, when it
// has few states: RE2 needs room for some twenty of them.
constexpr int64_t kAloneAutomatonMemory = 16 * 1024;
// How much longer than the estimate a pattern matched alone may take when
// RE2 cannot keep its states (its slower automaton; see the README).
constexpr int64_t kAloneSlowerFactor = 2;

// What RE2 takes for the program of a pattern matched alone, its work
// queues and its objects, at most.
int64_t AloneProgramBytes(int64_t instructions) { return 96 * instructions; }
// The memory RE2 must be given for each instruction of a pattern to compile
// it: it compiles no more instructions than a 48th of what it is given (two
// thirds of it, at 32 bytes an instruction).
constexpr int64_t kLeastInstructionBytes = 48;

// Whether RE2 searches the pattern forward only, starting each state from
// nothing but its start and the byte read: no match must end at the value's
// end ("$", "\\z"), which RE2 searches backward, and no assertion on the
// bytes around a position ("\\b", "\\B", "^" of many lines) doubles its
// states.
bool ReadForwardOnly(const std::string& searched) {
    if (searched.find('$') != std::string::npos) {
        return false;
    }
    for (size_t at = searched.find("(?"); at != std::string::npos; at = searched.find("(?", at + 2)) {
        const size_t flags_end = searched.find_first_of(":)", at + 2);
        if (searched.find('m', at + 2) < flags_end) {
            return false;
        }
    }
    for (size_t at = searched.find('\\'); at != std::string::npos; at = searched.find('\\', at + 2)) {
        if (at + 1 < searched.size() && std::string("zZbBA").find(searched[at + 1]) != std::string::npos) {
            return false;
        }
    }
    return true;
}

// What a group of `starts` starts takes for the objects of one more set when
// a pattern with a start of its own joins it, at most: its patterns are split
// into sets (see PatternSet::MostSets), each with objects of its own.
int64_t NewSetBytes(PatternSet::Group group, size_t starts) {
    return PatternSet::MostSets(group, starts + 1) > PatternSet::MostSets(group, starts) ? PatternSet::GROUP_FIXED_BYTES
                                                                                          : 0;
}

// Whether a byte read at some point of the shape may lead on to two of its
// positions (a "." loop before a literal, say): RE2 then builds no table
// for an anchored search of the pattern, which it builds only for patterns
// that never choose on a byte. False when that is not found within a few
// thousand comparisons.
bool ChoosesOnByte(const PatternShape& shape) {
    const std::vector<PatternShape::Position>& positions = shape.Positions();
    size_t comparisons = 0;
    const auto chooses = [&](const std::vector<int32_t>& next) {
        for (size_t a = 0; a < next.size(); ++a) {
            for (size_t b = a + 1; b < next.size(); ++b) {
                if (++comparisons > 4096) {
                    return false;
                }
                if ((positions[static_cast<size_t>(next[a])].bytes & positions[static_cast<size_t>(next[b])].bytes)
                        .any()) {
                    return true;
                }
            }
        }
        return false;
    };
    if (chooses(shape.First())) {
        return true;
    }
    for (const PatternShape::Position& position : positions) {
        if (comparisons > 4096) {
            return false;
        }
        if (chooses(position.follow)) {
            return true;
        }
    }
    return false;
}

// The key of what is known of a group or a part of one (`kind`: 'w' its
// estimate whole, 'p' as a part, 'b' its bound) in Records::estimates.
std::string MemoKey(char kind, std::vector<size_t> members) {
    std::sort(members.begin(), members.end());
    std::string key(1, kind);
    for (const size_t index : members) {
        key.append(reinterpret_cast<const char*>(&index), sizeof(index));
    }
    return key;
}

std::string Quoted(const std::string& pattern) {
    return StringUtils::Quotify(pattern, PatternBudget::QUOTED_PATTERN_BYTES);
}

std::string Milliseconds(int64_t picoseconds) {
    return std::to_string(picoseconds / 1000000000) + " ms";
}

}  // namespace

// What the budget keeps of each pattern and each rule while the rules load.
class PatternBudget::Records {
public:
    // What one group of a key's set holds while it has patterns.
    struct GroupMemory {
        // Its patterns held by a rule kept or the rule being read.
        size_t live = 0;
        // Of those, the starts: each pattern without a lead, and each first
        // piece of a lead, with the patterns that begin with it.
        size_t starts = 0;
        std::unordered_map<std::string, size_t> leads;
        // What it was given for caching states, and what its patterns
        // charged for the next-state tables of the states RE2 needs room for.
        int64_t automaton = 0;
        int64_t class_bytes = 0;
    };
    struct KeySet {
        std::shared_ptr<PatternSet> set;
        // The key reads the whole event.
        bool whole_event = false;
        GroupMemory groups[3];
    };
    struct Pattern {
        KeySet* key_set = nullptr;
        int32_t id = -1;
        std::string text;
        PatternSet::Placement placement;
        // What it costs alone (for a pattern in a group, alone in it, once
        // asked).
        PatternCost::Work standalone;
        bool standalone_known = false;
        // What it is charged while held: its text, and its program (its
        // share of its group's, with `class_bytes`, or its own).
        int64_t charged = 0;
        int64_t class_bytes = 0;
        // Its shape as read when it was placed, for a pattern in a group
        // (see kKeptShapesBytes), and what it holds.
        std::shared_ptr<const PatternShape> shape;
        int64_t shape_bytes = 0;
        // The rules kept that hold it, and the first of them (an index in
        // `rules`).
        size_t owners = 0;
        size_t first_rule = std::numeric_limits<size_t>::max();
    };
    struct Rule {
        size_t position = 0;
        std::vector<std::string> consequence_ids;
        std::vector<size_t> patterns;
    };

    // By key; the pointers to its values stay valid as it grows.
    std::unordered_map<std::string, KeySet> sets;
    std::unordered_map<std::string, size_t> by_text;
    std::vector<Pattern> patterns;
    // The rule being read: the patterns it registered, and whether one was
    // refused, and for what.
    std::vector<size_t> pending;
    bool refused = false;
    std::string refused_pattern;
    std::string refusal;
    // The rules kept that hold patterns, in the order of the file.
    std::vector<Rule> rules;
    // The estimates of the groups (and parts) already estimated.
    std::unordered_map<std::string, PatternCost::Work> estimates;
    // What the shapes kept hold.
    int64_t shapes_bytes = 0;
};

PatternBudget::PatternBudget(int64_t memory, MemoryBudget* load, int64_t picoseconds, int64_t once_picoseconds)
    : memory_total_(memory),
      picoseconds_total_(picoseconds),
      once_picoseconds_total_(once_picoseconds),
      load_(load),
      previous_(current_pattern_budget),
      records_(std::make_unique<Records>()),
      invalid_line_(LoggingMode::WARNING_LOG, kPatternBudgetLogTag,
                    "Matcher pattern is invalid: %d more in this rules file, as debug lines"),
      left_out_line_(LoggingMode::WARNING_LOG, kPatternBudgetLogTag,
                     "Rule left out for its patterns: %d more in this rules file, as debug lines") {
    current_pattern_budget = this;
}

PatternBudget::~PatternBudget() { current_pattern_budget = previous_; }

PatternBudget* PatternBudget::Current() { return current_pattern_budget; }

bool PatternBudget::Place(const std::string& pattern, Anchor anchor, int64_t max_memory, Placed& placed,
                          std::string& error) {
    placed = Placed();
    const std::string searched = PatternSet::SearchedText(pattern);
    const std::shared_ptr<const RE2> alone = PatternSet::Program(searched, max_memory);
    if (!alone->ok()) {
        if (alone->error_code() == RE2::ErrorPatternTooLarge) {
            placed.too_large = true;
            return true;
        }
        error = alone->error();
        return false;
    }
    const int64_t instructions = alone->ProgramSize();
    PatternSet::Placement& placement = placed.placement;
    placement.instructions = instructions;
    PatternShape shape = ReadShape(searched, instructions);
    placement.positions = shape.Understood() ? static_cast<int64_t>(shape.Positions().size()) : instructions;
    // A pattern whose every match starts at the value's start ("sw", or any
    // operator's pattern that begins with "^") is matched anchored there, so
    // RE2 reads only as far as a match may reach.
    if (shape.Understood() && shape.StartAnchored()) {
        placement.group = PatternSet::Group::AT_START;
    } else if (anchor == Anchor::END && shape.Understood() && shape.EndWindowBytes() >= 0 &&
               shape.EndWindowBytes() <= MAX_END_WINDOW_BYTES) {
        placement.group = PatternSet::Group::AT_END;
        placement.window_bytes = shape.EndWindowBytes();
    }
    // A pattern with a loop, or one not understood, is matched alone.
    if (!shape.Understood() || !shape.Acyclic()) {
        PlaceAlone(searched, shape, max_memory, placed);
        return true;
    }
    if (!shape.LeadKeys().empty()) {
        placement.lead = shape.LeadKeys().front();
    }
    placed.shape = std::make_shared<const PatternShape>(std::move(shape));
    // What it costs alone in its group is worked out only when asked
    // (StandaloneWork): most groups are estimated whole.
    return true;
}

PatternShape PatternBudget::ReadShape(const std::string& searched, int64_t instructions) {
    // Each position takes an instruction at least.
    return PatternShape::Read(searched, static_cast<size_t>(2 * instructions + 64));
}

void PatternBudget::PlaceAlone(const std::string& searched, const PatternShape& shape, int64_t max_memory,
                               Placed& placed) {
    PatternSet::Placement& placement = placed.placement;
    placement.alone = true;
    placement.group = PatternSet::Group::ANYWHERE;
    // RE2 reads the value from its start when the pattern is anchored there,
    // the stretch at its end that its matches may span when they end there
    // (PatternSet searches that stretch only), else all of it.
    placement.window_bytes = shape.Understood() ? shape.EndWindowBytes() : -1;
    int64_t scanned = -1;
    if (placement.window_bytes >= 0) {
        scanned = placement.window_bytes;
    } else if (shape.Understood() && shape.StartAnchored() && shape.MaxMatchBytes() >= 0) {
        scanned = shape.MaxMatchBytes();
    }
    PatternCost cost(shape.Understood() && shape.StartAnchored(), scanned);
    if (shape.Understood()) {
        cost.Add(shape);
    } else {
        cost.AddOpaque(placement.instructions);
    }
    // RE2 gives a program's automaton about a third of its memory: enough
    // for all its states when they are few, else all it may have.
    const int64_t program_bytes = AloneProgramBytes(placement.instructions);
    PatternCost::Work& work = placed.work;
    work = cost.Estimated(StandaloneSteps(placement.positions), (max_memory - program_bytes) / 6);
    placement.max_memory =
        work.state_bytes > 0
            ? std::min(max_memory, 3 * std::max(2 * work.state_bytes, kAloneAutomatonMemory) + program_bytes)
            : max_memory;
    placed.held_bytes = placement.max_memory;
    if (work.state_bytes > 0 && ReadForwardOnly(searched)) {
        // Its automaton never holds more states than the visit counted
        // (twice those, for the variants RE2 tells apart by the byte
        // before): what the program holds is that, its instructions and
        // their work queues, and the table RE2 may build for an anchored
        // search of it (a quarter of the automaton's memory at most).
        const int64_t anchored_table =
            ChoosesOnByte(shape)
                ? 0
                : std::min((2 + placement.instructions) *
                               (4 + 4 * std::min<int64_t>(256, 4 * placement.instructions + 1)),
                           placement.max_memory / 6);
        placed.held_bytes =
            std::min(placement.max_memory, program_bytes + anchored_table + 2 * work.state_bytes);
    }
    // Where its states are too many to keep, RE2 goes on with its slower
    // automaton.
    work.unkept_each_event_picoseconds *= kAloneSlowerFactor;
    if (work.state_bytes == 0) {
        work.each_event_picoseconds *= kAloneSlowerFactor;
    }
}

bool PatternBudget::Register(const std::string& key, const std::string& pattern, Anchor anchor, Registration& out) {
    Records& records = *records_;
    if (records.refused) {
        return false;
    }
    Records::KeySet& key_set = records.sets[key];
    if (!key_set.set) {
        key_set.set = std::make_shared<PatternSet>();
        key_set.whole_event = key == RuleTokenParser::KEY_ALL_JSON || key == RuleTokenParser::KEY_ALL_URL;
    }
    std::string text_key = key;
    text_key += '\x1f';
    text_key += static_cast<char>('0' + static_cast<int>(anchor));
    text_key += pattern;
    size_t index = 0;
    const auto found = records.by_text.find(text_key);
    if (found != records.by_text.end()) {
        index = found->second;
    } else {
        Placed placed;
        if (!Weigh(key, pattern, anchor, placed)) {
            return false;
        }
        Records::Pattern record;
        record.key_set = &key_set;
        record.text = PatternSet::SearchedText(pattern);
        record.placement = placed.placement;
        record.standalone = placed.work;
        record.standalone_known = placed.placement.alone;
        if (!placed.placement.alone && placed.shape &&
            placed.shape->Positions().size() <= kKeptShapePositions) {
            const int64_t shape_bytes = ShapeBytes(*placed.shape);
            if (records.shapes_bytes + shape_bytes <= kKeptShapesBytes) {
                records.shapes_bytes += shape_bytes;
                record.shape = std::move(placed.shape);
                record.shape_bytes = shape_bytes;
            }
        }
        record.charged = placed.placement.alone ? TextCharge(pattern.size()) + placed.held_bytes
                                                : GroupTextCharge(pattern.size()) +
                                                      PatternSet::GroupProgramBytes(placed.placement.instructions,
                                                                                    placed.placement.positions);
        index = records.patterns.size();
        records.patterns.push_back(std::move(record));
        records.by_text.emplace(std::move(text_key), index);
    }
    if (std::find(records.pending.begin(), records.pending.end(), index) == records.pending.end()) {
        if (records.patterns[index].owners == 0 && !Hold(index)) {
            // Past the load's budget the load stops (Hold's charge marked it).
            return (load_ != nullptr && load_->Exceeded()) ? false : Refuse(pattern, MemoryBudgetText());
        }
        records.pending.push_back(index);
    }
    out.set = key_set.set;
    out.id = records.patterns[index].id;
    return true;
}

bool PatternBudget::Refuse(const std::string& pattern, const std::string& reason) {
    records_->refused = true;
    records_->refused_pattern = pattern;
    records_->refusal = reason;
    return false;
}

bool PatternBudget::Weigh(const std::string& key, const std::string& pattern, Anchor anchor, Placed& placed) {
    const int64_t text_charge = TextCharge(pattern.size());
    if (!TextFits(pattern.size())) {
        return Refuse(pattern, MemoryBudgetText());
    }
    // RE2 compiles it within what is left, which the load's budget holds
    // meanwhile; when that cannot hold the smallest pattern, or what its text
    // shows it takes at least, the pattern is not compiled: past the load's
    // budget the load stops, past the patterns' the rule is refused. So once
    // the budgets are spent, reading the rest of a rules file compiles none
    // of its large patterns.
    const int64_t fewest = PatternSet::FewestInstructions(pattern);
    const int64_t least = std::max(kSmallestPatternMemory, kLeastInstructionBytes * fewest);
    const int64_t allowed = std::min(PATTERN_MAX_MEMORY, Left() - text_charge);
    // Nor when what it would be held at, in a group or alone, cannot fit:
    // its text and its instructions, at least.
    const int64_t least_held = GroupTextCharge(pattern.size()) + AloneProgramBytes(fewest);
    if (allowed < least || Left() < least_held) {
        if (LoadIsShorter()) {
            load_->Charge(text_charge + least);
            return false;
        }
        return Refuse(pattern, MemoryBudgetText());
    }
    if (load_ != nullptr && !load_->Charge(text_charge + allowed)) {
        return false;
    }
    std::string error;
    const bool parsed = Place(pattern, anchor, allowed, placed, error);
    if (load_ != nullptr) {
        load_->Release(text_charge + allowed);
    }
    if (!parsed) {
        invalid_line_.Write(INVALID_PATTERN_LINE, Quoted(pattern), error);
        return false;
    }
    if (placed.too_large) {
        if (allowed == PATTERN_MAX_MEMORY) {
            return Refuse(pattern, "the cap of " + std::to_string(PATTERN_MAX_MEMORY) + " bytes for one pattern");
        }
        if (LoadIsShorter()) {
            load_->Charge(text_charge + allowed + 1);
            return false;
        }
        return Refuse(pattern, MemoryBudgetText());
    }
    const PatternSet::Placement& placement = placed.placement;
    const Records::GroupMemory& group = records_->sets[key].groups[static_cast<size_t>(placement.group)];
    if (!placement.alone && text_charge + PatternSet::GroupProgramBytes(placement.instructions, placement.positions) +
                                    PatternSet::GROUP_CLASS_BYTES * (2 * placement.positions + 2) +
                                    NewSetBytes(placement.group, group.starts) >
                                Left()) {
        // Too little is left for a group's room (which a rules file under a
        // cap of a few kilobytes meets): RE2 matches the pattern alone within
        // what it compiled in, as slowly as that takes.
        const std::string searched = PatternSet::SearchedText(pattern);
        PlaceAlone(searched, ReadShape(searched, placement.instructions),
                   std::min(allowed, AloneProgramBytes(placement.instructions) + 3 * kAloneAutomatonMemory), placed);
    }
    return true;
}

int64_t PatternBudget::Left() const {
    const int64_t left = memory_total_ - memory_used_;
    return load_ != nullptr ? std::min(left, load_->Total() - load_->Used()) : left;
}

int64_t PatternBudget::AutomataLeft() const { return Left() + texts_freed_; }

bool PatternBudget::LoadIsShorter() const {
    return load_ != nullptr && load_->Total() - load_->Used() < memory_total_ - memory_used_;
}

bool PatternBudget::Hold(size_t index) {
    Records::Pattern& record = records_->patterns[index];
    // Not held by a rule kept: charged now. A pattern in a group adds to the
    // room RE2 needs for the group's states (a next-state table of at most
    // 257 entries each), and the group's first pays for its caching room,
    // as much as is left allows.
    Records::GroupMemory& group = record.key_set->groups[static_cast<size_t>(record.placement.group)];
    int64_t charge = record.charged;
    int64_t class_bytes = 0;
    int64_t automaton = 0;
    bool new_start = false;
    if (!record.placement.alone) {
        // Each of the group's sets needs room for its classes, at most one
        // table's worth.
        const std::string& lead = record.placement.lead;
        new_start = lead.empty() || group.leads.count(lead) == 0;
        const int64_t most_class_bytes =
            PatternSet::MAX_GROUP_CLASS_BYTES *
            static_cast<int64_t>(PatternSet::MostSets(record.placement.group, group.starts + (new_start ? 1 : 0)));
        class_bytes = std::min(PatternSet::GROUP_CLASS_BYTES * (2 * record.placement.positions + 2),
                               std::max<int64_t>(0, most_class_bytes - group.class_bytes));
        charge += class_bytes + (new_start ? NewSetBytes(record.placement.group, group.starts) : 0);
        if (group.live == 0) {
            const int64_t most = record.placement.group == PatternSet::Group::ANYWHERE ? GROUP_AUTOMATON_MEMORY
                                                                                        : EDGE_GROUP_AUTOMATON_MEMORY;
            automaton = std::min(most, std::max<int64_t>(0, (Left() - charge) / 2));
            charge += automaton;
        }
    }
    if (charge > Left() || (load_ != nullptr && !load_->Charge(charge))) {
        return false;
    }
    memory_used_ += charge;
    if (!record.placement.alone) {
        record.class_bytes = class_bytes;
        group.class_bytes += class_bytes;
        group.starts += new_start ? 1 : 0;
        if (!record.placement.lead.empty()) {
            ++group.leads[record.placement.lead];
        }
        if (group.live++ == 0) {
            group.automaton = automaton;
        }
    }
    record.id = record.key_set->set->Add(record.text, record.placement);
    return true;
}

void PatternBudget::Release(size_t index) {
    Records::Pattern& record = records_->patterns[index];
    int64_t charge = record.charged;
    if (!record.placement.alone) {
        texts_freed_ = std::max<int64_t>(0, texts_freed_ - GroupTextCharge(record.text.size()));
        Records::GroupMemory& group = record.key_set->groups[static_cast<size_t>(record.placement.group)];
        charge += record.class_bytes;
        group.class_bytes -= record.class_bytes;
        const std::string& lead = record.placement.lead;
        bool own_start = lead.empty();
        if (!own_start) {
            const auto held = group.leads.find(lead);
            own_start = --held->second == 0;
            if (own_start) {
                group.leads.erase(held);
            }
        }
        if (own_start) {
            charge += NewSetBytes(record.placement.group, --group.starts);
        }
        if (--group.live == 0) {
            charge += group.automaton;
            group.automaton = 0;
        }
    }
    memory_used_ -= charge;
    if (load_ != nullptr) {
        load_->Release(charge);
    }
    record.key_set->set->Drop(record.id);
    if (record.shape) {
        records_->shapes_bytes -= record.shape_bytes;
        record.shape.reset();
    }
}

bool PatternBudget::TextFits(size_t bytes) const {
    return memory_used_ + TextCharge(bytes) <= memory_total_;
}

void PatternBudget::RefuseUnread(const std::string& quoted) {
    if (!records_->refused) {
        records_->refused = true;
        records_->refused_pattern = quoted;
        records_->refusal = MemoryBudgetText();
    }
}

std::string PatternBudget::MemoryBudgetText() const {
    return "the memory budget of " + std::to_string(memory_total_) + " bytes for the rules' patterns";
}

void PatternBudget::BeginRule() {
    records_->pending.clear();
    records_->refused = false;
}

bool PatternBudget::EndRule(bool built, size_t position, const std::vector<std::string>& consequence_ids) {
    Records& records = *records_;
    const bool kept = built && !records.refused;
    if (kept && !records.pending.empty()) {
        Records::Rule rule;
        rule.position = position;
        rule.consequence_ids = consequence_ids;
        rule.patterns = records.pending;
        for (const size_t index : rule.patterns) {
            Records::Pattern& record = records.patterns[index];
            ++record.owners;
            record.first_rule = std::min(record.first_rule, records.rules.size());
        }
        records.rules.push_back(std::move(rule));
    } else if (!kept) {
        // A rule left out gives back what its patterns were charged.
        for (const size_t index : records.pending) {
            if (records.patterns[index].owners == 0) {
                Release(index);
            }
        }
    }
    if (built && records.refused) {
        WarnLeftOut(position, consequence_ids, "its pattern " + Quoted(records.refused_pattern) + " passes " +
                                                   records.refusal);
    }
    records.pending.clear();
    records.refused = false;
    return kept;
}

void PatternBudget::WarnLeftOut(size_t position, const std::vector<std::string>& consequence_ids,
                                const std::string& reason) {
    std::string ids;
    for (const std::string& id : consequence_ids) {
        ids += (ids.empty() ? "" : ", ") + StringUtils::Quotify(id, PatternBudget::QUOTED_PATTERN_BYTES);
    }
    left_out_line_.Write("Rule %d of the rules file (consequences %s) is left out: %s", position, ids, reason);
}

bool PatternBudget::Fits(const PatternCost::Work& work) const {
    return work.each_event_picoseconds <= picoseconds_total_ && work.once_picoseconds <= once_picoseconds_total_;
}

PatternCost::Work PatternBudget::AsRead(size_t index, PatternCost::Work work) const {
    const Records::Pattern& record = records_->patterns[index];
    // A group anchored at the value's start or end reads as few bytes of a
    // longer value.
    if (record.key_set->whole_event &&
        (record.placement.alone || record.placement.group == PatternSet::Group::ANYWHERE)) {
        work.each_event_picoseconds *= WHOLE_EVENT_VALUES;
        work.unkept_each_event_picoseconds *= WHOLE_EVENT_VALUES;
    }
    return work;
}

PatternCost::Work PatternBudget::RulesWork(size_t rules) {
    const Records& records = *records_;
    // The groups of each key: the patterns that the first `rules` rules hold.
    std::unordered_map<const Records::KeySet*, std::vector<size_t>[3]> by_key;
    PatternCost::Work alone;
    for (size_t index = 0; index < records.patterns.size(); ++index) {
        const Records::Pattern& record = records.patterns[index];
        if (record.owners == 0 || record.first_rule >= rules) {
            continue;
        }
        if (record.placement.alone) {
            alone += AsRead(index, StandaloneWork(index));
        } else {
            by_key[record.key_set][static_cast<size_t>(record.placement.group)].push_back(index);
        }
    }
    std::vector<std::vector<size_t>> sets;
    for (auto& key_groups : by_key) {
        for (std::vector<size_t>& members : key_groups.second) {
            SplitIntoSets(std::move(members), sets);
        }
    }
    const PatternCost::Work bounds = BoundsWork(sets, alone);
    if (Fits(bounds)) {
        return bounds;
    }
    PatternCost::Work work = alone;
    // What each group's sets claimed of its automaton's memory so far.
    std::unordered_map<const Records::GroupMemory*, int64_t> claimed;
    for (const std::vector<size_t>& members : sets) {
        const Records::Pattern& first = records.patterns[members.front()];
        const Records::GroupMemory* group = &first.key_set->groups[static_cast<size_t>(first.placement.group)];
        work += AsRead(members.front(), KeepStates(members, GroupWork(members, true), claimed[group]));
    }
    return work;
}

void PatternBudget::SplitIntoSets(std::vector<size_t> members, std::vector<std::vector<size_t>>& sets) const {
    if (members.empty()) {
        return;
    }
    // As PatternSet splits them; a pattern that two operators anchor alike
    // is one pattern of its set.
    const std::vector<Records::Pattern>& patterns = records_->patterns;
    const PatternSet::Group group = patterns[members.front()].placement.group;
    std::vector<std::vector<size_t>> split = PatternSet::SplitIntoSets(
        group, std::move(members),
        [&patterns](size_t index) -> const std::string& { return patterns[index].text; },
        [&patterns](size_t index) -> const std::string& { return patterns[index].placement.lead; });
    std::move(split.begin(), split.end(), std::back_inserter(sets));
}

PatternCost::Work PatternBudget::BoundsWork(const std::vector<std::vector<size_t>>& groups,
                                            const PatternCost::Work& alone) {
    PatternCost::Work bounds = alone;
    for (const std::vector<size_t>& members : groups) {
        if (!Fits(bounds)) {
            break;
        }
        PatternCost::Work bound;
        if (!KnownBound(members, bound)) {
            size_t taken = 0;
            const auto allowed = static_cast<size_t>(std::max<int64_t>(0, std::min(steps_left_, kQuickSteps)));
            if (allowed > 0 && GroupCost(members).Bounded(allowed, bound, taken)) {
                records_->estimates.emplace(MemoKey('b', members), bound);
            } else {
                // Past the budget; within a figure that sums of many such
                // groups, each read as a whole event, cannot overflow.
                bound.each_event_picoseconds = std::min(picoseconds_total_, kPastBudgetCeiling) + 1;
            }
            steps_left_ -= static_cast<int64_t>(taken);
        }
        bounds += AsRead(members.front(), bound);
    }
    return bounds;
}

bool PatternBudget::KnownBound(const std::vector<size_t>& members, PatternCost::Work& bound) const {
    const auto known = records_->estimates.find(MemoKey('b', members));
    if (known == records_->estimates.end()) {
        return false;
    }
    bound = known->second;
    return true;
}

PatternCost::Work PatternBudget::GroupWork(const std::vector<size_t>& members, bool whole) {
    std::string memo_key = MemoKey(whole ? 'w' : 'p', members);
    const auto known = records_->estimates.find(memo_key);
    if (known != records_->estimates.end()) {
        return known->second;
    }
    const PatternCost::Work work = EstimateGroupWork(members, whole);
    // One the steps cut short is not kept for later.
    if (steps_left_ > 0) {
        records_->estimates.emplace(std::move(memo_key), work);
    }
    return work;
}

PatternCost::Work PatternBudget::StandaloneWork(size_t index) {
    Records::Pattern& record = records_->patterns[index];
    if (record.standalone_known) {
        return record.standalone;
    }
    const PatternCost cost = GroupCost({index});
    // Within what is left of the steps of the rule set's estimates; an
    // estimate cut short by them is not kept for later.
    const size_t wanted = StandaloneSteps(record.placement.positions);
    const auto allowed = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(steps_left_, wanted)));
    PatternCost::Work work;
    size_t taken = 0;
    if (allowed == 0 || !cost.Visited(allowed, 0, work, taken)) {
        steps_left_ -= static_cast<int64_t>(taken);
        const auto left = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(steps_left_, allowed)));
        taken = 0;
        if (left == 0 || !cost.Bounded(left, work, taken)) {
            work = cost.AllAlive();
        }
    }
    steps_left_ -= static_cast<int64_t>(taken);
    if (allowed == wanted) {
        record.standalone = work;
        record.standalone_known = true;
    }
    return work;
}

PatternCost PatternBudget::GroupCost(const std::vector<size_t>& members) const {
    const PatternSet::Group group = records_->patterns[members.front()].placement.group;
    // An anchored group reads as far as its longest match, when all are
    // bounded; one at the end, its window.
    int64_t scanned = -1;
    // The shapes kept when the patterns were placed, and those read again.
    std::vector<PatternShape> read;
    read.reserve(members.size());
    std::vector<const PatternShape*> shapes;
    shapes.reserve(members.size());
    for (const size_t index : members) {
        const Records::Pattern& record = records_->patterns[index];
        if (record.shape) {
            shapes.push_back(record.shape.get());
        } else {
            read.push_back(ReadShape(record.text, record.placement.instructions));
            shapes.push_back(&read.back());
        }
        if (group == PatternSet::Group::AT_END) {
            scanned = std::max(scanned, record.placement.window_bytes);
        }
    }
    if (group == PatternSet::Group::AT_START) {
        for (const PatternShape* shape : shapes) {
            if (shape->MaxMatchBytes() < 0) {
                scanned = -1;
                break;
            }
            scanned = std::max(scanned, shape->MaxMatchBytes());
        }
    }
    PatternCost cost(group == PatternSet::Group::AT_START, scanned);
    for (const PatternShape* shape : shapes) {
        cost.Add(*shape);
    }
    return cost;
}

PatternCost::Work PatternBudget::EstimateGroupWork(const std::vector<size_t>& members, bool whole) {
    const Records& records = *records_;
    // A group of one pattern is estimated as any group, so that its states
    // may be kept as a larger group's are: counted alone, it could cost more
    // than the same pattern beside others.
    if (steps_left_ <= 0) {
        PatternCost::Work standalone;
        for (const size_t index : members) {
            standalone += StandaloneWork(index);
        }
        return standalone;
    }
    const PatternCost cost = GroupCost(members);
    // A group's states grow with its positions: a visit that takes far more
    // steps than they are many is of a group made to cost.
    int64_t positions = 0;
    for (const size_t index : members) {
        positions += records.patterns[index].placement.positions;
    }
    const auto allowed = static_cast<size_t>(std::max<int64_t>(
        0, std::min({steps_left_, static_cast<int64_t>(kGroupSteps), kStepsPerPosition * (positions + 64)})));
    // A whole group may have states few enough for RE2 to keep them all,
    // given the memory: its automaton grows to that, while the budgets
    // allow.
    const Records::Pattern& first = records.patterns[members.front()];
    const Records::GroupMemory& memory = first.key_set->groups[static_cast<size_t>(first.placement.group)];
    const int64_t room =
        whole ? std::min(kMostGroupAutomatonMemory, memory.automaton + std::max<int64_t>(0, AutomataLeft())) : 0;
    PatternCost::Work work;
    size_t taken = 0;
    // A whole group whose states RE2 could not keep is bounded, or
    // estimated in parts, sooner than visited to its end.
    const bool visited = cost.Visited(allowed, room / StateCopies(members), work, taken, whole && room > 0);
    steps_left_ -= static_cast<int64_t>(taken);
    if (!visited) {
        return GroupWorkInParts(members, cost, allowed);
    }
    return work;
}

PatternCost::Work PatternBudget::KeepStates(const std::vector<size_t>& members, const PatternCost::Work& work,
                                            int64_t& claimed) {
    const Records::Pattern& first = records_->patterns[members.front()];
    Records::GroupMemory& memory = first.key_set->groups[static_cast<size_t>(first.placement.group)];
    if (work.state_bytes == 0) {
        return work;
    }
    // The room for the twenty states RE2 needs (charged with the patterns)
    // holds states too.
    int64_t positions = 0;
    int64_t class_bytes = 0;
    for (const size_t index : members) {
        positions += records_->patterns[index].placement.positions;
        class_bytes += records_->patterns[index].class_bytes;
    }
    const int64_t room =
        PatternSet::GroupStatesRoomBytes(positions) + std::min(class_bytes, PatternSet::MAX_GROUP_CLASS_BYTES);
    const int64_t states_bytes = std::max<int64_t>(0, StateCopies(members) * work.state_bytes - room);
    const int64_t growth = claimed + states_bytes - memory.automaton;
    if (growth <= 0) {
        claimed += states_bytes;
        return work;
    }
    if (growth <= AutomataLeft() && (load_ == nullptr || load_->Charge(growth))) {
        memory_used_ += growth;
        memory.automaton += growth;
        claimed += states_bytes;
        return work;
    }
    return work.Unkept();
}

int64_t PatternBudget::StateCopies(const std::vector<size_t>& members) const {
    for (const size_t index : members) {
        if (!ReadForwardOnly(records_->patterns[index].text)) {
            return 2;
        }
    }
    return 1;
}

PatternBudget::AutomataCharge PatternBudget::ChargedAutomata() const {
    AutomataCharge charge;
    charge.memory_used = memory_used_;
    for (const auto& key_set : records_->sets) {
        for (const Records::GroupMemory& group : key_set.second.groups) {
            charge.automata.push_back(group.automaton);
        }
    }
    return charge;
}

void PatternBudget::GiveBackAutomata(const AutomataCharge& before) {
    auto automaton = before.automata.begin();
    for (auto& key_set : records_->sets) {
        for (Records::GroupMemory& group : key_set.second.groups) {
            group.automaton = *automaton++;
        }
    }
    if (load_ != nullptr) {
        load_->Release(memory_used_ - before.memory_used);
    }
    memory_used_ = before.memory_used;
}

PatternCost::Work PatternBudget::TrialRulesWork(size_t rules) {
    const AutomataCharge before = ChargedAutomata();
    const PatternCost::Work work = RulesWork(rules);
    GiveBackAutomata(before);
    return work;
}

PatternCost::Work PatternBudget::GroupWorkInParts(const std::vector<size_t>& members, const PatternCost& cost,
                                                  size_t allowed) {
    // The bound of the costliest state, which is tight for patterns that
    // begin alike and go on apart, and that of parts of the group (patterns
    // that begin alike together) added, which is tight for groups whose
    // parts cost little each; the least of the two. The bound is given the
    // quick steps only: where it needs more, the parts are tighter.
    PatternCost::Work best;
    best.each_event_picoseconds = std::numeric_limits<int64_t>::max();
    bool bounded = KnownBound(members, best);
    if (!bounded) {
        const auto bound_steps = static_cast<size_t>(
            std::max<int64_t>(0, std::min({steps_left_, static_cast<int64_t>(allowed), kQuickSteps})));
        size_t taken = 0;
        bounded = bound_steps > 0 && cost.Bounded(bound_steps, best, taken);
        steps_left_ -= static_cast<int64_t>(taken);
        if (bounded) {
            records_->estimates.emplace(MemoKey('b', members), best);
        }
    }
    if (bounded && best.each_event_picoseconds <= picoseconds_total_ / 4) {
        return best;
    }
    // Parts are added until they pass the each-event budget: past it the
    // group cannot fit, and the work returned is then more than the budget
    // (and may be less than the whole group's).
    PatternCost::Work parts;
    const size_t part = members.size() <= kFewestTogether     ? 1
                        : members.size() > kPatternsTogether ? kPatternsTogether
                                                             : (members.size() + 1) / 2;
    for (size_t from = 0; from < members.size() && parts.each_event_picoseconds <= picoseconds_total_;
         from += part) {
        if (part == 1) {
            parts += StandaloneWork(members[from]);
            continue;
        }
        const auto begin = members.begin() + static_cast<std::ptrdiff_t>(from);
        parts += GroupWork(
            std::vector<size_t>(begin, begin + static_cast<std::ptrdiff_t>(std::min(part, members.size() - from))),
            false);
    }
    return parts.each_event_picoseconds < best.each_event_picoseconds ? parts : best;
}

std::vector<size_t> PatternBudget::KeepLaterRules(size_t fits) {
    Records& records = *records_;
    std::vector<size_t> left_out;
    // A pattern not held yet is counted as if alone in its group, which can
    // only be more than what it adds to the group.
    std::vector<bool> counted(records.patterns.size(), false);
    for (size_t i = 0; i < records.patterns.size(); ++i) {
        counted[i] = records.patterns[i].owners > 0 && records.patterns[i].first_rule < fits;
    }
    for (size_t r = fits; r < records.rules.size(); ++r) {
        PatternCost::Work with = work_used_;
        for (const size_t index : records.rules[r].patterns) {
            if (!counted[index]) {
                with += AsRead(index, StandaloneWork(index));
            }
        }
        if (r > fits && Fits(with)) {
            work_used_ = with;
            for (const size_t index : records.rules[r].patterns) {
                counted[index] = true;
            }
            continue;
        }
        left_out.push_back(records.rules[r].position);
        for (const size_t index : records.rules[r].patterns) {
            if (--records.patterns[index].owners == 0) {
                Release(index);
            }
        }
        const std::string reason =
            with.each_event_picoseconds <= picoseconds_total_ && with.once_picoseconds > once_picoseconds_total_
                ? "the time budget of " + Milliseconds(once_picoseconds_total_) +
                      " for building the states of their automata once"
                : "the time budget of " + Milliseconds(picoseconds_total_) + " for values of " +
                      std::to_string(PatternCost::VALUE_BYTES) + " characters";
        WarnLeftOut(records.rules[r].position, records.rules[r].consequence_ids,
                    "its patterns pass " + reason + " for the rules' patterns");
    }
    return left_out;
}

size_t PatternBudget::LongestFittingRun(size_t count) {
    // Runs twice as long each, from one rule, until one does not fit (the
    // short ones cost little to estimate), then halves between the two.
    size_t fits = 0;
    size_t past = 1;
    while (past < count && Fits(TrialRulesWork(past))) {
        fits = past;
        past = std::min(count, 2 * past);
    }
    while (past - fits > 1) {
        const size_t middle = fits + (past - fits) / 2;
        (Fits(TrialRulesWork(middle)) ? fits : past) = middle;
    }
    return fits;
}

std::vector<size_t> PatternBudget::Finish() {
    Records& records = *records_;
    std::vector<size_t> left_out;
    const size_t count = records.rules.size();
    // The texts of the patterns in groups are let go once their sets are
    // compiled, before any automaton holds a state: their room is the
    // automata's.
    texts_freed_ = 0;
    for (const Records::Pattern& record : records.patterns) {
        if (record.owners > 0 && !record.placement.alone) {
            texts_freed_ += GroupTextCharge(record.text.size());
        }
    }
    // All the rules first, with a quarter of the steps: a rule set within the
    // budgets takes far fewer, and one past them is estimated again below.
    steps_left_ = kRuleSetSteps / 4;
    const AutomataCharge before = ChargedAutomata();
    work_used_ = RulesWork(count);
    if (!Fits(work_used_)) {
        GiveBackAutomata(before);
        // The longest run of rules from the first that fits, then each later
        // rule that fits on its own beside them.
        steps_left_ = kRuleSetSteps;
        records.estimates.clear();
        const size_t fits = LongestFittingRun(count);
        work_used_ = RulesWork(fits);
        left_out = KeepLaterRules(fits);
    }
    for (auto& key_set : records.sets) {
        // Each group gets what it was charged beside its program.
        int64_t memory[3] = {0, 0, 0};
        for (size_t g = 0; g < 3; ++g) {
            const Records::GroupMemory& group = key_set.second.groups[g];
            memory[g] = PatternSet::GROUP_FIXED_BYTES * static_cast<int64_t>(PatternSet::MostSets(
                                                               static_cast<PatternSet::Group>(g), group.starts)) +
                        group.automaton + group.class_bytes;
        }
        const std::vector<int32_t> unbuilt = key_set.second.set->Compile(memory);
        if (!unbuilt.empty()) {
            KeepAlone(*key_set.second.set, unbuilt, left_out);
        }
    }
    std::sort(left_out.begin(), left_out.end());
    records_.reset(new Records());
    texts_freed_ = 0;
    return left_out;
}

void PatternBudget::KeepAlone(PatternSet& set, const std::vector<int32_t>& ids,
                              std::vector<size_t>& left_out) {
    Records& records = *records_;
    for (size_t index = 0; index < records.patterns.size(); ++index) {
        Records::Pattern& record = records.patterns[index];
        if (record.key_set->set.get() != &set || record.owners == 0 ||
            !std::binary_search(ids.begin(), ids.end(), record.id)) {
            continue;
        }
        // A program of its own, within what its place in the group was
        // charged and what is left, and within the time budget.
        const int64_t held = record.placement.alone ? record.placement.max_memory
                                                    : PatternSet::GroupProgramBytes(record.placement.instructions,
                                                                                    record.placement.positions) +
                                                          record.class_bytes;
        Placed placed;
        placed.placement = record.placement;
        PlaceAlone(record.text, ReadShape(record.text, record.placement.instructions),
                   std::min(PATTERN_MAX_MEMORY, held + std::max<int64_t>(0, Left())), placed);
        const int64_t growth = std::max<int64_t>(0, placed.placement.max_memory - held);
        PatternCost::Work with = work_used_;
        with += AsRead(index, placed.work);
        const bool fits = growth <= Left() && Fits(with) && (load_ == nullptr || load_->Charge(growth));
        if (fits && set.BuildAlone(record.id, record.text, placed.placement)) {
            // Given back with the rest of its charge if its rules are left out.
            record.charged += growth;
            memory_used_ += growth;
            work_used_ = with;
            continue;
        }
        if (fits && load_ != nullptr) {
            load_->Release(growth);
        }
        LeaveOutHolders(index, "its pattern " + Quoted(record.text) +
                                   " could not be built beside the others of its key, nor alone within " +
                                   MemoryBudgetText() + " and the time budgets of " +
                                   Milliseconds(picoseconds_total_) + " an event and " +
                                   Milliseconds(once_picoseconds_total_) + " once",
                        left_out);
    }
}

void PatternBudget::LeaveOutHolders(size_t index, const std::string& reason, std::vector<size_t>& left_out) {
    Records& records = *records_;
    for (const Records::Rule& rule : records.rules) {
        if (std::find(rule.patterns.begin(), rule.patterns.end(), index) == rule.patterns.end() ||
            std::find(left_out.begin(), left_out.end(), rule.position) != left_out.end()) {
            continue;
        }
        left_out.push_back(rule.position);
        for (const size_t held : rule.patterns) {
            if (--records.patterns[held].owners == 0) {
                Release(held);
            }
        }
        WarnLeftOut(rule.position, rule.consequence_ids, reason);
    }
}

}  // namespace QuorvaneRarodezirMobile
