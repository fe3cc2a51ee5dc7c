// Fuzz target of the signal extension's reader of triggered consequences: any
// text read as the JSON of a consequence ("id", "type", "detail" with
// "templateurl", "templatebody", "contenttype", "timeout"), made into the
// request that a postback or personal-data rule asks for. A request that is
// made never carries a control character in its content type (event data
// expanded into it must not add headers), keeps its time-out within 1 to 60 s,
// and sends personal data over https only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/JsonText.h"
#include "platform/services/url/NativeUrlService.h"
#include "signal/Consequence.h"
#include "signal/SignalHit.h"
#include "signal/SignalTemplate.h"

using namespace QuorvaneRarodezirMobile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<Variant> variant;
    try {
        variant = Variant::FromVariantMap(JsonText::ParseObject(text));
    } catch (const SdkError&) {
        return 0;
    }
    ConsequenceSerializer serializer;
    const auto consequence = serializer.Deserialize(*variant);
    if (!consequence.HasValue() || !consequence.ConstValue()) {
        return 0;
    }
    const auto url_service = std::make_shared<NativeUrlService>();
    const auto signal_template = SignalTemplate::CreateSignalTemplateFromConsequence(consequence.ConstValue(), url_service);
    if (!signal_template) {
        return 0;
    }
    const auto hit = signal_template->GetSignalHit();
    FUZZ_CHECK(hit != nullptr, "a template without a hit from " << Fuzz::Shown(text));
    for (const char c : hit->contentType) {
        const unsigned char byte = static_cast<unsigned char>(c);
        FUZZ_CHECK((byte >= 0x20 || byte == '\t') && byte != 0x7F, "content type " << Fuzz::Shown(hit->contentType));
    }
    FUZZ_CHECK(hit->timeout >= 1 && hit->timeout <= 60, "time-out " << hit->timeout);
    if (consequence.ConstValue()->GetType() == "pii") {
        FUZZ_CHECK(url_service->GetScheme(hit->url) == "https", "personal data sent to " << Fuzz::Shown(hit->url));
    }
    return 0;
}
