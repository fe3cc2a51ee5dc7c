#include "mobilecore/configuration/Configuration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RulesBundleFixture.h"
#include "mobilecore/rulesengine/RulesDownloader.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "platform/os/PlatformSettings.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "support/FakeSystemInfoService.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Line = Testing::FakeLoggingService::Line;
using Testing::ZipWriter;

// The configuration module, recording the rules it registers with the hub.
class RuleRecordingConfiguration : public Configuration {
public:
    void RegisterRule(const std::shared_ptr<Rule>& rule) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (raise_on_register_) {
                throw SdkError("general.unsupported", "refused by the test", DebugInfo());
            }
            rules_.push_back(rule);
        }
        Configuration::RegisterRule(rule);
    }

    void UnregisterAllRules() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rules_.clear();
            ++unregister_count_;
        }
        Configuration::UnregisterAllRules();
    }

    // A reload puts the whole new set in place of the old one.
    void ReplaceAllRules(const std::vector<std::shared_ptr<Rule>>& rules) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rules_.clear();
            ++unregister_count_;
            if (raise_on_register_ && !rules.empty()) {
                throw SdkError("general.unsupported", "refused by the test", DebugInfo());
            }
            rules_ = rules;
        }
        Configuration::ReplaceAllRules(rules);
    }

    // For each registered rule, in registration order, the ids of its
    // consequences joined with ",".
    std::vector<std::string> RuleIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return IdsOf(rules_);
    }

    static std::vector<std::string> IdsOf(const std::vector<std::shared_ptr<Rule>>& rules) {
        std::vector<std::string> ids;
        for (const auto& rule : rules) {
            std::string joined;
            for (const auto& event : rule->GetConsequenceEvents()) {
                EventData::VariantMap consequence;
                std::string id;
                event->GetData()->GetVariantMap("triggeredconsequence", consequence);
                if (consequence.count("id") != 0) {
                    consequence["id"]->GetString(id);
                }
                joined += (joined.empty() ? "" : ",") + id;
            }
            ids.push_back(joined);
        }
        return ids;
    }

    int UnregisterCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return unregister_count_;
    }

    void RaiseOnRegister() {
        std::lock_guard<std::mutex> lock(mutex_);
        raise_on_register_ = true;
    }

    // The loading step itself, for a test that runs it while the module is idle.
    void CallDownloadRules(const std::shared_ptr<EventData>& data) { DownloadRules(data); }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Rule>> rules_;  // guarded by mutex_
    int unregister_count_ = 0;                  // guarded by mutex_
    bool raise_on_register_ = false;            // guarded by mutex_
};

// A rule that holds for events whose "action" is `action`, with one
// consequence per id.
std::string RuleJson(const std::string& action, const std::vector<std::string>& ids) {
    std::string consequences;
    for (const std::string& id : ids) {
        consequences += (consequences.empty() ? "" : ",") + std::string(R"({"id": ")") + id +
                        R"(", "type": "pb", "detail": {"url": "https://127.0.0.1/)" + id + R"("}})";
    }
    return R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": [")" +
           action + R"("]}}, "consequences": [)" + consequences + "]}";
}

std::string RulesJson(const std::vector<std::string>& rules) {
    std::string joined;
    for (const std::string& rule : rules) {
        joined += (joined.empty() ? "" : ",") + rule;
    }
    return R"({"rules": [)" + joined + "]}";
}

// An array of about `bytes` bytes of one-digit numbers: text that a load
// reads past at the cost of reading it, as no token of it is long (the reader
// holds each token's raw text).
std::string ShortTokens(size_t bytes) {
    std::string array = "[0";
    while (array.size() + 3 <= bytes) {
        array += ",0";
    }
    return array + "]";
}

class ConfigurationRulesTest : public Testing::RulesBundleFixture {
protected:
    void SetUp() override {
        RulesBundleFixture::SetUp();
        hub_ = EventHub::Create("RulesHub", services_);
        hub_->RegisterModule(module_);
        hub_->RegisterModule(observer_);
    }

