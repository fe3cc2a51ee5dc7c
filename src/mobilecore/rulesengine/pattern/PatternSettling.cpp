#include "mobilecore/rulesengine/pattern/PatternSettling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"

namespace QuorvaneRarodezirMobile {

const char* const PatternSettling::LATER_RULE_REASON =
    "is among the later rules of the file, which give way so that an event's patterns take under 100.0 ms";

struct PatternSettling::Ordered {
    std::shared_ptr<PatternSet> set;
    PatternSet::PieceState state;
};

namespace {

double MsSince(int64_t start_ns) {
    return static_cast<double>(PatternPass::ThreadCpuNanoseconds() - start_ns) / 1e6;
}

// The lowered text of the event's value of `key`, or null.
const std::string* TextOf(const std::shared_ptr<const MatcherValue>& value) {
    return value ? value->LoweredText() : nullptr;
}

}  // namespace

void PatternSettling::AddSet(const std::shared_ptr<PatternSet>& set) {
    std::lock_guard<std::mutex> lock(mutex_);
    sets_.push_back(set);
}

void PatternSettling::Loaded(std::vector<std::shared_ptr<PatternRule>> rules) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_ = std::move(rules);
    kept_ = rules_.size();
}

void PatternSettling::AfterEvent(const std::vector<Searched>& searched, double event_ms, const ValueOf& value_of) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++events_;
    std::vector<Searched> skipped;
    for (const Searched& search : searched) {
        if (search.skipped) {
            skipped.push_back(search);
        } else {
            search.set->Timed(search.piece, search.ms, search.bytes);
        }
    }
    const bool settling = events_ <= SETTLING_EVENTS;
    // The last settling event leaves room for the later rules to give way.
    const double budget_ms =
        (!settling ? EVENT_GOAL_MS : events_ < SETTLING_EVENTS ? SETTLING_EVENT_MS : LAST_SETTLING_EVENT_MS) -
        event_ms;
    const size_t unreached = WeighLocked(searched, settling, budget_ms, value_of);
    // A piece found past its limit and not weighed yet waits for the
    // weighing of the next settling event, unsearched, rather than take its
    // time twice; the last one ends that.
    if (settling) {
        for (const Ordered& piece : InOrderLocked()) {
            piece.set->Defer(piece.state.piece,
                             events_ < SETTLING_EVENTS && !piece.state.weighed && piece.state.past_limit);
        }
    }
    if (events_ == SETTLING_EVENTS) {
        for (const std::weak_ptr<PatternSet>& weak : sets_) {
            if (const std::shared_ptr<PatternSet> set = weak.lock()) {
                set->SetSettling(false);
            }
        }
    }
    if (events_ == SETTLING_EVENTS && unreached > 0) {
        // The rules from the first piece the weighing did not reach would be
        // searched, costly or not, in every event.
        size_t kept = 0;
        while (kept < kept_ && rules_[kept]->position < unreached) {
            ++kept;
        }
        KeepFirstLocked(kept, value_of);
    }
    // Once settled, a piece left unsearched, or events past the goal
    // OVER_GOAL_EVENTS in a row (one alone may be the machine's, not the
    // patterns').
    events_over_ = event_ms > EVENT_GOAL_MS ? events_over_ + 1 : 0;
    if (events_ == SETTLING_EVENTS ||
        (events_ > SETTLING_EVENTS && (events_over_ >= OVER_GOAL_EVENTS || !skipped.empty()))) {
        TrimLocked(skipped, value_of);
        events_over_ = 0;
    }
}

std::vector<PatternSettling::Ordered> PatternSettling::InOrderLocked() const {
    std::vector<Ordered> ordered;
    for (const std::weak_ptr<PatternSet>& weak : sets_) {
        if (const std::shared_ptr<PatternSet> set = weak.lock()) {
            for (const PatternSet::PieceState& state : set->PiecesNeeded()) {
                ordered.push_back(Ordered{set, state});
            }
        }
    }
    std::sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        if (a.state.first_rule != b.state.first_rule) {
            return a.state.first_rule < b.state.first_rule;
        }
        if (a.set->Key() != b.set->Key()) {
            return a.set->Key() < b.set->Key();
        }
        return a.state.first_entry < b.state.first_entry;
    });
    return ordered;
}

