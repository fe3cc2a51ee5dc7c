#include "mobilecore/util/TaskExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "support/FakeLoggingService.h"
#include "support/FakePlatformServices.h"
#include "support/ScopedLogCapture.h"
#include "support/ThreadNamingSystemInfoService.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using std::chrono::milliseconds;
using Testing::FakeLoggingService;
using Testing::Signal;
using Testing::ThreadNamingSystemInfoService;

constexpr milliseconds kLongWait{10000};

milliseconds ElapsedSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// Captures the executor's Debug lines.
class TaskExecutorThreadsTest : public ::testing::Test {
protected:
    std::vector<FakeLoggingService::Line> ExecutorLines() const {
        std::vector<FakeLoggingService::Line> lines;
        for (const auto& line : capture_.Lines()) {
            if (line.tag == "TaskExecutor") {
                lines.push_back(line);
            }
        }
        return lines;
    }

    Testing::ScopedLogCapture capture_{LoggingMode::DEBUG_LOG};
};

TEST_F(TaskExecutorThreadsTest, ClampsThreadCount) {
    struct Case {
        std::uint32_t requested;
        std::uint32_t expected;
        std::vector<FakeLoggingService::Line> lines;
    };
    const std::vector<Case> cases = {
        {0, 1, {{"debug", "TaskExecutor", "Too few threads specified"}}},
        {1, 1, {}},
        {3, 3, {}},
        {16, 16, {}},
        {40, 16, {{"debug", "TaskExecutor", "Too many threads specified"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("requested " + std::to_string(c.requested));
        capture_.Service().Clear();
        auto executor = TaskExecutor::Create(c.requested);
        EXPECT_EQ(ExecutorLines(), c.lines);
        Signal started;
        Signal gate;
        std::atomic<int> finished{0};
        // `expected` tasks that block together prove there are that many workers.
        for (std::uint32_t i = 0; i < c.expected; ++i) {
            ASSERT_TRUE(executor->AddTask([&] {
                started.Notify();
                gate.WaitFor();
                ++finished;
            }));
        }
        // One more task can only start once a worker is free; were there an
        // extra worker it would start while all the others are blocked.
        std::atomic<int> finished_when_extra_started{-1};
        Signal extra_ran;
        ASSERT_TRUE(executor->AddTask([&] {
            finished_when_extra_started = finished.load();
            extra_ran.Notify();
        }));
        ASSERT_TRUE(started.WaitFor(static_cast<int>(c.expected)));
        gate.Notify();
        ASSERT_TRUE(extra_ran.WaitFor());
        EXPECT_GE(finished_when_extra_started.load(), 1);
        EXPECT_TRUE(executor->Dispose(kLongWait));
    }
}

TEST_F(TaskExecutorThreadsTest, FirstWorkerAloneTakesTheExecutorsName) {
    auto system_info = std::make_shared<ThreadNamingSystemInfoService>();
    constexpr int kThreads = 4;
    auto executor = TaskExecutor::Create(kThreads, "EventHubSecond", system_info);
    EXPECT_TRUE(ExecutorLines().empty());

    // Four tasks that wait for each other run on the four workers, so all of
    // them have started (and passed the naming step) when the tasks meet.
    std::mutex mutex;
    std::set<std::thread::id> task_threads;
    Signal arrived;
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(executor->AddTask([&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                task_threads.insert(std::this_thread::get_id());
            }
            arrived.Notify();
            arrived.WaitFor(kThreads);
        }));
    }
    ASSERT_TRUE(arrived.WaitFor(kThreads));
    ASSERT_TRUE(executor->Dispose(kLongWait));

    ASSERT_EQ(task_threads.size(), static_cast<size_t>(kThreads));
    const auto namings = system_info->Namings();
    ASSERT_EQ(namings.size(), 1u);
    EXPECT_EQ(namings[0].name, "EventHubSecond");
    EXPECT_EQ(task_threads.count(namings[0].thread), 1u);
}

TEST_F(TaskExecutorThreadsTest, TakesTheSystemInfoServiceFromThePlatformServices) {
    auto system_info = std::make_shared<ThreadNamingSystemInfoService>();
    auto platform_services = std::make_shared<Testing::FakePlatformServices>();
    platform_services->SetSystemInfoService(system_info);
    auto executor = TaskExecutor::Create(1, "HitQueueBase", platform_services);
    EXPECT_TRUE(ExecutorLines().empty());
    ASSERT_TRUE(executor->Dispose(kLongWait));
    const auto namings = system_info->Namings();
    ASSERT_EQ(namings.size(), 1u);
    EXPECT_EQ(namings[0].name, "HitQueueBase");
}

TEST_F(TaskExecutorThreadsTest, ThreadsStayUnnamedWithoutNameOrService) {
    const FakeLoggingService::Line no_service{"debug", "TaskExecutor",
                                              "System info services are required to set thread name"};
    auto system_info = std::make_shared<ThreadNamingSystemInfoService>();
    auto platform_services = std::make_shared<Testing::FakePlatformServices>();
    platform_services->SetSystemInfoService(nullptr);
    struct Case {
        std::string label;
        std::function<std::shared_ptr<TaskExecutor>()> create;
        std::vector<FakeLoggingService::Line> lines;
    };
    const std::vector<Case> cases = {
        {"no name", [&] { return TaskExecutor::Create(2, "", system_info); }, {}},
        {"no service",
         [&] {
             return TaskExecutor::Create(2, "HitQueueBase", std::shared_ptr<SystemInfoServiceInterface>());
         },
         {no_service}},
        {"no platform services",
         [&] {
             return TaskExecutor::Create(2, "HitQueueBase", std::shared_ptr<PlatformServicesInterface>());
         },
         {no_service}},
        {"platform services without the service",
         [&] { return TaskExecutor::Create(2, "HitQueueBase", platform_services); },
         {no_service}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        capture_.Service().Clear();
        auto executor = c.create();
        EXPECT_EQ(ExecutorLines(), c.lines);
        Signal ran;
        ASSERT_TRUE(executor->AddTask([&] { ran.Notify(); }));
        ASSERT_TRUE(ran.WaitFor());
        EXPECT_TRUE(executor->Dispose(kLongWait));
    }
    EXPECT_TRUE(system_info->Namings().empty());
}

TEST_F(TaskExecutorThreadsTest, OneThreadRunsAndEndsTasksInOrder) {
    auto executor = TaskExecutor::Create(1);
    constexpr int kTasks = 1000;
    std::vector<int> order;  // written only on the one worker
    Signal done;
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(executor->AddTask([&order, &done, i] {
            order.push_back(i);
            if (i == kTasks - 1) {
                done.Notify();
            }
        }));
    }
    ASSERT_TRUE(done.WaitFor());
    ASSERT_TRUE(executor->Dispose(kLongWait));
    ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_EQ(order[i], i);
    }
}