    void TearDown() override {
        EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000)));
        RulesBundleFixture::TearDown();
    }

    // Changes the configuration through an update request and waits for the
    // change's broadcast.
    void Configure(const std::map<std::string, std::string>& values) {
        const size_t before = HeardNamed("Configuration Response Event").size();
        auto data = std::make_shared<EventData>();
        data->PutStringMap("config.update", values);
        hub_->Dispatch(
            EventBuilder("Configuration Update", EventType::CONFIGURATION, EventSource::REQUEST_CONTENT)
                .SetData(data)
                .Build());
        ASSERT_TRUE(Testing::WaitFor([&] { return HeardNamed("Configuration Response Event").size() > before; }));
    }

    void ConfigureRulesUrl(const std::string& url) { Configure({{"rules.url", url}}); }

    // Dispatches an event whose "action" is `action`; the ids of the
    // consequences the rules engine sent for it.
    std::vector<std::string> ConsequencesFor(const std::string& action) {
        auto data = std::make_shared<EventData>();
        data->PutString("action", action);
        const auto event = EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
        hub_->Dispatch(event);
        EXPECT_TRUE(Testing::WaitFor([&] {
            for (const auto& heard : observer_->HeardEvents()) {
                if (heard.event == event) {
                    return true;
                }
            }
            return false;
        }));
        // Consequences are dispatched behind their event, before any later one.
        const auto marker = EventBuilder("Marker", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build();
        hub_->Dispatch(marker);
        EXPECT_TRUE(Testing::WaitFor([&] {
            for (const auto& heard : observer_->HeardEvents()) {
                if (heard.event == marker) {
                    return true;
                }
            }
            return false;
        }));
        std::vector<std::string> ids;
        bool after = false;
        for (const auto& heard : observer_->HeardEvents()) {
            if (heard.listener != "wildcard") {
                continue;
            }
            if (heard.event == event) {
                after = true;
            } else if (heard.event == marker) {
                break;
            } else if (after && heard.event->GetName() == "Rules Event" &&
                       heard.event->GetEventType() == EventType::RULES_ENGINE &&
                       heard.event->GetEventSource() == EventSource::RESPONSE_CONTENT) {
                EventData::VariantMap consequence;
                std::string id;
                heard.event->GetData()->GetVariantMap("triggeredconsequence", consequence);
                if (consequence.count("id") != 0) {
                    consequence["id"]->GetString(id);
                }
                ids.push_back(id);
            }
        }
        return ids;
    }

    // The name of the bundle's copy in the cache folder.
    std::string BundleName(const std::string& url) const { return BundlePath(url).substr(CacheFolder().size() + 1); }

    std::vector<std::shared_ptr<Event>> HeardNamed(const std::string& name) {
        return observer_->HeardByWildcard(name);
    }

    // The lines of `level` that `tag` logged, in order.
    std::vector<std::string> Logged(const std::string& level, const std::string& tag) {
        std::vector<std::string> messages;
        for (const Line& line : log_.Lines()) {
            if (line.level == level && line.tag == tag) {
                messages.push_back(line.message);
            }
        }
        return messages;
    }

    // `lines` as a load of the bundle at `url` writes them: the lines it
    // repeats for the elements of a rules file (those of the rules and the
    // consequences it leaves out) end with the bundle they came from.
    static std::vector<std::string> FromBundle(std::vector<std::string> lines, const std::string& url) {
        for (std::string& line : lines) {
            if (line.rfind("Skipping ", 0) == 0 || line.rfind("Unable to find field ", 0) == 0) {
                line += " (rules bundle " + url + ")";
            }
        }
        return lines;
    }

    bool HasWarningStartingWith(const std::string& prefix) {
        for (const std::string& message : Logged("warning", "RulesDownloader")) {
            if (message.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }

    // Serves `rules_json` at `path` as a fresh bundle and returns its URL.
    std::string Serve(const std::string& path, const std::string& rules_json) {
        Server().SetReply(path, Fresh(Bundle(rules_json)));
        return Server().Url(path);
    }

    const std::string kTwoRules = RulesJson({RuleJson("go", {"a1"}), RuleJson("go", {"b1", "b2"})});

    Testing::ScopedLogCapture log_;
    std::shared_ptr<RuleRecordingConfiguration> module_ = std::make_shared<RuleRecordingConfiguration>();
    std::shared_ptr<Testing::RecordingModule> observer_ = std::make_shared<Testing::RecordingModule>("com.test.observer");
    std::shared_ptr<EventHub> hub_;
};

TEST_F(ConfigurationRulesTest, AFreshBundleIsLoadedInFileOrderAndANotModifiedAnswerKeepsItsRulesWithoutGrowing) {
    const std::string url = Serve("/rules.zip", kTwoRules);
    ConfigureRulesUrl(url);
    EXPECT_EQ((std::vector<std::string>{"a1", "b1,b2"}), module_->RuleIds());
    EXPECT_FALSE(Exists(BundlePath(url)));
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "b2"}), ConsequencesFor("go"));
    EXPECT_EQ(std::vector<std::string>{}, ConsequencesFor("stop"));

    log_.Service().Clear();
    Server().SetReply("/rules.zip", NotModified());
    const int unregistered = module_->UnregisterCount();
    ConfigureRulesUrl(url);
    EXPECT_EQ(unregistered, module_->UnregisterCount());
    EXPECT_EQ((std::vector<std::string>{"a1", "b1,b2"}), module_->RuleIds());
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "b2"}), ConsequencesFor("go"));
    EXPECT_EQ(std::vector<std::string>{}, Logged("debug", "ZipBundleHandler"));
    EXPECT_EQ(std::vector<std::string>{BundleName(url) + "_dir"}, CachedNames());
}

// The configuration changes of a start (the cached configuration, the one
// downloaded, a later change) each name the same rules.url: a bundle that is
// unchanged since its rules were loaded (the server answers that it is not
// modified, or gives no answer and the cache serves it, or sends the same
// file again) is read once, and its rules stay in force. A changed bundle is
// read and replaces them.
TEST_F(ConfigurationRulesTest, ABundleUnchangedSinceItWasLoadedIsNotReadAgain) {
    const std::string url = Serve("/rules.zip", kTwoRules);
    const auto reads = [&] {
        size_t count = 0;
        for (const std::string& line : Logged("debug", Configuration::LOG_PREFIX)) {
            count += line.rfind("Rules bundle " + url + ": reading ", 0) == 0 ? 1 : 0;
        }
        return count;
    };
    ConfigureRulesUrl(url);
    ASSERT_EQ(1u, reads());
    const int unregistered = module_->UnregisterCount();

    Server().SetReply("/rules.zip", NotModified());
    ConfigureRulesUrl(url);
    Configure({{"rules.url", url}, {"analytics.batchLimit", "1"}});
    Server().SetReply("/rules.zip", Reply{500, {}, "down"});
    Configure({{"analytics.batchLimit", "2"}});
    // A server that sends the same file again, as a fresh answer.
    Server().SetReply("/rules.zip", Fresh(Bundle(kTwoRules), "\"v1b\""));
    Configure({{"analytics.batchLimit", "3"}});
    EXPECT_EQ(1u, reads());
    EXPECT_EQ(unregistered, module_->UnregisterCount());
    EXPECT_EQ((std::vector<std::string>{"a1", "b1,b2"}), module_->RuleIds());
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "b2"}), ConsequencesFor("go"));

    Server().SetReply("/rules.zip", Fresh(Bundle(RulesJson({RuleJson("go", {"c1"})})), "\"v2\""));
    Configure({{"analytics.batchLimit", "4"}});
    EXPECT_EQ(2u, reads());
    EXPECT_EQ(unregistered + 1, module_->UnregisterCount());
    EXPECT_EQ(std::vector<std::string>{"c1"}, module_->RuleIds());
    EXPECT_EQ(std::vector<std::string>{"c1"}, ConsequencesFor("go"));
}

TEST_F(ConfigurationRulesTest, ANotFoundAnswerRemovesTheRules) {
    ConfigureRulesUrl(Serve("/rules.zip", kTwoRules));
    ASSERT_EQ(2u, module_->RuleIds().size());

    const std::string missing = Server().Url("/missing.zip");
    ConfigureRulesUrl(missing);
    EXPECT_EQ(std::vector<std::string>{}, module_->RuleIds());
    EXPECT_TRUE(HasWarningStartingWith("Error downloading Rules from '" + missing + "': "));
    EXPECT_EQ(std::vector<std::string>{}, ConsequencesFor("go"));
}

TEST_F(ConfigurationRulesTest, ACorruptBundleLoadsNoRulesNowOrAfterANotModifiedAnswer) {
    ConfigureRulesUrl(Serve("/good.zip", kTwoRules));
    ASSERT_EQ(2u, module_->RuleIds().size());

    ZipWriter zip;
    zip.AddStored("other.json", "{}");
    zip.AddStored("rules.json", kTwoRules);
    std::string bytes = zip.Bytes();
    bytes[zip.DataOffset(1)] ^= 0x01;
    Server().SetReply("/corrupt.zip", Fresh(bytes));
    const std::string url = Server().Url("/corrupt.zip");
    ConfigureRulesUrl(url);
    EXPECT_TRUE(log_.Has(Line{"warning", "ZipBundleHandler", "Failed to extract zip file " + BundlePath(url)}));
    EXPECT_FALSE(Exists(BundlePath(url)));
    EXPECT_EQ(std::vector<std::string>{}, CachedNamesOf(url));
    EXPECT_EQ(std::vector<std::string>{}, module_->RuleIds());

    Server().SetReply("/corrupt.zip", NotModified());
    ConfigureRulesUrl(url);
    EXPECT_EQ(std::vector<std::string>{}, module_->RuleIds());
    EXPECT_EQ(std::vector<std::string>{}, ConsequencesFor("go"));
}

