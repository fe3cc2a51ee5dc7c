#include "mobilecore/rulesengine/pattern/PatternSettling.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <queue>
#include <set>
#include <utility>

#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/rulesengine/pattern/PatternWeigher.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

struct PatternSettling::Ordered {
    std::shared_ptr<PatternSet> set;
    PatternSet::PieceState state;
};

namespace {

const char* const kPatternSettlingLogTag = "Matcher";

// Whether events search the piece, or will once the rules kept leave room.
bool Counted(const PatternSet::PieceState& state, bool with_held) {
    return state.use == PatternSet::Use::SEARCHED || (with_held && state.use == PatternSet::Use::HELD);
}

}  // namespace

const std::string& PatternSettling::LaterRuleReason() {
    static const NoDestructor<std::string> reason([] {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "is among the rules whose patterns take the most, which give way from the last of the file so "
                      "that an event's patterns take under %.1f ms",
                      EVENT_GOAL_MS);
        return std::string(text);
    }());
    return *reason;
}

void PatternSettling::AddSet(const std::shared_ptr<PatternSet>& set) {
    std::lock_guard<std::mutex> lock(mutex_);
    sets_.push_back(set);
}

void PatternSettling::AfterEvent(const std::vector<Searched>& searched, int64_t event_start_ns, double first_search_ms,
                                 const ValueOf& value_of, PatternWeigher* weigher) {
    if (searched.empty()) {
        return;
    }
    int events = 0;
    double weigher_ms = 0.0;
    double others_ms = 0.0;
    double patterns_ms = 0.0;
    bool over_twice = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events = ++events_;
        if (weigher != nullptr) {
            const int64_t worked = weigher->WorkedNanoseconds();
            weigher_ms = static_cast<double>(worked - weigher_worked_ns_) / 1e6;
            weigher_worked_ns_ = worked;
        }
        double event_ms = 0.0;
        bool work = false;
        for (const Searched& search : searched) {
            if (search.skipped) {
                search.set->Skipped(search.piece);
                work = true;
            } else if (search.waiting) {
                work = true;
            } else {
                work = search.set->Timed(search.piece, search.ms, search.bytes) || work;
                event_ms += search.ms;
            }
        }
        if (event_start_ns != 0) {
            // What the event took besides these patterns, on the events the
            // pass read its clock at the start of.
            const double event_total_ms =
                static_cast<double>(PatternPass::ThreadCpuNanoseconds() - event_start_ns) / 1e6;
            others_ms_[others_ % 4] = std::max(event_total_ms - event_ms, 0.0);
            ++others_;
        }
        others_ms = OthersMsLocked();
        const bool over_goal = event_ms + others_ms > EVENT_GOAL_MS;
        over_twice = events > SETTLING_EVENTS && over_goal && over_goal_;
        over_goal_ = over_goal;
        idle_ = idle_ && !work && event_ms <= OVER_MS - others_ms;
        if (idle_) {
            return;
        }
        patterns_ms = event_ms;
        // The work that follows weighs and times pieces in copies of the
        // values, which the event lets go.
        std::set<std::string> keys;
        for (const Searched& search : searched) {
            keys.insert(search.set->Key());
        }
        for (const std::string& key : keys) {
            const std::shared_ptr<const MatcherValue> value = value_of(key);
            const std::string* text = value ? value->LoweredText() : nullptr;
            if (text != nullptr) {
                values_[key] = std::make_shared<const std::string>(*text);
            }
        }
    }
    if (weigher == nullptr) {
        while (WorkOnce()) {
        }
        return;
    }
    // What the weigher did not get since the event before, the event lends.
    const double lent_ms = (events <= SETTLING_EVENTS ? SETTLING_EVENT_MS : LATER_EVENT_MS) - weigher_ms;
    if (lent_ms > 0) {
        // Counted from the start of the event's first search where the pass
        // read the clock after it, else from now, less what the event took;
        // but a later event that, as the one before it, took past
        // EVENT_GOAL_MS lends it from now: counted from its start it would
        // lend nothing, and the rules that must give way would wait on the
        // weigher while every event stays past the goal.
        const int64_t now_ns = PatternPass::ThreadCpuNanoseconds();
        const int64_t deadline =
            over_twice ? now_ns + static_cast<int64_t>(lent_ms * 1e6)
            : event_start_ns != 0 ? event_start_ns + static_cast<int64_t>((lent_ms - first_search_ms) * 1e6)
                                  : now_ns + static_cast<int64_t>((lent_ms - patterns_ms - others_ms) * 1e6);
        // Such an event does one step whole, however long it takes: a step
        // longer than what it may lend (a split, a piece rebuilt on a long
        // value) would otherwise wait on a weigher that gets little of the
        // machine, while every event stays past the goal.
        if (over_twice) {
            WorkOnce();
        }
        while (WorkOnce(deadline)) {
        }
    }
    weigher->Post(searched.front().set->SharedPool());
}

