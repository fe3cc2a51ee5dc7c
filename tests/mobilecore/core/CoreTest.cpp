/*
 * Checks the life of a core: what creation installs, how disposal takes it down again, and when
 * the start callback runs. Creation puts the logging and system-information services of the given
 * platform services into process-wide slots, and disposal asks the hub first and the platform
 * services after it, within one time budget. Tests that need a scripted answer hand in a fake hub,
 * while those that need real event flow pass a null hub so that the core creates one. The slots
 * are shared by all tests in the process, so the fixture empties them after each test.
 */
#include "mobilecore/core/Core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/util/Log.h"
#include "support/FakeEventHub.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/ThreadNamingSystemInfoService.h"
#include "support/ThrownSdkError.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeEventHub;
using Testing::FakePlatformServices;
using Line = Testing::FakeLoggingService::Line;

const char* const kConfigurationModule = "com.quorvane.module.configuration";

// Platform services that record every disposal budget and count the look-ups
// of the system-information service, failing the look-up numbered `fail_at`.
class CountingPlatformServices : public FakePlatformServices {
public:
    // The budget is noted before the base class runs, so the list shows the request whatever the
    // base answers.
    bool Dispose(std::chrono::milliseconds budget) override {
        std::lock_guard<std::mutex> lock(mutex_);
        budgets_.push_back(budget);
        return FakePlatformServices::Dispose(budget);
    }
    // The counter goes up before the comparison, so look-ups are numbered from 1 and the default
    // `fail_at` of 0 matches none. Just the one look-up throws; those before and after it reach
    // the base class.
    std::shared_ptr<SystemInfoServiceInterface> GetSystemInfoService() const override {
        if (++system_info_lookups_ == fail_at) {
            QRM_THROW("test.refused", "system information refused");
        }
        return FakePlatformServices::GetSystemInfoService();
    }
    // Hands out a copy made under the lock, so a test can index it while another thread disposes.
    std::vector<std::chrono::milliseconds> Budgets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return budgets_;
    }
    int SystemInfoLookups() const { return system_info_lookups_; }

    // Read without a lock, so it has to be set before the services are handed to a core.
    int fail_at = 0;

private:
    std::mutex mutex_;
    std::vector<std::chrono::milliseconds> budgets_;  // guarded by mutex_
    // Mutable because the look-up it counts is a const method.
    mutable std::atomic<int> system_info_lookups_{0};
};

// A given hub whose disposal answers as the test says, recording each budget.
class ScriptedDisposeHub : public FakeEventHub {
public:
    using FakeEventHub::FakeEventHub;
    using FakeEventHub::Dispose;
    // The order matters: the budget is recorded first, so a call that throws or is slow still
    // leaves its trace. This override alone would hide the base's other `Dispose` overloads, which
    // the using declaration brings back.
    bool Dispose(std::chrono::milliseconds budget) override {
        budgets.push_back(budget);
        if (throws) {
            QRM_THROW("test.dispose", "dispose failed");
        }
        if (takes.count() > 0) {
            std::this_thread::sleep_for(takes);  // a slow hub, not a wait for a result
        }
        return done;
    }
    bool done = false;
    bool throws = false;
    std::chrono::milliseconds takes{0};
    std::vector<std::chrono::milliseconds> budgets;  // the test's thread only
};

class CoreTest : public ::testing::Test {
protected:
    // Runs after the test body's locals, a core among them, are destroyed. The slots are emptied
    // even when a failed ASSERT ended the body early, so the next test does not meet this one's
    // services.
    void TearDown() override {
        Log::SetLoggingService(nullptr);
        SystemInfoServiceInterface::SetCurrentService(nullptr);
    }

    // Compares by identity, so equal but separate services do not count. Asking the services for
    // their system information is itself a counted look-up, so a call made before the planned
    // failure would shift the number in `fail_at`.
    static bool Installed(const std::shared_ptr<PlatformServicesInterface>& services) {
        return Log::GetLoggingService() == services->GetLoggingService() &&
               SystemInfoServiceInterface::GetCurrentService() == services->GetSystemInfoService();
    }