size_t PatternSettling::WeighLocked(const std::vector<Searched>& searched, bool settling, double budget_ms,
                                    const ValueOf& value_of) {
    // Once settled, only what the event found past its limit.
    std::set<std::pair<const PatternSet*, size_t>> past;
    for (const Searched& search : searched) {
        if (!search.skipped && search.ms > PatternSet::LimitMs(search.bytes)) {
            past.emplace(search.set.get(), search.piece);
        }
    }
    if (!settling && past.empty()) {
        return 0;
    }
    const int64_t start = PatternPass::ThreadCpuNanoseconds();
    PatternSet::Weighing weighing;
    // Counted in what the patterns left out were judged on, so that the
    // pattern it stops after is the same on every run; the time is a guard
    // only, past one pattern weighed.
    const size_t allowed_bytes = WEIGHED_BYTES * static_cast<size_t>(events_);
    const auto stop = [&]() {
        return (settling && left_out_bytes_ + weighing.left_out_bytes >= allowed_bytes) ||
               (weighing.searched > 0 && std::max(MsSince(start), weighing.ms) >= budget_ms);
    };
    const std::vector<Ordered> ordered = InOrderLocked();
    // The event's value a piece is to be weighed in, or null: weighed
    // already, or not searched past its limit once settled, or of a key the
    // event does not carry.
    const auto value_to_weigh = [&](const Ordered& piece) -> std::shared_ptr<const MatcherValue> {
        const bool found_past = past.count(std::make_pair(piece.set.get(), piece.state.piece)) != 0;
        if (piece.state.weighed || (!settling && !found_past)) {
            return nullptr;
        }
        std::shared_ptr<const MatcherValue> value = value_of(piece.set->Key());
        return TextOf(value) != nullptr ? value : nullptr;
    };
    for (size_t i = 0; i < ordered.size(); ++i) {
        const Ordered& piece = ordered[i];
        const std::shared_ptr<const MatcherValue> value = value_to_weigh(piece);
        if (!value) {
            continue;
        }
        const bool whole = piece.set->Weigh(piece.state.piece, *TextOf(value), weighing, stop);
        if (!whole) {
            left_out_bytes_ += weighing.left_out_bytes;
            return piece.state.first_rule;
        }
        // The weighing stopped at the next piece that needs it; those before
        // it pay their way or are weighed, and their rules cost no event.
        if (stop()) {
            left_out_bytes_ += weighing.left_out_bytes;
            for (size_t next = i + 1; next < ordered.size(); ++next) {
                if (value_to_weigh(ordered[next])) {
                    return ordered[next].state.first_rule;
                }
            }
            return 0;
        }
    }
    left_out_bytes_ += weighing.left_out_bytes;
    return 0;
}

void PatternSettling::LeaveOutLocked(const std::vector<PatternRule*>& rules, const ValueOf& value_of) {
    std::set<PatternRule*> pending;
    for (PatternRule* const rule : rules) {
        if (!rule->left_out) {
            pending.insert(rule);
        }
    }
    if (pending.empty()) {
        return;
    }
    // Each rule is named with the first of its patterns in the order of the
    // pieces; a rule whose patterns no piece holds any more costs no event.
    for (const Ordered& piece : InOrderLocked()) {
        if (pending.empty()) {
            break;
        }
        piece.set->LeaveOutRules(piece.state.piece, pending, LATER_RULE_REASON);
    }
    // What only they held is let go, and the pieces that cost are rebuilt
    // without them and timed again in the event's value.
    for (const std::weak_ptr<PatternSet>& weak : sets_) {
        if (const std::shared_ptr<PatternSet> set = weak.lock()) {
            set->RebuildWithoutLeftOut(TextOf(value_of(set->Key())), REBUILT_FROM_MS);
        }
    }
}

void PatternSettling::KeepFirstLocked(size_t kept, const ValueOf& value_of) {
    std::vector<PatternRule*> later;
    for (size_t i = kept; i < kept_; ++i) {
        later.push_back(rules_[i].get());
    }
    kept_ = std::min(kept_, kept);
    LeaveOutLocked(later, value_of);
}

