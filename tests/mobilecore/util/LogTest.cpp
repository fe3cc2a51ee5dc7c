/*
 * Drives the static Log functions against a recording service and compares the lines that arrive.
 * A message has to pass two conditions, a level that admits it and a service that is set, and the
 * Counted argument shows that a message stopped by either is not even formatted. Level and service
 * are process-wide, so the tests put back the warning level and no service when they end; the
 * initial-state test relies on that in whatever order the tests run.
 */
#include "mobilecore/util/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeLoggingService.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeLoggingService;
using Line = FakeLoggingService::Line;

// Counts how often it is rendered, to prove that filtered calls format nothing.
std::atomic<int> renders{0};
struct Counted {};
// The logging templates come from a header included earlier, so they can find this overload only
// through argument-dependent lookup. It must stay in the namespace of Counted.
void ToStringImpl(std::ostream& out, const Counted&, const ToStringOptions&) {
    ++renders;
    out << "counted";
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        renders = 0;
        Log::SetLogLevel(LoggingMode::WARNING_LOG);
        Log::SetLoggingService(service_);
    }
    // The service goes first, so nothing can reach this test's service while the level is put
    // back.
    void TearDown() override {
        Log::SetLoggingService(nullptr);
        Log::SetLogLevel(LoggingMode::WARNING_LOG);
    }

    void LogOneOfEach() {
        Log::Trace("T", "trace %s", Counted());
        Log::Debug("D", "debug %s", Counted());
        Log::Warning("W", "warning %s", Counted());
        Log::Error("E", "error %s", Counted());
    }

    std::shared_ptr<FakeLoggingService> service_ = std::make_shared<FakeLoggingService>();
};

// Without a fixture: the state at load (every other test restores it).
TEST(LogInitialStateTest, WarningLevelAndNoService) {
    EXPECT_EQ(1, static_cast<int>(Log::GetLogLevel()));
    EXPECT_EQ(LoggingMode::WARNING_LOG, Log::GetLogLevelHint());
    EXPECT_EQ(nullptr, Log::GetLoggingService());
    // Even an error is refused here although the level admits it, because Precheck also wants a
    // service.
    EXPECT_FALSE(Log::Precheck(LoggingMode::ERROR_LOG));
}

TEST_F(LogTest, LevelsLetThroughTheirMessages) {
    // A trace message reaches the service as a debug line; only its tag and text tell the two
    // apart.
    const Line trace{"debug", "T", "trace counted"};
    const Line debug{"debug", "D", "debug counted"};
    const Line warning{"warning", "W", "warning counted"};
    const Line error{"error", "E", "error counted"};
    struct Row {
        int level;
        std::vector<Line> delivered;
    };
    // A level admits its own messages and the more severe ones. At 2, debug, warning and error
    // arrive, and trace joins them at 3. The value 7 lies beyond that, filters nothing and is read
    // back unchanged.
    const std::vector<Row> rows = {
        {0, {error}},
        {1, {warning, error}},
        {2, {debug, warning, error}},
        {3, {trace, debug, warning, error}},
        {7, {trace, debug, warning, error}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        service_->Clear();
        // The counter and the recorded lines would otherwise add up over the rows, while the
        // checks below compare one row's totals.
        renders = 0;
        Log::SetLogLevel(static_cast<LoggingMode>(row.level));
        EXPECT_EQ(static_cast<LoggingMode>(row.level), Log::GetLogLevel());
        EXPECT_EQ(static_cast<LoggingMode>(row.level), Log::GetLogLevelHint());
        LogOneOfEach();
        EXPECT_EQ(row.delivered, service_->Lines());
        EXPECT_EQ(static_cast<int>(row.delivered.size()), renders.load()) << "filtered calls render nothing";
    }
}

TEST_F(LogTest, NothingIsFormattedWithoutAService) {
    Log::SetLogLevel(LoggingMode::VERBOSE_LOG);
    Log::SetLoggingService(nullptr);
    LogOneOfEach();
    EXPECT_EQ(0, renders.load());
    EXPECT_EQ(nullptr, Log::GetLoggingService());
    EXPECT_FALSE(Log::Precheck(LoggingMode::ERROR_LOG));
}

TEST_F(LogTest, RemovingTheServiceStopsDeliveryAndANewOneResumesAtTheSameLevel) {
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);
    Log::Debug("tag", "one");
    Log::SetLoggingService(nullptr);
    // No service is set at this moment, so the line is dropped and not kept for the next service,
    // whose expected lines do not contain it.
    Log::Error("tag", "lost");
    auto next = std::make_shared<FakeLoggingService>();
    Log::SetLoggingService(next);
    EXPECT_EQ(next, Log::GetLoggingService());
    // The level was not set again after the swap, yet this debug line arrives. The "%s" takes the
    // integer 2 and "%%" gives one percent sign, hence "two 2%".
    Log::Debug("tag", "two %s%%", 2);
    Log::Trace("tag", "not at debug");
    EXPECT_EQ(std::vector<Line>({{"debug", "tag", "one"}}), service_->Lines());
    EXPECT_EQ(std::vector<Line>({{"debug", "tag", "two 2%"}}), next->Lines());
}