TEST_F(ConfigurationRulesTest, WithoutAnAnswerTheCachedBundleIsLoaded) {
    const std::string url = Serve("/rules.zip", kTwoRules);
    ConfigureRulesUrl(url);
    ASSERT_EQ(2u, module_->RuleIds().size());

    // A server error hands back the cached bundle.
    Server().SetReply("/rules.zip", Reply{500, {}, "down"});
    Configure({{"analytics.batchLimit", "1"}});
    EXPECT_EQ((std::vector<std::string>{"a1", "b1,b2"}), module_->RuleIds());

    // So does no answer at all: an offline start keeps its rules. They are
    // those in force already, which stay.
    Server().Stop();
    const int unregistered = module_->UnregisterCount();
    Configure({{"analytics.batchLimit", "2"}});
    EXPECT_EQ(unregistered, module_->UnregisterCount());
    EXPECT_EQ((std::vector<std::string>{"a1", "b1,b2"}), module_->RuleIds());
    EXPECT_TRUE(log_.Has(Line{"debug", "RulesDownloader", "Using cached Rules for '" + url + "'"}));
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "b2"}), ConsequencesFor("go"));
}

TEST_F(ConfigurationRulesTest, ADownloadCutShortOrPastTheCapKeepsTheRulesInForce) {
    const std::string url = Serve("/rules.zip", kTwoRules);
    ConfigureRulesUrl(url);
    ASSERT_EQ(2u, module_->RuleIds().size());
    const std::vector<std::string> cached = CachedNames();
    PlatformSettings::SetMaxRemoteFileBytes(64 * 1024);

    struct Case {
        const char* name;
        uint64_t size;
        uint64_t cut_at;
    };
    const Case cases[] = {
        {"past the cap", 1 << 20, 0},
        {"cut short", 32 * 1024, 16 * 1024},
    };
    int change = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Fresh("", "\"v2\"");
        reply.generated_body_bytes = c.size;
        reply.generated_piece_bytes = 4096;
        reply.generated_body_cut_at = c.cut_at;
        Server().SetReply("/rules.zip", reply);
        Configure({{"analytics.batchLimit", std::to_string(++change)}});
        EXPECT_EQ((std::vector<std::string>{"a1", "b1,b2"}), module_->RuleIds());
        EXPECT_EQ((std::vector<std::string>{"a1", "b1", "b2"}), ConsequencesFor("go"));
        EXPECT_EQ(cached, CachedNames());
    }
}

TEST_F(ConfigurationRulesTest, WithoutAnAnswerOrACachedBundleEveryRuleIsRemoved) {
    ConfigureRulesUrl(Serve("/rules.zip", kTwoRules));
    ASSERT_EQ(2u, module_->RuleIds().size());

    Server().Stop();
    const std::string other = Server().Url("/other.zip");
    ConfigureRulesUrl(other);
    EXPECT_EQ(std::vector<std::string>{}, module_->RuleIds());
    // The network service names the URL and curl's reason; the downloader adds a debug line.
    const std::vector<std::string> network = Logged("warning", "NetworkService");
    ASSERT_EQ(1u, network.size());
    EXPECT_EQ(0u, network[0].rfind("Request to " + other + " failed: ", 0)) << network[0];
    EXPECT_EQ(0u, Logged("debug", "RulesDownloader")
                      .back()
                      .rfind("Error downloading Rules from '" + other +
                                 "': Code: std.logic_error.invalid_argument\nMessage: Invalid connection interface\n",
                             0));
    EXPECT_EQ(std::vector<std::string>{}, ConsequencesFor("go"));
}

TEST_F(ConfigurationRulesTest, APlainHttpUrlReachesNoServerAndLoadsNoRules) {
    ConfigureRulesUrl(Serve("/rules.zip", kTwoRules));
    ASSERT_EQ(2u, module_->RuleIds().size());

    Testing::TestHttpsServer::Options options;
    options.plain_http = true;
    Testing::TestHttpsServer plain(options);
    plain.SetReply("/rules.zip", Fresh(Bundle(kTwoRules)));
    plain.Start();
    const std::string url = plain.Url("/rules.zip");
    ConfigureRulesUrl(url);
    EXPECT_EQ(std::vector<std::string>{}, module_->RuleIds());
    EXPECT_TRUE(HasWarningStartingWith("Error downloading Rules from '" + url + "': "));
    EXPECT_EQ(0u, plain.RequestCount());
}

TEST_F(ConfigurationRulesTest, SwitchingUrlsKeepsOnlyTheCurrentBundleAndClearsStrayEntries) {
    const std::string first = Serve("/a.zip", RulesJson({RuleJson("go", {"a1"})}));
    ConfigureRulesUrl(first);
    ASSERT_EQ(std::vector<std::string>{"a1"}, module_->RuleIds());
    // Entries that are no copy of any URL: never picked, removed with the rest.
    std::filesystem::create_directories(CacheFolder() + "/stray");
    std::ofstream(CacheFolder() + "/stray/rules.json") << kTwoRules;
    std::ofstream(CacheFolder() + "/stray.zip") << "not a bundle";

    const std::string second = Serve("/b.zip", RulesJson({RuleJson("go", {"b1"})}));
    ConfigureRulesUrl(second);
    EXPECT_EQ(std::vector<std::string>{"b1"}, module_->RuleIds());
    EXPECT_EQ(std::vector<std::string>{}, CachedNamesOf(first));
    EXPECT_FALSE(Exists(BundlePath(first) + "_dir"));
    EXPECT_EQ(std::vector<std::string>{BundleName(second) + "_dir"}, CachedNames());
    EXPECT_TRUE(std::filesystem::is_regular_file(BundlePath(second) + "_dir/rules.json"));
}

