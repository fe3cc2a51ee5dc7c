// Fuzz target of configuration data: any text read as a downloaded
// configuration, merged into a configuration that already holds values. The
// text read alone must be written as JSON that reads back and writes again as
// the very same text; merging never loses a key; the privacy text under
// "global.privacy" always names a status.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "mobilecore/configuration/ConfigurationData.h"
#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonUtilityService.h"

using namespace QuorvaneRarodezirMobile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto service = CreateNativeJsonUtilityService();

    auto downloaded = std::make_shared<ConfigurationData>(service);
    downloaded->Put(text);
    const std::string written = downloaded->GetJsonString();
    if (!written.empty()) {
        auto reread = std::make_shared<ConfigurationData>(service);
        reread->Put(written);
        const std::string rewritten = reread->GetJsonString();
        FUZZ_CHECK(rewritten == written, "written " << Fuzz::Shown(written) << " then " << Fuzz::Shown(rewritten));
    }

    auto merged = std::make_shared<ConfigurationData>(service);
    merged->Put(ConfigurationData::VariantMap{{"global.privacy", Variant::FromString("optedin")},
                                              {"rules.url", Variant::FromString("https://127.0.0.1/rules.zip")}});
    merged->Put(downloaded);
    const auto before = downloaded->GetEventData()->AsMapCopy();
    const auto after = merged->GetEventData()->AsMapCopy();
    for (const auto& entry : before) {
        FUZZ_CHECK(after.count(entry.first) == 1, "merging lost " << Fuzz::Shown(entry.first));
    }
    FUZZ_CHECK(after.count("global.privacy") == 1 && after.count("rules.url") == 1, "merging lost a key it had");
    StringUtils::ToString(merged, ToStringOptions::Pretty());

    std::string privacy;
    if (after.at("global.privacy")->GetString(privacy)) {
        const MobilePrivacyStatus status = StringToMobilePrivacyStatus(privacy);
        const std::string named = MobilePrivacyStatusToString(status);
        FUZZ_CHECK(StringToMobilePrivacyStatus(named) == status,
                   "privacy " << Fuzz::Shown(privacy) << " named " << Fuzz::Shown(named));
    }
    return 0;
}
