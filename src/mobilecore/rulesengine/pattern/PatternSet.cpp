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
    // Whether each of its patterns pays its way: weighed alone, or searched
    // within one pattern's limit.
    bool weighed = false;
    // What its last search took (negative before any), and whether that was
    // enough for the next to be timed on the thread's CPU clock.
    double ms = -1.0;
    size_t bytes = 0;
    bool slow = false;
    // Whether the last event that searched it found it past one pattern's
    // limit.
    bool past_limit = false;
    // Whether events leave it unsearched until it is weighed: found past one
    // pattern's limit while its rule set settles.
    bool deferred = false;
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
    // A rule holds an entry while the load reads it, after every rule before
    // it: if it holds it already, it is the last to.
    if (rule && (entry.rules.empty() || entry.rules.back() != rule)) {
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
    // The rule let go is the one being read, the last to hold it.
    const auto held = std::find(entry.rules.rbegin(), entry.rules.rend(), rule);
    if (held != entry.rules.rend()) {
        const auto at = entry.rules.begin() + (entry.rules.rend() - held - 1);
        entry.written.erase(entry.written.begin() + (at - entry.rules.begin()));
        entry.rules.erase(at);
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
        BuildAloneLocked(members.front(), "", alone_memory, invalid_line);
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
            BuildAloneLocked(added.front(), "", alone_memory, invalid_line);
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

int32_t PatternSet::BuildAloneLocked(int32_t member, const std::string& why, int64_t first_memory,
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

void PatternSet::RetireLocked(size_t piece, bool give_back) {
    Piece& retired = *pieces_[piece];
    if (retired.retired) {
        return;
    }
    retired.retired = true;
    retired.set.reset();
    retired.program.reset();
    if (give_back) {
        GiveLocked(retired.memory);
    }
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
            const int32_t built = BuildAloneLocked(member, why, memory);
            if (built >= 0) {
                alone.push_back(static_cast<size_t>(built));
            }
        }
    }
    return alone;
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
    if (pass != nullptr && (searched.deferred || pass->PastLimit())) {
        pass->Skipped(shared_from_this(), piece);
        value.KeepFound(searched.serial, false, {});
        return false;
    }
    // A piece whose last search was slow, and every piece while its rule set
    // settles (what it decides rests on each piece's time), is timed on the
    // thread's CPU clock, so that what a busy machine keeps the thread
    // waiting is not counted; the others on the monotonic clock, whose
    // reading costs less than a short search.
    const bool on_cpu_clock = searched.slow || settling_;
    const int64_t start = on_cpu_clock ? PatternPass::ThreadCpuNanoseconds() : PatternPass::WallNanoseconds();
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
    const auto time_of_piece = PatternPass::TimeOfPieceForTesting();
    const double ms = time_of_piece ? (*time_of_piece)(PieceTextsLocked(piece))
                                    : static_cast<double>((on_cpu_clock ? PatternPass::ThreadCpuNanoseconds()
                                                                        : PatternPass::WallNanoseconds()) -
                                                          start) /
                                          1e6;
    searched.slow = ms >= SLOW_SEARCH_MS;
    if (pass != nullptr) {
        pass->Searched(shared_from_this(), piece, ms, on_cpu_clock || time_of_piece, text.size());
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

std::vector<PatternSet::PieceState> PatternSet::PiecesNeeded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PieceState> needed;
    for (size_t piece = 0; piece < pieces_.size(); ++piece) {
        const Piece& held = *pieces_[piece];
        if (held.retired) {
            continue;
        }
        PieceState state;
        state.piece = piece;
        state.first_rule = SIZE_MAX;
        state.first_entry = INT32_MAX;
        for (const int32_t member : held.members) {
            const Entry& entry = entries_[static_cast<size_t>(member)];
            if (!EntryNeeded(entry)) {
                continue;
            }
            state.first_entry = std::min(state.first_entry, member);
            if (entry.rules.empty()) {
                state.first_rule = 0;
            }
            for (const std::shared_ptr<PatternRule>& rule : entry.rules) {
                if (!rule->left_out) {
                    state.first_rule = std::min(state.first_rule, rule->position);
                }
            }
        }
        if (state.first_rule != SIZE_MAX) {
            state.weighed = held.weighed;
            state.past_limit = held.past_limit;
            state.ms = held.ms;
            state.bytes = held.bytes;
            needed.push_back(state);
        }
    }
    return needed;
}

void PatternSet::Timed(size_t piece, double ms, size_t value_bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece < pieces_.size()) {
        Piece& timed = *pieces_[piece];
        timed.ms = ms;
        timed.bytes = value_bytes;
        timed.past_limit = ms > LimitMs(value_bytes);
        timed.weighed = timed.weighed || !timed.past_limit;
    }
}

bool PatternSet::Weigh(size_t piece, const std::string& text, Weighing& weighing,
                       const std::function<bool()>& stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece >= pieces_.size() || pieces_[piece]->retired) {
        return true;
    }
    const std::vector<int32_t> members = pieces_[piece]->members;
    // A piece no event searched is first searched whole, as an event would:
    // within one pattern's limit, it pays its way.
    if (pieces_[piece]->ms < 0 && !stop()) {
        Piece& unknown = *pieces_[piece];
        unknown.ms = TimeSearchLocked(unknown, text);
        weighing.ms += unknown.ms;
        ++weighing.searched;
        unknown.bytes = text.size();
        unknown.slow = true;
        if (unknown.ms <= LimitMs(text.size())) {
            unknown.weighed = true;
            return true;
        }
    }
    bool whole = true;
    for (const int32_t member : members) {
        const Entry& entry = entries_[static_cast<size_t>(member)];
        if (EntryNeeded(entry) && alone_ms_.count(member) == 0) {
            if (stop()) {
                whole = false;
                break;
            }
            WeighMemberLocked(member, text, weighing);
        }
    }
    // What the patterns still needed take alone.
    double alone_ms = 0.0;
    size_t needed = 0;
    for (const int32_t member : members) {
        const Entry& entry = entries_[static_cast<size_t>(member)];
        if (EntryNeeded(entry)) {
            ++needed;
            const auto weighed = alone_ms_.find(member);
            alone_ms += weighed == alone_ms_.end() ? 0.0 : std::max(weighed->second, 0.0);
        }
    }
    Piece& weighed = *pieces_[piece];
    weighed.weighed = whole;
    if (needed < members.size()) {
        // Rebuilt without the patterns left out, so that the events after
        // search less; until one does, it takes what its patterns kept took
        // alone.
        const int32_t rebuilt = RebuildWithoutLeftOutLocked(piece);
        if (rebuilt >= 0 && whole) {
            pieces_[static_cast<size_t>(rebuilt)]->ms = alone_ms;
            pieces_[static_cast<size_t>(rebuilt)]->bytes = text.size();
        }
        return whole;
    }
    if (whole && weighed.ms < 0) {
        weighed.ms = alone_ms;
        weighed.bytes = text.size();
    }
    return whole;
}

