// The hub's disposal first lets the events dispatched before it reach the
// modules and the tasks their listeners queued run; what it must drop for
// want of budget is counted in one line, not one per event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/ModuleEventDispatcher.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakePlatformServices;
using Testing::RecordingModule;
using Line = Testing::FakeLoggingService::Line;

constexpr int kDrainEvents = 500;

std::shared_ptr<Event> MakeDrainEvent(int index) {
    return EventBuilder("e" + std::to_string(index), EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build();
}

int CountLinesContaining(Testing::ScopedLogCapture& log, const std::string& text) {
    int count = 0;
    for (const Line& line : log.Service().Lines()) {
        count += line.message.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

class EventHubInnerDrainTest : public ::testing::Test {
protected:
    EventHubInnerDrainTest() {
        module_->on_hear = [this](const std::string&, const std::shared_ptr<Event>&) {
            if (block_first_.exchange(false)) {
                release_.WaitFor();
            }
            // The work a module does for an event runs as a task on its own queue.
            module_->AddTaskToQueue("store", [this] { ++stored_; });
        };
        hub_->RegisterModule(module_);
        EXPECT_TRUE(Testing::WaitFor([this] { return module_->IsRegistered(); }));
    }

    Testing::ScopedLogCapture log_;
    std::shared_ptr<EventHub> hub_ = EventHub::Create("TestHub", std::make_shared<FakePlatformServices>());
    std::shared_ptr<RecordingModule> module_ = std::make_shared<RecordingModule>("com.test.store");
    std::atomic<bool> block_first_{false};
    Testing::Signal release_;
    std::atomic<int> stored_{0};
};

TEST_F(EventHubInnerDrainTest, EventsDispatchedBeforeTheDisposalAreHeardAndTheirTasksRun) {
    for (int i = 0; i < kDrainEvents; ++i) {
        hub_->Dispatch(MakeDrainEvent(i));
    }
    EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000)));
    EXPECT_EQ(stored_.load(), kDrainEvents);
    EXPECT_EQ(module_->HeardEvents().size(), static_cast<size_t>(kDrainEvents));
    EXPECT_EQ(CountLinesContaining(log_, "Dropp"), 0);
    EXPECT_EQ(CountLinesContaining(log_, "never reached"), 0);

    // Once disposed, nothing more is taken.
    hub_->Dispatch(MakeDrainEvent(kDrainEvents));
    EXPECT_EQ(module_->HeardEvents().size(), static_cast<size_t>(kDrainEvents));
}

TEST_F(EventHubInnerDrainTest, WhatTheBudgetCannotCoverIsCountedInOneLine) {
    // The first event's listener holds the hub's main thread; the others wait behind it.
    block_first_ = true;
    for (int i = 0; i < kDrainEvents; ++i) {
        hub_->Dispatch(MakeDrainEvent(i));
    }
    ASSERT_TRUE(Testing::WaitFor([this] { return module_->HeardEvents().size() == 1; }));
    EXPECT_FALSE(hub_->Dispose(std::chrono::milliseconds(0)));
    release_.Notify();
    EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000)));

    EXPECT_EQ(module_->HeardEvents().size(), 1u);
    EXPECT_TRUE(log_.Has(Line{"warning", "EventHub(TestHub)",
                              "Disposed with 499 dispatched events that never reached the modules"}));
    EXPECT_EQ(CountLinesContaining(log_, "never reached"), 1);
    EXPECT_EQ(stored_.load(), 0);
}

// Answers a "request" later, on its own queue and only once the disposal began,
// as the configuration module answers a download: it publishes its shared
// state and sends a "response" through its dispatcher. It also dispatches a
// "late" event the way the application does, which the disposal refuses.
class AnsweringModule : public RecordingModule {
public:
    AnsweringModule() : RecordingModule("com.test.answer") {
        on_hear = [this](const std::string& listener, const std::shared_ptr<Event>& event) {
            if (listener != "wildcard" || event->GetName() != "request") {
                return;
            }
            AddTaskToQueue("answer", [this, event] {
                EXPECT_TRUE(Testing::WaitFor([this] { return IsHubDisposing(); }));
                auto data = std::make_shared<EventData>();
                data->PutBoolean("ready", true);
                CreateSharedState(event->GetEventNumber(), data);
                dispatcher_->Dispatch(EventBuilder("response", EventType::CUSTOM, EventSource::RESPONSE_CONTENT).Build());
                if (auto hub = hub_.lock()) {
                    hub->Dispatch(MakeDrainEvent(-1));
                }
            });
        };
    }
    std::weak_ptr<EventHub> hub_;

protected:
    void OnRegistered() override {
        RecordingModule::OnRegistered();
        dispatcher_ = CreateDispatcher<ModuleEventDispatcher<AnsweringModule>>();
    }

private:
    std::shared_ptr<ModuleEventDispatcher<AnsweringModule>> dispatcher_;
};

// Events that wait for a state that the disposal's own work publishes are
// kept: the kit's events (the state's change, a module's response) are taken
// while the disposal drains, the application's are not.
TEST(EventHubInnerDrainChainTest, WorkThatWaitsForAStatePublishedDuringTheDrainIsFinished) {
    Testing::ScopedLogCapture log;
    std::shared_ptr<EventHub> hub = EventHub::Create("TestHub", std::make_shared<FakePlatformServices>());
    auto answer = std::make_shared<AnsweringModule>();
    answer->hub_ = hub;
    auto waiter = std::make_shared<RecordingModule>("com.test.waiter");
    std::vector<std::shared_ptr<Event>> held;  // the waiter's tasks only
    std::atomic<int> stored{0};
    // A "track" is stored once the answer's state for it exists; until then it
    // waits, and each state change tries again, as the analytics module does.
    auto store_ready = [&] {
        while (!held.empty() && waiter->GetSharedEventState("com.test.answer", held.front())) {
            held.erase(held.begin());
            ++stored;
        }
    };
    waiter->on_hear = [&](const std::string& listener, const std::shared_ptr<Event>& event) {
        if (listener != "wildcard") {
            return;
        }
        const bool track = event->GetName().rfind("track", 0) == 0;
        waiter->AddTaskToQueue("track or state", [&, event, track] {
            if (track) {
                held.push_back(event);
            }
            store_ready();
        });
    };
    hub->RegisterModule(answer);
    hub->RegisterModule(waiter);
    ASSERT_TRUE(Testing::WaitFor([&] { return answer->IsRegistered() && waiter->IsRegistered(); }));

    hub->Dispatch(EventBuilder("request", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build());
    for (int i = 0; i < 3; ++i) {
        hub->Dispatch(EventBuilder("track" + std::to_string(i), EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build());
    }
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));

    EXPECT_EQ(stored.load(), 3);
    EXPECT_EQ(waiter->HeardByWildcard("response").size(), 1u);
    EXPECT_TRUE(waiter->HeardByWildcard("e-1").empty());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