double PatternSettling::OthersMsLocked() const {
    const size_t count = std::min<size_t>(others_, 4);
    if (count == 0) {
        return 0.0;
    }
    double sorted[4];
    std::copy(others_ms_, others_ms_ + count, sorted);
    std::sort(sorted, sorted + count);
    return sorted[(count - 1) / 2];
}

std::vector<PatternSettling::Ordered> PatternSettling::InOrder() const {
    std::vector<std::shared_ptr<PatternSet>> sets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::weak_ptr<PatternSet>& weak : sets_) {
            if (std::shared_ptr<PatternSet> set = weak.lock()) {
                sets.push_back(std::move(set));
            }
        }
    }
    std::vector<Ordered> ordered;
    for (const std::shared_ptr<PatternSet>& set : sets) {
        for (const PatternSet::PieceState& state : set->PiecesNeeded()) {
            ordered.push_back(Ordered{set, state});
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

std::shared_ptr<const std::string> PatternSettling::ValueCopy(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = values_.find(key);
    return found == values_.end() ? nullptr : found->second;
}

// A step of the work, as planned under work_mutex_ and done outside it.
struct PatternSettling::Plan {
    enum class Kind {
        // Nothing to do; something to do, but not by the deadline or not
        // while another step runs; a quick step done while planning.
        NONE,
        WAIT,
        DONE,
        // Rebuilding a piece that holds patterns no rule kept needs; timing a
        // piece again; searching a sixteenth of the value in a piece no
        // event searched; the next step of weighing a piece's patterns alone;
        // splitting a piece the events search.
        REBUILD,
        RESEARCH,
        PROBE_PIECE,
        WEIGH,
        SPLIT,
    };
    Kind kind = Kind::NONE;
    std::shared_ptr<PatternSet> set;
    size_t piece = 0;
    std::shared_ptr<const std::string> text;
    PatternSet::Use use = PatternSet::Use::SEARCHED;
    bool pack = false;
    bool peel = false;
    double cost = 0.0;
};

bool PatternSettling::WorkOnce(int64_t deadline_ns) {
    Plan plan;
    {
        std::lock_guard<std::mutex> work(work_mutex_);
        try {
            plan = PlanLocked(InOrder(), deadline_ns);
        } catch (const std::exception& e) {
            Log::Warning(kPatternSettlingLogTag, "Weighing the patterns of a rule set failed, to be tried again: %s",
                         e.what());
            return false;
        }
        if (plan.kind == Plan::Kind::NONE && claimed_.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_ = true;
        }
        if (plan.kind == Plan::Kind::NONE || plan.kind == Plan::Kind::WAIT) {
            return false;
        }
        if (plan.kind == Plan::Kind::DONE) {
            return true;
        }
        if (deadline_ns != 0 &&
            PatternPass::ThreadCpuNanoseconds() + static_cast<int64_t>(plan.cost * 1e6) >= deadline_ns) {
            return false;
        }
        claimed_.emplace(plan.set.get(), plan.piece);
    }
    // The searches, outside the lock: another thread may plan and do a step
    // of another piece meanwhile.
    bool done = true;
    try {
        PatternSet::Weighing weighing;
        switch (plan.kind) {
            case Plan::Kind::REBUILD:
                done = plan.set->Repack(plan.piece, *plan.text, plan.use, plan.pack, weighing, deadline_ns);
                break;
            case Plan::Kind::RESEARCH:
                plan.set->ReSearch(plan.piece, *plan.text, weighing);
                break;
            case Plan::Kind::PROBE_PIECE:
                plan.set->ProbePiece(plan.piece, *plan.text, weighing);
                break;
            case Plan::Kind::SPLIT:
                done = plan.set->Split(plan.piece, *plan.text, weighing, deadline_ns);
                break;
            default:
                done = WeighPiece(plan.set, plan.piece, *plan.text, plan.use, plan.peel, deadline_ns);
                break;
        }
        plan.set->CountLeftOut();
    } catch (const std::exception& e) {
        done = false;
        Log::Warning(kPatternSettlingLogTag, "Weighing the patterns of a rule set failed, to be tried again: %s",
                     e.what());
    } catch (...) {
        done = false;
        Log::Warning(kPatternSettlingLogTag, "Weighing the patterns of a rule set failed, to be tried again");
    }
    std::lock_guard<std::mutex> work(work_mutex_);
    claimed_.erase(std::make_pair(plan.set.get(), plan.piece));
    return done;
}

PatternSettling::Plan PatternSettling::PlanLocked(const std::vector<Ordered>& ordered, int64_t deadline_ns) {
    Plan plan;
    const auto claimed = [this](const Ordered& piece) {
        return claimed_.count(std::make_pair(piece.set.get(), piece.state.piece)) != 0;
    };
    // What no rule kept needs any more goes back to the pool.
    std::set<PatternSet*> seen;
    for (const Ordered& piece : ordered) {
        if (seen.insert(piece.set.get()).second && piece.set->RetireUnneeded()) {
            plan.kind = Plan::Kind::DONE;
            return plan;
        }
    }
    // A piece that holds patterns no rule kept needs, rebuilt without them.
    for (const Ordered& piece : ordered) {
        if (piece.state.stale && piece.state.use != PatternSet::Use::WAITING && !claimed(piece)) {
            if (std::shared_ptr<const std::string> text = ValueCopy(piece.set->Key())) {
                plan.kind = Plan::Kind::REBUILD;
                plan.set = piece.set;
                plan.piece = piece.state.piece;
                plan.text = std::move(text);
                plan.use = piece.state.use;
                plan.pack = piece.state.packed;
                plan.cost = 2 * std::max(piece.state.ms, 0.0);
                return plan;
            }
        }
    }
    // A piece another thread rebuilds without the rules given way counts as
    // it was until it is timed again: no more rules give way, and no piece
    // is split, meanwhile.
    bool rebuilding = false;
    for (const Ordered& piece : ordered) {
        if (piece.state.stale && piece.state.use != PatternSet::Use::WAITING && claimed(piece)) {
            rebuilding = true;
        }
    }
    double searched_ms = 0.0;
    bool held = false;
    for (const Ordered& piece : ordered) {
        if (Counted(piece.state, false)) {
            searched_ms += std::max(piece.state.ms, 0.0);
        }
        held = held || piece.state.use == PatternSet::Use::HELD;
    }
    int events = 0;
    double others_ms = 0.0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events = events_;
        others_ms = OthersMsLocked();
    }
    // The pieces the events search first (from the second event: the first
    // search of a piece builds its states), then those waiting to be
    // weighed, then those weighed and held back.
    if (events >= 2 && searched_ms > OVER_MS - others_ms && !rebuilding) {
        plan = PlanSettling(ordered, false, others_ms);
        if (plan.kind != Plan::Kind::NONE) {
            return plan;
        }
    }
    // A piece weighed and held is searched by the events at once where the
    // pieces they search leave room for it, the quickest first, so that its
    // rules answer while the rest is weighed: within OVER_MS for a piece of
    // quick patterns (each an eighth of its limit at most, as it takes),
    // within KEPT_MS for another. Once all are weighed, the rules
    // give way for those that did not fit, costliest first.
    if (held) {
        std::vector<const Ordered*> waiting_room;
        for (const Ordered& piece : ordered) {
            if (piece.state.use == PatternSet::Use::HELD && !claimed(piece)) {
                waiting_room.push_back(&piece);
            }
        }
        std::sort(waiting_room.begin(), waiting_room.end(),
                  [](const Ordered* a, const Ordered* b) { return a->state.ms < b->state.ms; });
        bool admitted = false;
        for (const Ordered* piece : waiting_room) {
            const double ms = std::max(piece->state.ms, 0.0);
            const bool quick = ms < PatternSet::LimitMs(piece->state.bytes) * PatternSet::QUICK_SHARE *
                                        static_cast<double>(piece->state.patterns);
            if (searched_ms + ms <= (quick ? OVER_MS : KEPT_MS) - others_ms) {
                searched_ms += ms;
                piece->set->Admit(piece->state.piece);
                admitted = true;
            }
        }
        if (admitted) {
            plan.kind = Plan::Kind::DONE;
            return plan;
        }
    }
    plan = PlanWeighing(ordered);
    if (plan.kind != Plan::Kind::NONE || (!held && !rebuilding)) {
        return plan;
    }
    if (rebuilding) {
        plan.kind = Plan::Kind::WAIT;
        return plan;
    }
    (void)deadline_ns;
    return PlanSettling(ordered, true, others_ms);
}

PatternSettling::Plan PatternSettling::PlanWeighing(const std::vector<Ordered>& ordered) {
    // The step of each waiting piece that is about the least costly, as what
    // its searches took before tells (this only orders the work): a piece no
    // event searched is first searched in a sixteenth of the value; one that
    // took about its limit is searched again, its states built; the others
    // have their patterns weighed alone, step by step.
    Plan best;
    for (const Ordered& piece : ordered) {
        if (piece.state.use != PatternSet::Use::WAITING ||
            claimed_.count(std::make_pair(piece.set.get(), piece.state.piece)) != 0) {
            continue;
        }
        std::shared_ptr<const std::string> text = ValueCopy(piece.set->Key());
        if (!text) {
            continue;
        }
        Plan candidate;
        candidate.set = piece.set;
        candidate.piece = piece.state.piece;
        candidate.use = PatternSet::Use::HELD;
        candidate.peel = true;
        const double limit_ms = PatternSet::LimitMs(text->size());
        const double full_ms =
            piece.state.searches > 0 ? piece.state.ms : piece.state.probe_ms >= 0 ? 16 * piece.state.probe_ms : -1.0;
        if (!piece.state.researched && full_ms < 0) {
            candidate.kind = Plan::Kind::PROBE_PIECE;
        } else if (!piece.state.researched && full_ms <= 2 * limit_ms) {
            candidate.kind = Plan::Kind::RESEARCH;
            candidate.cost = full_ms * (piece.state.searches == 0 ? 2 : 1);
        } else {
            candidate.kind = Plan::Kind::WEIGH;
            candidate.cost = piece.set->NextWeighStep(piece.state.piece, text->size(), true).expected_ms;
        }
        candidate.text = std::move(text);
        if (best.kind == Plan::Kind::NONE || candidate.cost < best.cost) {
            best = std::move(candidate);
        }
    }
    return best;
}

bool PatternSettling::WeighPiece(const std::shared_ptr<PatternSet>& set, size_t piece, const std::string& text,
                                 PatternSet::Use use, bool peel, int64_t deadline_ns) {
    const PatternSet::NextStep next = set->NextWeighStep(piece, text.size(), peel);
    PatternSet::Weighing weighing;
    switch (next.step) {
        case PatternSet::Step::NONE:
            return true;
        case PatternSet::Step::PEEL:
            // Not peeled for memory: weighed on, and rebuilt whole.
            set->Peel(piece, text, weighing, deadline_ns);
            return deadline_ns == 0 || PatternPass::ThreadCpuNanoseconds() < deadline_ns;
        case PatternSet::Step::REPACK:
            return set->Repack(piece, text, use, true, weighing, deadline_ns);
        default:
            set->WeighStep(next, text, weighing);
            return true;
    }
}

PatternSettling::Plan PatternSettling::PlanSettling(const std::vector<Ordered>& ordered, bool with_held,
                                                    double others_ms) {
    Plan plan;
    const auto claimed = [this](const Ordered& piece) {
        return claimed_.count(std::make_pair(piece.set.get(), piece.state.piece)) != 0;
    };
    double total_ms = 0.0;
    for (const Ordered& piece : ordered) {
        if (Counted(piece.state, with_held)) {
            total_ms += std::max(piece.state.ms, 0.0);
        }
    }
    if (total_ms <= (with_held ? KEPT_MS : OVER_MS) - others_ms) {
        if (!with_held) {
            return plan;
        }
        std::set<PatternSet*> admitted;
        for (const Ordered& piece : ordered) {
            if (piece.state.use == PatternSet::Use::HELD && admitted.insert(piece.set.get()).second) {
                piece.set->Admit();
            }
        }
        plan.kind = Plan::Kind::DONE;
        return plan;
    }
    // A piece timed once only is timed again, its states built: its first
    // search built them.
    for (const Ordered& piece : ordered) {
        if (Counted(piece.state, with_held) && piece.state.searches < 2 && !claimed(piece)) {
            if (std::shared_ptr<const std::string> text = ValueCopy(piece.set->Key())) {
                plan.kind = Plan::Kind::RESEARCH;
                plan.set = piece.set;
                plan.piece = piece.state.piece;
                plan.text = std::move(text);
                plan.cost = std::max(piece.state.ms, 0.0);
                return plan;
            }
        }
    }
    // The costliest piece the kit may pack better (one that is not quick),
    // split in two, or given more memory, where that makes it quicker.
    const Ordered* costliest = nullptr;
    std::shared_ptr<const std::string> text;
    for (const Ordered& piece : ordered) {
        if (Counted(piece.state, with_held) && !piece.state.packed && piece.state.patterns > 1 &&
            piece.state.ms >= std::max(PatternSet::PACK_GAIN_MS,
                                       PatternSet::LimitMs(piece.state.bytes) * PatternSet::QUICK_SHARE) &&
            !claimed(piece) &&
            (costliest == nullptr || piece.state.ms > costliest->state.ms)) {
            std::shared_ptr<const std::string> value = ValueCopy(piece.set->Key());
            if (value) {
                costliest = &piece;
                text = std::move(value);
            }
        }
    }
    if (costliest != nullptr) {
        plan.kind = Plan::Kind::SPLIT;
        plan.set = costliest->set;
        plan.piece = costliest->state.piece;
        plan.text = std::move(text);
        plan.cost = 2 * costliest->state.ms;
        return plan;
    }
    // A piece another thread weighs or splits meanwhile counts as it was.
    if (GiveWay(ordered, total_ms - (KEPT_MS - others_ms))) {
        plan.kind = Plan::Kind::DONE;
    }
    return plan;
}

bool PatternSettling::GiveWay(const std::vector<Ordered>& ordered, double over_ms) {
    std::set<PatternSet*> seen;
    std::vector<std::shared_ptr<PatternSet>> sets;
    std::map<PatternRule*, double> costs;
    for (const Ordered& piece : ordered) {
        if (seen.insert(piece.set.get()).second) {
            sets.push_back(piece.set);
            piece.set->AddRuleCosts(costs);
        }
    }
    // By cost, costliest first; the rules within COSTLIEST_SHARE of the
    // costliest left wait by their place in the file, the last going first.
    std::vector<std::pair<double, PatternRule*>> by_cost;
    for (const auto& rule_and_cost : costs) {
        if (rule_and_cost.second > 0) {
            by_cost.emplace_back(rule_and_cost.second, rule_and_cost.first);
        }
    }
    std::sort(by_cost.begin(), by_cost.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second->position > b.second->position;
    });
    std::priority_queue<std::pair<size_t, size_t>> by_place;  // (position, index in by_cost)
    std::set<PatternRule*> going;
    double saved_ms = 0.0;
    size_t next = 0;
    std::vector<bool> gone(by_cost.size(), false);
    size_t costliest = 0;
    while (saved_ms < over_ms) {
        while (costliest < by_cost.size() && gone[costliest]) {
            ++costliest;
        }
        if (costliest == by_cost.size()) {
            break;
        }
        const double bound = by_cost[costliest].first * COSTLIEST_SHARE;
        while (next < by_cost.size() && by_cost[next].first >= bound) {
            by_place.emplace(by_cost[next].second->position, next);
            ++next;
        }
        const size_t index = by_place.top().second;
        by_place.pop();
        gone[index] = true;
        going.insert(by_cost[index].second);
        saved_ms += by_cost[index].first;
    }
    if (going.empty()) {
        return false;
    }
    for (const std::shared_ptr<PatternSet>& set : sets) {
        set->LeaveOutRules(going, LaterRuleReason());
    }
    sets.front()->CountLeftOut();
    return true;
}

}  // namespace QuorvaneRarodezirMobile
