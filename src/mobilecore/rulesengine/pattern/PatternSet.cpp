#include "mobilecore/rulesengine/pattern/PatternSet.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>

#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/MemoryBudget.h"
#include "mobilecore/util/RepeatedLogLine.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kPatternSetLogTag = "Matcher";

// Every piece of every set has a serial of its own, by which a MatcherValue
// keeps what it found: a piece let go never passes its answers on to one
// made later at the same address.
std::atomic<uint64_t> next_piece_serial{1};

RE2::Options PatternOptions(int64_t max_memory) {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    options.set_max_mem(max_memory);
    return options;
}

// An RE2 set of `texts` within `memory`, anchored at the value's start or
// not, compiled; null where RE2 cannot read or build it.
std::unique_ptr<RE2::Set> CompiledSet(bool at_start, const std::vector<std::string>& texts, int64_t memory) {
    auto set = std::make_unique<RE2::Set>(PatternOptions(memory), at_start ? RE2::ANCHOR_START : RE2::UNANCHORED);
    for (const std::string& text : texts) {
        if (set->Add(text, nullptr) < 0) {
            return nullptr;
        }
    }
    return set->Compile() ? std::move(set) : nullptr;
}

// How many bytes `text` begins with alike `previous` (none without one).
size_t SharedPrefix(const std::string* previous, const std::string& text) {
    size_t shared = 0;
    while (previous != nullptr && shared < previous->size() && shared < text.size() &&
           (*previous)[shared] == text[shared]) {
        ++shared;
    }
    return shared;
}

std::string Milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f ms", ms);
    return text;
}

}  // namespace

struct PatternSet::Piece {
    uint64_t serial = next_piece_serial.fetch_add(1);
    Group group = Group::ANYWHERE;
    // Entry ids; for a set, in the order of its RE2 indices.
    std::vector<int32_t> members;
    std::unique_ptr<RE2::Set> set;
    std::unique_ptr<RE2> program;
    // What the pool gave for it.
    int64_t memory = 0;
    bool retired = false;
    // How it came to be: built by the load, or rebuilt for taking too much
    // time (with more memory, or as a pattern of a set that took too much).
    Made made = Made::LOAD;
    int searches = 0;
    // Whether each of its patterns was weighed alone where it stands (the
    // pool could not hold them alone) and kept within its limit.
    bool weighed_in_place = false;
};

PatternSet::PatternSet(std::string key, std::shared_ptr<PatternPool> pool)
    : key_(std::move(key)), pool_(std::move(pool)) {}

PatternSet::~PatternSet() {
    for (size_t piece = 0; piece < pieces_.size(); ++piece) {
        RetireLocked(piece);
    }
    pool_->Give(entry_bytes_);
}

int64_t PatternSet::EntryBytes(const std::string& pattern) {
    // The pattern as written and as searched (twice: in the entry and as the
    // key of its id), its lead, the entry and its node in the map of ids.
    return 3 * MemoryBudget::TextBytes(pattern) + MemoryBudget::HeapBytes(sizeof(Entry) + 64);
}

int64_t PatternSet::HoldBytes(const std::string& written) {
    // The rule's place in the entry's lists, and its pattern as written.
    return MemoryBudget::TextBytes(written) + 2 * static_cast<int64_t>(sizeof(std::shared_ptr<PatternRule>));
}

int32_t PatternSet::Hold(const std::string& pattern, const std::string& written,
                         const PatternSyntax::Reading& reading, const std::shared_ptr<PatternRule>& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = ids_.find(reading.searched);
    int32_t id = 0;
    if (found != ids_.end()) {
        id = found->second;
    } else {
        // The slot of an entry no rule holds any more serves again.
        if (free_ids_.empty()) {
            id = static_cast<int32_t>(entries_.size());
            entries_.emplace_back();
        } else {
            id = free_ids_.back();
            free_ids_.pop_back();
        }
        Entry& entry = entries_[static_cast<size_t>(id)];
        entry = Entry();
        entry.pattern = pattern;
        entry.searched = reading.searched;
        entry.lead = reading.lead;
        entry.group = reading.start_anchored ? Group::AT_START : Group::ANYWHERE;
        ids_.emplace(reading.searched, id);
    }
    Entry& entry = entries_[static_cast<size_t>(id)];
    ++entry.holds;
    if (rule && std::find(entry.rules.begin(), entry.rules.end(), rule) == entry.rules.end()) {
        entry.rules.push_back(rule);
        entry.written.push_back(written);
    } else if (!rule && entry.own_written.empty()) {
        entry.own_written = written;
    }
    return id;
}

