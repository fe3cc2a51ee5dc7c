// Fuzz target of token expansion: a rule text with "{%key%}" and
// "{%urlenc(key)%}" tokens expanded against an event whose data comes from the
// input (first byte even: a JSON object, nested maps and all; odd: key and
// value text fields). Tokens found must lie where they are said to be, in
// order and without overlap; a text without tokens must come back as it was;
// and every plain data key written as a token must expand to its own text
// value (percent-encoded for urlenc), never to something searched again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/rulesengine/EventDataFlattener.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/UrlEncoder.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonUtilityService.h"

using namespace QuorvaneRarodezirMobile;

namespace {

std::shared_ptr<EventData> FuzzTokenData(uint8_t mode, Fuzz::FuzzInput& input) {
    if (mode % 2 == 0) {
        const std::string json = input.Rest();
        try {
            const auto service = CreateNativeJsonUtilityService();
            const auto converted = service->JsonObjectToEventData(service->CreateJsonObject(json));
            if (converted.HasValue()) {
                return converted.ConstValue();
            }
        } catch (const SdkError&) {
        }
        return std::make_shared<EventData>();
    }
    std::map<std::string, std::string> fields;
    while (!input.AtEnd()) {
        std::string key = input.Text();
        fields[key] = input.Text();
    }
    return std::make_shared<EventData>(fields);
}

// A key that a token can name and that reads the event's data: key bytes
// only, not a special "~" key, not read as an urlenc token.
bool IsPlainTokenKey(const std::string& key) {
    if (key.empty() || key[0] == '~' || key.find("urlenc") != std::string::npos) {
        return false;
    }
    for (const char c : key) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '~' || c == '.' || c == '/';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::string text = input.Text();
    const std::shared_ptr<EventData> event_data = FuzzTokenData(mode, input);
    const auto event =
        EventBuilder("Fuzz Event", EventType::GENERIC_DATA, EventSource::REQUEST_CONTENT).SetData(event_data).Build();

    RuleTokenParser parser(nullptr, nullptr);

    size_t after_previous = 0;
    const auto matches = RuleTokenParser::FindTokenMatches(text);
    for (const auto& match : matches) {
        FUZZ_CHECK(match.position >= after_previous && text.compare(match.position, match.token.size(), match.token) == 0,
                   "token " << Fuzz::Shown(match.token) << " at " << match.position << " of " << Fuzz::Shown(text));
        FUZZ_CHECK(match.token.size() >= RuleTokenParser::MIN_TOKEN_LEN && match.token.compare(0, 2, "{%") == 0 &&
                       match.token.compare(match.token.size() - 2, 2, "%}") == 0,
                   "token " << Fuzz::Shown(match.token));
        after_previous = match.position + match.token.size();
        parser.ExpandKey(RuleTokenParser::GetKeyFromToken(match.token, RuleTokenParser::IsUrlEncodingToken(match.token)),
                         event);
    }

    const std::string expanded = parser.ExpandTokensForString(text, event);
    if (matches.empty()) {
        FUZZ_CHECK(expanded == text, "no token in " << Fuzz::Shown(text) << " but it became " << Fuzz::Shown(expanded));
    }

    for (const auto& entry : EventDataFlattener(event_data).GetFlattenedDataMap()) {
        if (!IsPlainTokenKey(entry.first)) {
            continue;
        }
        std::string value;
        if (entry.second->GetKind() == VariantKind::STRING) {
            entry.second->GetString(value);
        }
        const std::string plain = parser.ExpandTokensForString("{%" + entry.first + "%}", event);
        FUZZ_CHECK(plain == value, "key " << Fuzz::Shown(entry.first) << " gave " << Fuzz::Shown(plain));
        const std::string encoded = parser.ExpandTokensForString("<{%urlenc(" + entry.first + ")%}>", event);
        FUZZ_CHECK(encoded == "<" + UrlEncoder::Encode(value) + ">",
                   "urlenc key " << Fuzz::Shown(entry.first) << " gave " << Fuzz::Shown(encoded));
    }
    return 0;
}
