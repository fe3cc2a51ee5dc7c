#include "mobilecore/rulesengine/pattern/PatternPass.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace {

thread_local PatternPass* current_pattern_pass = nullptr;

// A value whose search of a piece took this long is kept for the event, in
// case the piece must act (a copy costs far less than the search did).
constexpr int64_t kKeepTextFromNs = 1000 * 1000;

// What the first piece past its own limit may weigh after an event that
// left no time for weighing: enough to start, and so to judge it.
constexpr double kLeastWeighMs = 0.001;

struct TestTime {
    std::mutex mutex;
    std::shared_ptr<const PatternPass::TimeOfPiece> time_of_piece;  // guarded by mutex
};

TestTime& PatternPassTestTime() {
    static NoDestructor<TestTime> test_time;
    return *test_time;
}

}  // namespace

PatternPass::PatternPass(Owed* owed) : outer_(current_pattern_pass), owed_(owed) {
    if (outer_ == nullptr) {
        current_pattern_pass = this;
    }
}

PatternPass::~PatternPass() {
    if (outer_ != nullptr) {
        return;
    }
    current_pattern_pass = nullptr;
    if (searches_.empty()) {
        return;
    }
    const double event_ms = PatternMs();
    const std::vector<Search> pieces = PiecesSearched();
    std::vector<Search> over;
    std::set<std::pair<const PatternSet*, size_t>> skipped;
    for (const Search& piece : pieces) {
        if (piece.skipped) {
            skipped.emplace(piece.set.get(), piece.piece);
        } else if (piece.ms > piece.set->LimitMs(piece.piece, piece.bytes)) {
            over.push_back(piece);
        }
    }
    // Each piece past its own limit acts, while the weighing may last.
    double weigh_ms = std::min(WEIGH_MS, EVENT_AND_WEIGH_MS - event_ms);
    bool pending = false;
    bool acted = ActOnLimits(std::move(over), weigh_ms, pending);
    if (event_ms > EVENT_BUDGET_MS) {
        std::vector<Search> searched;
        for (const Search& piece : pieces) {
            if (!piece.skipped) {
                searched.push_back(piece);
            }
        }
        acted = ActOnBudget(std::move(searched), event_ms, weigh_ms) || acted;
    }
    // An event over its limit where no piece could be rebuilt or judged,
    // and none past its own limit waits to be: a file of patterns that each
    // pay their way but together keep every event over.
    const bool over_together = !skipped.empty() && !acted && !pending;
    if (owed_ != nullptr) {
        // A piece skipped goes first in every event after, behind those
        // skipped before it, in the order this one would have searched them.
        std::set<std::pair<const PatternSet*, size_t>> listed;
        for (const auto& piece : owed_->pieces) {
            listed.emplace(piece.first.lock().get(), piece.second);
        }
        for (const Search& search : searches_) {
            if (search.skipped && listed.emplace(search.set.get(), search.piece).second) {
                owed_->pieces.emplace_back(search.set, search.piece);
            }
        }
        // From the OVER_LIMIT_EVENTS-th such event in a row, each leaves
        // out the later half.
        owed_->events_over = over_together ? owed_->events_over + 1 : 0;
        if (owed_->events_over >= OVER_LIMIT_EVENTS) {
            LeaveOutLaterRules(pieces, owed_->events_over);
        }
    }
    // The rules left out past those a rule set names, counted.
    const PatternSet* counted = nullptr;
    for (const Search& search : searches_) {
        if (search.set.get() != counted) {
            counted = search.set.get();
            search.set->CountLeftOut();
        }
    }
}