void PatternSet::Release(int32_t id, const std::shared_ptr<PatternRule>& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[static_cast<size_t>(id)];
    if (entry.holds > 0) {
        --entry.holds;
    }
    const auto held = std::find(entry.rules.begin(), entry.rules.end(), rule);
    if (held != entry.rules.end()) {
        entry.written.erase(entry.written.begin() + (held - entry.rules.begin()));
        entry.rules.erase(held);
    }
    if (entry.holds == 0) {
        // Before Build, nothing keeps the id of an entry no rule holds: its
        // texts are let go and its slot serves the next new one.
        ids_.erase(entry.searched);
        entry = Entry();
        free_ids_.push_back(id);
    }
}

std::vector<PatternSet::Chunk> PatternSet::Chunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry_bytes_ == 0) {
        for (const Entry& entry : entries_) {
            if (entry.holds > 0) {
                entry_bytes_ += EntryBytes(entry.pattern);
                for (const std::string& written : entry.written) {
                    entry_bytes_ += HoldBytes(written);
                }
            }
        }
        // Within what the load counted as it registered them; the sets after
        // find what is left.
        if (!pool_->Take(entry_bytes_)) {
            entry_bytes_ = 0;
        }
    }
    std::vector<Chunk> chunks;
    for (const Group group : {Group::ANYWHERE, Group::AT_START}) {
        // In the order of their searched texts, so that patterns that begin
        // alike sit side by side, and the sets are the same on every run.
        std::set<std::string> leads;
        size_t starts = 0;
        size_t text_bytes = 0;
        const std::string* previous = nullptr;
        Chunk chunk;
        chunk.at_start = group == Group::AT_START;
        for (const auto& text_and_id : ids_) {
            const Entry& entry = entries_[static_cast<size_t>(text_and_id.second)];
            if (entry.group != group || entry.holds == 0 || entry.state != State::HELD) {
                continue;
            }
            // A pattern whose first piece RE2 does not merge is a start of
            // its own; what it shares with the pattern before it is merged.
            const bool new_start = entry.lead.empty() || leads.count(entry.lead) == 0;
            const size_t added = entry.searched.size() - SharedPrefix(previous, entry.searched);
            previous = &entry.searched;
            if (!chunk.members.empty() &&
                ((new_start && starts == SET_STARTS) || text_bytes + added > SET_TEXT_BYTES)) {
                chunks.push_back(std::move(chunk));
                chunk = Chunk();
                chunk.at_start = group == Group::AT_START;
                leads.clear();
                starts = 0;
                text_bytes = 0;
            }
            chunk.members.push_back(text_and_id.second);
            text_bytes += added;
            chunk.matchers_own = chunk.matchers_own || entry.rules.empty();
            if (entry.lead.empty() || leads.insert(entry.lead).second) {
                ++starts;
            }
        }
        if (!chunk.members.empty()) {
            chunks.push_back(std::move(chunk));
        }
    }
    return chunks;
}

void PatternSet::Build(const Chunk& chunk, RepeatedLogLine* invalid_line, int64_t deadline, const std::string& late) {
    std::lock_guard<std::mutex> lock(mutex_);
    deadline_ = deadline;
    late_ = late;
    BuildSetLocked(chunk.at_start ? Group::AT_START : Group::ANYWHERE, chunk.members, invalid_line);
    deadline_ = 0;
    late_.clear();
}

bool PatternSet::PastDeadlineLocked(const std::vector<int32_t>& members) {
    if (deadline_ == 0 || PatternPass::ThreadCpuNanoseconds() < deadline_) {
        return false;
    }
    for (const int32_t member : members) {
        LeaveOutEntryLocked(member, late_);
    }
    return true;
}