std::vector<PatternRule*> PatternSettling::CostlierRulesLocked() const {
    // The rules that hold a pattern of a piece that takes an eighth of one
    // pattern's limit or more, in the order of the file.
    std::set<const PatternRule*> costlier;
    for (const Ordered& piece : InOrderLocked()) {
        if (piece.state.ms >= PatternSet::LimitMs(piece.state.bytes) / 8) {
            for (PatternRule* const rule : piece.set->RulesOf(piece.state.piece)) {
                costlier.insert(rule);
            }
        }
    }
    std::vector<PatternRule*> rules;
    for (size_t i = 0; i < kept_; ++i) {
        if (costlier.count(rules_[i].get()) > 0) {
            rules.push_back(rules_[i].get());
        }
    }
    return rules;
}

void PatternSettling::TrimLocked(const std::vector<Searched>& skipped, const ValueOf& value_of) {
    // The first rule that holds a piece the event left unsearched and that
    // is not weighed: it and the rules after it give way, by halves of the
    // rules kept.
    size_t blocked = SIZE_MAX;
    for (const Searched& search : skipped) {
        for (const PatternSet::PieceState& state : search.set->PiecesNeeded()) {
            if (state.piece == search.piece && !state.weighed) {
                blocked = std::min(blocked, state.first_rule);
            }
        }
    }
    size_t kept = kept_;
    while (kept > 0 && rules_[kept - 1]->position >= blocked) {
        kept /= 2;
    }
    KeepFirstLocked(kept, value_of);
    const double total = KeptMsLocked();
    if (total <= EVENT_GOAL_MS) {
        return;
    }
    // What is kept is to take the total halved as many times as brings it
    // within KEPT_MS over the square root of two, and at most that times the
    // root: the bound falls between two halvings of rules that each take
    // alike (ten that take as much as each other halve to five, to two),
    // never on one. Each step is weighed against the total measured with
    // it, not against a clock of its own, so that the machine's pace at that
    // moment decides no more than how many halvings.
    const double root_two = std::sqrt(2.0);
    double target = total * root_two;
    while (target > KEPT_MS) {
        target /= 2;
    }
    // The later half of the rules whose pieces take the time, again while
    // the rules kept take more; then, if the cheaper rules left take more
    // than EVENT_GOAL_MS, the last rules kept until they take KEPT_MS.
    // Cheaper rules within the goal are kept whole, as they would be in a
    // file without the costlier ones: a bound below it would cost many
    // rules for the few milliseconds they take, or not, as the machine's
    // pace has it.
    for (std::vector<PatternRule*> costlier = CostlierRulesLocked(); !costlier.empty() && KeptMsLocked() > target;
         costlier = CostlierRulesLocked()) {
        LeaveOutLocked(std::vector<PatternRule*>(costlier.begin() + static_cast<std::ptrdiff_t>(costlier.size() / 2),
                                                 costlier.end()),
                       value_of);
    }
    // The last rule kept, then the two before it, four, and so on, but never
    // more than half of those in force: as few give way as bring the rest
    // within KEPT_MS (at most twice as many), so that a rest a little past
    // it costs a few rules, not half; and where their time falls only with
    // the last few (sets in which the first rules of the file stand
    // throughout), some are kept all the same.
    if (KeptMsLocked() <= EVENT_GOAL_MS) {
        return;
    }
    for (size_t step = 1; kept_ > 0 && KeptMsLocked() > KEPT_MS; step *= 2) {
        size_t in_force = 0;
        for (size_t i = 0; i < kept_; ++i) {
            in_force += rules_[i]->left_out ? 0 : 1;
        }
        const size_t going = std::max<size_t>(1, std::min(step, in_force / 2));
        size_t kept = kept_;
        for (size_t gone = 0; kept > 0 && gone < going;) {
            --kept;
            gone += rules_[kept]->left_out ? 0 : 1;
        }
        KeepFirstLocked(kept, value_of);
    }
}

double PatternSettling::KeptMsLocked() const {
    double ms = 0.0;
    for (const std::weak_ptr<PatternSet>& weak : sets_) {
        if (const std::shared_ptr<PatternSet> set = weak.lock()) {
            for (const PatternSet::PieceState& state : set->PiecesNeeded()) {
                ms += std::max(state.ms, 0.0);
            }
        }
    }
    return ms;
}

}  // namespace QuorvaneRarodezirMobile