TEST_F(LogTest, PrecheckAndServiceLookupFollowTheLevel) {
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);
    EXPECT_TRUE(Log::Precheck(LoggingMode::ERROR_LOG));
    EXPECT_TRUE(Log::Precheck(LoggingMode::DEBUG_LOG));
    EXPECT_FALSE(Log::Precheck(LoggingMode::VERBOSE_LOG));
    EXPECT_EQ(service_, Log::GetLoggingServiceIfModeGreq(LoggingMode::DEBUG_LOG));
    // A level that is too low gives a null service even though one is set, so a caller can test
    // the returned pointer alone.
    EXPECT_EQ(nullptr, Log::GetLoggingServiceIfModeGreq(LoggingMode::VERBOSE_LOG));
}

TEST_F(LogTest, DeliveryChecksTheLevelAgain) {
    // Calling the Impl functions directly covers a level that drops between a caller's check and
    // the delivery. The fixture's warning level must still stop the trace line.
    Log::TraceImpl("tag", "dropped at warning");
    Log::WarningImpl("tag", "kept");
    EXPECT_EQ(std::vector<Line>({{"warning", "tag", "kept"}}), service_->Lines());
}

// Overrides only Error; the other levels keep recording as in the base class.
class ThrowingLoggingService : public FakeLoggingService {
public:
    void Error(const std::string&, const std::string&) const override { throw std::runtime_error("sink failed"); }
};

TEST_F(LogTest, AServiceExceptionReachesTheCaller) {
    Log::SetLoggingService(std::make_shared<ThrowingLoggingService>());
    EXPECT_THROW(Log::Error("tag", "x"), std::runtime_error);
}

// Runs without the fixture, so it sets the shared level and service itself and must restore them
// at the end.
TEST(LogThreadsTest, LoggingWhileTheServiceAndLevelChange) {
    auto first = std::make_shared<FakeLoggingService>();
    auto second = std::make_shared<FakeLoggingService>();
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);
    Log::SetLoggingService(first);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            int i = 0;
            while (!stop.load()) {
                Log::Debug("thread", "%s:%s", t, i++);
                // The level below only alternates between warning and debug, so this line must
                // never get through. If it did, it would show as a message without a colon.
                Log::Trace("thread", "%s", Counted());
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Cycles through second, first, null, first, second, null, so that writers meet swaps as
        // well as a missing service. The level changes in step with the parity of i.
        Log::SetLoggingService(i % 3 == 2 ? nullptr : (i % 2 ? first : second));
        Log::SetLogLevel(i % 2 ? LoggingMode::DEBUG_LOG : LoggingMode::WARNING_LOG);
    }
    Log::SetLoggingService(first);
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);
    // Taken after the final settings, so that the wait can be met only by lines delivered after
    // this point, not by those from the loop above.
    const size_t before = first->Lines().size();
    // EXPECT and not ASSERT: returning early would destroy threads that can still be joined, which
    // ends the process.
    EXPECT_TRUE(Testing::WaitFor([&] { return first->Lines().size() > before; }));
    stop = true;
    for (auto& writer : writers) {
        writer.join();
    }
    for (const auto& line : first->Lines()) {
        EXPECT_EQ("debug", line.level);
        EXPECT_EQ("thread", line.tag);
        EXPECT_NE(std::string::npos, line.message.find(':'));
    }
    Log::SetLoggingService(nullptr);
    Log::SetLogLevel(LoggingMode::WARNING_LOG);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