void PatternSet::BuildSetLocked(Group group, std::vector<int32_t> members, RepeatedLogLine* invalid_line,
                                bool part) {
    // A pattern whose rules were all left out for other patterns is not
    // built: what it would take is left for the rules kept.
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [this](int32_t member) {
                                     const Entry& entry = entries_[static_cast<size_t>(member)];
                                     return !entry.rules.empty() &&
                                            std::all_of(entry.rules.begin(), entry.rules.end(),
                                                        [](const std::shared_ptr<PatternRule>& rule) {
                                                            return rule->left_out.load();
                                                        });
                                 }),
                  members.end());
    if (members.empty() || PastDeadlineLocked(members)) {
        return;
    }
    // Part of a set RE2 could not build within its memory: a pattern of it
    // alone likely takes more than a program's first memory.
    const int64_t alone_memory = part ? SET_MEMORY : PROGRAM_MEMORY;
    if (members.size() == 1) {
        BuildAloneLocked(members.front(), "", alone_memory, Made::LOAD, invalid_line);
        return;
    }
    // Patterns of one shared start, more than those of the parts a set of
    // that start had to be split into (RE2 could not build it within
    // SET_MEMORY): split before RE2 reads them, as RE2 reads every pattern
    // anew for each try.
    const std::string& lead = entries_[static_cast<size_t>(members.front())].lead;
    const bool one_start = !lead.empty() && std::all_of(members.begin(), members.end(), [&](int32_t member) {
        return entries_[static_cast<size_t>(member)].lead == lead;
    });
    const auto split = one_start ? split_leads_.find(lead) : split_leads_.end();
    if (split != split_leads_.end() && members.size() > split->second) {
        const size_t set_members = split->second;
        const size_t parts = (members.size() + set_members - 1) / set_members;
        for (size_t at = 0; at < parts; ++at) {
            BuildSetLocked(group,
                           std::vector<int32_t>(members.begin() + static_cast<std::ptrdiff_t>(members.size() * at / parts),
                                                members.begin() + static_cast<std::ptrdiff_t>(members.size() * (at + 1) / parts)),
                           invalid_line, part);
        }
        return;
    }
    // What RE2 reads of the patterns is read again for each memory tried: a
    // set starts with what the key's last set needed (patterns of one key
    // are much alike), and gets twice as much while RE2 cannot build it or
    // start its automaton within it.
    std::vector<int32_t> added = std::move(members);
    for (int64_t memory = set_memory_;; memory *= 2) {
        if (!TakeLocked(memory)) {
            for (const int32_t member : added) {
                LeaveOutEntryLocked(member, "does not fit in the " + std::to_string(pool_->Total()) +
                                                " bytes the patterns of a rule set may hold");
            }
            return;
        }
        auto set = std::make_unique<RE2::Set>(PatternOptions(memory),
                                              group == Group::AT_START ? RE2::ANCHOR_START : RE2::UNANCHORED);
        std::vector<int32_t> read;
        for (const int32_t member : added) {
            Entry& entry = entries_[static_cast<size_t>(member)];
            std::string error;
            if (set->Add(entry.searched, &error) < 0) {
                entry.state = State::INVALID;
                if (invalid_line != nullptr) {
                    invalid_line->Write(INVALID_PATTERN_LINE, PatternPool::Quoted(entry.pattern), error);
                } else {
                    Log::Warning(kPatternSetLogTag, INVALID_PATTERN_LINE, PatternPool::Quoted(entry.pattern), error);
                }
                continue;
            }
            read.push_back(member);
        }
        added = std::move(read);
        // An empty search makes the automaton: RE2 fails it when the memory
        // its program leaves cannot hold the few states a search needs.
        std::vector<int> none;
        RE2::Set::ErrorInfo started{};
        if (added.size() > 1 && set->Compile() &&
            (set->Match(std::string(), &none, &started) || started.kind == RE2::Set::kNoError)) {
            set_memory_ = memory;
            auto piece = std::make_unique<Piece>();
            piece->group = group;
            piece->members = std::move(added);
            piece->set = std::move(set);
            piece->memory = memory;
            AddPieceLocked(std::move(piece));
            return;
        }
        GiveLocked(memory);
        if (added.size() <= 1 || memory >= SET_MEMORY || PastDeadlineLocked(added)) {
            break;
        }
    }
    if (added.empty() || entries_[static_cast<size_t>(added.front())].state != State::HELD) {
        return;
    }
    if (added.size() <= 1) {
        if (!added.empty()) {
            BuildAloneLocked(added.front(), "", alone_memory, Made::LOAD, invalid_line);
        }
        return;
    }
    // RE2 could not build them together within the set's memory: half of
    // them each, or a quarter for a set of no more patterns than starts,
    // whose patterns are large each (fewer tries than halves).
    const size_t parts = std::min<size_t>(added.size() > SET_STARTS ? 2 : 4, added.size());
    if (one_start) {
        const size_t part_members = std::max<size_t>(added.size() / parts, 1);
        const auto known = split_leads_.find(lead);
        if (known == split_leads_.end() || part_members < known->second) {
            split_leads_[lead] = part_members;
        }
    }
    for (size_t part = 0; part < parts; ++part) {
        BuildSetLocked(group,
                       std::vector<int32_t>(added.begin() + static_cast<std::ptrdiff_t>(added.size() * part / parts),
                                            added.begin() + static_cast<std::ptrdiff_t>(added.size() * (part + 1) / parts)),
                       invalid_line, true);
    }
}