TEST_F(ConfigurationRulesTest, LoadingKeepsTheGoodRulesAndLogsEachBadOne) {
    const auto json = CreateNativeJsonUtilityService();
    const std::string good_consequence = R"({"id": "c1", "type": "pb", "detail": {"k": "v"}})";
    const std::string number_rule = R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["go"]}}, "consequences": [)" +
                                    good_consequence + ", 5]}";
    const std::string rejected_rule = R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["go"]}}, "consequences": [{"id": "x", "type": "pb"}, )" +
                                      good_consequence + "]}";
    const std::string empty_rule = R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["go"]}}, "consequences": []})";
    const std::string not_json = "rules: none";

    // The errors the JSON and file services raise for the bad parts.
    const SdkError number_error = Testing::ThrownSdkError(
        [&] { json->CreateJsonArray("[" + good_consequence + ", 5]")->GetJsonObject(1); });
    const SdkError no_rules_error =
        Testing::ThrownSdkError([&] { json->CreateJsonObject(R"({"other": []})")->GetJsonArray("rules"); });
    const SdkError not_json_error = Testing::ThrownSdkError([&] { json->CreateJsonObject(not_json); });

    struct Case {
        const char* name;
        std::string path;
        std::string bundle;  // the zip's bytes
        std::vector<std::string> rule_ids;
        std::vector<std::string> errors;  // with "%MISSING%" for the missing file's error
    };
    auto with_other_file = [] {
        ZipWriter zip;
        zip.AddDeflated("other.json", "{}");
        return zip.Bytes();
    };
    const std::vector<Case> cases = {
        {"two valid rules and one without consequences", "/empty.zip",
         Bundle(RulesJson({RuleJson("go", {"a1"}), empty_rule, RuleJson("go", {"b1"})})),
         {"a1", "b1"},
         {"Skipping rule due to lack of consequences."}},
        {"a consequence that is a number", "/number.zip", Bundle(RulesJson({number_rule, RuleJson("go", {"b1"})})),
         {"b1"},
         {"Skipping invalid rule: " + number_error.ToString()}},
        {"a rejected consequence beside a good one", "/rejected.zip", Bundle(RulesJson({rejected_rule})), {"c1"}, {}},
        {"an object without rules", "/norules.zip", Bundle(R"({"other": []})"), {},
         {"Failed to read rules: " + no_rules_error.ToString()}},
        {"rules.json that is not JSON", "/notjson.zip", Bundle(not_json), {},
         {"Error loading rules from file: " + not_json_error.ToString()}},
        {"no rules.json", "/nofile.zip", with_other_file(), {}, {"%MISSING%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from two registered rules.
        ConfigureRulesUrl(Serve("/start" + c.path, kTwoRules));
        ASSERT_EQ(2u, module_->RuleIds().size());
        log_.Service().Clear();

        Server().SetReply(c.path, Fresh(c.bundle));
        const std::string url = Server().Url(c.path);
        ConfigureRulesUrl(url);
        EXPECT_EQ(c.rule_ids, module_->RuleIds());
        const std::vector<std::string> errors = Logged("error", Configuration::LOG_PREFIX);
        if (c.errors == std::vector<std::string>{"%MISSING%"}) {
            ASSERT_EQ(1u, errors.size());
            EXPECT_EQ(0u, errors[0].find(
                              "Error loading rules from file: { class: \"SdkError\", code: \"filesystem\", "
                              "message: \"Unable to open " +
                              BundlePath(url) + "_dir/rules.json for reading\""))
                << errors[0];
            continue;
        }
        EXPECT_EQ(FromBundle(c.errors, url), errors);
    }
}

// A pattern that RE2 cannot build beside its neighbours (its automaton's
// first states alone pass the group's room) is matched by a program of its
// own: every rule of the file is kept, and each fires for what its pattern
// finds, as the pattern searched alone would.
TEST_F(ConfigurationRulesTest, APatternThatCannotJoinItsGroupSilencesNoOtherRule) {
    const auto rule = [](const std::string& op, const std::string& pattern, const std::string& id) {
        return R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": ")" + op +
               R"(", "values": [")" + pattern + R"("]}}, "consequences": [{"id": ")" + id +
               R"(", "type": "pb", "detail": {"url": "https://127.0.0.1/)" + id + R"("}}]})";
    };
    ConfigureRulesUrl(Serve("/costly.zip", RulesJson({rule("sw", "foo$", "foo"), rule("sw", "[a-z]{0,1000}!", "bang"),
                                                       rule("co", "cart", "cart")})));
    EXPECT_EQ((std::vector<std::string>{"foo", "bang", "cart"}), module_->RuleIds());
    EXPECT_EQ(std::vector<std::string>{"foo"}, ConsequencesFor("foo"));
    EXPECT_EQ(std::vector<std::string>{"bang"}, ConsequencesFor("abc!"));
    EXPECT_EQ((std::vector<std::string>{"bang", "cart"}), ConsequencesFor("cart!"));
    EXPECT_EQ(std::vector<std::string>{}, ConsequencesFor(std::string(1001, 'a') + "!"));
    EXPECT_EQ(std::vector<std::string>{}, Logged("error", "Matcher"));
    EXPECT_EQ(std::vector<std::string>{}, Logged("warning", "Matcher"));
}

