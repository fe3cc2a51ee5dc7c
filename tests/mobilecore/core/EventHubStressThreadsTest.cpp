// The event hub under a bounded storm from many threads at once: producers
// dispatching numbered events, modules registering and unregistering, one-time
// listeners and their answers, shared states published and read, and in the
// second suite a dispose racing all of it. The checks are about what must hold
// whatever the interleaving: no accepted event lost or heard twice, each
// producer's order kept, every answer delivered once, shared states never
// going back, no crash and no deadlock (a watchdog ends the run).
#include "mobilecore/core/EventHub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/CoreConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/ModuleEventListener.h"
#include "support/FakePlatformServices.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakePlatformServices;
using Testing::WaitFor;

constexpr int kProducers = 4;
constexpr int kEventsPerProducer = 250;
constexpr int kChurnModules = 16;
constexpr int kOneTimeRequests = 100;
constexpr int kPublishes = 100;
constexpr char kProducerKey[] = "producer";
constexpr char kSeqKey[] = "seq";
constexpr char kPublisherName[] = "Publisher";
constexpr char kPublishedKey[] = "n";

// Ends the whole run with a message when the guarded scope has not finished in
// time: a deadlock then fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!condition_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "EventHubStressThreadsTest: no progress within %lld s, deadlock?\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        condition_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool done_ = false;  // guarded by mutex_
    std::thread thread_;
};