void PatternPass::SearchOwed(const ValueOf& value_of) {
    if (owed_ == nullptr || outer_ != nullptr) {
        return;
    }
    // One piece of each key in turn (keys in the order their first piece
    // was left, each key's pieces in the order they were left), so that
    // what one key's costly patterns left behind never holds back another
    // key's pieces.
    std::vector<std::shared_ptr<PatternSet>> sets;
    std::map<std::string, size_t> key_order;
    std::vector<std::pair<size_t, size_t>> turns;  // (turn within its key, key), by place in the list
    std::map<std::string, size_t> key_turns;
    for (const auto& piece : owed_->pieces) {
        sets.push_back(piece.first.lock());
        const std::string key = sets.back() ? sets.back()->Key() : std::string();
        const size_t order = key_order.emplace(key, key_order.size()).first->second;
        turns.emplace_back(key_turns[key]++, order);
    }
    std::vector<size_t> order(owed_->pieces.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&turns](size_t a, size_t b) { return turns[a] < turns[b]; });
    // Pieces let go (their rule set replaced, or rebuilt) leave the list,
    // which keeps the order they were first left.
    std::vector<bool> alive(owed_->pieces.size(), false);
    for (const size_t index : order) {
        const std::shared_ptr<PatternSet>& set = sets[index];
        const std::shared_ptr<const MatcherValue> value = set ? value_of(set->Key()) : nullptr;
        alive[index] = value && set->SearchPiece(owed_->pieces[index].second, *value);
    }
    std::vector<std::pair<std::weak_ptr<PatternSet>, size_t>> kept;
    for (size_t i = 0; i < alive.size(); ++i) {
        if (alive[i]) {
            kept.push_back(std::move(owed_->pieces[i]));
        }
    }
    owed_->pieces = std::move(kept);
}

bool PatternPass::ByKey(const Search& a, const Search& b) {
    return a.set->Key() != b.set->Key() ? a.set->Key() < b.set->Key() : a.piece < b.piece;
}

std::vector<PatternPass::Search> PatternPass::PiecesSearched() {
    const double share = RanShare();
    // One entry a piece, with all it took in the event (a key's value is
    // searched once an event, but a matcher evaluated alone makes its own).
    std::map<std::pair<const PatternSet*, size_t>, Search> pieces;
    for (const Search& search : searches_) {
        Search& piece = pieces.emplace(std::make_pair(search.set.get(), search.piece),
                                       Search{search.set, search.piece, 0.0, false, search.text, search.bytes})
                            .first->second;
        // Each search counts in the share of the event the thread ran.
        piece.ms += search.ms * share;
        piece.skipped = piece.skipped || search.skipped;
        if (!piece.text) {
            piece.text = search.text;
        }
    }
    std::vector<Search> merged;
    for (auto& entry : pieces) {
        merged.push_back(std::move(entry.second));
    }
    return merged;
}

bool PatternPass::ActOnLimits(std::vector<Search> over, double& weigh_ms, bool& pending) {
    bool acted = false;
    // In an order of their own (never of their addresses); a piece rebuilt
    // and weighed past its limit acts in turn after them.
    std::sort(over.begin(), over.end(), ByKey);
    // One piece at least acts after each event, even one whose search alone
    // took all the time the event and its weighing may: else a pattern that
    // takes that long would be searched in every event and never judged.
    if (!over.empty() && weigh_ms <= 0) {
        weigh_ms = kLeastWeighMs;
    }
    for (size_t next = 0; next < over.size(); ++next) {
        if (weigh_ms <= 0) {
            // The rest act in the events after.
            pending = true;
            break;
        }
        const Search search = over[next];
        std::vector<PatternSet::Weighed> weighed;
        acted = search.set->ActOnTime(search.piece, search.ms, search.text.get(), weigh_ms, weighed) || acted;
        for (const PatternSet::Weighed& rebuilt : weighed) {
            if (rebuilt.ms > search.set->LimitMs(rebuilt.piece, search.bytes)) {
                over.push_back(Search{search.set, rebuilt.piece, rebuilt.ms, false, search.text, search.bytes});
            }
        }
    }
    return acted;
}

bool PatternPass::ActOnBudget(std::vector<Search> costly, double event_ms, double& weigh_ms) {
    bool acted = false;
    // The costliest first; of equal times, by key and piece.
    const auto less_costly = [](const Search& a, const Search& b) { return a.ms != b.ms ? a.ms < b.ms : ByKey(b, a); };
    std::make_heap(costly.begin(), costly.end(), less_costly);
    double rest = event_ms;
    while (!costly.empty() && rest > EVENT_TARGET_MS) {
        std::pop_heap(costly.begin(), costly.end(), less_costly);
        const Search search = std::move(costly.back());
        costly.pop_back();
        std::vector<PatternSet::Weighed> weighed;
        acted = search.set->ActOnTime(search.piece, search.ms, search.text.get(), weigh_ms, weighed) || acted;
        rest -= search.ms;
        // The pieces that take its place, as they were weighed.
        for (const PatternSet::Weighed& rebuilt : weighed) {
            rest += rebuilt.ms;
            costly.push_back(Search{search.set, rebuilt.piece, rebuilt.ms, false, search.text, search.bytes});
            std::push_heap(costly.begin(), costly.end(), less_costly);
        }
    }
    return acted;
}