TEST_F(TaskExecutorThreadsTest, TasksAddedFromManyThreadsEachRunOnce) {
    auto executor = TaskExecutor::Create(8);
    constexpr int kProducers = 8;
    constexpr int kTasksEach = 500;
    std::vector<std::atomic<int>> runs(kProducers * kTasksEach);
    Signal ran;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i) {
                const int index = p * kTasksEach + i;
                executor->AddTask([&runs, &ran, index] {
                    ++runs[index];
                    ran.Notify();
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    ASSERT_TRUE(ran.WaitFor(kProducers * kTasksEach));
    ASSERT_TRUE(executor->Dispose(kLongWait));
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].load(), 1) << "task " << i;
    }
}

// An idle worker waits without a deadline for the next task. Tasks added with
// gaps of several lengths (the worker still finishing the last task, about to
// wait, long asleep) and pairs added at once (one worker running, the other
// asleep) each run once, and none is left unseen by a sleeping worker; a pair
// runs on two workers at once.
TEST_F(TaskExecutorThreadsTest, TasksAddedWhileWorkersRunOrSleepEachRunOnce) {
    using std::chrono::microseconds;
    const microseconds gaps[] = {microseconds(0), microseconds(5), microseconds(25), microseconds(60),
                                 microseconds(400)};
    auto busy_for = [](microseconds gap) {
        const auto until = std::chrono::steady_clock::now() + gap;
        while (std::chrono::steady_clock::now() < until) {
        }
    };

    auto single = TaskExecutor::Create(1);
    std::vector<int> order;  // written only on the one worker
    Signal ran;
    int added = 0;
    for (int round = 0; round < 40; ++round) {
        for (const microseconds gap : gaps) {
            const int index = added++;
            ASSERT_TRUE(single->AddTask([&order, &ran, index] {
                order.push_back(index);
                ran.Notify();
            }));
            ASSERT_TRUE(ran.WaitFor(added)) << "task " << index << " after a gap of " << gap.count() << " us";
            busy_for(gap);
        }
    }
    ASSERT_TRUE(single->Dispose(kLongWait));
    ASSERT_EQ(order.size(), static_cast<size_t>(added));
    for (int i = 0; i < added; ++i) {
        ASSERT_EQ(order[i], i);
    }

    auto pool = TaskExecutor::Create(2);
    for (int round = 0; round < 20; ++round) {
        for (const microseconds gap : gaps) {
            // Each of the pair waits for the other to start.
            auto started = std::make_shared<Signal>();
            auto met = std::make_shared<Signal>();
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(pool->AddTask([started, met] {
                    started->Notify();
                    if (started->WaitFor(2)) {
                        met->Notify();
                    }
                }));
            }
            ASSERT_TRUE(met->WaitFor(2)) << "a pair after a gap of " << gap.count() << " us";
            busy_for(gap);
        }
    }
    ASSERT_TRUE(pool->Dispose(kLongWait));
}

