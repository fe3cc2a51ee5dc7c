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

struct PatternSet::Compiled {
    std::unique_ptr<RE2::Set> set;
    std::unique_ptr<RE2> program;
};

struct PatternSet::Piece {
    static constexpr size_t RECENT = 4;

    uint64_t serial = next_piece_serial.fetch_add(1);
    Group group = Group::ANYWHERE;
    // Entry ids; for a set, in the order of its RE2 indices.
    std::vector<int32_t> members;
    std::shared_ptr<Compiled> compiled;
    // What the pool gave for it.
    int64_t memory = 0;
    bool retired = false;
    Use use = Use::SEARCHED;
    // What its last RECENT searches took (see Ms), on a value of how many bytes,
    // how many searches there were, and whether the last was enough for the
    // next to be timed on the thread's CPU clock.
    double recent[RECENT] = {0.0, 0.0, 0.0, 0.0};
    size_t searches = 0;
    size_t bytes = 0;
    bool slow = false;
    // Whether it was found within its limit with its states built, or
    // rebuilt of patterns weighed alone; and whether it takes no more than
    // its patterns alone.
    bool weighed = false;
    bool packed = false;
    // Waiting, and searched again since it waits; what a search of the
    // first sixteenth of a value took, negative before.
    bool researched = false;
    double probe_ms = -1.0;
    // Whether peeling its patterns that pay their way failed for memory.
    bool no_peel = false;

    double Ms() const {
        if (searches == 0) {
            return -1.0;
        }
        double sorted[RECENT];
        const size_t count = std::min(searches, RECENT);
        std::copy(recent, recent + count, sorted);
        std::sort(sorted, sorted + count);
        // The least of one or two (the first search builds the states), else
        // the lower median: no one search, slow or quick, decides.
        return count <= 2 ? sorted[0] : sorted[(count - 1) / 2];
    }
    // Keeps what a search took; a value much longer or shorter than the last
    // one starts the count again.
    void Took(double ms, size_t value_bytes) {
        if (searches > 0 && (value_bytes > 2 * bytes || 2 * value_bytes < bytes)) {
            searches = 0;
        }
        recent[searches % RECENT] = ms;
        ++searches;
        bytes = value_bytes;
        slow = ms >= SLOW_SEARCH_MS;
    }
};

// What a weighing works on outside the mutex.
struct PatternSet::Copy {
    uint64_t serial = 0;
    Group group = Group::ANYWHERE;
    int64_t memory = 0;
    size_t searches = 0;
    double ms = -1.0;
    std::shared_ptr<Compiled> compiled;
    // The needed members, their searched texts and what each took alone
    // (negative when not weighed).
    std::vector<int32_t> members;
    std::map<int32_t, std::string> texts;
    std::map<int32_t, double> alone_ms;
};

// What Repack's parts take: first the memory of the piece they replace,
// then the pool's. Used by one thread; Give undoes the last Take.
class PatternSet::Budget {
public:
    Budget(PatternPool& pool, int64_t credit) : pool_(pool), credit_(credit) {}
    bool Take(int64_t bytes) {
        const int64_t of_credit = std::min(bytes, credit_);
        if (bytes > of_credit && !pool_.Take(bytes - of_credit)) {
            return false;
        }
        credit_ -= of_credit;
        of_pool_ += bytes - of_credit;
        taken_.emplace_back(of_credit, bytes - of_credit);
        return true;
    }
    void Give(int64_t bytes) {
        (void)bytes;
        credit_ += taken_.back().first;
        pool_.Give(taken_.back().second);
        of_pool_ -= taken_.back().second;
        taken_.pop_back();
    }
    // Gives back the Take before the last one (of `bytes`).
    void GiveEarlier(int64_t bytes) {
        (void)bytes;
        const std::pair<int64_t, int64_t> earlier = taken_[taken_.size() - 2];
        taken_.erase(taken_.end() - 2);
        credit_ += earlier.first;
        pool_.Give(earlier.second);
        of_pool_ -= earlier.second;
    }
    // Whether `bytes` more could be taken now.
    bool Room(int64_t bytes) const { return credit_ >= bytes || pool_.Total() - pool_.Used() >= bytes - credit_; }
    // Once the parts are in place: the credit left goes to the pool, with
    // the piece replaced (`replaced`); or, where the piece was let go
    // meanwhile (its memory back in the pool already), what the parts took
    // of the pool, as they are let go too.
    void GiveAll(bool replaced) {
        pool_.Give(replaced ? credit_ : of_pool_);
        credit_ = 0;
        of_pool_ = 0;
        taken_.clear();
    }

private:
    PatternPool& pool_;
    int64_t credit_;
    int64_t of_pool_ = 0;
    std::vector<std::pair<int64_t, int64_t>> taken_;
};