int32_t PatternSet::BuildAloneLocked(int32_t member, const std::string& why, int64_t first_memory, Made made,
                                     RepeatedLogLine* invalid_line) {
    Entry& entry = entries_[static_cast<size_t>(member)];
    for (int64_t memory = first_memory;; memory *= 2) {
        if (!TakeLocked(memory)) {
            LeaveOutEntryLocked(member, why + "does not fit in the " + std::to_string(pool_->Total()) +
                                            " bytes the patterns of a rule set may hold");
            return -1;
        }
        // A set of one: RE2 gives a set's automaton all the memory its
        // program leaves.
        auto set = std::make_unique<RE2::Set>(PatternOptions(memory),
                                              entry.group == Group::AT_START ? RE2::ANCHOR_START : RE2::UNANCHORED);
        std::string error;
        if (set->Add(entry.searched, &error) < 0) {
            GiveLocked(memory);
            entry.state = State::INVALID;
            if (invalid_line != nullptr) {
                invalid_line->Write(INVALID_PATTERN_LINE, PatternPool::Quoted(entry.pattern), error);
            } else {
                Log::Warning(kPatternSetLogTag, INVALID_PATTERN_LINE, PatternPool::Quoted(entry.pattern), error);
            }
            return -1;
        }
        if (set->Compile()) {
            auto piece = std::make_unique<Piece>();
            piece->group = entry.group;
            piece->members = {member};
            piece->set = std::move(set);
            piece->memory = memory;
            piece->made = made;
            return static_cast<int32_t>(AddPieceLocked(std::move(piece)));
        }
        GiveLocked(memory);
        if (memory < PATTERN_MAX_MEMORY) {
            continue;
        }
        // RE2 alone gives a program more of its memory than a set does: it
        // is the pattern's last chance within what one pattern may take.
        auto piece = std::make_unique<Piece>();
        piece->group = entry.group;
        piece->members = {member};
        piece->memory = memory;
        piece->made = made;
        const bool taken = TakeLocked(memory);
        if (!taken || !SearchAloneLocked(*piece)) {
            if (taken) {
                GiveLocked(memory);
            }
            LeaveOutEntryLocked(member, "cannot be built within the " + std::to_string(PATTERN_MAX_MEMORY) +
                                            " bytes one pattern may take");
            return -1;
        }
        return static_cast<int32_t>(AddPieceLocked(std::move(piece)));
    }
}

bool PatternSet::SearchAloneLocked(Piece& piece) {
    // RE2 alone falls back to a slower search where its automaton runs out
    // of memory, and never fails, within the memory the set had.
    const Entry& entry = entries_[static_cast<size_t>(piece.members.front())];
    auto program = std::make_unique<RE2>(entry.searched, PatternOptions(piece.memory));
    if (!program->ok()) {
        return false;
    }
    piece.set.reset();
    piece.program = std::move(program);
    return true;
}

bool PatternSet::TakeLocked(int64_t max_memory) {
    return pool_->Take(max_memory + PIECE_BYTES);
}

void PatternSet::GiveLocked(int64_t max_memory) {
    pool_->Give(max_memory + PIECE_BYTES);
}

size_t PatternSet::AddPieceLocked(std::unique_ptr<Piece> piece) {
    const size_t index = pieces_.size();
    for (const int32_t member : piece->members) {
        entries_[static_cast<size_t>(member)].piece = static_cast<int32_t>(index);
    }
    pieces_.push_back(std::move(piece));
    return index;
}

void PatternSet::RetireLocked(size_t piece) {
    Piece& retired = *pieces_[piece];
    if (retired.retired) {
        return;
    }
    retired.retired = true;
    retired.set.reset();
    retired.program.reset();
    GiveLocked(retired.memory);
    for (const int32_t member : retired.members) {
        Entry& entry = entries_[static_cast<size_t>(member)];
        if (entry.piece == static_cast<int32_t>(piece)) {
            entry.piece = -1;
        }
    }
}

std::vector<size_t> PatternSet::SplitLocked(size_t piece, const std::string& why, int64_t memory) {
    const std::vector<int32_t> members = pieces_[piece]->members;
    RetireLocked(piece);
    std::vector<size_t> alone;
    for (const int32_t member : members) {
        if (entries_[static_cast<size_t>(member)].state == State::HELD) {
            const int32_t built = BuildAloneLocked(member, why, memory, Made::SPLIT);
            if (built >= 0) {
                alone.push_back(static_cast<size_t>(built));
            }
        }
    }
    return alone;
}