TEST_F(ConfigurationRulesTest, ABundleWhoseRulesFileDeclaresMoreThanTheCapIsNotUnpackedAndTheRulesInForceStay) {
    const std::string url = Serve("/rules.zip", kTwoRules);
    ConfigureRulesUrl(url);
    ASSERT_EQ(2u, module_->RuleIds().size());
    const std::vector<std::string> cached = CachedNames();

    // Padding that the load reads past keeps the budget (8 times the cap) far
    // from what the one rule takes.
    const std::string other = R"({"padding": )" + ShortTokens(4000) + R"(, "rules": [)" + RuleJson("go", {"c1"}) + "]}";
    const struct {
        const char* name;
        uint64_t cap;
        std::vector<std::string> rule_ids;
        std::vector<std::string> consequences;
        std::vector<std::string> warnings;
    } cases[] = {
        {"one byte over the cap",
         other.size() - 1,
         {"a1", "b1,b2"},
         {"a1", "b1", "b2"},
         {"Rules bundle %URL% declares a rules.json of " + std::to_string(other.size()) +
          " bytes, over the cap of " + std::to_string(other.size() - 1) +
          " bytes (max_rules_file_bytes): not unpacked, the rules in force stay"}},
        {"at the cap", other.size(), {"c1"}, {"c1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services_->SetMaxRulesFileBytes(c.cap);
        log_.Service().Clear();
        const std::string other_url = Serve("/other.zip", other);
        ConfigureRulesUrl(other_url);
        EXPECT_EQ(c.rule_ids, module_->RuleIds());
        EXPECT_EQ(c.consequences, ConsequencesFor("go"));
        std::vector<std::string> warnings = c.warnings;
        for (std::string& warning : warnings) {
            warning.replace(warning.find("%URL%"), 5, other_url);
        }
        EXPECT_EQ(warnings, Logged("warning", RulesDownloader::LOG_TAG));
        EXPECT_EQ(std::vector<std::string>{}, Logged("warning", Configuration::LOG_PREFIX));
        EXPECT_EQ(std::vector<std::string>{}, Logged("error", Configuration::LOG_PREFIX));
        if (!c.warnings.empty()) {
            // Nothing of it was unpacked, and the archive is gone.
            EXPECT_EQ(cached, CachedNames());
        }
    }
}

TEST_F(ConfigurationRulesTest, ARulesFileRefusedOnceUnpackedLeavesTheCacheAndTheRulesInForceStay) {
    const std::string padded =
        R"({"padding": )" + ShortTokens(4000) + R"(, "rules": [)" + RuleJson("go", {"c1"}) + "]}";
    // One rule whose "eq" matcher lists 1,000 one-letter values: 4 kB, and
    // some 30 times that once read.
    std::string dense =
        R"({"rules": [{"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["a")";
    for (int i = 1; i < 1000; ++i) {
        dense += R"(,"a")";
    }
    dense +=
        R"(]}}, "consequences": [{"id": "d1", "type": "pb", "detail": {"url": "https://127.0.0.1/d1"}}]}]})";
    const uint64_t cap = 5000;
    ASSERT_LT(dense.size(), cap);
    ASSERT_LT(padded.size(), cap);
    const std::string budget_warning =
        ": its rules.json needs more than the budget of " + std::to_string(8 * cap) +
        " bytes (8 times max_rules_file_bytes) to load: not loaded, the rules in force stay";
    services_->SetMaxRulesFileBytes(cap);

    // A bundle unpacked earlier, found again with a lower cap.
    const std::string url = Serve("/padded.zip", padded);
    ConfigureRulesUrl(url);
    ASSERT_EQ(std::vector<std::string>{"c1"}, module_->RuleIds());
    ASSERT_EQ(std::vector<std::string>{BundleName(url) + "_dir"}, CachedNames());
    services_->SetMaxRulesFileBytes(padded.size() - 1);
    Server().SetReply("/padded.zip", NotModified());
    log_.Service().Clear();
    Configure({{"analytics.batchLimit", "1"}});
    EXPECT_EQ(std::vector<std::string>{"c1"}, module_->RuleIds());
    EXPECT_EQ(std::vector<std::string>{"c1"}, ConsequencesFor("go"));
    EXPECT_EQ((std::vector<std::string>{"Rules bundle " + url + ": its rules.json is " +
                                        std::to_string(padded.size()) + " bytes, over the cap of " +
                                        std::to_string(padded.size() - 1) +
                                        " bytes (max_rules_file_bytes): not read, the rules in force stay"}),
              Logged("warning", Configuration::LOG_PREFIX));
    // The cache's file is named at the debug level.
    EXPECT_TRUE(log_.Has(Line{"debug", Configuration::LOG_PREFIX,
                              "Rules bundle " + url + ": reading " + BundlePath(url) + "_dir/rules.json"}));
    EXPECT_EQ(std::vector<std::string>{}, CachedNames());

    // A rules file under the cap that would take more than the budget.
    services_->SetMaxRulesFileBytes(cap);
    log_.Service().Clear();
    const std::string dense_url = Serve("/dense.zip", dense);
    ConfigureRulesUrl(dense_url);
    EXPECT_EQ(std::vector<std::string>{"c1"}, module_->RuleIds());
    EXPECT_EQ(std::vector<std::string>{"c1"}, ConsequencesFor("go"));
    EXPECT_EQ(
        std::vector<std::string>{"Rules bundle " + dense_url + budget_warning},
        Logged("warning", Configuration::LOG_PREFIX));
    EXPECT_EQ(std::vector<std::string>{}, Logged("error", Configuration::LOG_PREFIX));
    EXPECT_EQ(std::vector<std::string>{}, CachedNames());
}

// `count` one-letter values, as JSON array elements.
std::string Letters(int count) {
    std::string letters;
    for (int i = 0; i < count; ++i) {
        letters += std::string(i == 0 ? "\"" : ",\"") + static_cast<char>('a' + i % 26) + "\"";
    }
    return letters;
}

// Rules of `rule_json` (given each rule's number) filling at most `bytes`.
std::string RulesFilling(size_t bytes, const std::function<std::string(int)>& rule_json) {
    std::vector<std::string> rules;
    size_t size = RulesJson({}).size();
    for (int i = 0;; ++i) {
        const std::string rule = rule_json(i);
        if (size + rule.size() + 1 > bytes) {
            return RulesJson(rules);
        }
        size += rule.size() + 1;
        rules.push_back(rule);
    }
}

// The shapes of rules file that take many times their size once read, small,
// under a cap that is as small: past the budget (8 times the cap) a file is
// refused, whatever its shape.
TEST_F(ConfigurationRulesTest, RulesFilesOfEveryShapeUnderTheCapLoadWithinTheBudgetOrAreRefused) {
    constexpr uint64_t kCap = 8192;
    const std::string postback = R"([{"id": "d1", "type": "pb", "detail": {"url": "https://127.0.0.1/d1"}}])";
    const std::string matcher =
        R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": ")";
    const auto minimal = [](int i) {
        const std::string n = std::to_string(i);
        return R"({"condition":{"type":"matcher","definition":{"key":"a","matcher":"eq","values":[")" + n +
               R"("]}},"consequences":[{"id":")" + n +
               R"(","type":"pb","detail":{"templateurl":"https://a/)" + n + R"("}}]})";
    };
    const auto ordinary = [](int i) {
        const std::string n = std::to_string(1000 + i);
        return R"({"condition":{"type":"group","definition":{"logic":"and","conditions":[{"type":"matcher",)"
               R"("definition":{"key":"~type","matcher":"eq","values":["com.quorvane.eventType.generic.track"]}},)"
               R"({"type":"matcher","definition":{"key":"action","matcher":"eq","values":["go"]}}]}},)"
               R"("consequences":[{"id":"o)" +
               n +
               R"(","type":"pb","detail":{"templateurl":)"
               R"("https://partner.example/pb?id=)" +
               n + R"(&token={%contextdata.token%}","timeout":5}}]})";
    };
    std::string alternation = "go";
    while (alternation.size() < kCap - 300) {
        alternation += "|w" + std::to_string(alternation.size());
    }
    struct Case {
        const char* name;
        std::string json;
        bool loads;
        size_t rules;  // when it loads
    };
    const Case cases[] = {
        {"one eq matcher of dense values, with a postback",
         R"({"rules": [)" + matcher + R"(eq", "values": [)" + Letters(1950) + R"(]}}, "consequences": )" +
             postback + "}]}",
         false, 0},
        {"the same without consequences",
         R"({"rules": [)" + matcher + R"(eq", "values": [)" + Letters(1950) + R"(]}}, "consequences": []}]})",
         false, 0},
        {"dense values in another member, then one rule",
         R"({"other": [)" + Letters(1950) + R"(], "rules": [)" + matcher +
             R"(eq", "values": ["go"]}}, "consequences": )" + postback + "}]}",
         true, 1},
        // Each rule holds some 1.6 kB once read, 9 times its JSON.
        {"many minimal rules", RulesFilling(kCap, minimal), false, 0},
        // 6.5 times their JSON.
        {"ordinary rules", RulesFilling(kCap * 3 / 4, ordinary), true, 14},
        // A short pattern is compiled within what is left.
        {"one short pattern",
         R"({"rules": [)" + matcher + R"(co", "values": ["g.?o"]}}, "consequences": )" + postback + "}]}", true, 1},
        // Reading its rule holds its text several times over.
        {"one long alternation",
         R"({"rules": [)" + matcher + R"(co", "values": [")" + alternation + R"("]}}, "consequences": )" +
             postback + "}]}",
         false, 0},
    };
    int change = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.json.size(), kCap);
        services_->SetMaxRulesFileBytes(PlatformServicesInterface::DEFAULT_MAX_RULES_FILE_BYTES);
        ConfigureRulesUrl(Serve("/start" + std::to_string(++change) + ".zip", kTwoRules));
        ASSERT_EQ(2u, module_->RuleIds().size());
        services_->SetMaxRulesFileBytes(kCap);
        log_.Service().Clear();
        const std::string url = Serve("/shape" + std::to_string(change) + ".zip", c.json);
        ConfigureRulesUrl(url);
        EXPECT_EQ(std::vector<std::string>{}, Logged("error", Configuration::LOG_PREFIX));
        if (c.loads) {
            EXPECT_EQ(c.rules, module_->RuleIds().size());
            EXPECT_EQ(std::vector<std::string>{}, Logged("warning", Configuration::LOG_PREFIX));
            continue;
        }
        EXPECT_EQ((std::vector<std::string>{"a1", "b1,b2"}), module_->RuleIds());
        EXPECT_EQ((std::vector<std::string>{"a1", "b1", "b2"}), ConsequencesFor("go"));
        EXPECT_EQ(
            std::vector<std::string>{"Rules bundle " + url +
                                     ": its rules.json needs more than the budget of 65536 bytes (8 times "
                                     "max_rules_file_bytes) to load: not loaded, the rules in force stay"},
            Logged("warning", Configuration::LOG_PREFIX));
        EXPECT_EQ(std::vector<std::string>{}, CachedNames());
    }
}