// A piece Repack builds: its members, what RE2 built in what memory, and
// what a search of it took; `compiled` null where the pool had no memory
// for it.
struct PatternSet::Part {
    std::vector<int32_t> members;
    std::shared_ptr<Compiled> compiled;
    int64_t memory = 0;
    double ms = 0.0;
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
            piece->compiled = std::make_shared<Compiled>();
            piece->compiled->set = std::move(set);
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
            piece->compiled = std::make_shared<Compiled>();
            piece->compiled->set = std::move(set);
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
    auto compiled = std::make_shared<Compiled>();
    compiled->program = std::move(program);
    piece.compiled = std::move(compiled);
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
    retired.compiled.reset();
    if (retired.use == Use::WAITING) {
        --waiting_;
    }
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

void PatternSet::SplitLocked(size_t piece, const std::string& why, int64_t memory) {
    const std::vector<int32_t> members = pieces_[piece]->members;
    RetireLocked(piece);
    for (const int32_t member : members) {
        if (EntryNeeded(entries_[static_cast<size_t>(member)])) {
            const int32_t built = BuildAloneLocked(member, why, memory);
            if (built >= 0) {
                // Never searched alone: weighed before an event searches it.
                pieces_[static_cast<size_t>(built)]->use = Use::WAITING;
                ++waiting_;
            }
        }
    }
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
    // A piece that waits to be weighed, or is held back, costs the events
    // nothing: its patterns answer neither found nor not found.
    PatternPass* const pass = PatternPass::Current();
    if (searched.use != Use::SEARCHED) {
        if (pass != nullptr) {
            pass->Waiting(shared_from_this(), piece);
        }
        value.KeepFound(searched.serial, false, {});
        return false;
    }
    if (pass != nullptr && pass->PastLimit()) {
        pass->Skipped(shared_from_this(), piece);
        value.KeepFound(searched.serial, false, {});
        return false;
    }
    // A piece whose last search was slow is timed on the thread's CPU clock,
    // so that what a busy machine keeps the thread waiting is not counted;
    // the others on the monotonic clock, whose reading costs less than a
    // short search.
    const bool on_cpu_clock = searched.slow;
    const int64_t start = on_cpu_clock ? PatternPass::ThreadCpuNanoseconds() : PatternPass::WallNanoseconds();
    std::vector<int32_t> ids;
    bool out_of_memory = false;
    if (searched.compiled->set) {
        std::vector<int> hits;
        RE2::Set::ErrorInfo error{};
        if (!searched.compiled->set->Match(text, &hits, &error) && error.kind == RE2::Set::kOutOfMemory) {
            // A pattern alone is searched by RE2 alone from now on.
            out_of_memory = searched.members.size() > 1 || !SearchAloneLocked(searched);
        }
        for (const int hit : hits) {
            ids.push_back(searched.members[static_cast<size_t>(hit)]);
        }
        std::sort(ids.begin(), ids.end());
    }
    if (searched.compiled->program && RE2::PartialMatch(text, *searched.compiled->program)) {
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
        // Its patterns alone answer once weighed.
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
                state.stale = true;
                continue;
            }
            ++state.patterns;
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
        if (state.patterns > 0) {
            state.use = held.use;
            state.ms = held.Ms();
            state.bytes = held.bytes;
            state.searches = held.searches;
            state.weighed = held.weighed;
            state.packed = held.packed;
            state.researched = held.researched;
            state.probe_ms = held.probe_ms;
            needed.push_back(state);
        }
    }
    return needed;
}

bool PatternSet::HasWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
}

bool PatternSet::RetireUnneeded() {
    std::lock_guard<std::mutex> lock(mutex_);
    bool retired = false;
    for (size_t piece = 0; piece < pieces_.size(); ++piece) {
        if (!pieces_[piece]->retired && !NeededLocked(piece)) {
            RetireLocked(piece);
            retired = true;
        }
    }
    return retired;
}

void PatternSet::Skipped(size_t piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece < pieces_.size() && !pieces_[piece]->retired && pieces_[piece]->use == Use::SEARCHED) {
        pieces_[piece]->use = Use::WAITING;
        pieces_[piece]->researched = false;
        ++waiting_;
    }
}

bool PatternSet::Timed(size_t piece, double ms, size_t value_bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece >= pieces_.size() || pieces_[piece]->retired || pieces_[piece]->use != Use::SEARCHED) {
        return false;
    }
    Piece& timed = *pieces_[piece];
    timed.Took(ms, value_bytes);
    const double limit_ms = LimitMs(value_bytes);
    if (ms <= limit_ms) {
        timed.weighed = true;
        return false;
    }
    if (timed.weighed && ms <= 2 * limit_ms) {
        return false;
    }
    timed.use = Use::WAITING;
    timed.researched = false;
    ++waiting_;
    return true;
}

