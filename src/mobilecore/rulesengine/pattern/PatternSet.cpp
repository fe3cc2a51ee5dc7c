#include "mobilecore/rulesengine/pattern/PatternSet.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <utility>

#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kPatternSetLogTag = "Matcher";
constexpr size_t kGroups = 3;

// RE2's options for every pattern: patterns and values are lowered, and the
// patterns are compiled to ignore case as well; failures go to our log.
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

}  // namespace

class PatternSet::Compiled {
public:
    std::unique_ptr<RE2::Set> sets[kGroups];
    // The id of each pattern of a set, by its index there.
    std::vector<int32_t> ids[kGroups];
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
    entry.pattern = pattern;
    entry.placement = placement;
    entry.undecided = placement.refused;
    entries_.push_back(std::move(entry));
    ids_.emplace(std::move(key), id);
    return id;
}

void PatternSet::Drop(int32_t id) { entries_[static_cast<size_t>(id)].dropped = true; }

bool PatternSet::Compile(const int64_t (&group_memory)[3]) {
    compiled_ = std::make_unique<Compiled>();
    bool built = true;
    for (size_t g = 0; g < kGroups; ++g) {
        int64_t program_bytes = 0;
        std::vector<int32_t> members;
        for (size_t id = 0; id < entries_.size(); ++id) {
            const Entry& entry = entries_[id];
            if (!entry.dropped && !entry.undecided && !entry.placement.alone &&
                static_cast<size_t>(entry.placement.group) == g) {
                members.push_back(static_cast<int32_t>(id));
                program_bytes += GroupProgramBytes(entry.placement.instructions, entry.placement.positions);
                if (g == static_cast<size_t>(Group::AT_END)) {
                    compiled_->window_bytes = std::max(compiled_->window_bytes, entry.placement.window_bytes);
                }
            }
        }
        if (members.empty()) {
            continue;
        }
        auto set = std::make_unique<RE2::Set>(PatternOptions(program_bytes + group_memory[g]),
                                              g == static_cast<size_t>(Group::AT_START) ? RE2::ANCHOR_START
                                                                                         : RE2::UNANCHORED);
        for (const int32_t id : members) {
            Entry& entry = entries_[static_cast<size_t>(id)];
            const int index = set->Add(entry.pattern, nullptr);
            if (index < 0) {
                entry.undecided = true;
                continue;
            }
            compiled_->ids[g].push_back(id);
        }
        if (!set->Compile()) {
            for (const int32_t id : members) {
                entries_[static_cast<size_t>(id)].undecided = true;
            }
            compiled_->ids[g].clear();
            built = false;
            continue;
        }
        compiled_->sets[g] = std::move(set);
    }
    for (Entry& entry : entries_) {
        if (!entry.dropped && !entry.undecided && entry.placement.alone) {
            auto program = Program(entry.pattern, entry.placement.max_memory);
            if (program->ok()) {
                entry.program = std::move(program);
            } else {
                entry.undecided = true;
                built = false;
            }
        }
        // The texts are no longer needed.
        std::string().swap(entry.pattern);
    }
    ids_.clear();
    return built;
}

std::shared_ptr<const RE2> PatternSet::Program(const std::string& pattern, int64_t max_memory) {
    return std::make_shared<const RE2>(pattern, PatternOptions(max_memory));
}

bool PatternSet::GroupFound(Group group, const std::string& lowered, const MatcherValue& value,
                            const std::vector<int32_t>*& found) const {
    const auto g = static_cast<size_t>(group);
    const RE2::Set& set = *compiled_->sets[g];
    found = value.Found(&set);
    if (found != nullptr) {
        return true;
    }
    re2::StringPiece text(lowered);
    if (group == Group::AT_END && static_cast<int64_t>(text.size()) > compiled_->window_bytes) {
        // A match ends at the end and spans at most the window: RE2 reads
        // only that.
        text.remove_prefix(text.size() - static_cast<size_t>(compiled_->window_bytes));
    }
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
        ids.push_back(compiled_->ids[g][static_cast<size_t>(index)]);
    }
    std::sort(ids.begin(), ids.end());
    found = value.KeepFound(&set, std::move(ids));
    return true;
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
            const std::vector<int32_t>* found = value.Found(entry.program.get());
            if (found == nullptr) {
                // A pattern whose matches end at the value's end is searched
                // for in the stretch they may span only.
                re2::StringPiece text(*lowered);
                const int64_t window = entry.placement.window_bytes;
                if (window >= 0 && static_cast<int64_t>(text.size()) > window) {
                    text.remove_prefix(text.size() - static_cast<size_t>(window));
                }
                found = value.KeepFound(entry.program.get(), RE2::PartialMatch(text, *entry.program)
                                                                 ? std::vector<int32_t>{id}
                                                                 : std::vector<int32_t>());
            }
            if (!found->empty()) {
                return Answer::FOUND;
            }
            continue;
        }
        const std::vector<int32_t>* found = nullptr;
        if (!GroupFound(entry.placement.group, *lowered, value, found)) {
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
