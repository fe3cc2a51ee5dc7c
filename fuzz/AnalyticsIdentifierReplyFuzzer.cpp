// Fuzz target of the analytics identifier reply: any text read as the analytics
// server's reply to the identifier request, as the module reads it once the
// request's reply comes back. The first byte picks whether the visitor-ID
// service is configured (its lowest bit); the rest is the reply. The identifier
// the module keeps is the reply's "id" when that is a 33-character text;
// otherwise it is empty with the visitor-ID service and a locally made
// identifier without it (16 upper-case hexadecimal digits, the first 0-7, "-",
// 16 more, the first 0-3).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConstants.h"
#include "analytics/AnalyticsState.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/SdkError.h"
#include "platform/services/crypto/NativeCryptoService.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakePlatformServices.h"

using namespace QuorvaneRarodezirMobile;

namespace {

// The module with the services a registered module would get from the hub:
// the real JSON and crypto services.
class FuzzIdentifierAnalytics : public Analytics {
public:
    FuzzIdentifierAnalytics() : services_(std::make_shared<Testing::FakePlatformServices>()) {
        services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
        services_->SetCryptoService(CreateNativeCryptoService());
    }

    std::shared_ptr<PlatformServicesInterface> GetPlatformServices() override { return services_; }

private:
    const std::shared_ptr<Testing::FakePlatformServices> services_;
};

bool FuzzIsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool FuzzIsLocalIdentifier(const std::string& aid) {
    if (aid.size() != static_cast<size_t>(AnalyticsConstants::AID_LENGTH) || aid[16] != '-' || aid[0] < '0' ||
        aid[0] > '7' || aid[17] < '0' || aid[17] > '3') {
        return false;
    }
    for (size_t i = 0; i < aid.size(); ++i) {
        if (i != 16 && !FuzzIsUpperHexDigit(aid[i])) {
            return false;
        }
    }
    return true;
}

// The reply's "id" when the reply is a JSON object holding it as text.
bool FuzzReplyId(const std::string& reply, std::string& id) {
    try {
        const auto object = CreateNativeJsonUtilityService()->CreateJsonObject(reply);
        if (object) {
            id = object->GetString(AnalyticsConstants::AID_JSON_ID_KEY);
            return true;
        }
    } catch (const SdkError&) {
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    const bool visitor_id_service = (input.Byte() & 1) != 0;
    const std::string reply = input.Rest();

    static const auto analytics = std::make_shared<FuzzIdentifierAnalytics>();
    const auto state = std::make_shared<AnalyticsState>(Analytics::StateMap{});
    if (visitor_id_service) {
        state->SetKelvoraOrganizationId("FUZZORG@KelvoraOrg");
    }
    const std::string aid = analytics->ParseIdentifier(state, reply);

    std::string id;
    if (FuzzReplyId(reply, id) && id.size() == static_cast<size_t>(AnalyticsConstants::AID_LENGTH)) {
        FUZZ_CHECK(aid == id, "identifier " << Fuzz::Shown(aid) << " is not the reply's " << Fuzz::Shown(id));
    } else if (visitor_id_service) {
        FUZZ_CHECK(aid.empty(), "identifier " << Fuzz::Shown(aid) << " from " << Fuzz::Shown(reply));
    } else {
        FUZZ_CHECK(FuzzIsLocalIdentifier(aid),
                   "identifier " << Fuzz::Shown(aid) << " is not a local one, from " << Fuzz::Shown(reply));
    }
    return 0;
}