bool PatternSet::CopyLocked(size_t piece, Copy& copy) const {
    if (piece >= pieces_.size() || pieces_[piece]->retired) {
        return false;
    }
    const Piece& held = *pieces_[piece];
    copy.serial = held.serial;
    copy.group = held.group;
    copy.memory = held.memory;
    copy.searches = held.searches;
    copy.ms = held.Ms();
    copy.compiled = held.compiled;
    for (const int32_t member : held.members) {
        const Entry& entry = entries_[static_cast<size_t>(member)];
        if (EntryNeeded(entry)) {
            copy.members.push_back(member);
            copy.texts[member] = entry.searched;
            copy.alone_ms[member] = entry.alone_ms;
        }
    }
    return true;
}

bool PatternSet::ReSearch(size_t piece, const std::string& text, Weighing& weighing) {
    Copy copy;
    std::vector<std::string> texts;
    Use use = Use::SEARCHED;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!CopyLocked(piece, copy)) {
            return false;
        }
        texts = PieceTextsLocked(piece);
        use = pieces_[piece]->use;
    }
    bool out_of_memory = false;
    // A piece no search has built states for yet is searched once first.
    if (copy.searches == 0) {
        weighing.ms += TimeSearch(*copy.compiled, texts, text, &out_of_memory);
        ++weighing.searched;
    }
    const double ms = TimeSearch(*copy.compiled, texts, text, &out_of_memory);
    weighing.ms += ms;
    ++weighing.searched;
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece >= pieces_.size()) {
        return false;
    }
    Piece& searched = *pieces_[piece];
    if (searched.retired || searched.serial != copy.serial || searched.use != use) {
        return false;
    }
    searched.Took(ms, text.size());
    if (use != Use::WAITING) {
        return false;
    }
    if (out_of_memory || ms > LimitMs(text.size())) {
        searched.researched = true;
        return true;
    }
    searched.weighed = true;
    searched.use = Use::HELD;
    --waiting_;
    return false;
}

void PatternSet::ProbePiece(size_t piece, const std::string& text, Weighing& weighing) {
    Copy copy;
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!CopyLocked(piece, copy)) {
            return;
        }
        texts = PieceTextsLocked(piece);
    }
    const std::string probed = text.substr(0, std::max<size_t>(text.size() / 16, 256));
    weighing.ms += TimeSearch(*copy.compiled, texts, probed, nullptr, text.size());
    const double ms = TimeSearch(*copy.compiled, texts, probed, nullptr, text.size());
    weighing.ms += ms;
    weighing.searched += 2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece < pieces_.size() && pieces_[piece]->serial == copy.serial) {
        pieces_[piece]->probe_ms = ms;
    }
}

namespace {

// Whether what was measured on a value of `measured` bytes still holds for
// one of `value_bytes`: not one more than twice as long.
bool StillHolds(size_t measured, size_t value_bytes) {
    return value_bytes <= 2 * measured;
}

}  // namespace

PatternSet::NextStep PatternSet::NextWeighStep(size_t piece, size_t value_bytes, bool peel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    NextStep next;
    if (piece >= pieces_.size() || pieces_[piece]->retired) {
        return next;
    }
    const Piece& weighed = *pieces_[piece];
    const double limit_ms = LimitMs(value_bytes);
    const double piece_ms = std::max(weighed.Ms(), 0.0);
    bool paying = false;
    bool past = false;
    // Whether a pattern its probe finds quick is still to be searched whole.
    bool quick_pending = false;
    // The next FIRST or CONFIRM, the least costly first, then SECOND.
    double first_ms = 0.0;
    int32_t first = -1;
    Step first_step = Step::FIRST;
    int32_t second = -1;
    double second_ms = 0.0;
    for (const int32_t member : weighed.members) {
        const Entry& entry = entries_[static_cast<size_t>(member)];
        if (!EntryNeeded(entry)) {
            continue;
        }
        if (entry.alone_ms >= 0 && StillHolds(entry.alone_bytes, value_bytes)) {
            paying = true;
            continue;
        }
        const bool measured = entry.weighing_bytes > 0 && StillHolds(entry.weighing_bytes, value_bytes);
        if (!measured || entry.probe_ms < 0) {
            next.step = Step::PROBE;
            next.member = member;
            next.expected_ms = piece_ms / 16 / static_cast<double>(weighed.members.size());
            return next;
        }
        const bool slow = 16 * entry.probe_ms > limit_ms;
        past = past || slow || entry.first_ms >= 0;
        quick_pending = quick_pending || (!slow && entry.first_ms < 0);
        if (entry.first_ms < 0) {
            const bool confirm = slow && entry.confirm_ms < 0 && ConfirmBytes(entry.probe_ms, value_bytes) < value_bytes;
            const double ms = confirm ? 4 * limit_ms : 16 * entry.probe_ms;
            if (first < 0 || ms < first_ms) {
                first = member;
                first_ms = ms;
                first_step = confirm ? Step::CONFIRM : Step::FIRST;
            }
        } else if (second < 0) {
            second = member;
            second_ms = entry.first_ms;
        }
    }
    // The patterns that pay their way are peeled off once the quick ones are
    // all searched whole and some others are not done yet.
    if (peel && weighed.use == Use::WAITING && !weighed.no_peel && paying && past && !quick_pending) {
        next.step = Step::PEEL;
        next.expected_ms = 2 * limit_ms;
    } else if (first >= 0) {
        next.step = first_step;
        next.member = first;
        next.expected_ms = first_ms;
    } else if (second >= 0) {
        next.step = Step::SECOND;
        next.member = second;
        next.expected_ms = second_ms;
    } else {
        next.step = Step::REPACK;
        next.expected_ms = 2 * piece_ms;
    }
    return next;
}