bool PatternSet::GrowLocked(size_t piece) {
    Piece& old = *pieces_[piece];
    const int64_t memory = std::min(old.memory * 8, GROWN_MEMORY);
    if (!old.set || memory <= old.memory || !TakeLocked(memory)) {
        return false;
    }
    std::unique_ptr<RE2::Set> set = CompiledSet(old.group == Group::AT_START, TextsLocked(old.members), memory);
    if (!set) {
        GiveLocked(memory);
        return false;
    }
    auto grown = std::make_unique<Piece>();
    grown->group = old.group;
    grown->members = old.members;
    grown->set = std::move(set);
    grown->memory = memory;
    grown->made = Made::GROWN;
    RetireLocked(piece);
    AddPieceLocked(std::move(grown));
    return true;
}

void PatternSet::LeaveOutLocked(size_t piece, const std::string& reason) {
    const std::vector<int32_t> members = pieces_[piece]->members;
    RetireLocked(piece);
    for (const int32_t member : members) {
        LeaveOutEntryLocked(member, reason);
    }
}

void PatternSet::LeaveOutEntryLocked(int32_t id, const std::string& reason) {
    Entry& entry = entries_[static_cast<size_t>(id)];
    entry.state = State::LEFT_OUT;
    if (entry.rules.empty()) {
        // A matcher's own pattern: no rule to leave out, the matcher holds
        // for neither its operator nor the opposite one.
        Log::Warning(kPatternSetLogTag, LEFT_OUT_PATTERN_LINE,
                     NamedLocked(entry.own_written.empty() ? entry.pattern : entry.own_written), reason);
    }
    // Each rule is named with its own pattern as its file wrote it: the
    // rules of one entry may have written it otherwise ("x+" and "x").
    for (size_t held = 0; held < entry.rules.size(); ++held) {
        pool_->LeaveOut(*entry.rules[held], "its pattern " + NamedLocked(entry.written[held]) + " " + reason);
    }
}

std::string PatternSet::NamedLocked(const std::string& written) const {
    return PatternPool::Quoted(written) + " on " + PatternPool::Quoted(key_);
}