TEST_F(TaskExecutorThreadsTest, TaskAddedAfterDisposeIsRefusedAndDropped) {
    auto executor = TaskExecutor::Create(2);
    ASSERT_TRUE(executor->Dispose(kLongWait));

    auto token = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    std::atomic<bool> callback_ran{false};
    EXPECT_FALSE(executor->AddTask([token, &ran] { ran = true; },
                                   [&callback_ran](const std::string&, SdkError&) { callback_ran = true; },
                                   "late"));
    EXPECT_FALSE(executor->AddTask([token, &ran] { ran = true; }));
    // Refused tasks are destroyed, not kept anywhere.
    EXPECT_EQ(token.use_count(), 1);
    // A second dispose finds no worker left.
    EXPECT_TRUE(executor->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(callback_ran);
}

TEST_F(TaskExecutorThreadsTest, DisposeWhileATaskRunsDropsTheQueueWithoutCallbacks) {
    auto executor = TaskExecutor::Create(1);
    Signal started;
    Signal gate;
    std::atomic<bool> first_finished{false};
    ASSERT_TRUE(executor->AddTask([&] {
        started.Notify();
        gate.WaitFor();
        first_finished = true;
    }));
    auto token = std::make_shared<int>(0);
    std::atomic<int> queued_runs{0};
    std::atomic<int> callbacks{0};
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(executor->AddTask(
            [token, &queued_runs] {
                ++queued_runs;
                throw std::runtime_error("never");
            },
            [&callbacks](const std::string&, SdkError&) { ++callbacks; }, "queued"));
    }
    ASSERT_TRUE(started.WaitFor());

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(executor->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT));
    EXPECT_LT(ElapsedSince(start), milliseconds(1000));
    // The queued tasks were dropped (and destroyed) at once.
    EXPECT_EQ(token.use_count(), 1);

    gate.Notify();
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(executor->Dispose(TaskExecutorInterface::MAX_DISPOSE_WAIT));
    EXPECT_LT(ElapsedSince(start), milliseconds(5000));
    EXPECT_TRUE(first_finished);
    EXPECT_EQ(queued_runs, 0);
    EXPECT_EQ(callbacks, 0);
}

TEST_F(TaskExecutorThreadsTest, DisposeBudgetIsCappedAtTenSeconds) {
    auto executor = TaskExecutor::Create(1);
    Signal started;
    Signal gate;
    ASSERT_TRUE(executor->AddTask([&] {
        started.Notify();
        gate.WaitFor(1, milliseconds(60000));
    }));
    ASSERT_TRUE(started.WaitFor());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(executor->Dispose(milliseconds(60000)));
    const milliseconds elapsed = ElapsedSince(start);
    EXPECT_GE(elapsed, TaskExecutorInterface::MAX_DISPOSE_WAIT);
    EXPECT_LT(elapsed, milliseconds(30000));

    gate.Notify();
    EXPECT_TRUE(executor->Dispose(kLongWait));
}

TEST_F(TaskExecutorThreadsTest, DisposeRightAfterCreateWaitsForWorkersNotYetStarted) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto system_info = std::make_shared<ThreadNamingSystemInfoService>();
        auto executor = TaskExecutor::Create(TaskExecutor::MAX_THREADS, "Pool", system_info);
        ASSERT_TRUE(executor->Dispose(kLongWait));
        // Every worker has been through its start, so the first one has named
        // its thread and let go of the service; none touches it later.
        EXPECT_EQ(system_info->Namings().size(), 1u);
        EXPECT_EQ(system_info.use_count(), 1);
    }
}

