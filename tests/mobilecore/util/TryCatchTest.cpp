/*
 * Checks how TryCatch, TrySwallow, TryFinally and TryCatchFinally route exceptions: into a handler
 * as an SdkError, into nothing, or on to the caller after a last step. The fixture installs a fake
 * logging service that records lines, and Caught turns a handler call into an optional that tests
 * can inspect. Tests of order push step names into a vector and compare the whole sequence.
 */
#include "mobilecore/util/TryCatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/util/Log.h"
#include "support/FakeLoggingService.h"

namespace QuorvaneRarodezirMobile {
namespace {

class TryCatchTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetLoggingService(log_); }
    void TearDown() override {
        // Service and level are static state of Log, so without this reset the fake service and a
        // verbose level would carry over into later tests of the same process.
        Log::SetLoggingService(nullptr);
        Log::SetLogLevel(LoggingMode::WARNING_LOG);
    }

    // The error the handler received, or none when it was not called.
    std::optional<SdkError> Caught(const std::function<void()>& task) {
        std::optional<SdkError> caught;
        // The error is copied out, since the handler gets a reference that need not outlive the
        // call.
        TryCatch(task, [&](SdkError& error) { caught = error; });
        return caught;
    }

    std::shared_ptr<Testing::FakeLoggingService> log_ = std::make_shared<Testing::FakeLoggingService>();
};

TEST_F(TryCatchTest, ATaskThatReturnsNormallyNeverReachesTheHandler) {
    bool ran = false;
    EXPECT_FALSE(Caught([&] { ran = true; }).has_value());
    EXPECT_TRUE(ran);
}

TEST_F(TryCatchTest, StandardExceptionIsConverted) {
    const auto error = Caught([] { throw std::out_of_range("x"); });
    ASSERT_TRUE(error.has_value());
    // The code mirrors the class hierarchy, as std::out_of_range derives from std::logic_error.
    // The message is the text of what().
    EXPECT_EQ("std.logic_error.out_of_range", error->GetCode());
    EXPECT_EQ("x", error->GetMessage());
    EXPECT_FALSE(error->HasInner());
    EXPECT_FALSE(error->GetDebugInfo().file.empty());
    EXPECT_GT(error->GetDebugInfo().line_number, 0);
}

TEST_F(TryCatchTest, AnythingElseIsAnUnknownException) {
    // An int carries neither a type name nor a text to convert, so a fixed code and message stand
    // in, still with debug info.
    const auto error = Caught([] { throw 42; });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("general.unknown_exception", error->GetCode());
    EXPECT_EQ("An unknown exception occurred.", error->GetMessage());
    EXPECT_FALSE(error->GetDebugInfo().file.empty());
}

TEST_F(TryCatchTest, AnSdkErrorArrivesUnchanged) {
    const SdkError thrown("general.unsupported", "nope", DebugInfo("own.cpp", 3, "own trace"));
    const auto error = Caught([&] { throw thrown; });
    ASSERT_TRUE(error.has_value());
    // Comparing the full text covers code, message and debug info together: an SdkError is passed
    // on, not wrapped in a second one.
    EXPECT_EQ(thrown.ToString(), error->ToString());
}

TEST_F(TryCatchTest, WhatTheHandlerThrowsPropagates) {
    // The handler runs outside the protection given to the task, so its runtime_error reaches the
    // caller in place of the task's int.
    EXPECT_THROW(TryCatch([] { throw 1; }, [](SdkError&) { throw std::runtime_error("handler"); }),
                 std::runtime_error);
}