PatternSet::Answer PatternSet::Find(const std::vector<int32_t>& ids, const MatcherValue& value) {
    const std::string* text = value.LoweredText();
    if (text == nullptr || ids.empty()) {
        return Answer::NOT_FOUND;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Answer answer = Answer::NOT_FOUND;
    for (const int32_t id : ids) {
        const Entry& entry = entries_[static_cast<size_t>(id)];
        // A set that ran out of memory is replaced by its patterns alone
        // while it is searched: the entry is then searched again, alone.
        for (int32_t piece = entry.piece; entry.state == State::HELD && piece >= 0; piece = entry.piece) {
            const std::vector<int32_t>* found = nullptr;
            if (!SearchLocked(static_cast<size_t>(piece), *text, value, found)) {
                answer = Answer::UNDECIDED;
                break;
            }
            if (entry.piece == piece) {
                if (std::binary_search(found->begin(), found->end(), id)) {
                    return Answer::FOUND;
                }
                break;
            }
        }
        if (entry.state == State::LEFT_OUT) {
            answer = Answer::UNDECIDED;
        }
    }
    return answer;
}

bool PatternSet::SearchLocked(size_t piece, const std::string& text, const MatcherValue& value,
                              const std::vector<int32_t>*& found) {
    Piece& searched = *pieces_[piece];
    if (const MatcherValue::Found* kept = value.FoundIn(searched.serial)) {
        found = &kept->ids;
        return kept->searched;
    }
    PatternPass* const pass = PatternPass::Current();
    if (pass != nullptr && pass->PastLimit()) {
        pass->Skipped(shared_from_this(), piece);
        value.KeepFound(searched.serial, false, {});
        return false;
    }
    const int64_t start = PatternPass::WallNanoseconds();
    ++searched.searches;
    std::vector<int32_t> ids;
    bool out_of_memory = false;
    if (searched.set) {
        std::vector<int> hits;
        RE2::Set::ErrorInfo error{};
        if (!searched.set->Match(text, &hits, &error) && error.kind == RE2::Set::kOutOfMemory) {
            // A pattern alone is searched by RE2 alone from now on.
            out_of_memory = searched.members.size() > 1 || !SearchAloneLocked(searched);
        }
        for (const int hit : hits) {
            ids.push_back(searched.members[static_cast<size_t>(hit)]);
        }
        std::sort(ids.begin(), ids.end());
    }
    if (searched.program && RE2::PartialMatch(text, *searched.program)) {
        ids.push_back(searched.members.front());
    }
    if (pass != nullptr) {
        const auto time_of_piece = PatternPass::TimeOfPieceForTesting();
        const int64_t wall = time_of_piece ? static_cast<int64_t>((*time_of_piece)(PieceTextsLocked(piece)) * 1e6)
                                           : PatternPass::WallNanoseconds() - start;
        pass->Searched(shared_from_this(), piece, wall, text);
    }
    if (out_of_memory) {
        // Its patterns alone answer, now and from now on.
        if (searched.members.size() > 1) {
            SplitLocked(piece, "(searched alone: its set ran out of memory) ", PROGRAM_MEMORY);
        } else {
            LeaveOutLocked(piece, "ran out of memory while it was searched");
        }
        found = nullptr;
        return true;
    }
    found = &value.KeepFound(searched.serial, true, std::move(ids))->ids;
    return true;
}

std::vector<std::string> PatternSet::PieceTextsLocked(size_t piece) const {
    return TextsLocked(pieces_[piece]->members);
}

std::vector<std::string> PatternSet::TextsLocked(const std::vector<int32_t>& members) const {
    std::vector<std::string> texts;
    for (const int32_t member : members) {
        texts.push_back(entries_[static_cast<size_t>(member)].searched);
    }
    return texts;
}

double PatternSet::LimitMs(size_t value_bytes) {
    return std::max(PATTERN_LEAST_MS, static_cast<double>(value_bytes) * PATTERN_NS_PER_BYTE / 1e6);
}

double PatternSet::LimitMs(size_t piece, size_t value_bytes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<double>(pieces_[piece]->members.size()) * LimitMs(value_bytes);
}

bool PatternSet::ActOnTime(size_t piece, double piece_ms, const std::string* text, double& weigh_ms,
                           std::vector<Weighed>& weighed) {
    std::lock_guard<std::mutex> lock(mutex_);
    Piece& over = *pieces_[piece];
    if (over.retired || text == nullptr || weigh_ms <= 0) {
        return false;
    }
    const double limit_ms = LimitMs(text->size());
    // A pattern alone with the most memory one pattern may take: its rules
    // are left out when three searches of its own, on the thread's CPU clock,
    // each take more than its limit (on a piece just built, the first with
    // what building its states takes).
    const auto judge = [&](size_t alone) {
        const double ms = LeastOfThreeLocked(*pieces_[alone], *text, limit_ms, weigh_ms);
        if (ms <= limit_ms) {
            return false;
        }
        LeaveOutLocked(alone, TookReason(ms, text->size(), limit_ms));
        return true;
    };
    // What a piece rebuilt takes, searched in the value while the pass may
    // still weigh; past that, its share of what the piece it replaces took,
    // and the events after weigh it.
    const auto weigh = [&](size_t rebuilt, double share_ms) {
        if (weigh_ms <= 0) {
            weighed.push_back(Weighed{rebuilt, share_ms});
            return;
        }
        if (pieces_[rebuilt]->members.size() == 1 && pieces_[rebuilt]->memory >= PATTERN_MAX_MEMORY) {
            judge(rebuilt);
            return;
        }
        const double ms = TimeSearchLocked(rebuilt, *text);
        weigh_ms -= ms;
        weighed.push_back(Weighed{rebuilt, ms});
    };
    // Rebuilding never leaves a rule out for memory: a piece is rebuilt only
    // where the pool holds what the pieces that take its place need.
    const auto fits = [&](size_t pieces, int64_t memory) {
        return pool_->Total() - pool_->Used() + over.memory + PIECE_BYTES >=
               static_cast<int64_t>(pieces) * (memory + PIECE_BYTES);
    };
    if (over.members.size() > 1) {
        // What its patterns alone may take together.
        const double members_ms = static_cast<double>(over.members.size()) * LimitMs(text->size());
        // A set's first search after the load builds the states later ones
        // reuse: unless it took more than its patterns alone may, only a
        // search after it tells what it costs.
        if (over.made == Made::LOAD && over.searches < 2 && piece_ms <= members_ms) {
            return false;
        }
        // A set that took less than that may be short of memory, its
        // automaton building its states again and again: it gets more, once.
        if (over.made == Made::LOAD && piece_ms <= members_ms && GrowLocked(piece)) {
            weigh(pieces_.size() - 1, piece_ms);
            return true;
        }
        // Else, or then, its patterns are searched alone: with the most
        // memory one pattern may take where they took more than their limit
        // each on the average, ready to be judged; else with a program's.
        const int64_t memory = piece_ms > members_ms ? PATTERN_MAX_MEMORY : PROGRAM_MEMORY;
        if (!fits(over.members.size(), memory)) {
            // The pool cannot hold them: past what its patterns may take, each
            // is weighed alone where it stands.
            return !over.weighed_in_place && WeighInPlaceLocked(piece, *text, limit_ms, weigh_ms);
        }
        const std::vector<size_t> alone =
            SplitLocked(piece, "(searched alone: its set took " + Milliseconds(piece_ms) + " of an event) ", memory);
        for (const size_t single : alone) {
            weigh(single, piece_ms / static_cast<double>(alone.size()));
        }
        return true;
    }
    if (over.memory >= PATTERN_MAX_MEMORY) {
        // Judged once a search of its own could tell.
        return piece_ms > limit_ms && judge(piece);
    }
    // Weighed with the most memory one pattern may take, never less.
    if (!fits(1, PATTERN_MAX_MEMORY)) {
        return piece_ms > limit_ms && !over.weighed_in_place && WeighInPlaceLocked(piece, *text, limit_ms, weigh_ms);
    }
    const int32_t member = over.members.front();
    RetireLocked(piece);
    const int32_t grown = BuildAloneLocked(member, "", PATTERN_MAX_MEMORY, Made::GROWN);
    if (grown >= 0) {
        judge(static_cast<size_t>(grown));
    }
    return true;
}

std::string PatternSet::TookReason(double ms, size_t value_bytes, double limit_ms) {
    return "took " + Milliseconds(ms) + " searched alone in a value of " + std::to_string(value_bytes) +
           " bytes, past the " + Milliseconds(limit_ms) + " one pattern may take on it";
}

double PatternSet::LeastOfThreeLocked(Piece& alone, const std::string& text, double limit_ms, double& weigh_ms) {
    // The least of up to three searches: what a busy machine adds to a
    // thread's CPU clock (another thread on its core, a host's steal) rarely
    // falls on all three.
    double ms = TimeSearchLocked(alone, text);
    weigh_ms -= ms;
    for (int again = 1; again < 3 && ms > limit_ms; ++again) {
        const double next = TimeSearchLocked(alone, text);
        weigh_ms -= next;
        ms = std::min(ms, next);
    }
    return ms;
}

bool PatternSet::WeighInPlaceLocked(size_t piece, const std::string& text, double limit_ms, double& weigh_ms) {
    const std::vector<int32_t> members = pieces_[piece]->members;
    bool left_out = false;
    bool weighed = true;
    for (const int32_t member : members) {
        if (weigh_ms <= 0) {
            weighed = false;
            break;
        }
        const Entry& entry = entries_[static_cast<size_t>(member)];
        if (!EntryNeeded(entry)) {
            continue;
        }
        // Held for the time it is weighed only, outside the pool: the pool
        // holds what is kept.
        Piece alone;
        alone.group = entry.group;
        alone.members = {member};
        alone.memory = PATTERN_MAX_MEMORY;
        alone.set = CompiledSet(entry.group == Group::AT_START, {entry.searched}, PATTERN_MAX_MEMORY);
        if (!alone.set) {
            continue;
        }
        const double ms = LeastOfThreeLocked(alone, text, limit_ms, weigh_ms);
        if (ms > limit_ms) {
            LeaveOutEntryLocked(member, TookReason(ms, text.size(), limit_ms));
            left_out = true;
        }
    }
    // Once every pattern is weighed, the piece (or the one rebuilt in its
    // place) is not weighed so again: its patterns each pay their way.
    pieces_[piece]->weighed_in_place = weighed;
    if (left_out) {
        RebuildWithoutLeftOutLocked(piece);
    }
    return left_out || !weighed;
}

void PatternSet::RebuildWithoutLeftOutLocked(size_t piece) {
    if (!NeededLocked(piece)) {
        RetireLocked(piece);
        return;
    }
    Piece& old = *pieces_[piece];
    std::vector<int32_t> kept;
    for (const int32_t member : old.members) {
        if (EntryNeeded(entries_[static_cast<size_t>(member)])) {
            kept.push_back(member);
        }
    }
    if (kept.size() == old.members.size()) {
        return;
    }
    // Fewer patterns than it was built with fit in the memory it was given.
    auto rebuilt = std::make_unique<Piece>();
    rebuilt->set = CompiledSet(old.group == Group::AT_START, TextsLocked(kept), old.memory);
    if (!rebuilt->set) {
        return;
    }
    rebuilt->group = old.group;
    rebuilt->memory = old.memory;
    rebuilt->made = old.made;
    rebuilt->searches = old.searches;
    rebuilt->weighed_in_place = old.weighed_in_place;
    rebuilt->members = std::move(kept);
    // The piece rebuilt takes over what the pool gave the old one.
    for (const int32_t member : old.members) {
        Entry& entry = entries_[static_cast<size_t>(member)];
        if (entry.piece == static_cast<int32_t>(piece)) {
            entry.piece = -1;
        }
    }
    old.retired = true;
    old.set.reset();
    old.program.reset();
    AddPieceLocked(std::move(rebuilt));
}

double PatternSet::TimeSearchLocked(size_t piece, const std::string& text) {
    return TimeSearchLocked(*pieces_[piece], text);
}

double PatternSet::TimeSearchLocked(Piece& searched, const std::string& text) {
    ++searched.searches;
    if (const auto time_of_piece = PatternPass::TimeOfPieceForTesting()) {
        return (*time_of_piece)(TextsLocked(searched.members));
    }
    // One search of a millisecond or more: the thread's own CPU clock, so
    // that a busy machine, which keeps the thread waiting, weighs nothing.
    const int64_t start = PatternPass::ThreadCpuNanoseconds();
    if (searched.set) {
        std::vector<int> hits;
        RE2::Set::ErrorInfo error{};
        // A pattern alone whose set runs out of memory is searched by RE2
        // alone, as its searches in events would be from then on.
        if (!searched.set->Match(text, &hits, &error) && error.kind == RE2::Set::kOutOfMemory &&
            searched.members.size() == 1) {
            SearchAloneLocked(searched);
        }
    }
    if (searched.program) {
        RE2::PartialMatch(text, *searched.program);
    }
    return static_cast<double>(PatternPass::ThreadCpuNanoseconds() - start) / 1e6;
}

bool PatternSet::SearchPiece(size_t piece, const MatcherValue& value) {
    const std::string* text = value.LoweredText();
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece >= pieces_.size() || pieces_[piece]->retired) {
        return false;
    }
    if (text == nullptr) {
        return true;
    }
    // Not for a piece whose patterns only rules left out hold.
    const std::vector<int32_t>* found = nullptr;
    if (NeededLocked(piece)) {
        SearchLocked(piece, *text, value, found);
    }
    return !pieces_[piece]->retired;
}

