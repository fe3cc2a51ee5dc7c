#include "mobilecore/rulesengine/pattern/PatternRules.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/rulesengine/pattern/PatternSyntax.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/MemoryBudget.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kPatternRulesLogTag = "Matcher";

thread_local PatternRules* current_pattern_rules = nullptr;

// Whether RE2 reads `pattern`; `error` holds its reason when it does not.
bool Readable(const std::string& pattern, std::string& error) {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    RE2::Set parse_only(options, RE2::UNANCHORED);
    return parse_only.Add(pattern, &error) >= 0;
}

// Why a pattern not built within the load's time is left out.
std::string Late(int64_t load_time_ms) {
    char late[96];
    std::snprintf(late, sizeof(late), "was not built within the %.1f s of CPU time a rules load may take",
                  static_cast<double>(load_time_ms) / 1000.0);
    return late;
}

// How many patterns are read between two readings of the clock: RE2 reads
// one in a millisecond at most, but for the largest.
constexpr size_t kPatternsAClockReading = 16;

}  // namespace

PatternRules::PatternRules(std::string source, MemoryBudget* load, int64_t memory, int64_t load_time_ms)
    : pool_(std::make_shared<PatternPool>(memory, std::move(source))),
      load_(load),
      previous_(current_pattern_rules),
      read_deadline_(PatternPass::ThreadCpuNanoseconds() + load_time_ms * 500000),
      deadline_(read_deadline_ + load_time_ms * 500000),
      late_(Late(load_time_ms)),
      invalid_line_(LoggingMode::WARNING_LOG, kPatternRulesLogTag,
                    "Matcher pattern is invalid: %d more in this rules file, as debug lines") {
    current_pattern_rules = this;
}

PatternRules::~PatternRules() {
    current_pattern_rules = previous_;
}

PatternRules* PatternRules::Current() {
    return current_pattern_rules;
}

int64_t PatternRules::Starts::Sets() const {
    return static_cast<int64_t>((leads.size() + alone + PatternSet::SET_STARTS - 1) / PatternSet::SET_STARTS);
}

void PatternRules::CountStart(const std::string& key, bool start_anchored, const std::string& lead, bool add) {
    Starts& starts = starts_[std::make_pair(key, start_anchored)];
    const int64_t sets_before = starts.Sets();
    if (lead.empty()) {
        add ? ++starts.alone : --starts.alone;
    } else if (add) {
        ++starts.leads[lead];
    } else if (--starts.leads[lead] == 0) {
        starts.leads.erase(lead);
    }
    least_sets_ += starts.Sets() - sets_before;
}

bool PatternRules::Register(const std::string& key, const std::string& pattern, const std::string& written,
                            Registration& out) {
    // A rule that cannot be kept holds nothing more.
    if (rule_ && !refusal_.empty()) {
        return false;
    }
    // Reading patterns takes the load's time too: past half of it, a
    // pattern is not read, and its rule is left out (the last rules of the
    // file), so that the patterns read have the rest to be built.
    if (late_for_reading_ ||
        (++registered_ % kPatternsAClockReading == 0 && PatternPass::ThreadCpuNanoseconds() >= read_deadline_)) {
        late_for_reading_ = true;
        Refuse(key, written, late_);
        return false;
    }
    // RE2 reads a pattern's whole text before it knows what it takes: one
    // longer than what one pattern may take is not read.
    if (pattern.size() > static_cast<size_t>(PatternSet::PATTERN_MAX_MEMORY)) {
        Refuse(key, written,
               "cannot be built within the " + std::to_string(PatternSet::PATTERN_MAX_MEMORY) +
                   " bytes one pattern may take");
        return false;
    }
    PatternSyntax::Reading reading = PatternSyntax::Read(pattern);
    if (reading.searched != pattern) {
        // The searched text is checked as the set is built; a pattern
        // searched otherwise than written must be valid as written too.
        std::string error;
        if (!Readable(pattern, error)) {
            invalid_line_.Write(PatternSet::INVALID_PATTERN_LINE, PatternPool::Quoted(pattern), error);
            return false;
        }
        // The entry is its searched text's: so are its lead and group,
        // whichever pattern of that text comes first.
        const PatternSyntax::Reading searched = PatternSyntax::Read(reading.searched);
        reading.lead = searched.lead;
        reading.start_anchored = searched.start_anchored;
    }
    std::shared_ptr<PatternSet>& set = sets_[key];
    if (!set) {
        set = std::make_shared<PatternSet>(key, pool_);
        pool_->Settling().AddSet(set);
    }
    const int32_t id = set->Hold(pattern, written, reading, rule_);
    Counted& counted = counted_[std::make_pair(set.get(), id)];
    // The entry's record, counted once, and what each hold adds to it.
    const int64_t bytes =
        (counted.holds == 0 ? PatternSet::EntryBytes(pattern) : 0) + PatternSet::HoldBytes(written);
    // The sets cannot take less than SET_FIRST_MEMORY for every SET_STARTS
    // starts of a key: past the pool, the rule is refused as it is read,
    // and holds nothing while the rest of the file is read.
    const bool new_entry = counted.holds == 0;
    if (new_entry) {
        CountStart(key, reading.start_anchored, reading.lead, true);
    }
    // The records take half of the pool at most: the sets have the rest.
    const bool fits = least_sets_ * PatternSet::SET_FIRST_MEMORY + record_bytes_ + bytes <= pool_->Total() &&
                      record_bytes_ + bytes <= pool_->Total() / 2;
    // Past the load's own budget, the whole file is refused: the load sees
    // it, and this rule is not named for it.
    if (!fits || (load_ != nullptr && !load_->Charge(bytes))) {
        set->Release(id, rule_);
        if (new_entry) {
            CountStart(key, reading.start_anchored, reading.lead, false);
            counted_.erase(std::make_pair(set.get(), id));
        }
        if (fits) {
            refusal_ = "the load's budget is spent";
        } else {
            Refuse(key, written,
                   "does not fit in the " + std::to_string(pool_->Total()) +
                       " bytes the patterns of a rule set may hold");
        }
        return false;
    }
    if (new_entry) {
        counted.key = key;
        counted.start_anchored = reading.start_anchored;
        counted.lead = reading.lead;
    }
    ++counted.holds;
    counted.bytes += bytes;
    record_bytes_ += bytes;
    out.set = set;
    out.id = id;
    holds_.push_back(Held{out, bytes});
    return true;
}