TEST_F(TryCatchTest, CaughtErrorsAreLoggedOnlyWhenVerbose) {
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);
    Caught([] { throw std::out_of_range("x"); });
    TrySwallow([] { throw std::out_of_range("y"); });
    // DEBUG_LOG is not enough, even though the lines expected below are written through the debug
    // method: the level has to be VERBOSE_LOG.
    EXPECT_TRUE(log_->Lines().empty());

    Log::SetLogLevel(LoggingMode::VERBOSE_LOG);
    const SdkError thrown("a.b", "m", DebugInfo());
    Caught([&] { throw thrown; });
    TrySwallow([&] { throw thrown; });
    const std::string pretty = thrown.ToString(ToStringOptions::Pretty());
    // Caught yields the first line. TrySwallow yields the other two, the general one for a caught
    // exception and then its own.
    const std::vector<Testing::FakeLoggingService::Line> expected = {
        {"debug", "SdkError", "TryCatch caught exception: " + pretty},
        {"debug", "SdkError", "TryCatch caught exception: " + pretty},
        {"debug", "SdkError", "Swallowed exception: " + pretty},
    };
    EXPECT_EQ(expected, log_->Lines());
}

// A sink that fails on each debug line, used to make the logging of a caught error throw as well.
class TryCatchThrowingLoggingService : public Testing::FakeLoggingService {
public:
    void Debug(const std::string&, const std::string&) const override { throw std::runtime_error("sink"); }
};

TEST_F(TryCatchTest, TrySwallowLetsNothingOut) {
    TrySwallow([] { throw std::runtime_error("x"); });
    TrySwallow([] { throw 7; });
    // Calling an empty std::function throws std::bad_function_call, which must be swallowed like
    // an exception of the task.
    TrySwallow(std::function<void()>());
    Log::SetLogLevel(LoggingMode::VERBOSE_LOG);
    // At the verbose level the caught error is logged, and this service throws while that happens.
    // The second exception must not get out either.
    Log::SetLoggingService(std::make_shared<TryCatchThrowingLoggingService>());
    TrySwallow([] { throw SdkError("a.b", "m", DebugInfo()); });
    bool ran = false;
    TrySwallow([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(TryCatchTest, TryFinallyRunsTheFinallyStepThenRethrows) {
    std::vector<std::string> steps;
    // The finally step runs first, then the original exception arrives with its own type, not
    // converted to an SdkError.
    EXPECT_THROW(TryFinally(
                     [&] {
                         steps.push_back("task");
                         throw std::out_of_range("task failed");
                     },
                     [&] { steps.push_back("finally"); }),
                 std::out_of_range);
    EXPECT_EQ(std::vector<std::string>({"task", "finally"}), steps);

    steps.clear();
    // Without an exception the steps are the same and the call simply returns.
    TryFinally([&] { steps.push_back("task"); }, [&] { steps.push_back("finally"); });
    EXPECT_EQ(std::vector<std::string>({"task", "finally"}), steps);

    // An exception of the finally step wins over the task's.
    EXPECT_THROW(TryFinally([] { throw 1; }, [] { throw std::runtime_error("finally"); }), std::runtime_error);
}

TEST_F(TryCatchTest, TryCatchFinally) {
    std::vector<std::string> steps;
    // The handler consumes the exception, so nothing reaches the caller, and the finally step
    // follows the handler.
    TryCatchFinally([&] { throw std::out_of_range("x"); },
                    [&](SdkError& e) { steps.push_back("handler " + e.GetCode()); },
                    [&] { steps.push_back("finally"); });
    EXPECT_EQ(std::vector<std::string>({"handler std.logic_error.out_of_range", "finally"}), steps);

    steps.clear();
    try {
        TryCatchFinally([] { throw 1; },
                        [&](SdkError&) {
                            steps.push_back("handler");
                            throw SdkError("from.handler", "h", DebugInfo());
                        },
                        [&] { steps.push_back("finally"); });
        FAIL() << "the handler's error must reach the caller";
    } catch (const SdkError& e) {
        steps.push_back("caller");
        EXPECT_EQ("from.handler", e.GetCode());
    }
    // An error thrown by the handler does not skip the finally step: that runs before the caller
    // sees the error.
    EXPECT_EQ(std::vector<std::string>({"handler", "finally", "caller"}), steps);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
