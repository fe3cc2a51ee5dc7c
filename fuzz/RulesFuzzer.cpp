// Fuzz target of the rules reader and the rules engine. The input is a rules
// file ("rules": rules with a "condition" and "consequences"), read by the
// configuration module's reader of a downloaded bundle's "rules.json", and an event
// to evaluate them against, under the file's own "event" member (its "data"
// object, and "type" and "source" numbers that pick built-in names). Every
// rule read goes through the rules engine with that event; each rule that
// holds must send one event per consequence, with the consequence's keys and
// its texts expanded. Printing a rule must terminate whatever its nesting.
// Reading the file with its "rules" array handed over element by element (as
// the reader of a bundle does) must give the elements of the whole object's
// last "rules" array, in order, and fail only where the whole object fails.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakePlatformServices.h"

using namespace QuorvaneRarodezirMobile;

namespace {

const std::shared_ptr<EventType>& FuzzEventType(int32_t pick) {
    static const std::vector<std::shared_ptr<EventType>> types = {
        EventType::GENERIC_DATA, EventType::ANALYTICS, EventType::CONFIGURATION, EventType::RULES_ENGINE,
        EventType::CUSTOM};
    return types[static_cast<uint32_t>(pick) % types.size()];
}

const std::shared_ptr<EventSource>& FuzzEventSource(int32_t pick) {
    static const std::vector<std::shared_ptr<EventSource>> sources = {
        EventSource::REQUEST_CONTENT, EventSource::RESPONSE_CONTENT, EventSource::SHARED_STATE,
        EventSource::BOOTED};
    return sources[static_cast<uint32_t>(pick) % sources.size()];
}

// The configuration module, for its rules reader (the one that reads a
// downloaded bundle's "rules.json"), with the real JSON service as the
// platform's.
class FuzzRulesConfiguration : public Configuration {
public:
    FuzzRulesConfiguration() : services_(std::make_shared<Testing::FakePlatformServices>()) {
        services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
    }

    std::shared_ptr<PlatformServicesInterface> GetPlatformServices() override { return services_; }

    using Configuration::ParseRulesFromJsonObject;

private:
    const std::shared_ptr<Testing::FakePlatformServices> services_;
};

std::shared_ptr<Event> FuzzEvent(JsonUtilityServiceInterface& service, const JsonObject& file) {
    std::shared_ptr<EventData> data = std::make_shared<EventData>();
    const auto event_json = file.OptJsonObject("event");
    if (event_json) {
        const auto converted = service.JsonObjectToEventData(event_json->OptJsonObject("data"));
        if (converted.HasValue()) {
            data = converted.ConstValue();
        }
    }
    return EventBuilder("Fuzz Event", FuzzEventType(event_json ? event_json->OptInt("type", 0) : 0),
                        FuzzEventSource(event_json ? event_json->OptInt("source", 0) : 0))
        .SetData(data)
        .Build();
}

// An element of a "rules" array as the reader sees it: its JSON text, or the
// error that reading it as an object raised.
std::string FuzzElementText(const std::function<std::shared_ptr<JsonObject>()>& read) {
    try {
        return read()->ToString();
    } catch (const SdkError& error) {
        return error.GetCode() + " " + error.GetMessage();
    }
}

void CheckStreamedRules(JsonUtilityServiceInterface& service, const std::string& text, const JsonObject& whole) {
    std::vector<std::string> streamed;
    std::shared_ptr<JsonObject> rest;
    try {
        rest = service.CreateJsonObjectStreamingArray(
            text, "rules", [&](uint32_t index, const Expected<std::shared_ptr<JsonObject>>& element) {
                if (index == 0) {
                    streamed.clear();
                }
                FUZZ_CHECK(index == streamed.size(), "element " << index << " came after " << streamed.size());
                streamed.push_back(FuzzElementText([&] {
                    if (element.HasError()) {
                        throw element.Error();
                    }
                    return element.ConstValue();
                }));
            });
    } catch (const SdkError& error) {
        FUZZ_CHECK(false, "the streamed reading failed where the whole one did not: " << error.ToString());
    }
    FUZZ_CHECK(rest->Length() == whole.Length(), "the streamed object has " << rest->Length() << " members");
    const auto rules = whole.OptJsonArray("rules");
    if (!rules) {
        return;
    }
    const auto kept = rest->OptJsonArray("rules");
    FUZZ_CHECK(kept && kept->Length() == rules->Length(), "the streamed object lost its rules array's length");
    if (rules->Length() == 0) {
        return;  // an earlier array of a repeated key may have been handed over
    }
    FUZZ_CHECK(streamed.size() == rules->Length(), "streamed " << streamed.size() << " of " << rules->Length());
    for (uint32_t i = 0; i < rules->Length(); ++i) {
        const std::string expected = FuzzElementText([&] { return rules->GetJsonObject(i); });
        FUZZ_CHECK(streamed[i] == expected, "element " << i << " " << Fuzz::Shown(streamed[i]) << " is not "
                                                       << Fuzz::Shown(expected));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto service = CreateNativeJsonUtilityService();
    std::shared_ptr<JsonObject> file;
    try {
        file = service->CreateJsonObject(text);
    } catch (const SdkError&) {
        return 0;
    }

    CheckStreamedRules(*service, text, *file);

    static const auto configuration = std::make_shared<FuzzRulesConfiguration>();
    const std::vector<std::shared_ptr<Rule>> rules = configuration->ParseRulesFromJsonObject(file);
    const std::shared_ptr<Event> event = FuzzEvent(*service, *file);

    RulesEngine engine(nullptr, nullptr);
    const auto parser = std::make_shared<RuleTokenParser>(nullptr, nullptr);
    std::vector<std::shared_ptr<Event>> expected;
    for (const auto& rule : rules) {
        StringUtils::ToString(rule, ToStringOptions::Pretty());
        StringUtils::ToString(rule);
        engine.AddRule(nullptr, rule);
        if (rule->EvaluateCondition(parser, event)) {
            const auto& consequences = rule->GetConsequenceEvents();
            expected.insert(expected.end(), consequences.begin(), consequences.end());
        }
    }

    const std::vector<std::shared_ptr<Event>> sent = engine.ProcessRules(event);
    FUZZ_CHECK(sent.size() == expected.size(), "sent " << sent.size() << " events, expected " << expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        FUZZ_CHECK(sent[i]->GetName() == expected[i]->GetName() &&
                       sent[i]->GetEventType() == expected[i]->GetEventType() &&
                       sent[i]->GetEventSource() == expected[i]->GetEventSource(),
                   "event " << i << " is not a copy of its template");
        const auto sent_map = sent[i]->GetData()->AsMapCopy();
        const auto template_map = expected[i]->GetData()->AsMapCopy();
        FUZZ_CHECK(sent_map.size() == template_map.size(), "event " << i << " data changed its keys");
        for (auto a = sent_map.begin(), b = template_map.begin(); a != sent_map.end(); ++a, ++b) {
            FUZZ_CHECK(a->first == b->first && a->second && a->second->GetKind() == b->second->GetKind(),
                       "event " << i << " key " << Fuzz::Shown(a->first) << " changed");
        }
    }
    return 0;
}