    Testing::ScopedLogCapture log_;
    std::shared_ptr<CountingPlatformServices> services_ = std::make_shared<CountingPlatformServices>();
};

// Creation.

TEST_F(CoreTest, EmptyServicesAreRefusedAndChangeNothing) {
    // A service is put in the slot by hand so that "left alone" can be told from "cleared", which
    // a null slot could not show.
    const auto installed_system_info = std::make_shared<Testing::FakeSystemInfoService>();
    SystemInfoServiceInterface::SetCurrentService(installed_system_info);
    const auto installed_logging = Log::GetLoggingService();
    // One round without a hub and one with: the refusal must not depend on which hub came along.
    for (const auto& hub : {std::shared_ptr<EventHub>(), std::shared_ptr<EventHub>(FakeEventHub::Create())}) {
        const SdkError error = Testing::ThrownSdkError([&] { Core::Create(nullptr, hub); });
        EXPECT_EQ(error.GetCode(), "std.logic_error.invalid_argument");
        EXPECT_EQ(error.GetMessage(), "Failed to initialize core, PlatformServices was null");
        EXPECT_EQ(Log::GetLoggingService(), installed_logging);
        EXPECT_EQ(SystemInfoServiceInterface::GetCurrentService(), installed_system_info);
    }
}

TEST_F(CoreTest, GivenHubIsUsedUnchanged) {
    const auto hub = FakeEventHub::Create(services_);
    const auto core = Core::Create(services_, hub);
    EXPECT_EQ(core->event_hub, hub);
    EXPECT_EQ(core->platform_services, services_);
    // The configuration module is added just to a hub the core creates itself; a given hub gets no
    // modules from it.
    EXPECT_TRUE(hub->Modules().empty());
    EXPECT_TRUE(Installed(services_));
    EXPECT_TRUE(core->Dispose());
}

TEST_F(CoreTest, CreatedHubHoldsTheConfigurationModule) {
    const auto core = Core::Create(services_, nullptr);
    ASSERT_NE(core->event_hub, nullptr);
    EXPECT_TRUE(core->event_hub->IsRegisteredModule(kConfigurationModule));
    // The line is found in these services' own log, so their logging service was already installed
    // when the registration was reported.
    EXPECT_TRUE(services_->GetFakeLoggingService()->Has(Line{"debug", "Core", "Registered Configuration module"}));
    EXPECT_TRUE(core->Dispose());
}

TEST_F(CoreTest, RefusedRegistrationIsLoggedAndCreationGoesOn) {
    // How often set-up and the hub's creation look the service up; the next
    // look-up is the one the module's registration makes.
    const auto probe = std::make_shared<CountingPlatformServices>();
    EventHub::Create("Probe", probe)->Dispose(std::chrono::milliseconds(5000));
    // If the probe hub made two look-ups, this gives 4: set-up takes number 1, the hub numbers 2
    // and 3, and the registration number 4, which is refused.
    services_->fail_at = 1 + probe->SystemInfoLookups() + 1;

    const auto core = Core::Create(services_, nullptr);
    EXPECT_FALSE(core->event_hub->IsRegisteredModule(kConfigurationModule));
    bool logged = false;
    for (const auto& line : services_->GetFakeLoggingService()->Lines()) {
        // `rfind` with position 0 can match only at the start, which makes it a prefix test. The
        // error code may stand anywhere in the rest, so the exact wording of the error text is
        // left open.
        logged = logged || (line.level == "warning" && line.tag == "Core" &&
                            line.message.rfind("Failed to register Configuration module: ", 0) == 0 &&
                            line.message.find("test.refused") != std::string::npos);
    }
    EXPECT_TRUE(logged);
    EXPECT_TRUE(core->Dispose());
}

// Disposal.

