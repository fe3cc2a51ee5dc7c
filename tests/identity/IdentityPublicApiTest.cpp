// The identity requests of the application through a real Core: the platform
// services container, the configuration module and the identity module on the
// real hub, requests sent to the local HTTPS server, and a restart as a second
// Core over the same folders.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "identity/IdentityPublicApi.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventHub.h"
#include "identity/IdentityCoreTestBed.h"
#include "platform/api/VKTMobileEnumerations.h"
#include "platform/os/ValueConversions.h"
#include "platform/services/PlatformServices.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::Answered;
using Testing::WaitFor;

class IdentityPublicApiTest : public ::testing::Test {
protected:
    void TearDown() override { Stop(); }

    // A Core over new platform services and the test's folders, with the
    // identity module registered and the configuration set, started.
    std::shared_ptr<IdentityPublicApi> StartCore() {
        core_ = Core::Create(CreateNativePlatformServices(), nullptr);
        auto api = IdentityPublicApi::Create(core_->event_hub, core_->platform_services);
        api->RegisterIdentity();
        core_->UpdateConfiguration(bed_.Configuration());
        core_->Start(nullptr);
        return api;
    }

    void Stop() {
        if (core_) {
            EXPECT_TRUE(core_->Dispose());
            core_.reset();
        }
    }

    static std::string OrvantaId(IdentityPublicApi& api) {
        std::promise<std::string> answer;
        auto future = answer.get_future();
        api.GetOrvantaId([&answer](const std::string& mid) { answer.set_value(mid); });
        return Answered(future) ? future.get() : "<none>";
    }

    Testing::IdentityCoreTestBed bed_;
    std::shared_ptr<Core> core_;
};

TEST_F(IdentityPublicApiTest, ASyncReachesTheServerAndTheVisitorIdIsAnsweredAlsoAfterARestart) {
    auto api = StartCore();
    // Registering again leaves the one module in place.
    api->RegisterIdentity();
    EXPECT_TRUE(core_->event_hub->IsRegisteredModule("com.quorvane.module.identity"));

    // No customer identifiers yet: an empty list.
    std::promise<size_t> none;
    auto none_future = none.get_future();
    api->GetIdentifiers([&none](const std::vector<std::shared_ptr<VisitorId>>& ids) { none.set_value(ids.size()); });
    ASSERT_TRUE(Answered(none_future));
    EXPECT_EQ(none_future.get(), 0u);

    // An out-of-range state from the application becomes unknown.
    api->SyncIdentifier("crm", "a b", ToCppVisitorAuthenticationState(static_cast<VKTMobileVisitorAuthenticationState>(7)));
    ASSERT_TRUE(WaitFor([&] { return !bed_.SyncsCarrying("d_cid_ic=crm%01a%20b%010").empty(); }));

    const std::string mid = OrvantaId(*api);
    ASSERT_EQ(mid.size(), 38u);
    EXPECT_NE(bed_.SyncsCarrying("d_cid_ic=crm%01a%20b%010")[0].target.find("&d_mid=" + mid), std::string::npos);

    std::promise<std::vector<std::shared_ptr<VisitorId>>> ids;
    auto ids_future = ids.get_future();
    api->GetIdentifiers([&ids](const std::vector<std::shared_ptr<VisitorId>>& list) { ids.set_value(list); });
    ASSERT_TRUE(Answered(ids_future));
    const auto list = ids_future.get();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->id_type, "crm");
    EXPECT_EQ(list[0]->id, "a b");
    EXPECT_EQ(list[0]->authentication_state, VisitorIdAuthenticationState::UNKNOWN);

    std::promise<std::string> url;
    auto url_future = url.get_future();
    api->AppendToUrl("myapp://open", [&url](const std::string& updated) { url.set_value(updated); });
    ASSERT_TRUE(Answered(url_future));
    EXPECT_NE(url_future.get().find("%7CKVMID%3D" + mid + "%7CKVORGID%3DORG%40A"), std::string::npos);

    Stop();
    api = StartCore();
    EXPECT_EQ(OrvantaId(*api), mid);
}

TEST_F(IdentityPublicApiTest, GettersAnswerEmptyTextForWhatIsNotSetAndUserIdentifierRoundTrips) {
    auto api = StartCore();
    const auto text_of = [](const std::function<void(const IdentityPublicApi::StringCallback&)>& call) {
        std::promise<std::string> answer;
        auto future = answer.get_future();
        call([&answer](const std::string& value) { answer.set_value(value); });
        EXPECT_TRUE(Answered(future));
        return future.get();
    };
    EXPECT_EQ(text_of([&](const auto& cb) { api->GetPushIdentifier(cb); }), "");
    EXPECT_EQ(text_of([&](const auto& cb) { api->GetAdvertisingIdentifier(cb); }), "");
    EXPECT_EQ(text_of([&](const auto& cb) { api->GetUserIdentifier(cb); }), "");
    api->SetUserIdentifier("user 7");
    EXPECT_EQ(text_of([&](const auto& cb) { api->GetUserIdentifier(cb); }), "user 7");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