std::shared_ptr<Event> ProducerEvent(int producer, int seq) {
    auto data = std::make_shared<EventData>();
    data->PutInteger(kProducerKey, producer).PutInteger(kSeqKey, seq);
    return EventBuilder("Stress Event", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

std::string PairId(int request) {
    return "stress-pair-" + std::to_string(request);
}

std::shared_ptr<Event> PairEvent(int request) {
    return EventBuilder("Stress Response", EventType::GENERIC_DATA, EventSource::RESPONSE_CONTENT)
        .SetPairID(PairId(request))
        .Build();
}

// Everything the witness module's wildcard listener heard, in order.
class StressJournal {
public:
    struct Heard {
        int producer = -1;  // -1 for events that no producer sent
        int seq = -1;
        int32_t number = -1;
        std::string pair_id;
        std::string state_owner;  // "stateowner" of a state-change event
    };

    void Add(const std::shared_ptr<Event>& event) {
        Heard heard;
        heard.number = event->GetEventNumber();
        heard.pair_id = event->GetPairID();
        if (const auto& data = event->GetData()) {
            heard.producer = data->OptInteger(kProducerKey, -1);
            heard.seq = data->OptInteger(kSeqKey, -1);
            if (event->GetEventType() == EventType::HUB && event->GetEventSource() == EventSource::SHARED_STATE) {
                heard.state_owner = data->OptString(CoreConstants::EventDataKeys::SHARED_STATE_OWNER, "");
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back(heard);
    }

    std::vector<Heard> All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

    int ProducerEventCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(
            std::count_if(heard_.begin(), heard_.end(), [](const Heard& heard) { return heard.producer >= 0; }));
    }

private:
    mutable std::mutex mutex_;
    std::vector<Heard> heard_;  // guarded by mutex_
};

// Registered before the storm; its wildcard listener writes every event it
// hears into the journal.
class WitnessModule : public Module {
public:
    explicit WitnessModule(StressJournal& journal) : Module("Witness"), journal_(journal) {}
    std::string GetSharedStateName() override { return "Witness"; }

protected:
    void OnRegistered() override { RegisterWildCardListener<Listener>(); }

private:
    class Listener : public ModuleEventListener<WitnessModule> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override {
            if (auto module = GetParentModule()) {
                module->journal_.Add(event);
            }
        }
    };

    StressJournal& journal_;
};

// A module that hears everything and queues a task for each event on its own
// thread, as real modules do; the churn thread registers and unregisters them.
class ChurnModule : public Module {
public:
    explicit ChurnModule(const std::string& name) : Module(name) {}
    std::string GetSharedStateName() override { return GetModuleName(); }

protected:
    void OnRegistered() override { RegisterWildCardListener<Listener>(); }

private:
    class Listener : public ModuleEventListener<ChurnModule> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override {
            if (auto module = GetParentModule()) {
                module->AddTaskToQueue("churn", [event] { (void)event->GetEventNumber(); });
            }
        }
    };
};

// Publishes and reads shared states; its own listeners play no part.
class StateModule : public Module {
public:
    explicit StateModule(const std::string& name) : Module(name) {}
    std::string GetSharedStateName() override { return GetModuleName(); }
};

// The storm's participants and what they saw, shared by both suites.
class Storm {
public:
    explicit Storm(const std::shared_ptr<EventHub>& hub) : hub_(hub) {}
    ~Storm() { Join(); }
    Storm(const Storm&) = delete;
    Storm& operator=(const Storm&) = delete;

    // Starts every thread; each runs its bounded share and ends by itself.
    void Start() {
        for (int p = 0; p < kProducers; ++p) {
            threads_.emplace_back([this, p] {
                for (int seq = 0; seq < kEventsPerProducer; ++seq) {
                    hub_->Dispatch(ProducerEvent(p, seq));
                }
            });
        }
        threads_.emplace_back([this] { Churn(); });
        threads_.emplace_back([this] { OneTimeRequests(); });
        threads_.emplace_back([this] { Publish(); });
        threads_.emplace_back([this] { ReadStates(); });
    }

    void Join() {
        for (auto& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    // Every pair id whose one-time listener was called, with the number of calls.
    std::map<std::string, int> Answers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }
    int ReadsGoingBack() const { return reads_going_back_.load(); }
    int ReadsSeen() const { return reads_seen_.load(); }
    const std::shared_ptr<StateModule>& Publisher() const { return publisher_; }

private:
    void Churn() {
        std::vector<std::shared_ptr<ChurnModule>> registered;
        for (int i = 0; i < kChurnModules; ++i) {
            auto module = std::make_shared<ChurnModule>("Churn" + std::to_string(i));
            hub_->RegisterModule(module);
            registered.push_back(module);
            // Unregister every other one at once, the rest one step behind.
            if (i % 2 == 1) {
                registered[static_cast<size_t>(i - 1)]->UnregisterModule();
                module->UnregisterModule();
            }
        }
    }

    void OneTimeRequests() {
        for (int request = 0; request < kOneTimeRequests; ++request) {
            const std::string pair_id = PairId(request);
            hub_->RegisterOneTimeListener(pair_id, [this, pair_id](const std::shared_ptr<Event>&) {
                std::lock_guard<std::mutex> lock(mutex_);
                ++answers_[pair_id];
            });
            hub_->Dispatch(PairEvent(request));
        }
    }

    // Implicit versions: each publish is visible from the next event on and
    // carries the next value of n, so the newest state never goes back.
    void Publish() {
        for (int n = 0; n < kPublishes; ++n) {
            auto data = std::make_shared<EventData>();
            data->PutInteger(kPublishedKey, n);
            hub_->CreateOrUpdateSharedState(publisher_, data);
            published_.fetch_add(1);
        }
    }

    // Reads while the publisher works and once more after its last publish,
    // so the final value is read whenever the hub still holds the state.
    void ReadStates() {
        int last = -1;
        bool publishing = true;
        while (publishing) {
            publishing = published_.load() < kPublishes;
            const auto state = hub_->GetSharedEventState(kPublisherName, nullptr, reader_);
            if (!state) {
                std::this_thread::yield();
                continue;
            }
            std::this_thread::yield();
            reads_seen_.fetch_add(1);
            const int n = state->OptInteger(kPublishedKey, -1);
            if (n < last) {
                reads_going_back_.fetch_add(1);
            }
            last = n;
        }
    }

    std::shared_ptr<EventHub> hub_;
    std::shared_ptr<StateModule> publisher_ = std::make_shared<StateModule>(kPublisherName);
    std::shared_ptr<StateModule> reader_ = std::make_shared<StateModule>("Reader");
    std::vector<std::thread> threads_;
    std::atomic<int> published_{0};
    std::atomic<int> reads_seen_{0};
    std::atomic<int> reads_going_back_{0};
    mutable std::mutex mutex_;
    std::map<std::string, int> answers_;  // guarded by mutex_
};

// Each producer's events in the journal form a prefix of what it sent, in
// order, each once; event numbers strictly increase. With `complete`, every
// producer's prefix is the whole of it.
void ExpectProducerPrefixes(const std::vector<StressJournal::Heard>& heard, bool complete) {
    std::vector<int> next(kProducers, 0);
    int32_t last_number = -1;
    for (const auto& event : heard) {
        EXPECT_GT(event.number, last_number) << "event numbers must strictly increase";
        last_number = event.number;
        if (event.producer < 0) {
            continue;
        }
        ASSERT_LT(event.producer, kProducers);
        EXPECT_EQ(event.seq, next[static_cast<size_t>(event.producer)])
            << "producer " << event.producer << ": event lost, repeated or out of order";
        next[static_cast<size_t>(event.producer)] = event.seq + 1;
    }
    if (complete) {
        for (int p = 0; p < kProducers; ++p) {
            EXPECT_EQ(next[static_cast<size_t>(p)], kEventsPerProducer) << "producer " << p;
        }
    }
}

// Every pair event the witness heard got its one answer; no listener was
// called twice nor for a pair id that was never sent.
void ExpectAnswers(const std::vector<StressJournal::Heard>& heard, const std::map<std::string, int>& answers) {
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.second, 1) << answer.first;
        EXPECT_EQ(answer.first.rfind("stress-pair-", 0), 0u) << answer.first;
    }
    for (const auto& event : heard) {
        if (!event.pair_id.empty()) {
            EXPECT_EQ(answers.count(event.pair_id), 1u) << "heard but not answered: " << event.pair_id;
        }
    }
}

