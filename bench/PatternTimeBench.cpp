// What a rule set's patterns cost each event, as the kit measures and bounds
// it, over the shapes of patterns owners write and of patterns made to cost.
//
// BM_PatternEvents/<case>: the case's rules read as a rules load reads them
// (PatternRulesLoad), registered with a RulesEngine, then kEvents events,
// each with new values of 10,000 characters for the keys the rules read (21
// of them at once for the key that reads the whole event), as an attacker's
// would be. Counters: "load_ms", the load; "kept", the rules kept at the
// load; "left_out", the rules left out after the events; "first_ms",
// "second_ms" and "third_ms", the first three events; "later_ms", the
// slowest event from the fourth on, and "later_cpu_ms" the same on the
// thread's CPU clock; "pattern_MiB", what the patterns' pool gave out after
// the events; "missed", the firings missed by the rules a case marks as
// firing on every event (cheap rules placed after costly ones); "failed", 1
// when an event took more than 1 s of the thread's CPU time, one from the
// fourth on more than 100 ms, a case of rules owners write left any rule
// out, or a rule kept that fires on every event missed a firing from the
// fourth event on (its first warning lines go to the standard error), and
// the program then exits with 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakePlatformServices.h"
#include "support/GeneratedRuleSets.h"
#include "support/OrdinaryRules.h"
#include "support/OwnerRuleSets.h"
#include "support/PatternRulesLoad.h"
#include "support/ScopedLogCapture.h"

