// Fuzz target of the rules load and the rules engine. The input is a rules
// file ("rules": rules with a "condition" and "consequences"), written to a
// bundle's folder as "rules.json" and loaded the way the kit loads a
// downloaded bundle (Configuration::ReadRulesFromDirectory: the file read a
// buffer at a time, members other than "rules" read past, each rule built as
// soon as its JSON has been read, the memory and pattern budgets), and an
// event to evaluate the rules against, under the file's own "event" member
// (its "data" object, and "type" and "source" numbers that pick built-in
// names).
//
// Properties:
// - The rules loaded are those of the whole file's last "rules" array, in
//   order, built one by one from its elements (the same rules: whether each
//   holds for the event, and what each sends); a file that is no JSON object
//   loads none. Built with matchers outside a load, each with its patterns a
//   rule set of its own, they answer the same (when the load left no rule
//   out for its patterns).
// - A load under a cap as small as the file (so a budget of 8 times its size)
//   either loads those same rules or refuses the file and loads none.
// - Every rule loaded goes through the rules engine with the event; each rule
//   that holds sends one event per consequence, with the consequence's keys
//   and its texts expanded, but for those past the engine's limits: one whose
//   expansion passes MAX_CONSEQUENCE_BYTES is left out, and the pass ends once
//   what the consequences sent hold passes MAX_HELD_BYTES (what each takes is
//   worked out from its whole expansion); the event is no consequence event,
//   so no count of consequences cuts them short. Printing a rule terminates
//   whatever its nesting.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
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
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakePlatformServices.h"
#include "support/ScopedPatternTime.h"
#include "support/TempDir.h"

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

// The configuration module, for its rules load, over the real JSON and file
// system services.
class FuzzRulesConfiguration : public Configuration {
public:
    FuzzRulesConfiguration() : services_(std::make_shared<Testing::FakePlatformServices>()) {
        services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
        services_->SetFileSystemService(CreateNativeFileSystemService());
    }

    std::shared_ptr<PlatformServicesInterface> GetPlatformServices() override { return services_; }

    // The load of "rules.json" in `directory` under `cap`: whether it was
    // not refused, and the rules.
    bool Load(const std::string& directory, uint64_t cap, std::vector<std::shared_ptr<Rule>>& rules) {
        services_->SetMaxRulesFileBytes(cap);
        return ReadRulesFromDirectory(directory, rules);
    }