size_t PatternSet::ConfirmBytes(double probe_ms, size_t value_bytes) {
    // The bytes a search takes twice the limit on, at the pace of its probe
    // (a sixteenth of the value), a sixteenth of the value at least.
    const double probe_bytes = static_cast<double>(std::max<size_t>(value_bytes / 16, 256));
    const double bytes = 2 * LimitMs(value_bytes) / std::max(probe_ms, 1e-6) * probe_bytes;
    return static_cast<size_t>(std::max(std::min(bytes, static_cast<double>(value_bytes)), probe_bytes));
}

void PatternSet::WeighStep(const NextStep& next, const std::string& text, Weighing& weighing) {
    const int32_t member = next.member;
    std::vector<std::string> texts;
    Group group = Group::ANYWHERE;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Entry& entry = entries_[static_cast<size_t>(member)];
        if (!EntryNeeded(entry)) {
            return;
        }
        texts = {entry.searched};
        group = entry.group;
    }
    // The first sixteenth of the value for the probe, the start that should
    // take twice the limit for the confirmation, else the whole.
    double probe_ms = 0.0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        probe_ms = entries_[static_cast<size_t>(member)].probe_ms;
    }
    const size_t searched_bytes = next.step == Step::PROBE     ? std::max<size_t>(text.size() / 16, 256)
                                  : next.step == Step::CONFIRM ? ConfirmBytes(probe_ms, text.size())
                                                               : text.size();
    const std::string start = searched_bytes < text.size() ? text.substr(0, searched_bytes) : std::string();
    const std::string& searched = searched_bytes < text.size() ? start : text;
    // A set of one, whose automaton RE2 gives all the memory its program
    // leaves; RE2 alone, which never runs out of memory, where the set
    // cannot be built or runs out.
    double ms = -1.0;
    bool out_of_memory = false;
    // The confirmation's second search counts, its states built by the first.
    const int searches = next.step == Step::CONFIRM ? 2 : 1;
    if (const std::shared_ptr<Compiled> alone = Compile(group, texts, PATTERN_MAX_MEMORY)) {
        for (int i = 0; i < searches && !out_of_memory; ++i) {
            ms = TimeSearch(*alone, texts, searched, &out_of_memory, text.size());
        }
    }
    if (ms < 0 || out_of_memory) {
        Compiled alone;
        alone.program = std::make_unique<RE2>(texts.front(), PatternOptions(PATTERN_MAX_MEMORY));
        for (int i = 0; i < searches && alone.program->ok(); ++i) {
            ms = TimeSearch(alone, texts, searched, nullptr, text.size());
        }
        if (!alone.program->ok()) {
            ms = -1.0;
        }
    }
    if (ms >= 0) {
        ++weighing.searched;
        weighing.ms += ms;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[static_cast<size_t>(member)];
    if (!EntryNeeded(entry)) {
        return;
    }
    if (ms < 0) {
        LeaveOutEntryLocked(member, "cannot be built within the " + std::to_string(PATTERN_MAX_MEMORY) +
                                        " bytes one pattern may take");
        return;
    }
    const double limit_ms = LimitMs(text.size());
    switch (next.step) {
        case Step::PROBE:
            entry.weighing_bytes = text.size();
            entry.probe_ms = ms;
            entry.confirm_ms = -1.0;
            entry.first_ms = -1.0;
            break;
        case Step::CONFIRM:
            // The whole value takes no less than its start.
            entry.confirm_ms = ms;
            if (ms > limit_ms) {
                entry.alone_ms = ms;
                entry.alone_bytes = text.size();
                LeaveOutEntryLocked(member, TookReason(ms, searched_bytes, LimitMs(searched_bytes)));
            }
            break;
        case Step::FIRST:
            entry.first_ms = ms;
            if (ms <= limit_ms) {
                entry.alone_ms = ms;
                entry.alone_bytes = text.size();
            }
            break;
        case Step::SECOND:
            entry.alone_ms = std::min(ms, entry.first_ms);
            entry.alone_bytes = text.size();
            if (entry.alone_ms > limit_ms) {
                LeaveOutEntryLocked(member, TookReason(entry.alone_ms, text.size(), limit_ms));
            }
            break;
        default:
            break;
    }
}