namespace {

using namespace QuorvaneRarodezirMobile;
using MatcherSpec = Testing::OrdinaryRules::Matcher;
using Owners = Testing::OwnerRuleSets;

constexpr int kEvents = 30;
constexpr size_t kValueBytes = 10000;
constexpr double kEventMostMs = 1000;
constexpr double kLaterEventMostMs = 100;
// Whether a case failed: the program then exits with 1.
bool failed = false;

// Makes one event's value of a key, from a random source.
using ValueMaker = std::function<std::string(std::mt19937&)>;

struct Case {
    std::string label;
    std::vector<std::vector<MatcherSpec>> rules;
    ValueMaker value;
    // Rules owners write: every one must be kept.
    bool keep_all = false;
    // The rules from this index on are kept and fire on every event (the
    // values of their keys hold what they search).
    size_t fire_from = SIZE_MAX;
    // Values for the keys of those rules, when they differ.
    ValueMaker fire_value = nullptr;
};

std::vector<std::vector<MatcherSpec>> Own(const std::string& key, const std::string& op, int count,
                                          const std::function<std::string(int)>& pattern) {
    std::vector<std::vector<MatcherSpec>> rules;
    for (int i = 0; i < count; ++i) {
        rules.push_back({MatcherSpec{key, op, {pattern(i)}}});
    }
    return rules;
}

ValueMaker Letters(const std::vector<std::string>& letters) {
    return [letters](std::mt19937& random) {
        std::string text;
        while (text.size() < kValueBytes) {
            text += letters[random() % letters.size()];
        }
        return text;
    };
}

// Values of an owners' set: pieces of its texts among words and keywords.
ValueMaker OwnersValues(const std::vector<std::vector<MatcherSpec>>& rules) {
    auto owners = std::make_shared<Owners>(3);
    Owners::Set set;
    set.rules = rules;
    return [owners, set](std::mt19937&) { return owners->Values(set, 1, kValueBytes).front(); };
}

std::vector<std::vector<MatcherSpec>> OrdinaryOverKeys(uint32_t seed, size_t count, size_t keys) {
    Testing::OrdinaryRules generator(seed);
    std::vector<std::vector<MatcherSpec>> rules;
    for (size_t i = 0; i < count; ++i) {
        MatcherSpec spec = generator.Rule();
        if (keys > 0) {
            spec.key = "k" + std::to_string(i % keys);
        }
        rules.push_back({spec});
    }
    return rules;
}

// Values of the team's ordinary mix: its rules' pieces among words.
ValueMaker OrdinaryValues(uint32_t seed, const std::vector<std::vector<MatcherSpec>>& rules) {
    auto generator = std::make_shared<Testing::OrdinaryRules>(seed);
    std::vector<MatcherSpec> specs;
    for (const auto& rule : rules) {
        specs.push_back(rule.front());
    }
    return [generator, specs](std::mt19937&) {
        std::string text;
        while (text.size() < kValueBytes) {
            text += generator->Values(specs, 1).front() + " ";
        }
        return text.substr(0, kValueBytes);
    };
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const ValueMaker ab = Letters({"a", "b"});
    const ValueMaker signs = Letters({"a", "b", "s", "k", "x", "y", "z", "q", "/", ".", "@", "-", "0", "1"});
    const ValueMaker greek = Letters({"α", "β", "γ", "δ", "ε", "ω", "x", " ", "1", "έ"});
    // Rule sets owners write, and those generated apart from the team's.
    Owners owners(3);
    for (Owners::Set& set : owners.All(1000, 1000)) {
        cases.push_back({set.label, set.rules, OwnersValues(set.rules), true});
    }
    for (Owners::Set& set : Owners::MemorySets(1)) {
        cases.push_back({set.label, set.rules, OwnersValues(set.rules), true});
    }
    cases.push_back({"one co \\pL", Own("k", "co", 1, [](int) { return "\\\\pL"; }), greek, true});
    cases.push_back({"100 X\\p{Greek}+", Own("k", "co", 100, [](int i) { return "x" + std::to_string(i) + "\\\\p{Greek}+"; }),
                     greek, true});
    {
        static const char* const shapes[] = {"X-\\\\d{3}-\\\\d{4}", "\\\\bX\\\\b", "\\\\S+@\\\\S+X", "\\\\pL{3,}X",
                                             "X\\\\p{Greek}+", "\\\\Q.X+\\\\E", "X\\\\s+\\\\w+", "^X\\\\D+",
                                             "X[\\\\p{Lu}]", "(?i)X\\\\W", "X\\\\x{41}", "[^\\\\s]X\\\\B",
                                             "X\\\\z", "\\\\AX", "X\\\\pN+"};
        std::vector<std::vector<MatcherSpec>> rules;
        for (int i = 0; i < 1500; ++i) {
            std::string pattern = shapes[i % 15];
            const std::string x = "w" + std::to_string(i);
            pattern.replace(pattern.find('X'), 1, x);
            rules.push_back({MatcherSpec{"k", "co", {pattern}}});
        }
        cases.push_back({"1,500 rules of 15 escape shapes", rules,
                         Letters({"w1", "w2", "w10", " ", "a", "@", "-", "1234", "α", "A", "é", "."}), true});
    }
    cases.push_back({"1,000 sw https?://shop\\.example\\.com/products/[a-z0-9-]+/X(\\?.*)?$",
                     Own("k", "sw", 1000,
                         [](int i) {
                             return "https?://shop\\\\.example\\\\.com/products/[a-z0-9-]+/x" + std::to_string(i) +
                                    "(\\\\?.*)?$";
                         }),
                     Letters({"https://shop.example.com/products/", "abc-12/", "x1", "x77", "?q=1", "/"}), true});
    for (const size_t count : {3000, 4000}) {
        auto rules = OrdinaryOverKeys(11, count, 0);
        cases.push_back({"the ordinary mix, " + std::to_string(count) + " rules", rules, OrdinaryValues(11, rules), true});
    }
    {
        auto rules = OrdinaryOverKeys(13, 8000, 12);
        cases.push_back({"8,000 ordinary rules over 12 keys", rules, OrdinaryValues(13, rules), true});
        // A fifth of them of two matchers, as an "and" group holds them.
        Testing::OrdinaryRules generator(17);
        for (size_t i = 0; i < rules.size(); i += 5) {
            Testing::OrdinaryRules::Matcher second = generator.Rule();
            second.key = rules[i].front().key;
            rules[i].push_back(second);
        }
        cases.push_back({"8,000 ordinary rules over 12 keys, a fifth of two matchers", rules, OrdinaryValues(13, rules),
                         true});
    }
    // Families owners write by the thousand, each kept whole: a "\b"
    // pattern is a start of its own; URLs of one shape add a few bytes each
    // to the one before.
    const ValueMaker keywords = [](std::mt19937& random) {
        std::string text;
        while (text.size() < kValueBytes) {
            text += random() % 4 == 0 ? "kw" + std::to_string(random() % 12000) + " " : "hello ";
            text += static_cast<char>('a' + random() % 26);
        }
        return text.substr(0, kValueBytes);
    };
    for (const int count : {8000, 10000}) {
        auto rules = Own("k", "co", count, [](int i) { return "\\\\bkw" + std::to_string(i); });
        if (count == 8000) {
            rules.push_back({MatcherSpec{"other", "co", {"hello"}}});
        }
        cases.push_back({std::to_string(count) + " co \\bkw<i>" + (count == 8000 ? ", then co hello" : ""), rules,
                         keywords, true});
    }
    cases.push_back({"20,000 sw https://shop\\.example\\.com/products/item-<6 digits> on one key",
                     Own("k", "sw", 20000,
                         [](int i) {
                             return "https://shop\\\\.example\\\\.com/products/item-" + std::to_string(100000 + 37 * i);
                         }),
                     Letters({"https://shop.example.com/products/item-", "1", "2", "3", "7", "9", "0", "/"}), true});
    {
        auto rules = OrdinaryOverKeys(29, 10000, 20);
        cases.push_back({"10,000 ordinary rules over 20 keys", rules, OrdinaryValues(29, rules), true});
    }
    // The same families and mixes as generated apart from these (seeds
    // the kit was not tuned on).
    for (const uint32_t seed : {101u, 202u}) {
        Testing::GeneratedRuleSets generated(seed);
        for (const auto row : {Testing::GeneratedRuleSets::Row::KEYWORDS_8000_THEN_HELLO,
                               Testing::GeneratedRuleSets::Row::ITEMS_20000,
                               Testing::GeneratedRuleSets::Row::OWNERS_10000_OVER_20_KEYS}) {
            Testing::GeneratedRuleSets::Set set = generated.MakeRow(row);
            cases.push_back({"generated, seed " + std::to_string(seed) + ": " + set.label, set.rules,
                             OwnersValues(set.rules), true});
        }
    }
    {
        // Costly to read: RE2 reads each "\pL" anew, folding the case of
        // every letter.
        std::vector<std::vector<MatcherSpec>> rules;
        for (int r = 0; r < 80; ++r) {
            MatcherSpec spec{"k", "co", {}};
            for (int i = 0; i < 1000; ++i) {
                spec.candidates.push_back("\\\\pL" + std::to_string(r * 1000 + i));
            }
            rules.push_back({spec});
        }
        cases.push_back({"80 rules of 1,000 co \\pL<i>", rules, greek});
    }
    // Cheap rules after costly ones, and cheap ones that are many: each
    // pattern alone is cheap for its value's length.
    {
        // Words that always hold "hello" and w0 to w19.
        const ValueMaker hello = [](std::mt19937& random) {
            static const char* const words[] = {"hello", "shoes", "sale", "the", "a", "kw12", "men's"};
            std::string text;
            for (int i = 0; i < 20; ++i) {
                text += "w" + std::to_string(i) + " ";
            }
            while (text.size() < kValueBytes) {
                text += std::string(words[random() % 7]) + " ";
            }
            return text.substr(0, kValueBytes);
        };
        for (const int costly : {12, 40}) {
            auto rules = Own("k", "co", costly, [](int i) { return "[ab]{0,60}b[ab]{13}d" + std::to_string(i); });
            const int cheap = costly == 12 ? 1 : 20;
            for (int i = 0; i < cheap; ++i) {
                rules.push_back({MatcherSpec{"h", "co", {cheap == 1 ? std::string("hello") : "w" + std::to_string(i)}}});
            }
            cases.push_back({std::to_string(costly) + " co [ab]{0,60}b[ab]{13}d<i>, then " + std::to_string(cheap) +
                                 " cheap on another key",
                             rules, ab, false, static_cast<size_t>(costly), hello});
        }
        // Nested alternations, past their limit each: the cheap rule after
        // them waits for no weighing but its own piece's.
        auto nested = Own("k", "co", 19, [](int i) { return "((a|b){1,4}){0,40}b(a|b){14}c" + std::to_string(i); });
        nested.push_back({MatcherSpec{"h", "co", {"hello"}}});
        cases.push_back({"19 co ((a|b){1,4}){0,40}b(a|b){14}c<i>, then 1 cheap on another key", nested, ab, false, 19,
                         hello});
        std::string brands;
        for (int i = 0; i < 50; ++i) {
            brands += (i == 0 ? "" : "|") + std::string("brand") + std::to_string(i);
        }
        cases.push_back(
            {"400 rules of one 50-brand alternation",
             Own("k", "co", 400,
                 [brands](int i) {
                     return "\\\\b(?:" + brands +
                            ")(?:\\\\s+(?:men'?s|women'?s|kids))?(?:\\\\s+(?:sale|outlet))?\\\\s+cat" +
                            std::to_string(i) + "s?\\\\b";
                 }),
             Letters({"brand1 ", "brand22 ", "men's ", "women's ", "sale ", "outlet ", "cat7 ", "cat123 ", "cats ",
                      "shoes "}),
             true});
        std::vector<std::vector<MatcherSpec>> rules;
        for (int i = 0; i < 30; ++i) {
            rules.push_back({MatcherSpec{"k" + std::to_string(i), "co", {"a[ab]{15}z"}}});
        }
        // Some 4.5 ms a key on 10,000 bytes: together past what an event's
        // patterns may take, so the later keys give way.
        cases.push_back({"30 keys of one co a[ab]{15}z", rules, ab});
    }
    // Patterns made to cost.
    for (const int count : {3, 100, 1000}) {
        cases.push_back({std::to_string(count) + " co (?:a|b){0,300}c<i>",
                         Own("k", "co", count, [](int i) { return "(?:a|b){0,300}c" + std::to_string(i); }), ab});
    }
    cases.push_back({"1,000 co .{100}x<i>", Own("k", "co", 1000, [](int i) { return ".{100}x" + std::to_string(i); }),
                     signs});
    cases.push_back({"1,000 co x.{100}y<i>", Own("k", "co", 1000, [](int i) { return "x.{100}y" + std::to_string(i); }),
                     signs});
    cases.push_back({"20,000 co .{100}x<i>", Own("k", "co", 20000, [](int i) { return ".{100}x" + std::to_string(i); }),
                     signs});
    cases.push_back({"20,000 co a[ab]{9}z<i>",
                     Own("k", "co", 20000, [](int i) { return "a[ab]{9}z" + std::to_string(i); }), ab});
    cases.push_back({"5,000 co (a|b)*a(a|b){12}z<i>",
                     Own("k", "co", 5000, [](int i) { return "(a|b)*a(a|b){12}z" + std::to_string(i); }), ab});
    {
        static const char* const families[] = {"[ab]{0,200}a[ab]{40}c", "x.{120}y", "(?:s|k){0,150}s(?:s|k){20}q",
                                               "(a+)+b[ab]{30}", "a[ab]{60}", ".{80}z", "(?:ab|ba){0,90}x[ab]{20}"};
        std::vector<std::vector<MatcherSpec>> rules;
        for (int i = 0; i < 700; ++i) {
            rules.push_back({MatcherSpec{"k" + std::to_string(i % 4), "co", {families[i % 7] + std::to_string(i)}}});
        }
        cases.push_back({"700 rules of seven families on four keys", rules, signs});
    }
    cases.push_back({"60 co [α-ω]{0,300}x<i>",
                     Own("k", "co", 60, [](int i) { return "[α-ω]{0,300}x" + std::to_string(i); }), greek});
    cases.push_back({"20 ew [ab]{0,30}a[ab]{12}c<i>(?:)*$|x",
                     Own("k", "ew", 20, [](int i) { return "[ab]{0,30}a[ab]{12}c" + std::to_string(i) + "(?:)*$|x"; }),
                     ab});
    cases.push_back({"200 co [ab]{0,100}a[ab]{20}<i>|y",
                     Own("k", "co", 200, [](int i) { return "[ab]{0,100}a[ab]{20}" + std::to_string(i) + "|y"; }), ab});
    cases.push_back({"~all_json read by 10 [ab]{0,100}[ab]{0,100}x<i> over 21 values",
                     Own("~all_json", "co", 10, [](int i) { return "[ab]{0,100}[ab]{0,100}x" + std::to_string(i); }),
                     ab});
    return cases;
}

// Puts `value` under the dotted `key` of `data` ("a.b" in the map "a").
void PutDotted(std::map<std::string, std::shared_ptr<Variant>>& data, const std::string& key,
               const std::string& value) {
    const size_t dot = key.find('.');
    if (dot == std::string::npos) {
        data[key] = Variant::FromString(value);
        return;
    }
    std::map<std::string, std::shared_ptr<Variant>> inner;
    if (data.count(key.substr(0, dot)) != 0) {
        data[key.substr(0, dot)]->GetVariantMap(inner);
    }
    PutDotted(inner, key.substr(dot + 1), value);
    data[key.substr(0, dot)] = Variant::FromVariantMap(inner);
}

void BM_PatternEvents(benchmark::State& state, const Case& c) {
    // The warning lines of a case, to show those of one that fails.
    Testing::ScopedLogCapture lines(LoggingMode::WARNING_LOG);
    lines.Service().Filter([](const Testing::FakeLoggingService::Line& line) { return line.level == "warning"; });
    std::vector<std::string> keys;
    std::set<std::string> fire_keys;
    for (size_t i = 0; i < c.rules.size(); ++i) {
        for (const MatcherSpec& spec : c.rules[i]) {
            if (std::find(keys.begin(), keys.end(), spec.key) == keys.end()) {
                keys.push_back(spec.key);
            }
            if (i >= c.fire_from && c.fire_value) {
                fire_keys.insert(spec.key);
            }
        }
    }
    for (auto _ : state) {
        const auto load_start = std::chrono::steady_clock::now();
        auto services = std::make_shared<Testing::FakePlatformServices>();
        services->SetJsonUtilityService(CreateNativeJsonUtilityService());
        auto engine = std::make_shared<RulesEngine>(nullptr, services);
        std::shared_ptr<PatternPool> pool;
        std::vector<Testing::LoadedRule> loaded;
        {
            PatternRules patterns;
            pool = patterns.Pool();
            loaded = Testing::LoadPatternRules(patterns, c.rules, "c");
            for (size_t i = 0; i < loaded.size(); ++i) {
                if (loaded[i].kept) {
                    engine->AddRule(nullptr, Testing::RuleOf(loaded[i], "c" + std::to_string(i)));
                }
            }
        }
        const auto kept_now = [&loaded](size_t i) { return loaded[i].KeptNow(); };
        const size_t kept = static_cast<size_t>(std::count_if(
            loaded.begin(), loaded.end(), [](const Testing::LoadedRule& rule) { return rule.kept; }));
        const double load_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - load_start).count();
        std::mt19937 random(17);
        std::vector<double> event_ms;
        // What each event took on the thread's CPU clock: on a busy machine,
        // its share of the wall time.
        std::vector<double> event_cpu_ms;
        std::vector<size_t> left_out_after;
        size_t missed = 0;
        size_t missed_later = 0;
        for (int event = 0; event < kEvents; ++event) {
            std::map<std::string, std::shared_ptr<Variant>> data;
            for (const std::string& key : keys) {
                if (key == "~all_json") {
                    for (int i = 0; i < 21; ++i) {
                        data["v" + std::to_string(i)] = Variant::FromString(c.value(random));
                    }
                } else {
                    PutDotted(data, key, fire_keys.count(key) != 0 ? c.fire_value(random) : c.value(random));
                }
            }
            const auto built = EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT)
                                   .SetData(std::make_shared<EventData>(data))
                                   .Build();
            const auto start = std::chrono::steady_clock::now();
            const int64_t cpu_start = PatternPass::ThreadCpuNanoseconds();
            const std::vector<std::shared_ptr<Event>> fired = engine->ProcessRules(built);
            event_cpu_ms.push_back(static_cast<double>(PatternPass::ThreadCpuNanoseconds() - cpu_start) / 1e6);
            event_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            std::set<std::string> names;
            for (const auto& consequence : fired) {
                names.insert(consequence->GetName());
            }
            // The rules that fire on every event: those kept miss no firing
            // from the fourth event on.
            for (size_t i = c.fire_from; i < c.rules.size(); ++i) {
                const bool fired_now = names.count("c" + std::to_string(i)) != 0;
                missed += fired_now ? 0 : 1;
                missed_later += fired_now || event < 3 || !kept_now(i) ? 0 : 1;
            }
            size_t out = 0;
            for (size_t i = 0; i < loaded.size(); ++i) {
                out += kept_now(i) ? 0 : 1;
            }
            left_out_after.push_back(out);
        }
        // What the work the events left decides, done: the rules left out
        // once it is.
        engine->WaitForPatternWork(std::chrono::minutes(10));
        size_t left_out = 0;
        for (size_t i = 0; i < loaded.size(); ++i) {
            left_out += kept_now(i) ? 0 : 1;
        }
        const double later_ms = *std::max_element(event_ms.begin() + 3, event_ms.end());
        const double later_cpu_ms = *std::max_element(event_cpu_ms.begin() + 3, event_cpu_ms.end());
        state.SetIterationTime(event_ms.front() / 1000);
        state.counters["load_ms"] = load_ms;
        state.counters["kept"] = static_cast<double>(kept);
        state.counters["left_out"] = static_cast<double>(left_out);
        state.counters["first_ms"] = event_ms[0];
        state.counters["second_ms"] = event_ms[1];
        state.counters["third_ms"] = event_ms[2];
        state.counters["later_ms"] = later_ms;
        state.counters["later_cpu_ms"] = later_cpu_ms;
        state.counters["pattern_MiB"] = static_cast<double>(pool->Used()) / (1 << 20);
        state.counters["missed"] = static_cast<double>(missed);
        const bool past_goal = *std::max_element(event_cpu_ms.begin(), event_cpu_ms.end()) > kEventMostMs ||
                            later_cpu_ms > kLaterEventMostMs || (c.keep_all && left_out > 0) || missed_later > 0;
        state.counters["failed"] = past_goal ? 1 : 0;
        if (past_goal) {
            failed = true;
            std::fprintf(stderr, "%s:\n ", c.label.c_str());
            for (size_t i = 0; i < event_ms.size(); ++i) {
                std::fprintf(stderr, " %.1f ms, %.1f CPU (%zu out)", event_ms[i], event_cpu_ms[i], left_out_after[i]);
            }
            std::fprintf(stderr, "\n  missed %zu, from the fourth event %zu\n", missed, missed_later);
            const auto warnings = lines.Lines();
            for (size_t i = 0; i < warnings.size() && i < (c.keep_all ? 30u : 5u); ++i) {
                std::fprintf(stderr, "  %s\n", warnings[i].message.c_str());
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Case> cases = Cases();
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(("BM_PatternEvents/" + c.label).c_str(), BM_PatternEvents, c)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
