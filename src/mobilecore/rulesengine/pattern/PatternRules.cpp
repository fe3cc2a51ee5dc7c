#include "mobilecore/rulesengine/pattern/PatternRules.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <utility>

#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/rulesengine/pattern/PatternSyntax.h"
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

}  // namespace

PatternRules::PatternRules(std::string source, MemoryBudget* load, int64_t memory)
    : pool_(std::make_shared<PatternPool>(memory, std::move(source))),
      load_(load),
      previous_(current_pattern_rules),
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

void PatternRules::CountStart(const std::string& key, bool start_anchored, const std::string& lead, bool add) {
    Starts& starts = starts_[std::make_pair(key, start_anchored)];
    const int64_t sets_before = static_cast<int64_t>((starts.Count() + PatternSet::SET_STARTS - 1) /
                                                     PatternSet::SET_STARTS);
    if (lead.empty()) {
        add ? ++starts.alone : --starts.alone;
    } else if (add) {
        ++starts.leads[lead];
    } else if (--starts.leads[lead] == 0) {
        starts.leads.erase(lead);
    }
    const int64_t sets_after = static_cast<int64_t>((starts.Count() + PatternSet::SET_STARTS - 1) /
                                                    PatternSet::SET_STARTS);
    projected_sets_ += sets_after - sets_before;
}

bool PatternRules::Register(const std::string& key, const std::string& pattern, Registration& out) {
    // A rule that cannot be kept holds nothing more.
    if (!refusal_.empty()) {
        return false;
    }
    // RE2 reads a pattern's whole text before it knows what it takes: one
    // longer than what one pattern may take is not read.
    if (pattern.size() > static_cast<size_t>(PatternSet::PATTERN_MAX_MEMORY)) {
        refusal_ = "its pattern " + PatternPool::Quoted(pattern) + " on " + PatternPool::Quoted(key) +
                   " cannot be built within the " + std::to_string(PatternSet::PATTERN_MAX_MEMORY) +
                   " bytes one pattern may take";
        return false;
    }
    const PatternSyntax::Reading reading = PatternSyntax::Read(pattern);
    // The searched text is checked as the set is built; a pattern searched
    // otherwise than written must be valid as written too.
    std::string error;
    if (reading.searched != pattern && !Readable(pattern, error)) {
        invalid_line_.Write(PatternSet::INVALID_PATTERN_LINE, PatternPool::Quoted(pattern), error);
        return false;
    }
    std::shared_ptr<PatternSet>& set = sets_[key];
    if (!set) {
        set = std::make_shared<PatternSet>(key, pool_);
    }
    const int32_t id = set->Hold(pattern, reading, rule_);
    Counted& counted = counted_[std::make_pair(set.get(), id)];
    if (counted.holds++ == 0) {
        counted.key = key;
        counted.start_anchored = reading.start_anchored;
        counted.lead = reading.lead;
        CountStart(key, reading.start_anchored, reading.lead, true);
        counted.bytes = PatternSet::EntryBytes(pattern);
        projected_bytes_ += counted.bytes;
        const bool fits = projected_sets_ * PatternSet::SET_MEMORY + projected_bytes_ <= pool_->Total();
        // Past the load's own budget, the whole file is refused: the load
        // sees it, and this rule is not named for it.
        const bool read = fits && (load_ == nullptr || load_->Charge(counted.bytes));
        if (!read) {
            CountStart(key, reading.start_anchored, reading.lead, false);
            projected_bytes_ -= counted.bytes;
            set->Release(id, rule_);
            counted_.erase(std::make_pair(set.get(), id));
            refusal_ = !fits ? "its pattern " + PatternPool::Quoted(pattern) + " on " + PatternPool::Quoted(key) +
                                   " does not fit in the " + std::to_string(pool_->Total()) +
                                   " bytes the patterns of a rule set may hold"
                             : "the load's budget is spent";
            return false;
        }
    }
    out.set = set;
    out.id = id;
    holds_.push_back(out);
    return true;
}

void PatternRules::BeginRule() {
    rule_ = std::make_shared<PatternRule>();
    holds_.clear();
    refusal_.clear();
}

void PatternRules::ReleaseRule() {
    for (const Registration& hold : holds_) {
        hold.set->Release(hold.id, rule_);
        const auto counted = counted_.find(std::make_pair(hold.set.get(), hold.id));
        if (counted != counted_.end() && --counted->second.holds == 0) {
            CountStart(counted->second.key, counted->second.start_anchored, counted->second.lead, false);
            projected_bytes_ -= counted->second.bytes;
            if (load_ != nullptr) {
                load_->Release(counted->second.bytes);
            }
            counted_.erase(counted);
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
        kept_.push_back(rule_);
        rule = rule_;
    }
    rule_ = nullptr;
    holds_.clear();
    refusal_.clear();
    return kept;
}

std::vector<size_t> PatternRules::Finish() {
    // The sets are built in the order of the rules that hold them, so that
    // when the memory runs out, the rules left out are the last ones in the
    // file; then by key and the order of the patterns' texts.
    struct Pending {
        PatternSet* set;
        PatternSet::Chunk chunk;
    };
    std::vector<Pending> pending;
    for (const auto& key_and_set : sets_) {
        for (PatternSet::Chunk& chunk : key_and_set.second->Chunks()) {
            pending.push_back(Pending{key_and_set.second.get(), std::move(chunk)});
        }
    }
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return a.chunk.first_position < b.chunk.first_position;
    });
    for (const Pending& chunk : pending) {
        chunk.set->Build(chunk.chunk, &invalid_line_);
    }
    std::vector<size_t> left_out;
    for (const std::shared_ptr<PatternRule>& rule : kept_) {
        if (rule->left_out) {
            left_out.push_back(rule->position);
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