bool PatternSet::Peel(size_t piece, const std::string& text, Weighing& weighing, int64_t deadline_ns) {
    Copy copy;
    std::vector<int32_t> paying;
    std::vector<std::string> waiting_texts;
    std::vector<int32_t> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!CopyLocked(piece, copy) || pieces_[piece]->use != Use::WAITING) {
            return false;
        }
        const double limit_ms = LimitMs(text.size());
        for (const int32_t member : copy.members) {
            const Entry& entry = entries_[static_cast<size_t>(member)];
            if (entry.alone_ms >= 0 && entry.alone_ms <= limit_ms && StillHolds(entry.alone_bytes, text.size())) {
                paying.push_back(member);
            } else {
                waiting.push_back(member);
                waiting_texts.push_back(entry.searched);
            }
        }
    }
    if (paying.empty() || waiting.empty()) {
        return false;
    }
    // The piece again, of the patterns that still wait, in the memory it
    // had; the others from the pool.
    Budget budget(*pool_, copy.memory + PIECE_BYTES);
    budget.Take(copy.memory + PIECE_BYTES);
    std::shared_ptr<Compiled> rest = Compile(copy.group, waiting_texts, copy.memory);
    std::vector<Part> parts;
    const bool whole =
        rest && BuildParts(copy, paying, copy.memory, text, true, deadline_ns, budget, parts, weighing);
    if (!whole || std::any_of(parts.begin(), parts.end(), [](const Part& part) { return !part.compiled; })) {
        budget.GiveAll(false);
        // Where the memory was lacking, not the time, the piece is rebuilt
        // whole once all its patterns are weighed.
        if (rest && (whole || deadline_ns == 0 || PatternPass::ThreadCpuNanoseconds() < deadline_ns)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pieces_[piece]->serial == copy.serial) {
                pieces_[piece]->no_peel = true;
            }
        }
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Piece* const old = pieces_[piece].get();
    if (old->retired || old->serial != copy.serial) {
        budget.GiveAll(false);
        return false;
    }
    RetireLocked(piece, false);
    budget.GiveAll(true);
    auto still = std::make_unique<Piece>();
    still->group = copy.group;
    still->members = std::move(waiting);
    still->compiled = std::move(rest);
    still->memory = copy.memory;
    still->use = Use::WAITING;
    still->researched = true;
    ++waiting_;
    AddPieceLocked(std::move(still));
    for (Part& part : parts) {
        auto held = std::make_unique<Piece>();
        held->group = copy.group;
        held->members = std::move(part.members);
        held->compiled = std::move(part.compiled);
        held->memory = part.memory;
        held->use = Use::HELD;
        held->weighed = true;
        held->packed = true;
        held->Took(part.ms, text.size());
        AddPieceLocked(std::move(held));
    }
    return true;
}

std::shared_ptr<PatternSet::Compiled> PatternSet::Compile(Group group, const std::vector<std::string>& texts,
                                                          int64_t memory) {
    auto set = std::make_unique<RE2::Set>(PatternOptions(memory),
                                          group == Group::AT_START ? RE2::ANCHOR_START : RE2::UNANCHORED);
    for (const std::string& text : texts) {
        if (set->Add(text, nullptr) < 0) {
            return nullptr;
        }
    }
    // An empty search makes the automaton: RE2 fails it when the memory its
    // program leaves cannot hold the few states a search needs.
    std::vector<int> none;
    RE2::Set::ErrorInfo started{};
    if (!set->Compile() || (!set->Match(std::string(), &none, &started) && started.kind != RE2::Set::kNoError)) {
        return nullptr;
    }
    auto compiled = std::make_shared<Compiled>();
    compiled->set = std::move(set);
    return compiled;
}