void PatternRules::Refuse(const std::string& key, const std::string& pattern, const std::string& reason) {
    const std::string named = PatternPool::Quoted(pattern) + " on " + PatternPool::Quoted(key);
    refusal_ = "its pattern " + named + " " + reason;
    if (!rule_) {
        // A matcher's own pattern: no rule to leave out, so it is named now,
        // and the matcher's other patterns are still registered.
        Log::Warning(kPatternRulesLogTag, PatternSet::LEFT_OUT_PATTERN_LINE, named, reason);
    }
}

void PatternRules::BeginRule() {
    rule_ = std::make_shared<PatternRule>();
    holds_.clear();
    refusal_.clear();
}

void PatternRules::ReleaseRule() {
    for (const Held& held : holds_) {
        const Registration& hold = held.registration;
        hold.set->Release(hold.id, rule_);
        record_bytes_ -= held.bytes;
        if (load_ != nullptr) {
            load_->Release(held.bytes);
        }
        const auto counted = counted_.find(std::make_pair(hold.set.get(), hold.id));
        if (counted != counted_.end()) {
            counted->second.bytes -= held.bytes;
            if (--counted->second.holds == 0) {
                CountStart(counted->second.key, counted->second.start_anchored, counted->second.lead, false);
                counted_.erase(counted);
            }
        }
    }
    holds_.clear();
}

bool PatternRules::EndRule(bool built, size_t position, std::vector<std::string> consequence_ids,
                           std::shared_ptr<PatternRule>& rule) {
    rule = nullptr;
    if (!rule_) {
        return built;
    }
    rule_->position = position;
    rule_->consequence_ids = std::move(consequence_ids);
    const bool kept = built && refusal_.empty();
    if (!kept) {
        ReleaseRule();
        if (built) {
            pool_->LeaveOut(*rule_, refusal_);
        }
    } else if (!holds_.empty()) {
        kept_.push_back(KeptRule{rule_, holds_});
        rule = rule_;
    }
    rule_ = nullptr;
    holds_.clear();
    refusal_.clear();
    return kept;
}

std::vector<size_t> PatternRules::Finish() {
    // Each key's entries split into the sets they will be built as.
    struct Pending {
        PatternSet* set;
        PatternSet::Chunk chunk;
        bool built = false;
    };
    std::vector<Pending> pending;
    std::map<std::pair<const PatternSet*, int32_t>, size_t> chunk_of;
    for (const auto& key_and_set : sets_) {
        for (PatternSet::Chunk& chunk : key_and_set.second->Chunks()) {
            for (const int32_t member : chunk.members) {
                chunk_of[std::make_pair(key_and_set.second.get(), member)] = pending.size();
            }
            pending.push_back(Pending{key_and_set.second.get(), std::move(chunk)});
        }
    }
    // What is not built within the load's time has its rules left out: the
    // last rules of the file.
    const auto build = [&](size_t index) {
        if (!pending[index].built) {
            pending[index].built = true;
            pending[index].set->Build(pending[index].chunk, &invalid_line_, deadline_, late_);
        }
    };
    // The sets each rule needs, rule after rule in the order of the file:
    // when the memory runs out, the rules left out are the last ones, and a
    // set built for one rule serves every later rule it holds patterns of.
    for (const KeptRule& kept : kept_) {
        for (const Held& held : kept.holds) {
            const Registration& hold = held.registration;
            if (kept.rule->left_out) {
                break;
            }
            const auto chunk = chunk_of.find(std::make_pair(hold.set.get(), hold.id));
            if (chunk != chunk_of.end()) {
                build(chunk->second);
            }
        }
    }
    // Patterns no rule holds (a matcher's own).
    for (size_t index = 0; index < pending.size(); ++index) {
        if (pending[index].chunk.matchers_own) {
            build(index);
        }
    }
    std::vector<size_t> left_out;
    for (const KeptRule& kept : kept_) {
        if (kept.rule->left_out) {
            left_out.push_back(kept.rule->position);
        }
    }
    std::sort(left_out.begin(), left_out.end());
    pool_->CountLeftOut();
    sets_.clear();
    counted_.clear();
    starts_.clear();
    kept_.clear();
    return left_out;
}

}  // namespace QuorvaneRarodezirMobile