TEST_F(TaskExecutorThreadsTest, ErrorsReachTheTasksErrorCallback) {
    struct Case {
        std::string label;
        std::function<void()> task;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"SdkError", [] { throw SdkError("test.failure", "it broke", DebugInfo()); }, "test.failure",
         "it broke"},
        {"out_of_range", [] { throw std::out_of_range("index 7"); }, "std.logic_error.out_of_range",
         "index 7"},
        {"int", [] { throw 7; }, "general.unknown_exception", "An unknown exception occurred."},
    };
    auto executor = TaskExecutor::Create(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::mutex mutex;
        std::string seen_name;
        std::string seen_code;
        std::string seen_message;
        Signal called;
        Signal next_ran;
        ASSERT_TRUE(executor->AddTask(
            c.task,
            [&](const std::string& name, SdkError& error) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen_name = name;
                    seen_code = error.GetCode();
                    seen_message = error.GetMessage();
                }
                called.Notify();
            },
            "failing " + c.label));
        ASSERT_TRUE(executor->AddTask([&] { next_ran.Notify(); }));
        ASSERT_TRUE(called.WaitFor());
        ASSERT_TRUE(next_ran.WaitFor());
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(seen_name, "failing " + c.label);
        EXPECT_EQ(seen_code, c.code);
        EXPECT_EQ(seen_message, c.message);
    }
    EXPECT_TRUE(executor->Dispose(kLongWait));
}

TEST_F(TaskExecutorThreadsTest, CallbackErrorsAndIgnoredErrorsDoNotStopTheWorker) {
    auto executor = TaskExecutor::Create(1);
    std::atomic<int> callbacks{0};
    std::string default_name;  // written on the worker, read after the signal
    Signal ran;
    // No callback: the error is ignored.
    ASSERT_TRUE(executor->AddTask([] { throw std::runtime_error("ignored"); }));
    // A callback that itself throws.
    ASSERT_TRUE(executor->AddTask([] { throw std::runtime_error("first"); },
                                  [&callbacks](const std::string&, SdkError&) {
                                      ++callbacks;
                                      throw std::logic_error("from the callback");
                                  }));
    // Without a name the task is named "default".
    ASSERT_TRUE(executor->AddTask([] { throw 1; },
                                  [&](const std::string& name, SdkError&) {
                                      ++callbacks;
                                      default_name = name;
                                  }));
    ASSERT_TRUE(executor->AddTask([&] { ran.Notify(); }));
    ASSERT_TRUE(ran.WaitFor());
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(default_name, "default");
    EXPECT_EQ(default_name, TaskExecutorInterface::DEFAULT_TASK_NAME);
    EXPECT_TRUE(executor->Dispose(kLongWait));
}

TEST_F(TaskExecutorThreadsTest, TasksMayAddTasksAndDisposeTheirOwnExecutor) {
    auto executor = TaskExecutor::Create(1);
    Signal inner_ran;
    std::atomic<bool> added{false};
    std::atomic<int> own_dispose{-1};
    Signal disposed;
    ASSERT_TRUE(executor->AddTask([&] {
        added = executor->AddTask([&] {
            inner_ran.Notify();
            // The task counts itself as running, so it waits out its budget.
            own_dispose = executor->Dispose(milliseconds(20)) ? 1 : 0;
            disposed.Notify();
        });
    }));
    ASSERT_TRUE(inner_ran.WaitFor());
    ASSERT_TRUE(disposed.WaitFor());
    EXPECT_TRUE(added);
    EXPECT_EQ(own_dispose, 0);
    EXPECT_FALSE(executor->AddTask([] {}));
    EXPECT_TRUE(executor->Dispose(kLongWait));
}

TEST_F(TaskExecutorThreadsTest, DestroyingTheExecutorLetsTheRunningTaskFinish) {
    // Nothing can wait for the workers once the executor is gone, so the
    // running task owns everything it touches.
    struct Shared {
        Signal started;
        Signal gate;
        Signal finished;
    };
    auto shared = std::make_shared<Shared>();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        auto executor = TaskExecutor::Create(1);
        ASSERT_TRUE(executor->AddTask([shared] {
            shared->started.Notify();
            shared->gate.WaitFor();
            shared->finished.Notify();
        }));
        ASSERT_TRUE(executor->AddTask([token] {}));
        token.reset();
        ASSERT_TRUE(shared->started.WaitFor());
    }
    // The executor is gone: the queued task was dropped, the running one goes on.
    EXPECT_TRUE(watch.expired());
    shared->gate.Notify();
    EXPECT_TRUE(shared->finished.WaitFor());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