// A rule of one pattern matcher on "action": `op` of `values` (a JSON
// array's contents), with one consequence `id`.
std::string PatternRuleJson(const std::string& op, const std::string& values, const std::string& id) {
    return R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": ")" + op +
           R"(", "values": [)" + values + R"(]}}, "consequences": [{"id": ")" + id +
           R"(", "type": "pb", "detail": {"url": "https://127.0.0.1/)" + id + R"("}}]})";
}

// Whether `op` of `candidate` (as written, with its operator's anchor) holds
// for `value` as the pattern searched alone by RE2 tells.
bool HoldsAlone(const std::string& op, const std::string& candidate, const std::string& value) {
    const bool found = Testing::PatternFoundAlone((op == "sw" ? "^" : "") + candidate + (op == "ew" ? "$" : ""), value);
    return op == "nc" ? !found : found;
}

// A rule left out of a load for a pattern past what one pattern may take
// lets go of what it held: a rule kept whose pattern is searched as one of
// the left-out rule's ("x+" is searched as "x", "co" of "^ab" as "sw" of
// "ab") fires as its pattern searched alone tells, whatever the operator.
TEST_F(ConfigurationRulesTest, ARuleLeftOutOfALoadNeverChangesWhatAnotherRuleAnswers) {
    const std::string too_large = R"("\\w{1000}\\w{1000}\\w{1000}\\w{1000}")";
    struct Case {
        std::string op;
        std::string kept;
        std::string left_out_op;
        std::string shared;
    };
    std::vector<Case> cases;
    for (const char* op : {"co", "nc", "sw", "ew"}) {
        cases.push_back({op, "x", op, "x+"});
        cases.push_back({op, "go", op, "go+"});
        cases.push_back({op, "[0-9]", op, "[0-9]+"});
    }
    cases.push_back({"co", "^ab", "sw", "ab"});
    cases.push_back({"nc", "^ab", "sw", "ab"});
    const std::vector<std::string> values = {"x", "xx", "y", "go", "gogo", "ago", "5", "55", "ab", "xab", "abab"};
    int change = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op + " " + c.kept + " beside " + c.left_out_op + " " + c.shared);
        log_.Service().Clear();
        ConfigureRulesUrl(Serve("/left-out" + std::to_string(++change) + ".zip",
                                RulesJson({PatternRuleJson(c.op, "\"" + c.kept + "\"", "k"),
                                           PatternRuleJson(c.left_out_op, "\"" + c.shared + "\", " + too_large, "o")})));
        EXPECT_EQ(std::vector<std::string>{"k"}, module_->RuleIds());
        EXPECT_EQ(1u, Logged("warning", "Matcher").size());
        for (const std::string& value : values) {
            EXPECT_EQ(HoldsAlone(c.op, c.kept, value) ? std::vector<std::string>{"k"} : std::vector<std::string>{},
                      ConsequencesFor(value))
                << value;
        }
    }
}

// Counts as RE2 reads them (one with a leading zero is no count: the braces
// are literals), and classes whose ranges cross letter case or pass ASCII,
// fire as the pattern searched alone tells, whatever the operator.
TEST_F(ConfigurationRulesTest, CountsAndClassRangesFireAsRE2ReadsThem) {
    const std::vector<std::string> candidates = {
        "x{01,}", "x{01}", "x{1,02}", "x{,2}", "x{2,}", "[A-z]", "[Z-a]", "^[a-zA-ZÀ-ÿ]+$", "^[Α-ω]+$", "İ",
    };
    const std::vector<std::string> values = {"x{01,}", "x{01}", "x",     "xx",       "x{1,02}", "_", "^", "Z",
                                             "straße", "Größe", "Ä", "καλημέρα", "i",       "İ"};
    int change = 0;
    for (const char* op : {"co", "nc", "sw", "ew"}) {
        SCOPED_TRACE(op);
        std::vector<std::string> rules;
        for (size_t i = 0; i < candidates.size(); ++i) {
            rules.push_back(PatternRuleJson(op, "\"" + candidates[i] + "\"", "r" + std::to_string(i)));
        }
        ConfigureRulesUrl(Serve("/counts" + std::to_string(++change) + ".zip", RulesJson(rules)));
        ASSERT_EQ(candidates.size(), module_->RuleIds().size());
        for (const std::string& value : values) {
            std::vector<std::string> expected;
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (HoldsAlone(op, candidates[i], value)) {
                    expected.push_back("r" + std::to_string(i));
                }
            }
            EXPECT_EQ(expected, ConsequencesFor(value)) << value;
        }
    }
}