std::vector<std::pair<std::shared_ptr<PatternRule>, std::string>> PatternSet::RulesOf(size_t piece) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::shared_ptr<PatternRule>, std::string>> rules;
    if (pieces_[piece]->retired) {
        return rules;
    }
    for (const int32_t member : pieces_[piece]->members) {
        const Entry& entry = entries_[static_cast<size_t>(member)];
        for (size_t held = 0; held < entry.rules.size(); ++held) {
            if (entry.state == State::HELD && !entry.rules[held]->left_out) {
                rules.emplace_back(entry.rules[held], NamedLocked(entry.written[held]));
            }
        }
    }
    return rules;
}

void PatternSet::LeaveOut(PatternRule& rule, const std::string& named, const std::string& reason) {
    pool_->LeaveOut(rule, "its pattern " + named + " " + reason);
}

void PatternSet::LetGoOfLeftOut() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t piece = 0; piece < pieces_.size(); ++piece) {
        if (!NeededLocked(piece)) {
            RetireLocked(piece);
        }
    }
}

bool PatternSet::NeededLocked(size_t piece) const {
    const std::vector<int32_t>& members = pieces_[piece]->members;
    return std::any_of(members.begin(), members.end(),
                       [this](int32_t member) { return EntryNeeded(entries_[static_cast<size_t>(member)]); });
}

bool PatternSet::EntryNeeded(const Entry& entry) {
    return entry.state == State::HELD &&
           (entry.rules.empty() || std::any_of(entry.rules.begin(), entry.rules.end(),
                                               [](const std::shared_ptr<PatternRule>& rule) { return !rule->left_out; }));
}

void PatternSet::CountLeftOut() {
    pool_->CountLeftOut();
}


}  // namespace QuorvaneRarodezirMobile
