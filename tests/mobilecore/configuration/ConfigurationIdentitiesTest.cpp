/*
 * Checks how identity requests are answered while another module's shared state is pending, when
 * no other module has state to report, and when the JSON service is absent. Each request gets a
 * one-time listener that appends the answer with the request's index to a shared list, so both
 * order and content can be checked. Answers arrive asynchronously, so the tests wait for the
 * expected count before they look at them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/configuration/ConfigurationHarness.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "support/RecordingModule.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::RecordingModule;
using Testing::WaitFor;

class ConfigurationIdentitiesTest : public Testing::ConfigurationHarness {
protected:
    struct Answer {
        int request;
        std::string document;
    };

    // Dispatches one all-identities request whose answer is recorded with its index.
    void AskForIdentities(int index) {
        const auto request =
                EventBuilder("GetSdkIdentities Event", EventType::CONFIGURATION, EventSource::REQUEST_IDENTITY).Build();
        // Registered ahead of the dispatch so that the answer cannot slip past. The index is
        // captured by value because the listener runs after this method may have returned.
        hub_->RegisterOneTimeListener(request->GetResponsePairID(), [this, index](const std::shared_ptr<Event>& event) {
            std::lock_guard<std::mutex> lock(mutex_);
            // The default makes an answer that lacks the key differ from one that carries a text.
            answers_.push_back(Answer{index, event->GetData()->OptString("config.allidentifiers", "<none>")});
        });
        hub_->Dispatch(request);
    }

    std::vector<Answer> Answers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }

    // A version number no older than every event processed so far.
    int32_t CurrentNumber() { return Send(Request("Marker", std::make_shared<EventData>())); }

    std::mutex mutex_;
    std::vector<Answer> answers_;  // guarded by mutex_
};

TEST_F(ConfigurationIdentitiesTest, RequestsWaitForAPendingStateAndAreAnsweredInOrder) {
    auto identity = std::make_shared<RecordingModule>("com.quorvane.module.identity");
    hub_->RegisterModule(identity);
    auto first = std::make_shared<EventData>();
    first->PutString("mid", "MID1");
    // Each CurrentNumber call sends a new marker event, so the two states get different versions:
    // with markers numbered 7 and 8, MID1 is at 7 and the pending state at 8.
    hub_->CreateSharedState(identity, CurrentNumber(), first);
    const int32_t pending = CurrentNumber();
    hub_->CreateSharedState(identity, pending, SHARED_STATE_PENDING);

    AskForIdentities(1);
    AskForIdentities(2);
    // Without this round trip the list could be empty just because the requests had not been
    // reached yet.
    GetData();  // both requests have been queued and tried
    EXPECT_TRUE(Answers().empty());

    auto second = std::make_shared<EventData>();
    second->PutString("mid", "MID2");
    // Settles the same version that was pending. Finding MID2 below shows that the requests waited
    // for it and did not fall back to MID1.
    hub_->UpdateSharedState(identity, pending, second);
    // An assertion, not an expectation, because the lines below index two answers.
    ASSERT_TRUE(WaitFor([&] { return Answers().size() == 2; }));
    const auto answers = Answers();
    EXPECT_EQ(answers[0].request, 1);
    EXPECT_EQ(answers[1].request, 2);
    for (const auto& answer : answers) {
        EXPECT_NE(answer.document.find("MID2"), std::string::npos) << answer.document;
    }
}

TEST_F(ConfigurationIdentitiesTest, OnlyTheConfigurationModuleGivesAnEmptyObject) {
    AskForIdentities(1);
    ASSERT_TRUE(WaitFor([&] { return Answers().size() == 1; }));
    // Parsed and measured instead of compared as text, so the formatting of the object does not
    // matter.
    EXPECT_EQ(json_->CreateJsonObject(Answers()[0].document)->Length(), 0u);
}

TEST_F(ConfigurationIdentitiesTest, WithoutJsonServiceEveryRequestGetsTheEmptyText) {
    services_->SetJsonUtilityService(nullptr);
    AskForIdentities(1);
    // A second request shows that the first does not block the queue when the service is absent.
    AskForIdentities(2);
    ASSERT_TRUE(WaitFor([&] { return Answers().size() == 2; }));
    for (const auto& answer : Answers()) {
        EXPECT_EQ(answer.document, "");
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