double PatternSet::TimeSearch(const Compiled& compiled, const std::vector<std::string>& texts,
                              const std::string& text, bool* out_of_memory, size_t whole_bytes) {
    if (const auto time_of_piece = PatternPass::TimeOfPieceForTesting()) {
        // A test gives what a search of the whole value takes: a start of it
        // takes its share.
        const double share = whole_bytes > text.size() ? static_cast<double>(text.size()) / whole_bytes : 1.0;
        return (*time_of_piece)(texts) * share;
    }
    const int64_t start = PatternPass::ThreadCpuNanoseconds();
    if (compiled.set) {
        std::vector<int> hits;
        RE2::Set::ErrorInfo error{};
        if (!compiled.set->Match(text, &hits, &error) && error.kind == RE2::Set::kOutOfMemory &&
            out_of_memory != nullptr) {
            *out_of_memory = true;
        }
    }
    if (compiled.program) {
        RE2::PartialMatch(text, *compiled.program);
    }
    return static_cast<double>(PatternPass::ThreadCpuNanoseconds() - start) / 1e6;
}

bool PatternSet::BuildParts(const Copy& copy, std::vector<int32_t> members, int64_t memory, const std::string& text,
                            bool pack, int64_t deadline_ns, Budget& budget, std::vector<Part>& parts,
                            Weighing& weighing) {
    if (deadline_ns != 0 && PatternPass::ThreadCpuNanoseconds() >= deadline_ns) {
        return false;
    }
    const double limit_ms = LimitMs(text.size());
    std::vector<std::string> texts;
    double alone_ms = 0.0;
    for (const int32_t member : members) {
        texts.push_back(copy.texts.at(member));
        const double alone = copy.alone_ms.at(member);
        alone_ms = alone < 0 || alone_ms < 0 ? -1.0 : alone_ms + alone;
    }
    // Where the patterns' times alone are known, those that are not quick
    // (QUICK_SHARE) are built alone, apart from the quick ones:
    // the events search the quick ones at once, and what gives way for time
    // is a costly pattern's own piece.
    if (pack && members.size() > 1 && alone_ms >= 0) {
        std::vector<int32_t> quick;
        std::vector<int32_t> costly;
        for (const int32_t member : members) {
            (copy.alone_ms.at(member) >= limit_ms * QUICK_SHARE ? costly : quick).push_back(member);
        }
        if (!costly.empty() && !quick.empty()) {
            if (!BuildParts(copy, std::move(quick), memory, text, pack, deadline_ns, budget, parts, weighing)) {
                return false;
            }
            for (const int32_t member : costly) {
                if (!BuildParts(copy, {member}, memory, text, pack, deadline_ns, budget, parts, weighing)) {
                    return false;
                }
            }
            return true;
        }
    }
    // Patterns that take more than half their limit alone together are
    // first cut into runs that do not (a pattern alone at least).
    if (members.size() > 1 && alone_ms > limit_ms / 2) {
        std::vector<int32_t> run;
        double run_ms = 0.0;
        for (const int32_t member : members) {
            const double alone = copy.alone_ms.at(member);
            if (!run.empty() && run_ms + alone > limit_ms / 2) {
                if (!BuildParts(copy, std::move(run), memory, text, pack, deadline_ns, budget, parts, weighing)) {
                    return false;
                }
                run.clear();
                run_ms = 0.0;
            }
            run.push_back(member);
            run_ms += alone;
        }
        return BuildParts(copy, std::move(run), memory, text, pack, deadline_ns, budget, parts, weighing);
    }
    // Whether what a part took is the kit's packing's: more than twice what
    // its patterns took alone, and by PACK_GAIN_MS.
    const auto packed_badly = [&](double ms) {
        return pack && alone_ms >= 0 && ms > PACK_FACTOR * alone_ms && ms - alone_ms >= PACK_GAIN_MS;
    };
    // Searched twice: the first builds the states the events after reuse,
    // the second tells what one of them takes.
    const auto time = [&](const Compiled& compiled) {
        weighing.ms += TimeSearch(compiled, texts, text, nullptr);
        const double ms = TimeSearch(compiled, texts, text, nullptr);
        weighing.ms += ms;
        weighing.searched += 2;
        return ms;
    };
    if (members.size() == 1) {
        // A pattern alone: the memory its automaton needs, from a program's
        // first memory (or what it had, when it is only rebuilt), doubled
        // while it takes more than alone or than its limit.
        Part part;
        part.members = members;
        // A part kept while a larger memory is tried, and taken where the
        // pool has none.
        for (int64_t given = pack ? PROGRAM_MEMORY : std::min(memory, PATTERN_MAX_MEMORY);; given *= 2) {
            if (!budget.Take(given + PIECE_BYTES)) {
                break;
            }
            std::shared_ptr<Compiled> compiled = Compile(copy.group, texts, given);
            if (!compiled && given >= PATTERN_MAX_MEMORY) {
                compiled = std::make_shared<Compiled>();
                compiled->program = std::make_unique<RE2>(texts.front(), PatternOptions(given));
                if (!compiled->program->ok()) {
                    compiled.reset();
                }
            }
            if (!compiled) {
                budget.Give(given + PIECE_BYTES);
                if (given >= PATTERN_MAX_MEMORY) {
                    break;
                }
                continue;
            }
            const double ms = time(*compiled);
            if (part.compiled) {
                // The memory of the part kept before goes back.
                budget.GiveEarlier(part.memory + PIECE_BYTES);
            }
            part.compiled = std::move(compiled);
            part.memory = given;
            part.ms = ms;
            if (given >= PATTERN_MAX_MEMORY || (ms <= limit_ms && !packed_badly(ms))) {
                break;
            }
        }
        parts.push_back(std::move(part));
        return true;
    }
    if (budget.Take(memory + PIECE_BYTES)) {
        std::shared_ptr<Compiled> compiled = Compile(copy.group, texts, memory);
        const double ms = compiled ? time(*compiled) : 0.0;
        // Split where it takes too long, unless the pool has no room for its
        // halves: then it stays whole.
        if (compiled && ((ms <= limit_ms && !packed_badly(ms)) || !budget.Room(memory + PIECE_BYTES))) {
            parts.push_back(Part{std::move(members), std::move(compiled), memory, ms});
            return true;
        }
        budget.Give(memory + PIECE_BYTES);
    }
    // In two halves, in the order of their texts.
    const auto half = members.begin() + static_cast<std::ptrdiff_t>(members.size() / 2);
    return BuildParts(copy, std::vector<int32_t>(members.begin(), half), memory, text, pack, deadline_ns, budget,
                      parts, weighing) &&
           BuildParts(copy, std::vector<int32_t>(half, members.end()), memory, text, pack, deadline_ns, budget,
                      parts, weighing);
}