void PatternPass::LeaveOutLaterRules(const std::vector<Search>& pieces, int events) {
    // Each rule once, with the first of its patterns met.
    std::map<size_t, std::pair<std::shared_ptr<PatternRule>, std::shared_ptr<PatternSet>>> rules;
    std::map<size_t, std::string> patterns;
    for (const Search& search : pieces) {
        for (auto& rule_and_pattern : search.set->RulesOf(search.piece)) {
            const size_t position = rule_and_pattern.first->position;
            if (rules.emplace(position, std::make_pair(rule_and_pattern.first, search.set)).second) {
                patterns.emplace(position, std::move(rule_and_pattern.second));
            }
        }
    }
    char limit[32];
    std::snprintf(limit, sizeof(limit), "%.1f ms", EVENT_LIMIT_MS);
    const std::string reason = "was searched in " + std::to_string(events) +
                               " events in a row whose patterns took over " + limit +
                               ", none past its own limit: the later rules of the file are left out first";
    size_t index = 0;
    std::set<PatternSet*> sets;
    for (const auto& rule : rules) {
        if (index++ >= (rules.size() + 1) / 2) {
            rule.second.second->LeaveOut(*rule.second.first, patterns[rule.first], reason);
            sets.insert(rule.second.second.get());
        }
    }
    // What only they held is let go, for the pieces kept to be rebuilt in.
    for (PatternSet* set : sets) {
        set->LetGoOfLeftOut();
    }
}

PatternPass* PatternPass::Current() {
    return current_pattern_pass;
}

int64_t PatternPass::WallNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t PatternPass::ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

double PatternPass::RanShare() {
    if (!cpu_read_) {
        return 1.0;
    }
    const int64_t wall = WallNanoseconds() - wall_start_ns_;
    const int64_t cpu = ThreadCpuNanoseconds() - cpu_start_ns_;
    return wall <= 0 ? 1.0 : std::min(1.0, static_cast<double>(cpu) / static_cast<double>(wall));
}

double PatternPass::PatternMs() {
    return static_cast<double>(wall_ns_) * RanShare() / 1e6;
}

bool PatternPass::PastLimit() {
    // Asked before each search: the clocks are read before the event's
    // first, so that all it searches counts in the share the thread ran.
    if (!started_) {
        started_ = true;
        if (!TimeOfPieceForTesting()) {
            cpu_read_ = true;
            cpu_start_ns_ = ThreadCpuNanoseconds();
            wall_start_ns_ = WallNanoseconds();
        }
    }
    // The monotonic clock never counts less than the thread ran: under the
    // limit by it, the event is under it.
    if (static_cast<double>(wall_ns_) / 1e6 <= EVENT_LIMIT_MS) {
        return false;
    }
    return PatternMs() > EVENT_LIMIT_MS;
}

void PatternPass::Searched(const std::shared_ptr<PatternSet>& set, size_t piece, int64_t wall_ns,
                           const std::string& text) {
    wall_ns_ += wall_ns;
    searches_.push_back(Search{set, piece, static_cast<double>(wall_ns) / 1e6, false,
                               wall_ns >= kKeepTextFromNs ? std::make_shared<const std::string>(text) : nullptr,
                               text.size()});
}

void PatternPass::Skipped(const std::shared_ptr<PatternSet>& set, size_t piece) {
    searches_.push_back(Search{set, piece, 0.0, true, nullptr, 0});
}

void PatternPass::SetTimeOfPieceForTesting(TimeOfPiece time_of_piece) {
    TestTime& test_time = PatternPassTestTime();
    auto shared = time_of_piece ? std::make_shared<const TimeOfPiece>(std::move(time_of_piece)) : nullptr;
    std::lock_guard<std::mutex> lock(test_time.mutex);
    test_time.time_of_piece = std::move(shared);
}

std::shared_ptr<const PatternPass::TimeOfPiece> PatternPass::TimeOfPieceForTesting() {
    TestTime& test_time = PatternPassTestTime();
    std::lock_guard<std::mutex> lock(test_time.mutex);
    return test_time.time_of_piece;
}

}  // namespace QuorvaneRarodezirMobile
