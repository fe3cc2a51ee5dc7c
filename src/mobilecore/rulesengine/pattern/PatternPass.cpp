#include "mobilecore/rulesengine/pattern/PatternPass.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>
#include <utility>

#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/rulesengine/pattern/PatternSettling.h"
#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace {

thread_local PatternPass* current_pattern_pass = nullptr;

// What the searches timed on the monotonic clock must take for the share of
// the event the thread ran to be read (a system call) and counted: less is
// counted whole, which a busy machine can only have made longer than the
// thread ran.
constexpr double kShareFromMs = 1.0;

struct TestTime {
    // Whether a test gives the times: read on every search, so that the
    // clock's searches take no lock.
    std::atomic<bool> given{false};
    std::mutex mutex;
    std::shared_ptr<const PatternPass::TimeOfPiece> time_of_piece;  // guarded by mutex
};

TestTime& PatternPassTestTime() {
    static NoDestructor<TestTime> test_time;
    return *test_time;
}

}  // namespace

PatternPass::PatternPass(PatternWeigher* weigher)
    : outer_(current_pattern_pass), weigher_(weigher) {
    if (outer_ == nullptr) {
        current_pattern_pass = this;
    }
}

PatternPass::~PatternPass() {
    if (outer_ == nullptr) {
        current_pattern_pass = nullptr;
    }
}

void PatternPass::Finish(const ValueOf& value_of) {
    if (outer_ != nullptr || finished_) {
        return;
    }
    finished_ = true;
    if (searches_.empty()) {
        return;
    }
    // Each piece once, with all it took in the event (a key's value is
    // searched once an event, but a matcher evaluated alone makes its own),
    // a search on the monotonic clock in the share of the event the thread
    // ran (the clock read again only when such searches took time that
    // counts); each rule set's apart, its sets side by side.
    const double share = RanShare();
    std::vector<const Search*> order;
    order.reserve(searches_.size());
    for (const Search& search : searches_) {
        order.push_back(&search);
    }
    std::sort(order.begin(), order.end(), [](const Search* a, const Search* b) {
        const PatternPool* const a_pool = &a->set->Pool();
        const PatternPool* const b_pool = &b->set->Pool();
        return a_pool != b_pool ? a_pool < b_pool : a->set != b->set ? a->set < b->set : a->piece < b->piece;
    });
    std::vector<std::pair<PatternPool*, double>> rule_sets;
    std::vector<std::vector<PatternSettling::Searched>> searched_of;
    for (const Search* search : order) {
        PatternPool* const pool = &search->set->Pool();
        if (rule_sets.empty() || rule_sets.back().first != pool) {
            rule_sets.emplace_back(pool, 0.0);
            searched_of.emplace_back();
        }
        std::vector<PatternSettling::Searched>& pieces = searched_of.back();
        if (pieces.empty() || pieces.back().set != search->set || pieces.back().piece != search->piece) {
            pieces.push_back(PatternSettling::Searched{search->set, search->piece, 0.0, false, true, 0});
        }
        PatternSettling::Searched& piece = pieces.back();
        const double ms = search->on_cpu_clock ? search->ms : search->ms * share;
        piece.ms += ms;
        piece.skipped = piece.skipped || search->skipped;
        piece.waiting = piece.waiting && search->waiting;
        piece.bytes = std::max(piece.bytes, search->bytes);
        rule_sets.back().second += ms;
    }
    for (size_t i = 0; i < rule_sets.size(); ++i) {
        rule_sets[i].first->Settling().AfterEvent(searched_of[i], event_start_ns_, first_search_ms_, value_of, weigher_);
        // The rules left out past those a rule set names, counted.
        rule_sets[i].first->CountLeftOut();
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

bool PatternPass::PastLimit() {
    // The monotonic clock never counts less than the thread ran: under the
    // limit by it, the event is under it.
    if (cpu_ms_ + wall_ms_ <= EVENT_LIMIT_MS) {
        return false;
    }
    return cpu_ms_ + wall_ms_ * RanShare() > EVENT_LIMIT_MS;
}

void PatternPass::Began(double first_ms) {
    // At the event's first search, and on one event of every CLOCKED_EVENTS
    // of the thread: reading the clock is a system call, which most events
    // do without.
    thread_local unsigned events_began = 0;
    if (searches_.empty() && weigher_ != nullptr && events_began++ % CLOCKED_EVENTS == 0) {
        event_start_ns_ = ThreadCpuNanoseconds();
        first_search_ms_ = first_ms;
    }
}

void PatternPass::Searched(const std::shared_ptr<PatternSet>& set, size_t piece, double ms, bool on_cpu_clock,
                           size_t bytes) {
    Began(ms);
    (on_cpu_clock ? cpu_ms_ : wall_ms_) += ms;
    searches_.push_back(Search{set, piece, ms, on_cpu_clock, false, false, bytes});
    // The share the thread ran is read from when the searches on the
    // monotonic clock begin to take time that counts (the clocks read once
    // then, a system call): what they took before counts whole.
    if (!cpu_read_ && !on_cpu_clock && wall_ms_ >= kShareFromMs) {
        cpu_read_ = true;
        cpu_start_ns_ = ThreadCpuNanoseconds();
        wall_start_ns_ = WallNanoseconds();
    }
}

void PatternPass::Skipped(const std::shared_ptr<PatternSet>& set, size_t piece) {
    Began(0.0);
    searches_.push_back(Search{set, piece, 0.0, false, true, false, 0});
}

void PatternPass::Waiting(const std::shared_ptr<PatternSet>& set, size_t piece) {
    Began(0.0);
    searches_.push_back(Search{set, piece, 0.0, false, false, true, 0});
}

void PatternPass::SetTimeOfPieceForTesting(TimeOfPiece time_of_piece) {
    TestTime& test_time = PatternPassTestTime();
    auto shared = time_of_piece ? std::make_shared<const TimeOfPiece>(std::move(time_of_piece)) : nullptr;
    std::lock_guard<std::mutex> lock(test_time.mutex);
    test_time.given = shared != nullptr;
    test_time.time_of_piece = std::move(shared);
}

std::shared_ptr<const PatternPass::TimeOfPiece> PatternPass::TimeOfPieceForTesting() {
    TestTime& test_time = PatternPassTestTime();
    if (!test_time.given.load(std::memory_order_acquire)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(test_time.mutex);
    return test_time.time_of_piece;
}

}  // namespace QuorvaneRarodezirMobile
