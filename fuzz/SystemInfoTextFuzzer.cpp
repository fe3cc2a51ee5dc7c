// Fuzz target of the system texts that the system information service reads:
// os-release text (KEY=VALUE lines, values quoted or not) and locale names.
// Keys are never empty and hold neither "=" nor a line break; values hold no
// line break; a locale identifier is the name's start without its codeset or
// modifier; and the User-Agent header built from what was read holds no
// control byte, so a damaged file cannot break the requests that carry it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "platform/services/systeminfo/NativeSystemInfoService.h"

using namespace QuorvaneRarodezirMobile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    const std::string locale = input.Text();
    const std::string text = input.Rest();

    const std::map<std::string, std::string> variables = NativeSystemInfoService::ParseOsRelease(text);
    for (const auto& variable : variables) {
        FUZZ_CHECK(!variable.first.empty() && variable.first.find_first_of("=\n") == std::string::npos &&
                       variable.second.find('\n') == std::string::npos,
                   "variable " << Fuzz::Shown(variable.first) << " = " << Fuzz::Shown(variable.second));
    }

    const std::string identifier = NativeSystemInfoService::LocaleIdentifier(locale);
    FUZZ_CHECK(locale.compare(0, identifier.size(), identifier) == 0 &&
                   identifier.find_first_of(".@") == std::string::npos,
               "locale " << Fuzz::Shown(locale) << " identified as " << Fuzz::Shown(identifier));

    const auto name = variables.find("NAME");
    const auto version = variables.find("VERSION_ID");
    const std::string agent = NativeSystemInfoService::FormatUserAgent(
        name == variables.end() ? "Linux" : name->second, version == variables.end() ? "" : version->second,
        identifier);
    for (const char c : agent) {
        const unsigned char byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7F, "User-Agent " << Fuzz::Shown(agent));
    }
    return 0;
}