void PatternSet::SetSettling(bool settling) {
    std::lock_guard<std::mutex> lock(mutex_);
    settling_ = settling;
}

void PatternSet::Defer(size_t piece, bool deferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece < pieces_.size()) {
        pieces_[piece]->deferred = deferred;
    }
}

void PatternSet::WeighMemberLocked(int32_t member, const std::string& text, Weighing& weighing) {
    const Entry& entry = entries_[static_cast<size_t>(member)];
    double& alone_ms = alone_ms_[member];
    ++weighing.searched;
    // Held for the time it is weighed only, outside the pool: the pool holds
    // what is kept.
    Piece alone;
    alone.group = entry.group;
    alone.members = {member};
    alone.memory = PATTERN_MAX_MEMORY;
    alone.set = CompiledSet(entry.group == Group::AT_START, {entry.searched}, PATTERN_MAX_MEMORY);
    if (!alone.set && !SearchAloneLocked(alone)) {
        // Not built alone within what one pattern may take: the piece it
        // stands in answers for it.
        alone_ms = -1.0;
        return;
    }
    const double limit_ms = LimitMs(text.size());
    // A second search where the first took more than the limit but not twice
    // as much: what a busy machine adds to a thread's CPU clock (another
    // thread on its core, a host's steal) rarely falls on both.
    double ms = TimeSearchLocked(alone, text);
    weighing.ms += ms;
    if (ms > limit_ms && ms <= 2 * limit_ms) {
        const double again = TimeSearchLocked(alone, text);
        weighing.ms += again;
        ms = std::min(ms, again);
    }
    alone_ms = ms;
    if (ms > limit_ms) {
        LeaveOutEntryLocked(member, TookReason(ms, text.size(), limit_ms));
        ++weighing.left_out;
        weighing.left_out_bytes += text.size();
    }
}