// A short pattern takes a few kilobytes once compiled, and RE2 is allowed
// what is left of the load's budget (8 times the cap): a small file with one
// loads under any cap under which it would load with an eq matcher in its
// place (the 4,096 bytes of this test used to refuse every pattern).
TEST_F(ConfigurationRulesTest, AShortPatternInASmallFileLoadsUnderASmallCap) {
    const auto rules = [](const std::string& op, const std::string& value) {
        return RulesJson({R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": ")" + op +
                          R"(", "values": [")" + value + R"("]}}, "consequences": [{"id": "p1", "type": "pb", )"
                          R"("detail": {"url": "https://127.0.0.1/p1"}}]})"});
    };
    int change = 0;
    // Loads `json` under `cap` over two rules; whether it took their place.
    const auto loads = [&](const std::string& json, uint64_t cap) {
        ConfigureRulesUrl(Serve("/start" + std::to_string(++change) + ".zip", kTwoRules));
        services_->SetMaxRulesFileBytes(cap);
        ConfigureRulesUrl(Serve("/small" + std::to_string(change) + ".zip", json));
        services_->SetMaxRulesFileBytes(PlatformServicesInterface::DEFAULT_MAX_RULES_FILE_BYTES);
        return module_->RuleIds() == std::vector<std::string>{"p1"};
    };
    for (const uint64_t cap : {uint64_t{4096}, uint64_t{2048}, uint64_t{1024}}) {
        SCOPED_TRACE(cap);
        const bool plain_loads = loads(rules("eq", "xgox"), cap);
        log_.Service().Clear();
        EXPECT_EQ(plain_loads, loads(rules("co", "g.?o"), cap));
        EXPECT_EQ(std::vector<std::string>{}, Logged("warning", "Matcher"));
        if (plain_loads) {
            EXPECT_EQ(std::vector<std::string>{"p1"}, ConsequencesFor("xGOx"));
        }
        if (cap == 4096) {
            EXPECT_TRUE(plain_loads);
        }
    }
}

// A rule without consequences is skipped before its condition is built: its
// patterns are neither compiled nor weighed (an invalid one logs nothing).
TEST_F(ConfigurationRulesTest, ARuleWithoutConsequencesCompilesNoneOfItsPatterns) {
    const std::string skipped =
        R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "co", "values": ["(go"]}}, "consequences": []})";
    const std::string url = Serve("/skipped.zip", RulesJson({skipped, RuleJson("go", {"a1"})}));
    ConfigureRulesUrl(url);
    EXPECT_EQ(std::vector<std::string>{"a1"}, module_->RuleIds());
    EXPECT_EQ(std::vector<std::string>{}, Logged("warning", "Matcher"));
    EXPECT_EQ(FromBundle({"Skipping rule due to lack of consequences."}, url),
              Logged("error", Configuration::LOG_PREFIX));
}

// Rules are read one by one as the file is read: the last "rules" array
// counts, other members are read past, and what is logged is what reading the
// whole object would log.
TEST_F(ConfigurationRulesTest, ReadingRuleByRuleKeepsTheLastRulesArrayAndLogsEachBadRule) {
    const std::string a = RuleJson("go", {"a1"});
    const std::string b = RuleJson("go", {"b1"});
    const std::string no_consequences =
        R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["go"]}}, "consequences": []})";
    const auto json = CreateNativeJsonUtilityService();
    // The errors the JSON service raises for the bad parts.
    const auto element_error = [&](uint32_t index) {
        return Testing::ThrownSdkError([&] { json->CreateJsonArray("[1, 2, 3, 4]")->GetJsonObject(index); })
            .ToString();
    };
    const auto rules_error = [&](const std::string& object) {
        return Testing::ThrownSdkError([&] { json->CreateJsonObject(object)->GetJsonArray("rules"); })
            .ToString();
    };
    const std::string cut_short = R"({"rules": [)" + a + ", {";
    struct Case {
        std::string json;
        std::vector<std::string> rule_ids;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {R"({"rules": [)" + a + ", 5, " + no_consequences + ", [], " + b + "]}",
         {"a1", "b1"},
         {"Skipping invalid rule: " + element_error(1), "Skipping rule due to lack of consequences.",
          "Skipping invalid rule: " + element_error(3)}},
        {R"({"rules": [)" + a + R"(], "rules": [)" + b + "]}", {"b1"}, {}},
        {R"({"rules": [)" + a + R"(], "rules": []})", {}, {}},
        {R"({"rules": [)" + a + R"(], "rules": 5})",
         {},
         {"Failed to read rules: " + rules_error(R"({"rules": 5})")}},
        {R"({"rules": [)" + a + R"(], "rules": {"x": [1]}})",
         {},
         {"Failed to read rules: " + rules_error(R"({"rules": {}})")}},
        {R"({"rules": 5, "rules": [)" + b + "]}", {"b1"}, {}},
        {R"({"version": 2, "rules": []})", {}, {}},
        {R"({"other": [)" + a + "]}", {}, {"Failed to read rules: " + rules_error("{\"other\": 1}")}},
        {R"({"nested": {"rules": [)" + a + R"(]}, "rules": [)" + b + "]}", {"b1"}, {}},
        {"{}", {}, {}},
        {cut_short, {}, {"Error loading rules from file: " + Testing::ThrownSdkError([&] {
                                                                 json->CreateJsonObject(cut_short);
                                                             }).ToString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        log_.Service().Clear();
        const std::string url = Serve("/each.zip", c.json);
        ConfigureRulesUrl(url);
        EXPECT_EQ(c.rule_ids, module_->RuleIds());
        EXPECT_EQ(FromBundle(c.errors, url), Logged("error", Configuration::LOG_PREFIX));
    }
}

// A file of many rules left out logs a few lines of each kind at the error
// level and one count of the rest, every one at the debug level; its errors
// carry their stack trace only at that level.
TEST_F(ConfigurationRulesTest, ALoadLogsAFewOfEachLeftOutRuleThenACountAndStackTracesOnlyAtTheDebugLevel) {
    const auto system_info = std::make_shared<Testing::FakeSystemInfoService>();
    system_info->SetStackTrace("the stack");
    SystemInfoServiceInterface::SetCurrentService(system_info);
    struct Uninstall {
        ~Uninstall() { SystemInfoServiceInterface::SetCurrentService(nullptr); }
    } uninstall;
    const std::string none =
        R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["go"]}}, "consequences": []})";
    // Invalid: 0, 1, 2, 5, 10, 11, 12; without consequences: 3, 4, 7, 8, 9.
    const std::string json = RulesJson({"1", "{}", "2", none, none, "3", RuleJson("go", {"a1"}), none, none, none,
                                        "4", "5", "{}"});
    const auto json_service = CreateNativeJsonUtilityService();
    // The errors the JSON service raises for the bad elements (a rule's
    // consequences are read first), as the load logs them: at the debug
    // level with the stack trace, else without.
    const auto error_of = [&](uint32_t index, bool traced) {
        const SdkError raised = Testing::ThrownSdkError([&] {
            const auto array = json_service->CreateJsonArray("[1, {}, 2, 1, 1, 3, 1, 1, 1, 1, 4, 5, {}]");
            if (array->GetType(index) == JsonType::OBJECT) {
                array->GetJsonObject(index)->GetJsonArray("consequences");
            }
            array->GetJsonObject(index);
        });
        EXPECT_EQ("the stack", raised.GetDebugInfo().GetStackTrace());
        const DebugInfo& where = raised.GetDebugInfo();
        return "Skipping invalid rule: " +
               (traced ? raised
                       : SdkError(raised.GetCode(), raised.GetMessage(),
                                  DebugInfo(where.file, where.line_number, std::string())))
                   .ToString();
    };
    const std::string lack = "Skipping rule due to lack of consequences.";
    const auto errors = [&](bool traced) {
        return std::vector<std::string>{
            error_of(0, traced), error_of(1, traced), error_of(2, traced), lack, lack, lack,
            "Skipping rule due to lack of consequences: 2 more in this rules file, as debug lines",
            "Skipping invalid rule: 4 more in this rules file, as debug lines"};
    };
    const struct {
        LoggingMode level;
        std::vector<std::string> errors;
        std::vector<std::string> debug;  // the load's debug lines of left-out rules
    } cases[] = {
        {LoggingMode::WARNING_LOG, errors(false), {}},
        {LoggingMode::DEBUG_LOG, errors(true),
         {error_of(5, true), lack, lack, error_of(10, true), error_of(11, true), error_of(12, true)}},
    };
    int change = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        Log::SetLogLevel(c.level);
        log_.Service().Clear();
        const std::string url = Serve("/left-out" + std::to_string(++change) + ".zip", json);
        ConfigureRulesUrl(url);
        EXPECT_EQ(std::vector<std::string>{"a1"}, module_->RuleIds());
        EXPECT_EQ(FromBundle(c.errors, url), Logged("error", Configuration::LOG_PREFIX));
        std::vector<std::string> debug;
        for (const std::string& line : Logged("debug", Configuration::LOG_PREFIX)) {
            if (line.compare(0, 9, "Skipping ") == 0) {
                debug.push_back(line);
            }
        }
        EXPECT_EQ(FromBundle(c.debug, url), debug);
    }
}