// One started hub with the witness and the publisher registered, and a storm
// ready to start on it.
class Round {
public:
    Round() {
        hub_ = EventHub::Create("Stress", services_);
        hub_->RegisterModule(std::make_shared<WitnessModule>(journal_));
        storm_ = std::make_unique<Storm>(hub_);
        hub_->RegisterModule(storm_->Publisher());
        hub_->FinishModulesRegistration([this] { started_.Notify(); });
    }

    bool Started() { return started_.WaitFor(); }
    EventHub& Hub() { return *hub_; }
    StressJournal& Heard() { return journal_; }
    Storm& TheStorm() { return *storm_; }

    // Disposes the hub, repeating Dispose while modules finish their
    // unregistration on the hub's idle passes.
    bool DisposeHub() {
        return WaitFor([this] { return hub_->Dispose(std::chrono::milliseconds(1000)); },
                       std::chrono::milliseconds(30000));
    }

private:
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    Testing::Signal started_;
    StressJournal journal_;
    std::shared_ptr<EventHub> hub_;
    std::unique_ptr<Storm> storm_;
};

TEST(EventHubStressThreadsTest, EveryAcceptedEventIsHeardOnceInOrderWhileModulesComeAndGo) {
    Watchdog watchdog(std::chrono::seconds(120));
    Round round;
    ASSERT_TRUE(round.Started());
    StressJournal& journal = round.Heard();
    Storm& storm = round.TheStorm();
    storm.Start();
    storm.Join();

    // Nothing disposes here, so every dispatch was accepted: wait until the
    // last of them went through the listener pass.
    const int pair_events = kOneTimeRequests;
    ASSERT_TRUE(WaitFor(
        [&] {
            return journal.ProducerEventCount() == kProducers * kEventsPerProducer &&
                   static_cast<int>(storm.Answers().size()) == pair_events;
        },
        std::chrono::milliseconds(60000)))
        << journal.ProducerEventCount() << " producer events heard, " << storm.Answers().size()
        << " answers";
    // One state-change event per publish; they are queued behind the rest.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto heard = journal.All();
            return std::count_if(heard.begin(), heard.end(), [](const StressJournal::Heard& event) {
                       return event.state_owner == "publisher";
                   }) == kPublishes;
        },
        std::chrono::milliseconds(60000)));

    const auto heard = journal.All();
    ExpectProducerPrefixes(heard, true);
    ExpectAnswers(heard, storm.Answers());
    EXPECT_GT(storm.ReadsSeen(), 0);
    EXPECT_EQ(storm.ReadsGoingBack(), 0);
    const auto newest = round.Hub().GetSharedEventState(kPublisherName, nullptr, nullptr);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->OptInteger(kPublishedKey, -1), kPublishes - 1);

    EXPECT_TRUE(round.DisposeHub());
}

// Dispose starts while the storm is at its height (after the witness heard a
// given number of events); what was processed before the cut must still be
// whole and in order, and the hub must stop within its budget.
TEST(EventHubStressThreadsTest, DisposeRacingTheStormLosesNothingBeforeTheCutAndStops) {
    for (int heard_before_dispose : {0, 50, 400}) {
        SCOPED_TRACE("dispose after " + std::to_string(heard_before_dispose) + " events heard");
        Watchdog watchdog(std::chrono::seconds(120));
        Round round;
        ASSERT_TRUE(round.Started());
        StressJournal& journal = round.Heard();
        Storm& storm = round.TheStorm();
        storm.Start();
        ASSERT_TRUE(WaitFor([&] { return journal.ProducerEventCount() >= heard_before_dispose; },
                            std::chrono::milliseconds(60000)));
        std::thread second_disposer([&] {
            // A second caller disposing at the same time waits like the first.
            EXPECT_TRUE(WaitFor([&] { return round.Hub().Dispose(std::chrono::milliseconds(200)); },
                                std::chrono::milliseconds(30000)));
        });
        EXPECT_TRUE(round.DisposeHub());
        second_disposer.join();
        storm.Join();

        // After the hub's threads stopped nothing more can arrive.
        const auto heard = journal.All();
        ExpectProducerPrefixes(heard, false);
        ExpectAnswers(heard, storm.Answers());
        EXPECT_EQ(storm.ReadsGoingBack(), 0);
        // A disposed hub refuses quietly and answers at once.
        round.Hub().Dispatch(ProducerEvent(0, 0));
        EXPECT_TRUE(round.Hub().Dispose(std::chrono::milliseconds(0)));
        EXPECT_EQ(journal.All().size(), heard.size());
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