std::string PatternSet::TookReason(double ms, size_t value_bytes, double limit_ms) {
    return "took " + Milliseconds(ms) + " searched alone in a value of " + std::to_string(value_bytes) +
           " bytes, past the " + Milliseconds(limit_ms) + " one pattern may take on it";
}

double PatternSet::RebuildWithoutLeftOut(const std::string* text, double from_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t start = PatternPass::ThreadCpuNanoseconds();
    const size_t pieces = pieces_.size();
    for (size_t piece = 0; piece < pieces; ++piece) {
        Piece& held = *pieces_[piece];
        if (held.retired || !NeededLocked(piece)) {
            RetireLocked(piece);
            continue;
        }
        if (held.ms < from_ms) {
            continue;
        }
        const int32_t rebuilt = RebuildWithoutLeftOutLocked(piece);
        if (rebuilt >= 0 && text != nullptr) {
            // The first search builds the states the events after reuse; the
            // second tells what one of them takes, unless the first, states
            // built and all, took no longer than the piece did before.
            Piece& measured = *pieces_[static_cast<size_t>(rebuilt)];
            const double before_ms = measured.ms;
            const double first_ms = TimeSearchLocked(measured, *text);
            measured.ms = first_ms <= before_ms ? first_ms : TimeSearchLocked(measured, *text);
            measured.bytes = text->size();
            measured.slow = true;
        }
    }
    return static_cast<double>(PatternPass::ThreadCpuNanoseconds() - start) / 1e6;
}

int32_t PatternSet::RebuildWithoutLeftOutLocked(size_t piece) {
    if (!NeededLocked(piece)) {
        RetireLocked(piece);
        return -1;
    }
    Piece& old = *pieces_[piece];
    std::vector<int32_t> kept;
    for (const int32_t member : old.members) {
        if (EntryNeeded(entries_[static_cast<size_t>(member)])) {
            kept.push_back(member);
        }
    }
    if (kept.size() == old.members.size()) {
        return -1;
    }
    // Fewer patterns than it was built with fit in the memory it was given.
    auto rebuilt = std::make_unique<Piece>();
    rebuilt->set = CompiledSet(old.group == Group::AT_START, TextsLocked(kept), old.memory);
    if (!rebuilt->set) {
        return -1;
    }
    rebuilt->group = old.group;
    rebuilt->memory = old.memory;
    rebuilt->weighed = old.weighed;
    rebuilt->ms = old.ms;
    rebuilt->bytes = old.bytes;
    rebuilt->slow = old.slow;
    rebuilt->deferred = old.deferred;
    rebuilt->past_limit = old.past_limit;
    rebuilt->members = std::move(kept);
    // The piece rebuilt takes over what the pool gave the old one.
    RetireLocked(piece, false);
    return static_cast<int32_t>(AddPieceLocked(std::move(rebuilt)));
}

double PatternSet::TimeSearchLocked(Piece& searched, const std::string& text) {
    if (const auto time_of_piece = PatternPass::TimeOfPieceForTesting()) {
        return (*time_of_piece)(TextsLocked(searched.members));
    }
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

std::vector<PatternRule*> PatternSet::RulesOf(size_t piece) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PatternRule*> rules;
    if (pieces_[piece]->retired) {
        return rules;
    }
    for (const int32_t member : pieces_[piece]->members) {
        const Entry& entry = entries_[static_cast<size_t>(member)];
        for (const std::shared_ptr<PatternRule>& rule : entry.rules) {
            if (entry.state == State::HELD && !rule->left_out) {
                rules.push_back(rule.get());
            }
        }
    }
    return rules;
}

void PatternSet::LeaveOutRules(size_t piece, std::set<PatternRule*>& rules, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pieces_[piece]->retired) {
        return;
    }
    for (const int32_t member : pieces_[piece]->members) {
        const Entry& entry = entries_[static_cast<size_t>(member)];
        for (size_t held = 0; held < entry.rules.size() && entry.state == State::HELD; ++held) {
            PatternRule* const rule = entry.rules[held].get();
            if (rules.erase(rule) > 0) {
                pool_->LeaveOut(*rule, "its pattern " + NamedLocked(entry.written[held]) + " " + reason);
            }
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
