// Fuzz target of the identity service's reply: any text read as the JSON reply
// of a synchronisation, as the identity request queue's worker reads it. An
// empty or unreadable reply gives none; a reply's texts are the reply's own
// (the visitor identifier, the blob, the error), its location hint is a
// number's text or empty, and the opt-out list keeps one element per element.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "identity/IdentityConstants.h"
#include "identity/IdentityHitProcessor.h"
#include "identity/IdentityObject.h"
#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/SdkError.h"
#include "platform/services/json/NativeJsonUtilityService.h"

using namespace QuorvaneRarodezirMobile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto service = CreateNativeJsonUtilityService();
    std::shared_ptr<JsonObject> json;
    try {
        json = service->CreateJsonObject(text);
    } catch (const SdkError&) {
    }
    IdentityHitProcessor processor(nullptr, nullptr, service, nullptr);
    const auto reply = processor.CreateIdentityObjectFromResponseJsonObject(json);
    if (!json || json->Length() == 0) {
        FUZZ_CHECK(reply == nullptr, "a reply from nothing: " << Fuzz::Shown(text));
        return 0;
    }
    FUZZ_CHECK(reply != nullptr, "no reply from " << Fuzz::Shown(text));
    FUZZ_CHECK(reply->GetMid() == json->OptString(IdentityConstants::RESPONSE_KEY_MID, "") &&
                   reply->GetBlob() == json->OptString(IdentityConstants::RESPONSE_KEY_BLOB, "") &&
                   reply->GetError() == json->OptString(IdentityConstants::RESPONSE_KEY_ERROR, ""),
               "reply texts differ from " << Fuzz::Shown(text));
    const std::string& hint = reply->GetHint();
    FUZZ_CHECK(hint.find_first_not_of("-0123456789") == std::string::npos, "hint " << Fuzz::Shown(hint));
    const auto opt_out = json->OptJsonArray(IdentityConstants::RESPONSE_KEY_OPT_OUT);
    FUZZ_CHECK(reply->GetOptOut().size() == (opt_out ? opt_out->Length() : 0), "opt-out list of " << Fuzz::Shown(text));
    return 0;
}