TEST_F(CoreTest, HubThatIsNotDoneLeavesEverythingInstalled) {
    const auto hub = std::make_shared<ScriptedDisposeHub>(services_);
    const auto core = Core::Create(services_, hub);
    EXPECT_FALSE(core->Dispose(std::chrono::milliseconds(0)));
    // Without this check the loop below would pass on an empty list. The loop allows more than one
    // request to the hub, as long as each carries the zero budget.
    ASSERT_FALSE(hub->budgets.empty());
    for (const auto budget : hub->budgets) {
        EXPECT_EQ(budget.count(), 0);
    }
    EXPECT_TRUE(Installed(services_));
    // The platform services are not asked at all while the hub is unfinished, since its work may
    // still need them.
    EXPECT_TRUE(services_->Budgets().empty());
    // The core is destroyed after this line, and a hub disposal made from then on reports that it
    // is done.
    hub->done = true;
}

TEST_F(CoreTest, PlatformServicesNeverGetANegativeBudget) {
    const auto hub = std::make_shared<ScriptedDisposeHub>(services_);
    hub->done = true;
    // The hub uses 20 ms of a 1 ms budget, which would leave about -19 ms; the platform services
    // must be given 0 instead. Disposal still succeeds, because both parts report that they
    // finished.
    hub->takes = std::chrono::milliseconds(20);
    const auto core = Core::Create(services_, hub);
    EXPECT_TRUE(core->Dispose(std::chrono::milliseconds(1)));
    ASSERT_EQ(services_->Budgets().size(), 1u);
    EXPECT_EQ(services_->Budgets()[0].count(), 0);
}

TEST_F(CoreTest, FullDisposalClearsTheServicesAndCanBeRepeated) {
    const auto core = Core::Create(services_, nullptr);
    EXPECT_TRUE(core->Dispose());
    EXPECT_EQ(Log::GetLoggingService(), nullptr);
    EXPECT_EQ(SystemInfoServiceInterface::GetCurrentService(), nullptr);
    EXPECT_EQ(services_->DisposeCount(), 1);
    // A repeated disposal succeeds again and reaches the platform services a second time, so their
    // own disposal has to bear being called twice.
    EXPECT_TRUE(core->Dispose());
    EXPECT_EQ(services_->DisposeCount(), 2);
}

TEST_F(CoreTest, DestructorNeverThrows) {
    const auto hub = std::make_shared<ScriptedDisposeHub>(services_);
    // Destructors are noexcept unless declared otherwise, so an exception that got out of one
    // would end the process. The core has to catch what its hub throws.
    hub->throws = true;
    auto core = Core::Create(services_, hub);
    EXPECT_NO_THROW(core.reset());
}

TEST_F(CoreTest, FirstCoreLeavesTheSecondCoresServicesInstalled) {
    const auto other = std::make_shared<CountingPlatformServices>();
    auto first = Core::Create(services_, FakeEventHub::Create(services_));
    // The second core takes over both slots. From here on the first core may clear a slot only if
    // it still holds that core's own service.
    auto second = Core::Create(other, FakeEventHub::Create(other));
    EXPECT_TRUE(Installed(other));

    EXPECT_TRUE(first->Dispose());
    first.reset();
    // A refused creation in between must not disturb the second core's services either.
    EXPECT_ANY_THROW(Core::Create(nullptr, nullptr));
    EXPECT_TRUE(Installed(other));

    EXPECT_TRUE(second->Dispose());
    EXPECT_EQ(Log::GetLoggingService(), nullptr);
    EXPECT_EQ(SystemInfoServiceInterface::GetCurrentService(), nullptr);
}

// Holds on the events named "buy".
class CoreTestBuyRule : public Rule {
public:
    // The condition is decided by the override below, which looks at nothing but the event's name,
    // so the base class gets null for its first argument. The consequences are named "kept", so
    // they do not set the rule off again.
    explicit CoreTestBuyRule(const std::vector<std::shared_ptr<Event>>& consequences) : Rule(nullptr, consequences) {}
    bool EvaluateCondition(const std::shared_ptr<RuleTokenParser>&, const std::shared_ptr<Event>& event) const override {
        return event->GetName() == "buy";
    }
};

