#include "mobilecore/rulesengine/pattern/PatternPass.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace {

thread_local PatternPass* current_pattern_pass = nullptr;

// Below this much pattern time in an event, the thread's CPU clock (a system
// call) is not read: the monotonic clock's time counts whole.
constexpr int64_t kCpuClockFromNs = 1000 * 1000;
// A value whose search of a piece took this long is kept for the event, in
// case the piece must act (a copy costs far less than the search did).
constexpr int64_t kKeepTextFromNs = 1000 * 1000;

struct TestTime {
    std::mutex mutex;
    PatternPass::TimeOfPiece time_of_piece;  // guarded by mutex
};

TestTime& PatternPassTestTime() {
    static NoDestructor<TestTime> test_time;
    return *test_time;
}

}  // namespace

PatternPass::PatternPass() : outer_(current_pattern_pass) {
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
    std::vector<Search> costly;
    std::vector<Search> skipped;
    for (Search& piece : PiecesSearched()) {
        if (piece.skipped) {
            skipped.push_back(std::move(piece));
        } else if (event_ms > EVENT_BUDGET_MS) {
            costly.push_back(std::move(piece));
        }
    }
    ActOnTime(std::move(costly), event_ms);
    // Pieces in an order of their own, never of their addresses.
    std::sort(skipped.begin(), skipped.end(), ByKey);
    for (const Search& search : skipped) {
        search.set->ActOnSkip(search.piece, EVENT_LIMIT_MS);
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
                                       Search{search.set, search.piece, 0.0, false, search.text})
                            .first->second;
        // Searches timed after the CPU clock was read count in the share the
        // thread ran.
        piece.ms += search.ms < 0 ? -search.ms * share : search.ms;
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

void PatternPass::ActOnTime(std::vector<Search> costly, double event_ms) {
    // The costliest first; of equal times, by key and piece.
    const auto less_costly = [](const Search& a, const Search& b) { return a.ms != b.ms ? a.ms < b.ms : ByKey(b, a); };
    std::make_heap(costly.begin(), costly.end(), less_costly);
    double rest = event_ms;
    double weigh_ms = std::min(WEIGH_MS, EVENT_AND_WEIGH_MS - event_ms);
    while (!costly.empty() && rest > EVENT_TARGET_MS) {
        std::pop_heap(costly.begin(), costly.end(), less_costly);
        const Search search = std::move(costly.back());
        costly.pop_back();
        std::vector<PatternSet::Weighed> weighed;
        search.set->ActOnTime(search.piece, search.ms, event_ms, search.text.get(), weigh_ms, weighed);
        rest -= search.ms;
        // The pieces that take its place, as they were weighed.
        for (const PatternSet::Weighed& rebuilt : weighed) {
            rest += rebuilt.ms;
            costly.push_back(Search{search.set, rebuilt.piece, rebuilt.ms, false, search.text});
            std::push_heap(costly.begin(), costly.end(), less_costly);
        }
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
    return (static_cast<double>(wall_before_ns_) + static_cast<double>(wall_after_ns_) * RanShare()) / 1e6;
}

bool PatternPass::PastLimit() {
    // The monotonic clock never counts less than the thread ran: under the
    // limit by it, the event is under it.
    if (static_cast<double>(wall_before_ns_ + wall_after_ns_) / 1e6 <= EVENT_LIMIT_MS) {
        return false;
    }
    return PatternMs() > EVENT_LIMIT_MS;
}

void PatternPass::Searched(const std::shared_ptr<PatternSet>& set, size_t piece, int64_t wall_ns,
                           const std::string& text) {
    const bool after = cpu_read_;
    (after ? wall_after_ns_ : wall_before_ns_) += wall_ns;
    // A negative time marks one measured after the CPU clock was read.
    const double ms = static_cast<double>(wall_ns) / 1e6;
    searches_.push_back(Search{set, piece, after ? -ms : ms, false,
                               wall_ns >= kKeepTextFromNs ? std::make_shared<const std::string>(text) : nullptr});
    if (!cpu_read_ && wall_before_ns_ >= kCpuClockFromNs && !TimeOfPieceForTesting()) {
        cpu_read_ = true;
        cpu_start_ns_ = ThreadCpuNanoseconds();
        wall_start_ns_ = WallNanoseconds();
    }
}

void PatternPass::Skipped(const std::shared_ptr<PatternSet>& set, size_t piece) {
    searches_.push_back(Search{set, piece, 0.0, true, nullptr});
}

void PatternPass::SetTimeOfPieceForTesting(TimeOfPiece time_of_piece) {
    TestTime& test_time = PatternPassTestTime();
    std::lock_guard<std::mutex> lock(test_time.mutex);
    test_time.time_of_piece = std::move(time_of_piece);
}

const PatternPass::TimeOfPiece& PatternPass::TimeOfPieceForTesting() {
    TestTime& test_time = PatternPassTestTime();
    std::lock_guard<std::mutex> lock(test_time.mutex);
    return test_time.time_of_piece;
}

}  // namespace QuorvaneRarodezirMobile