bool PatternSet::CopyToRebuild(size_t piece, Copy& copy) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!CopyLocked(piece, copy)) {
        return false;
    }
    if (copy.members.empty()) {
        RetireLocked(piece);
        return false;
    }
    return true;
}

void PatternSet::AddPartLocked(Group group, Part& part, Use use, bool packed, size_t bytes) {
    auto rebuilt = std::make_unique<Piece>();
    rebuilt->group = group;
    rebuilt->members = std::move(part.members);
    rebuilt->compiled = std::move(part.compiled);
    rebuilt->memory = part.memory;
    rebuilt->use = use;
    rebuilt->weighed = true;
    rebuilt->packed = packed;
    rebuilt->Took(part.ms, bytes);
    AddPieceLocked(std::move(rebuilt));
}

bool PatternSet::Repack(size_t piece, const std::string& text, Use use, bool pack, Weighing& weighing,
                        int64_t deadline_ns) {
    Copy copy;
    if (!CopyToRebuild(piece, copy)) {
        return true;
    }
    // The memory the piece has serves its parts first; the pool gives the
    // rest, as each part is built.
    Budget budget(*pool_, copy.memory + PIECE_BYTES);
    std::vector<Part> parts;
    const bool whole =
        BuildParts(copy, copy.members, copy.memory, text, pack, deadline_ns, budget, parts, weighing);
    std::lock_guard<std::mutex> lock(mutex_);
    Piece* const old = piece < pieces_.size() ? pieces_[piece].get() : nullptr;
    if (!whole || old == nullptr || old->retired || old->serial != copy.serial) {
        // Stopped at its deadline (the piece stays as it is, with its
        // memory), or an event replaced the piece meanwhile (its set ran out
        // of memory) and gave its memory back: what the parts took of the
        // pool goes back.
        budget.GiveAll(false);
        return !whole ? false : true;
    }
    RetireLocked(piece, false);
    // The memory the piece had, less what its parts took of it.
    budget.GiveAll(true);
    for (Part& part : parts) {
        if (!part.compiled) {
            for (const int32_t member : part.members) {
                LeaveOutEntryLocked(member, "does not fit in the " + std::to_string(pool_->Total()) +
                                                " bytes the patterns of a rule set may hold");
            }
            continue;
        }
        AddPartLocked(copy.group, part, use, pack, text.size());
    }
    return true;
}