// Consequences cut at a limit are named a few times a minute and counted once
// the minute is over. When the kit ends within that minute, the count is
// written while the core's log still takes it.
TEST_F(CoreTest, TheCountOfCutConsequencesIsWrittenBeforeTheLogGoes) {
    // The minute never ends: only the disposal writes the count.
    const auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    // The lambda holds its own share of the time point, so the clock stays valid when it is read
    // after the test body's locals are gone.
    EventHub::SetDiagnosticsClock([now] { return *now; });
    const auto core = Core::Create(services_, nullptr);
    // It keeps every consequence it hears: those held reach their limit.
    auto keeper = std::make_shared<Testing::RecordingModule>("com.test.keeper");
    core->event_hub->RegisterModule(keeper);
    auto data = std::make_shared<EventData>();
    // The padding makes the limit quick to reach: 16777216 / 49152 is about 341, so if each
    // consequence counts with its padding, the 35th event of ten consequences goes past it.
    data->PutString("pad", std::string(48 * 1024, 'p'));
    const std::vector<std::shared_ptr<Event>> consequences(
        10, EventBuilder("kept", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).SetData(data).Build());
    core->event_hub->RegisterRule(keeper, std::make_shared<CoreTestBuyRule>(consequences));
    const auto logging = services_->GetFakeLoggingService();
    const auto cut_lines = [&logging] {
        size_t count = 0;
        for (const auto& line : logging->Lines()) {
            count += line.tag == "RulesEngine" && line.message.find("are not dispatched") != std::string::npos;
        }
        return count;
    };
    // Five events cut: three named at the warning level, two at the debug level.
    size_t kept = 0;
    // One event at a time: `cut` is read before the dispatch so that a quick log line is not
    // missed, and the wait ends when either all ten consequences are heard or a new cut line
    // appears.
    while (cut_lines() < 5) {
        const size_t cut = cut_lines();
        core->event_hub->Dispatch(EventBuilder("buy", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build());
        kept += consequences.size();
        ASSERT_TRUE(Testing::WaitFor([&] {
            return cut_lines() > cut || keeper->HeardByWildcard("kept").size() >= kept;
        }));
        // A cut event delivers fewer than ten consequences, so the expected total is replaced by
        // what was really heard. Otherwise the next round would wait for events that never come.
        kept = keeper->HeardByWildcard("kept").size();
    }
    EXPECT_TRUE(core->Dispose());
    // Five events were cut and three were named as warnings, which leaves the 2 counted here. The
    // line can only be found if it was written before the disposal took the logging service away.
    EXPECT_TRUE(logging->Has({"warning", "RulesEngine",
                              "Consequences past the limit of consequences held of 16777216 bytes: 2 more in that "
                              "minute, as debug lines"}));
}

// Start.

TEST_F(CoreTest, StartCallbackRunsOnceOnTheMainThreadAfterTheBootEvent) {
    const auto system_info = std::make_shared<Testing::ThreadNamingSystemInfoService>();
    // Has to come before the core is created, so that the threads started by its hub are named
    // through this service.
    services_->SetSystemInfoService(system_info);
    const auto core = Core::Create(services_, nullptr);
    auto observer = std::make_shared<Testing::RecordingModule>("com.test.observer");
    observer->ListenTo(EventType::HUB, EventSource::BOOTED);
    // Registered before the start, so the observer cannot miss the boot event.
    core->event_hub->RegisterModule(observer);

    std::mutex mutex;
    std::vector<std::thread::id> threads;
    size_t heard_at_start = 0;
    // The callback runs on another thread and writes to this test's locals, hence the mutex. The
    // count of heard events is taken inside the callback, as one read later could not prove the
    // order.
    core->Start([&] {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        heard_at_start = observer->HeardEvents().size();
    });
    ASSERT_TRUE(Testing::WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !threads.empty();
    }));
    EXPECT_TRUE(core->Dispose());
    std::lock_guard<std::mutex> lock(mutex);
    // Counted after the disposal, so a second run of the callback before the core went down would
    // show up here.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_GE(heard_at_start, 1u);  // the boot event came first
    bool on_main = false;
    // The name alone is not enough: it must have been given by the very thread that ran the
    // callback, so both are matched within one entry.
    for (const auto& naming : system_info->Namings()) {
        on_main = on_main || (naming.thread == threads[0] && naming.name == "EventHubMain");
    }
    EXPECT_TRUE(on_main);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