// So it is with the consequences a load leaves out: a few warnings of each
// kind, then one count of the rest, which are debug lines.
TEST_F(ConfigurationRulesTest, ALoadWarnsOfAFewOfEachLeftOutConsequenceThenCountsTheRest) {
    const std::string without_id = R"({"type": "pb", "detail": {"k": "v"}})";
    const std::string without_type = R"({"id": "t", "detail": {"k": "v"}})";
    const std::string without_detail = R"({"id": "d", "type": "pb", "detail": {}})";
    std::string consequences;
    for (int i = 0; i < 5; ++i) {
        consequences += without_id + "," + without_type + "," + without_detail + ",";
    }
    consequences += R"({"id": "ok", "type": "pb", "detail": {"k": "v"}})";
    const std::string json = RulesJson(
        {R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["go"]}}, )"
         R"("consequences": [)" +
         consequences + "]}"});
    const std::string id = "Unable to find field \"id\" in rules consequence.  This a required field.";
    const std::string type = "Unable to find field \"type\" in rules consequence.  This a required field.";
    const std::string detail = "Unable to find field \"detail\" in rules consequence.  This a required field.";
    const std::vector<std::string> warnings = {
        id, type, detail, id, type, detail, id, type, detail,
        "Unable to find field \"detail\" in rules consequence: 2 more in this rules file, as debug lines",
        "Unable to find field \"type\" in rules consequence: 2 more in this rules file, as debug lines",
        "Unable to find field \"id\" in rules consequence: 2 more in this rules file, as debug lines"};
    const struct {
        LoggingMode level;
        std::vector<std::string> debug;
    } cases[] = {
        {LoggingMode::WARNING_LOG, {}},
        {LoggingMode::DEBUG_LOG, {id, type, detail, id, type, detail}},
    };
    int change = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        Log::SetLogLevel(c.level);
        log_.Service().Clear();
        const std::string url = Serve("/left-out-consequences" + std::to_string(++change) + ".zip", json);
        ConfigureRulesUrl(url);
        EXPECT_EQ(std::vector<std::string>{"ok"}, module_->RuleIds());
        EXPECT_EQ(FromBundle(warnings, url), Logged("warning", "RuleConsequence"));
        EXPECT_EQ(FromBundle(c.debug, url), Logged("debug", "RuleConsequence"));
    }
}

TEST_F(ConfigurationRulesTest, AConfigurationWithoutARulesUrlKeepsTheRulesAndAnEmptyOneRemovesThem) {
    ConfigureRulesUrl(Serve("/rules.zip", kTwoRules));
    ASSERT_EQ(2u, module_->RuleIds().size());
    const int unregistered = module_->UnregisterCount();
    const size_t requests = Server().RequestCount();

    auto without_url = std::make_shared<EventData>();
    without_url->PutString("analytics.server", "127.0.0.1");
    module_->CallDownloadRules(without_url);
    module_->CallDownloadRules(nullptr);
    auto not_text = std::make_shared<EventData>();
    not_text->PutBoolean("rules.url", true);
    module_->CallDownloadRules(not_text);
    EXPECT_EQ(unregistered, module_->UnregisterCount());
    EXPECT_EQ((std::vector<std::string>{"a1", "b1,b2"}), module_->RuleIds());
    EXPECT_EQ(requests, Server().RequestCount());

    ConfigureRulesUrl("");
    EXPECT_EQ(std::vector<std::string>{}, module_->RuleIds());
    EXPECT_EQ(unregistered + 1, module_->UnregisterCount());
}

TEST_F(ConfigurationRulesTest, ACallbackThatRaisesIsLoggedAndTheChangeStillFinishes) {
    module_->RaiseOnRegister();
    const size_t before = HeardNamed("Configuration Response Event").size();
    ConfigureRulesUrl(Serve("/rules.zip", kTwoRules));
    EXPECT_EQ(before + 1, HeardNamed("Configuration Response Event").size());
    const SdkError raised("general.unsupported", "refused by the test", DebugInfo());
    EXPECT_TRUE(log_.Has(Line{"debug", Configuration::LOG_PREFIX,
                              "Failed to create RulesDownloader (" + raised.ToString(ToStringOptions::Pretty()) + ")"}));
    EXPECT_EQ(std::vector<std::string>{}, module_->RuleIds());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