    // The rules of the whole object's "rules" array, each element built as
    // the load builds it, and their positions: under a PatternRules of their
    // own (`under_load`), as the load reads them, or with each matcher's
    // patterns a rule set of their own, as a matcher built outside a load
    // has them (no rule is then left out for its patterns).
    std::vector<std::shared_ptr<Rule>> RulesOfWholeObject(const JsonObject& file, bool under_load,
                                                          std::vector<size_t>& positions) {
        std::vector<std::shared_ptr<Rule>> rules;
        positions.clear();
        std::unique_ptr<PatternRules> patterns = under_load ? std::make_unique<PatternRules>() : nullptr;
        LeftOutRuleLines left_out;
        std::shared_ptr<JsonArray> array;
        try {
            array = file.GetJsonArray(RULES_JSON_KEY);
        } catch (const SdkError&) {
            return rules;
        }
        for (uint32_t i = 0; i < array->Length(); ++i) {
            int64_t held_bytes = 0;
            std::shared_ptr<Rule> rule;
            try {
                rule = RuleFromElement(array->GetJsonObject(i), i + size_t{1}, left_out, held_bytes);
            } catch (const SdkError& error) {
                rule = RuleFromElement(error, i + size_t{1}, left_out, held_bytes);
            }
            if (rule) {
                rules.push_back(std::move(rule));
                positions.push_back(i + size_t{1});
            }
        }
        const std::vector<size_t> left_out_positions = patterns ? patterns->Finish() : std::vector<size_t>();
        std::vector<std::shared_ptr<Rule>> kept;
        std::vector<size_t> kept_positions;
        for (size_t i = 0; i < rules.size(); ++i) {
            if (std::find(left_out_positions.begin(), left_out_positions.end(), positions[i]) ==
                left_out_positions.end()) {
                kept.push_back(rules[i]);
                kept_positions.push_back(positions[i]);
            }
        }
        positions = std::move(kept_positions);
        return kept;
    }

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

// What each rule does with the event: whether it holds, and the data of each
// consequence it sends, as JSON text.
std::vector<std::string> TextsOf(const std::vector<std::shared_ptr<Rule>>& rules,
                                 JsonUtilityServiceInterface& service, const std::shared_ptr<Event>& event) {
    const auto parser = std::make_shared<RuleTokenParser>(nullptr, nullptr);
    std::vector<std::string> texts;
    for (const auto& rule : rules) {
        std::string text = rule->EvaluateCondition(parser, event) ? "holds" : "does not hold";
        for (const auto& consequence : rule->GetConsequenceEvents()) {
            const auto json =
                service.EventDataToJsonObject(std::const_pointer_cast<EventData>(consequence->GetData()));
            text += "\n" + (json.HasValue() ? json.ConstValue()->ToString() : json.Error().ToString());
        }
        texts.push_back(text);
    }
    return texts;
}

// What an expanded value counts against the engine's limits: its text, and
// VALUE_BYTES for each value inside it and the bytes of each key.
int64_t ExpandedBytes(const Variant& value) {
    std::string text;
    if (value.GetString(text)) {
        return static_cast<int64_t>(text.size());
    }
    int64_t bytes = 0;
    std::vector<std::shared_ptr<Variant>> elements;
    std::map<std::string, std::shared_ptr<Variant>> entries;
    if (value.GetVariantVector(elements)) {
        for (const auto& element : elements) {
            bytes += RulesEngine::VALUE_BYTES + (element ? ExpandedBytes(*element) : 0);
        }
    } else if (value.GetVariantMap(entries)) {
        for (const auto& entry : entries) {
            bytes += static_cast<int64_t>(entry.first.size()) + RulesEngine::VALUE_BYTES +
                     (entry.second ? ExpandedBytes(*entry.second) : 0);
        }
    }
    return bytes;
}

// The values inside an expanded value: each entry of a map and each element
// of a vector, at any depth.
int64_t ValuesIn(const Variant& value) {
    int64_t values = 0;
    std::vector<std::shared_ptr<Variant>> elements;
    std::map<std::string, std::shared_ptr<Variant>> entries;
    if (value.GetVariantVector(elements)) {
        for (const auto& element : elements) {
            values += 1 + (element ? ValuesIn(*element) : 0);
        }
    } else if (value.GetVariantMap(entries)) {
        for (const auto& entry : entries) {
            values += 1 + (entry.second ? ValuesIn(*entry.second) : 0);
        }
    }
    return values;
}

// The templates among `triggered` that the engine sends, by its limits, for
// an event that is no consequence event: each within MAX_CONSEQUENCE_BYTES,
// until what they hold passes MAX_HELD_BYTES.
std::vector<std::shared_ptr<Event>> WithinLimits(RulesEngine& engine, const std::vector<std::shared_ptr<Event>>& triggered,
                                                 const std::shared_ptr<Event>& event) {
    std::vector<std::shared_ptr<Event>> sent;
    int64_t held = 0;
    for (const auto& consequence : triggered) {
        const auto expanded = Variant::FromVariantMap(
            engine.GetTokenExpandedMap(consequence->GetData()->AsMapCopy(), event));
        const int64_t bytes = ExpandedBytes(*expanded);
        if (bytes > RulesEngine::MAX_CONSEQUENCE_BYTES) {
            continue;
        }
        held += RulesEngine::HELD_EVENT_BYTES + bytes +
                ValuesIn(*expanded) * (RulesEngine::HELD_VALUE_BYTES - RulesEngine::VALUE_BYTES);
        if (held > RulesEngine::MAX_HELD_BYTES) {
            break;
        }
        sent.push_back(consequence);
    }
    return sent;
}

void CheckSameRules(const std::vector<std::string>& loaded, const std::vector<std::string>& expected,
                    const char* what) {
    FUZZ_CHECK(loaded.size() == expected.size(),
               what << ": " << loaded.size() << " rules, expected " << expected.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        FUZZ_CHECK(loaded[i] == expected[i], what << ": rule " << i << " " << Fuzz::Shown(loaded[i])
                                                  << " is not " << Fuzz::Shown(expected[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    // What the rules answer, checked here, must not rest on how fast the
    // machine searches: every pattern takes a few microseconds.
    static const Testing::ScopedPatternTime pattern_time;
    static const Testing::TempDir folder;
    static const auto configuration = std::make_shared<FuzzRulesConfiguration>();
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(folder.File("rules.json"), std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::vector<std::shared_ptr<Rule>> rules;
    FUZZ_CHECK(
        configuration->Load(folder.Path(), PlatformServicesInterface::DEFAULT_MAX_RULES_FILE_BYTES, rules),
        "a file of " << size << " bytes was refused under the default cap");
    const auto service = CreateNativeJsonUtilityService();
    std::shared_ptr<JsonObject> file;
    try {
        file = service->CreateJsonObject(text);
    } catch (const SdkError&) {
        FUZZ_CHECK(rules.empty(), rules.size() << " rules loaded from a file that is no JSON object");
        return 0;
    }
    const std::shared_ptr<Event> event = FuzzEvent(*service, *file);
    const std::vector<std::string> texts = TextsOf(rules, *service, event);
    std::vector<size_t> positions;
    CheckSameRules(texts, TextsOf(configuration->RulesOfWholeObject(*file, true, positions), *service, event),
                   "the whole object");
    // Matchers built outside a load answer as those of the load, for every
    // rule the load keeps, when it left none out for its patterns.
    std::vector<size_t> all_positions;
    const std::vector<std::shared_ptr<Rule>> own = configuration->RulesOfWholeObject(*file, false, all_positions);
    if (all_positions == positions) {
        CheckSameRules(TextsOf(own, *service, event), texts, "matchers built outside a load");
    }

    std::vector<std::shared_ptr<Rule>> small;
    if (configuration->Load(folder.Path(), size, small)) {
        CheckSameRules(TextsOf(small, *service, event), texts, "under a small cap");
    } else {
        FUZZ_CHECK(small.empty(), "a refused file loaded " << small.size() << " rules");
    }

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

    expected = WithinLimits(engine, expected, event);
    const std::vector<std::shared_ptr<Event>> sent = engine.ProcessRules(event);
    FUZZ_CHECK(sent.size() == expected.size(), "sent " << sent.size() << " events, expected " << expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        FUZZ_CHECK(sent[i]->GetName() == expected[i]->GetName() &&
                       sent[i]->GetEventType() == expected[i]->GetEventType() &&
                       sent[i]->GetEventSource() == expected[i]->GetEventSource(),
                   "event " << i << " is not a copy of its template");
        const auto sent_map = sent[i]->GetData()->AsMapCopy();
        const auto template_map = expected[i]->GetData()->AsMapCopy();
        FUZZ_CHECK(ExpandedBytes(*Variant::FromVariantMap(sent_map)) <= RulesEngine::MAX_CONSEQUENCE_BYTES,
                   "event " << i << " is past the limit of a consequence");
        FUZZ_CHECK(sent_map.size() == template_map.size(), "event " << i << " data changed its keys");
        for (auto a = sent_map.begin(), b = template_map.begin(); a != sent_map.end(); ++a, ++b) {
            FUZZ_CHECK(a->first == b->first && a->second && a->second->GetKind() == b->second->GetKind(),
                       "event " << i << " key " << Fuzz::Shown(a->first) << " changed");
        }
    }
    return 0;
}