bool PatternSet::Split(size_t piece, const std::string& text, Weighing& weighing, int64_t deadline_ns) {
    Copy copy;
    if (!CopyToRebuild(piece, copy)) {
        return true;
    }
    // Two halves, each in the memory the piece had; a pattern alone, in
    // twice that (up to what one pattern may take).
    std::vector<std::vector<int32_t>> groups;
    int64_t memory = copy.memory;
    if (copy.members.size() > 1) {
        const auto half = copy.members.begin() + static_cast<std::ptrdiff_t>(copy.members.size() / 2);
        groups.emplace_back(copy.members.begin(), half);
        groups.emplace_back(half, copy.members.end());
    } else if (copy.memory < PATTERN_MAX_MEMORY) {
        groups.push_back(copy.members);
        memory = std::min(2 * copy.memory, PATTERN_MAX_MEMORY);
    }
    Budget budget(*pool_, copy.memory + PIECE_BYTES);
    std::vector<Part> parts;
    double parts_ms = 0.0;
    for (const std::vector<int32_t>& group : groups) {
        if ((deadline_ns != 0 && PatternPass::ThreadCpuNanoseconds() >= deadline_ns) ||
            !budget.Take(memory + PIECE_BYTES)) {
            break;
        }
        std::vector<std::string> texts;
        for (const int32_t member : group) {
            texts.push_back(copy.texts.at(member));
        }
        std::shared_ptr<Compiled> compiled = Compile(copy.group, texts, memory);
        if (!compiled) {
            budget.Give(memory + PIECE_BYTES);
            break;
        }
        // Searched twice: the first builds the states the events after reuse.
        weighing.ms += TimeSearch(*compiled, texts, text, nullptr);
        const double ms = TimeSearch(*compiled, texts, text, nullptr);
        weighing.ms += ms;
        weighing.searched += 2;
        parts_ms += ms;
        parts.push_back(Part{group, std::move(compiled), memory, ms});
    }
    if (deadline_ns != 0 && parts.size() < groups.size() && PatternPass::ThreadCpuNanoseconds() >= deadline_ns) {
        budget.GiveAll(false);
        return false;
    }
    // Kept where it saves a quarter of what the piece took, PACK_GAIN_MS at
    // least: else the piece is as packed as it gets.
    const bool better = !groups.empty() && parts.size() == groups.size() &&
                        parts_ms < copy.ms - std::max(PACK_GAIN_MS, copy.ms / 4);
    std::lock_guard<std::mutex> lock(mutex_);
    Piece* const old = pieces_[piece].get();
    if (old->retired || old->serial != copy.serial || !better) {
        budget.GiveAll(false);
        if (!old->retired && old->serial == copy.serial) {
            old->packed = true;
        }
        return true;
    }
    const Use use = old->use;
    RetireLocked(piece, false);
    budget.GiveAll(true);
    for (Part& part : parts) {
        AddPartLocked(copy.group, part, use, false, text.size());
    }
    return true;
}

void PatternSet::MarkPacked(size_t piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece < pieces_.size()) {
        pieces_[piece]->packed = true;
    }
}

void PatternSet::Admit() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Piece>& piece : pieces_) {
        if (!piece->retired && piece->use == Use::HELD) {
            piece->use = Use::SEARCHED;
        }
    }
}

void PatternSet::Admit(size_t piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece < pieces_.size() && !pieces_[piece]->retired && pieces_[piece]->use == Use::HELD) {
        pieces_[piece]->use = Use::SEARCHED;
    }
}

void PatternSet::AddRuleCosts(std::map<PatternRule*, double>& costs) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Piece>& piece : pieces_) {
        if (piece->retired || piece->use == Use::WAITING) {
            continue;
        }
        size_t needed = 0;
        for (const int32_t member : piece->members) {
            needed += EntryNeeded(entries_[static_cast<size_t>(member)]) ? 1 : 0;
        }
        const double share = needed == 0 ? 0.0 : std::max(piece->Ms(), 0.0) / static_cast<double>(needed);
        for (const int32_t member : piece->members) {
            const Entry& entry = entries_[static_cast<size_t>(member)];
            if (!EntryNeeded(entry)) {
                continue;
            }
            const double cost = entry.alone_ms >= 0 ? entry.alone_ms : share;
            for (const std::shared_ptr<PatternRule>& rule : entry.rules) {
                if (!rule->left_out) {
                    costs[rule.get()] += cost;
                }
            }
        }
    }
}

std::string PatternSet::TookReason(double ms, size_t value_bytes, double limit_ms) {
    return "took " + Milliseconds(ms) + " searched alone in a value of " + std::to_string(value_bytes) +
           " bytes, past the " + Milliseconds(limit_ms) + " one pattern may take on it";
}

void PatternSet::LeaveOutRules(std::set<PatternRule*>& rules, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each rule is named with the first of its patterns here.
    for (size_t id = 0; id < entries_.size() && !rules.empty(); ++id) {
        const Entry& entry = entries_[id];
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
