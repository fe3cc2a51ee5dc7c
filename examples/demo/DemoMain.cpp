// The kit's demo: an application that links the kit, talks to it only through
// the public interface and the platform settings, and watches it work end to
// end against its own collector on 127.0.0.1 (real HTTPS with verification,
// real SQLite files, the kit's own threads). Nothing leaves the machine.
//
//     demo [--dir PATH] [--verbose]
//     demo --serve PATH [--rules FILE]
//
// --dir keeps the working folder between runs: a second run shows the
// identifiers the first one stored, and its collector takes the port the first
// one had (kept in the folder), so the kit starts from the configuration it
// cached. Without it a fresh temporary folder is used and removed at the end.
// --verbose turns on the kit's debug log and prints every event the demo's
// extension hears.
//
// Each step prints one progress line; every wait has a deadline, and a missed
// one names what did not arrive and ends the run with a non-zero status. The
// demo's files are 0600 and its folders 0700, like the kit's.
//
// --serve runs the collector alone for another program (the programs of the
// README and docs/guide.md in examples/minimal and examples/consumer): it
// serves the same configuration for any application identifier, writes
// "127.0.0.1:<port>" to PATH/host once it listens (the authority's
// certificate is PATH/collector-ca.pem), and
// prints one line per request as it arrives: the method, the path with its
// query, and the body. It stops at SIGINT or SIGTERM, and at the end of its
// standard input (Ctrl-D) when that is the terminal it runs in the foreground
// of; any other standard input (/dev/null in a script's background job, a
// pipe) is not read.
//
// With --rules, the configuration it serves also names a rules bundle
// ("rules.url"), which it makes from FILE at each download: FILE's text as
// the bundle's rules.json, zipped as the kit expects. FILE is read then, not
// at the start, so it may be written once the collector's host is known (a
// FILE it cannot read gets the download a 404, and a line saying so). It
// answers every request under /pb/ with 200, so rules may send their
// postbacks to the collector itself.

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Collector.h"
#include "DemoExtension.h"
#include "analytics/VKTAnalytics.h"
#include "identity/VKTIdentity.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/api/VKTExtensionEvent.h"
#include "platform/os/PlatformSettings.h"
#include "signal/VKTSignal.h"
#include "support/WaitFor.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace Demo {

namespace {

constexpr const char* kDemoAppId = "demo-app";
constexpr std::chrono::milliseconds kDemoDeadline{15000};

std::mutex& DemoPrintMutex() {
    static std::mutex mutex;
    return mutex;
}

std::atomic<bool> g_demo_verbose{false};
std::atomic<int64_t> g_demo_events_heard{0};
// The event the demo dispatches last, once the kit is quiet: when its own
// extension hears it, the extension has heard every event before it.
constexpr const char* kDemoLastEventName = "demo.last";
std::atomic<bool> g_demo_last_heard{false};

struct DemoOptions {
    std::string dir;
    bool verbose = false;
    bool serve = false;
    std::string rules;  // --rules FILE, with --serve
};

// The database files of the three extensions and the table of each.
struct DemoQueueFile {
    const char* file;
    const char* table;
};
const DemoQueueFile kDemoQueueFiles[] = {
    {"QLXMobileIdentity.sqlite", "IDENTITY_REQUESTS"},
    {"QLXMobileAnalytics.sqlite", "ANALYTICS_HITS"},
    {"QLXMobileSignals.sqlite", "HITS"},
};

// Rows waiting in `table` of the database `path`, read without writing; 0
// when the file or the table is not there yet, -1 when it cannot be read.
int64_t DemoCountRows(const std::string& path, const std::string& table) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
        return 0;
    }
    sqlite3* db = nullptr;
    int64_t rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT COUNT(*) FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            if (sqlite3_step(statement) == SQLITE_ROW) {
                rows = sqlite3_column_int64(statement, 0);
            }
        } else {
            rows = 0;  // the extension has not made its table yet
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Makes `path` and its missing parents, and sets it to 0700.
bool DemoMakeFolder(const std::filesystem::path& path, std::error_code& error) {
    std::filesystem::create_directories(path, error);
    if (!error) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    }
    return !error;
}

// The configuration the collector serves and the demo packages: everything
// at `host`, the rules bundle at `rules_url` (none when empty).
nlohmann::json DemoConfiguration(const std::string& host, const std::string& rules_url) {
    nlohmann::json configuration = {
        {"global.privacy", "optedin"},
        {"global.ssl", true},
        {"orvanta.org", "DEMO-ORG@Demo"},
        {"orvanta.server", host},
        {"analytics.server", host},
        {"analytics.rsids", "demo-suite-1,demo-suite-2"},
        {"analytics.offlineEnabled", true},
        {"analytics.batchLimit", 0},
    };
    if (!rules_url.empty()) {
        configuration["rules.url"] = rules_url;
    }
    return configuration;
}

PlatformValue DemoData(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<PlatformValue::Entry> values;
    for (const auto& entry : entries) {
        values.emplace_back(PlatformValue::Text(entry.first), PlatformValue::Text(entry.second));
    }
    return PlatformValue::Dictionary(values);
}

std::string DemoQueryValue(const std::string& target, const std::string& name) {
    const std::string key = name + "=";
    size_t at = target.find('?');
    while (at != std::string::npos) {
        ++at;
        if (target.compare(at, key.size(), key) == 0) {
            const size_t end = target.find('&', at);
            return target.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
        }
        at = target.find('&', at);
    }
    return std::string();
}

// "/id" serves the identity service (which answers with the visitor
// identifier it was sent) and the analytics identifier ("id", 33 characters);
// "/b/ss/" takes the analytics hits. The configuration names the collector for
// both.
void DemoServeIdentifiersAndHits(Collector& collector) {
    collector.SetHandler("/id", [](const Collector::Request& request) {
        nlohmann::json reply = {{"d_blob", "demo-blob"}, {"dcs_region", 6}, {"id_sync_ttl", 604800}};
        const std::string mid = DemoQueryValue(request.target, "d_mid");
        if (!mid.empty()) {
            reply["d_mid"] = mid;
        }
        if (request.target.find("d_rtbd=") == std::string::npos) {
            reply = {{"id", "3A1B2C3D4E5F6071-0F1E2D3C4B5A6978"}};
        }
        return Collector::Reply{200, "application/json", reply.dump()};
    });
    collector.SetReply("/b/ss/*", {200, "application/json", "{}"});
}

const char* DemoPrivacyText(VKTMobilePrivacyStatus status) {
    switch (status) {
        case VKTMobilePrivacyStatus::OPT_IN:
            return "opted in";
        case VKTMobilePrivacyStatus::OPT_OUT:
            return "opted out";
        default:
            return "unknown";
    }
}

// The demo's run; owns the working folder and the collector.
class DemoRun {
public:
    explicit DemoRun(DemoOptions options) : options_(std::move(options)) {}

    ~DemoRun() {
        if (!keep_dir_ && !dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    int Run() {
        if (Steps()) {
            Settle();
        }
        // Counted while the kit still holds its databases: a read-only
        // connection that outlived the kit's would leave their -wal and -shm
        // files behind.
        const std::string rows = RowsLine("   queued");
        // Whatever happened, the kit goes before the collector.
        MobileRarodezirCoreBridge::ResetInstance();
        if (collector_) {
            collector_->Stop();
            Summary(rows);
        }
        if (!failure_.empty()) {
            DemoPrint("demo: FAILED: " + failure_);
            return 1;
        }
        DemoPrint("demo: done, every request reached the collector on 127.0.0.1");
        return 0;
    }

private:
    // Records the first failure; returns false so that a step can end with it.
    bool Fail(const std::string& what) {
        if (failure_.empty()) {
            failure_ = what;
        }
        return false;
    }

    bool Wait(const std::string& what, const std::function<bool(const std::vector<Collector::Request>&)>& done) {
        if (!collector_->WaitUntil(done, kDemoDeadline)) {
            return Fail("no " + what + " within " + std::to_string(kDemoDeadline.count() / 1000) + " s");
        }
        DemoPrint("      received: " + what);
        return true;
    }

    // An analytics hit (a POST below /b/ss/) whose body names each of `names`.
    bool WaitForHits(const std::vector<std::string>& names) {
        std::string what = "analytics hits for";
        for (const std::string& name : names) {
            what += " " + name;
        }
        return Wait(what, [names](const std::vector<Collector::Request>& requests) {
            for (const std::string& name : names) {
                bool found = false;
                for (const auto& request : requests) {
                    if (request.method == "POST" && request.path.compare(0, 6, "/b/ss/") == 0 &&
                        request.body.find(name) != std::string::npos) {
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    return false;
                }
            }
            return true;
        });
    }

    // A request whose method, path and target text match.
    static std::function<bool(const std::vector<Collector::Request>&)> Arrived(const std::string& method,
                                                                                const std::string& path_prefix,
                                                                                const std::string& part = "") {
        return [=](const std::vector<Collector::Request>& requests) {
            for (const auto& request : requests) {
                if (request.method == method && request.path.compare(0, path_prefix.size(), path_prefix) == 0 &&
                    request.target.find(part) != std::string::npos) {
                    return true;
                }
            }
            return false;
        };
    }

    bool Steps() {
        return WorkingFolder() && StartCollector() && StartKit() && Online() && Offline() && BackOnline();
    }

    // 1. The working folder with the application's files.
    bool WorkingFolder() {
        std::error_code error;
        if (options_.dir.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path(error) / "qrm-demo-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) {
                return Fail("could not make a temporary folder");
            }
            dir_ = pattern;
        } else {
            dir_ = std::filesystem::absolute(options_.dir, error).string();
            keep_dir_ = true;
        }
        for (const char* sub : {"", "app", "cache", "preferences"}) {
            if (!DemoMakeFolder(std::filesystem::path(dir_) / sub, error)) {
                return Fail("could not make " + dir_ + "/" + sub + ": " + error.message());
            }
        }
        // A run counter, so that each run syncs a customer identifier of its own.
        const std::string counter = dir_ + "/runs";
        std::ifstream(counter) >> run_;
        ++run_;
        WritePrivateFile(counter, std::to_string(run_) + "\n");
        const nlohmann::json info = {{"QLXMobileAppID", kDemoAppId},
                                     {"CFBundleName", "Kit Demo"},
                                     {"CFBundleVersion", "1"},
                                     {"CFBundleShortVersionString", "1.0"}};
        if (!WritePrivateFile(dir_ + "/app/Info.json", info.dump(2))) {
            return Fail("could not write Info.json");
        }
        DemoPrint("[1/6] Working folder " + dir_ + (keep_dir_ ? " (kept)" : " (removed at the end)") + ", run " +
                  std::to_string(run_) + " in it");
        return true;
    }

    // 2. The collector, with everything the kit will ask it for. In a kept
    // folder it takes the port of the run before, so that the configuration
    // URL, and with it the kit's cached copy, stays the same.
    bool StartCollector() {
        collector_ = std::make_unique<Collector>(dir_ + "/collector-ca.pem");
        const std::string port_file = dir_ + "/collector-port";
        int port = 0;
        if (keep_dir_) {
            std::ifstream(port_file) >> port;
        }
        if (!collector_->Start(port)) {
            return Fail("the collector did not start");
        }
        if (keep_dir_) {
            if (port != 0 && port != collector_->Port()) {
                DemoPrint("      port " + std::to_string(port) +
                          " is taken: the kit's cached configuration (for that port) is not used this run");
            }
            WritePrivateFile(port_file, std::to_string(collector_->Port()) + "\n");
        }
        const std::string host = collector_->Host();
        const nlohmann::json configuration = DemoConfiguration(host, collector_->Url("/rules/demo-rules.zip"));
        // The packaged configuration: the kit starts from it until the download arrives.
        if (!WritePrivateFile(dir_ + "/app/QLXMobileConfig.json", configuration.dump(2))) {
            return Fail("could not write QLXMobileConfig.json");
        }
        collector_->SetReply(std::string("/") + kDemoAppId + ".json",
                             {200, "application/json", configuration.dump()});

        // One rule: the action "demo.purchase" becomes a postback carrying the
        // purchase's token from the context data.
        const nlohmann::json rules = {
            {"version", 1},
            {"rules",
             {{{"condition",
                {{"type", "matcher"},
                 {"definition", {{"key", "action"}, {"matcher", "eq"}, {"values", {"demo.purchase"}}}}}},
               {"consequences",
                {{{"id", "demo-postback"},
                  {"type", "pb"},
                  {"detail",
                   {{"templateurl", collector_->Url("/pb/purchase?token={%contextdata.token%}")},
                    {"timeout", 5}}}}}}}}},
        };
        Testing::ZipWriter zip;
        zip.AddDeflated("rules.json", rules.dump(2));
        collector_->SetReply("/rules/demo-rules.zip", {200, "application/zip", zip.Bytes()});

        DemoServeIdentifiersAndHits(*collector_);
        collector_->SetReply("/pb/*", {200, "text/plain", "ok"});
        DemoPrint("[2/6] Collector listening on https://" + host + " (certificate made now, trusted through " +
                  collector_->CaFile() + ")");
        return true;
    }

    // 3. Settings, extensions, start and configuration.
    bool StartKit() {
        const std::string host = collector_->Host();
        PlatformSettings::SetApplicationDirectory(dir_ + "/app");
        PlatformSettings::SetCacheDirectory(dir_ + "/cache");
        PlatformSettings::SetPreferencesDirectory(dir_ + "/preferences");
        PlatformSettings::SetConfigurationHost(host);
        PlatformSettings::SetIdentityServiceDefaultHost(host);
        PlatformSettings::SetExtraCaFile(collector_->CaFile());
        // A loopback-only machine must count as online.
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        if (options_.verbose) {
            VKTCore::SetLogLevel(VKTMobileLogLevel::DEBUG_LOG);
        }

        PlatformError error{"", 0, ""};
        if (!VKTCore::RegisterExtension(VKTExtensionClass<DemoExtension>(), &error)) {
            return Fail("the demo extension was refused: " + error.domain + " " + std::to_string(error.code));
        }
        VKTIdentity::RegisterExtension();
        VKTAnalytics::RegisterExtension();
        VKTSignal::RegisterExtension();
        auto started = std::make_shared<std::promise<void>>();
        VKTCore::Start([started] { started->set_value(); });
        if (started->get_future().wait_for(kDemoDeadline) != std::future_status::ready) {
            return Fail("the kit did not start");
        }
        VKTCore::ConfigureWithAppId(kDemoAppId);
        DemoPrint("[3/6] Kit started with the identity, analytics and signal extensions and the demo's own; configured as \"" +
                  std::string(kDemoAppId) + "\"");
        return Wait("the configuration download", Arrived("GET", std::string("/") + kDemoAppId + ".json")) &&
               Wait("the rules bundle download", Arrived("GET", "/rules/demo-rules.zip"));
    }

    // 4. Tracking and identifiers while online.
    bool Online() {
        customer_ = "customer-" + std::to_string(run_);
        VKTCore::TrackState("Home", DemoData({{"section", "start"}}));
        VKTCore::TrackAction("demo.open", DemoData({{"source", "demo"}}));
        VKTCore::SetAdvertisingIdentifier("demo-advertising-id");
        VKTCore::SetPushIdentifier(PlatformValue::Data({0xDE, 0xC0, 0xDE, 0x01}));
        VKTIdentity::SyncIdentifier("crm", customer_, VKTMobileVisitorAuthenticationState::AUTHENTICATED);
        VKTCore::TrackAction("demo.purchase", DemoData({{"token", "T-" + std::to_string(run_) + "01"}}));
        DemoPrint("[4/6] Tracked a state and two actions, set advertising, push and customer identifiers");
        if (!Wait("an identity sync carrying " + customer_, Arrived("GET", "/id", customer_)) ||
            !Wait("the postback with its token expanded",
                  Arrived("GET", "/pb/purchase", "token=T-" + std::to_string(run_) + "01")) ||
            !WaitForHits({"Home", "demo.open", "demo.purchase"})) {
            return false;
        }

        auto privacy = std::make_shared<std::promise<VKTMobilePrivacyStatus>>();
        VKTCore::GetPrivacyStatus([privacy](VKTMobilePrivacyStatus status) { privacy->set_value(status); });
        auto privacy_answer = privacy->get_future();
        if (privacy_answer.wait_for(kDemoDeadline) != std::future_status::ready) {
            return Fail("no answer with the privacy status");
        }
        DemoPrint("      privacy status: " + std::string(DemoPrivacyText(privacy_answer.get())));

        auto visitor = std::make_shared<std::promise<std::string>>();
        VKTIdentity::GetOrvantaId([visitor](const std::string& id) { visitor->set_value(id); });
        auto visitor_answer = visitor->get_future();
        if (visitor_answer.wait_for(kDemoDeadline) != std::future_status::ready) {
            return Fail("no answer with the visitor identifier");
        }
        const std::string visitor_id = visitor_answer.get();
        if (visitor_id.empty()) {
            return Fail("the visitor identifier is empty");
        }
        DemoPrint("      visitor id: " + visitor_id);

        auto identities = std::make_shared<std::promise<std::string>>();
        VKTCore::GetSdkIdentities([identities](const std::string& text) { identities->set_value(text); });
        auto identities_answer = identities->get_future();
        if (identities_answer.wait_for(kDemoDeadline) != std::future_status::ready) {
            return Fail("no answer with the identities");
        }
        DemoPrint("      all identities: " + identities_answer.get());

        auto tracking = std::make_shared<std::promise<std::optional<std::string>>>();
        VKTAnalytics::GetTrackingIdentifier(
            [tracking](const std::optional<std::string>& id) { tracking->set_value(id); });
        auto tracking_answer = tracking->get_future();
        if (tracking_answer.wait_for(kDemoDeadline) != std::future_status::ready) {
            return Fail("no answer with the analytics tracking identifier");
        }
        DemoPrint("      analytics tracking identifier: " + tracking_answer.get().value_or("(none)"));
        return true;
    }

    // 5. Offline: the requests wait in the databases, then go once online.
    bool Offline() {
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::DISCONNECTED);
        offline_token_ = "T-" + std::to_string(run_) + "02";
        VKTCore::TrackAction("demo.offline", DemoData({{"where", "underground"}}));
        VKTCore::TrackAction("demo.purchase", DemoData({{"token", offline_token_}}));
        VKTIdentity::SyncIdentifier("crm", customer_ + "-offline", VKTMobileVisitorAuthenticationState::AUTHENTICATED);
        DemoPrint("[5/6] Offline: tracked an action and a purchase, synced another customer identifier");
        // The postback and the sync wait as rows until the network is back.
        const bool stored = Testing::WaitFor(
            [this] {
                return Rows("QLXMobileSignals.sqlite") >= 1 && Rows("QLXMobileIdentity.sqlite") >= 1 &&
                       Rows("QLXMobileAnalytics.sqlite") >= 2;
            },
            kDemoDeadline);
        PrintRows("      waiting");
        if (!stored) {
            return Fail("the offline hits, postback and sync were not stored");
        }
        return true;
    }

    bool BackOnline() {
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        // A queue whose worker found the network down sleeps until its next
        // request or until asked: one more sync and one more purchase wake the
        // identity and signal queues, and analytics is asked to send.
        const std::string back_token = "T-" + std::to_string(run_) + "03";
        VKTIdentity::SyncIdentifier("crm", customer_ + "-back", VKTMobileVisitorAuthenticationState::AUTHENTICATED);
        VKTCore::TrackAction("demo.purchase", DemoData({{"token", back_token}}));
        VKTAnalytics::SendQueuedHits();
        DemoPrint("      back online: synced one more customer identifier, tracked one more purchase, "
                  "asked analytics to send its queued hits");
        if (!Wait("the offline postback", Arrived("GET", "/pb/purchase", "token=" + offline_token_)) ||
            !Wait("the offline identity sync", Arrived("GET", "/id", customer_ + "-offline")) ||
            !Wait("the postback made back online", Arrived("GET", "/pb/purchase", "token=" + back_token)) ||
            !Wait("the identity sync made back online", Arrived("GET", "/id", customer_ + "-back")) ||
            !WaitForHits({"demo.offline", offline_token_, back_token})) {
            return false;
        }
        // A row goes once its answer has arrived; handling the answer is a
        // task queued on its module, which Settle waits for.
        if (!Testing::WaitFor([this] { return TotalRows() == 0; }, kDemoDeadline)) {
            PrintRows("      still waiting");
            return Fail("rows left in the queues");
        }
        return true;
    }

    // Waits until the modules have handled the last replies: an identity
    // reply is a task that the identity module runs after the row is gone, and
    // the shared state it publishes queues work in the other modules. Two
    // rounds of questions that each module answers from its own queue come
    // back only after everything queued before them; last, an event of the
    // demo's own reaches its extension's queue behind every event it has yet
    // to hear. Disposing earlier would drop those tasks with a warning each.
    void Settle() {
        for (int round = 0; round < 2; ++round) {
            auto identity = std::make_shared<std::promise<void>>();
            VKTIdentity::GetOrvantaId([identity](const std::string&) { identity->set_value(); });
            auto analytics = std::make_shared<std::promise<void>>();
            VKTAnalytics::GetQueueSize([analytics](uint64_t) { analytics->set_value(); });
            if (identity->get_future().wait_for(kDemoDeadline) != std::future_status::ready ||
                analytics->get_future().wait_for(kDemoDeadline) != std::future_status::ready) {
                Fail("the identity and analytics modules did not answer before the kit was disposed");
                return;
            }
        }
        PlatformError error{"", 0, ""};
        const auto last = VKTExtensionEvent::ExtensionEventWithName(
            kDemoLastEventName, "com.example.demo.type", "com.example.demo.source", PlatformValue::Dictionary(), &error);
        if (!last || !VKTCore::DispatchEvent(last, &error) ||
            !Testing::WaitFor([] { return g_demo_last_heard.load(); }, kDemoDeadline)) {
            Fail("the demo's extension did not hear its last event before the kit was disposed");
        }
    }

    // 6. What reached the collector, per endpoint, and what was left queued.
    void Summary(const std::string& rows) {
        DemoPrint("[6/6] Kit disposed, collector stopped; the demo's extension heard " +
                  std::to_string(g_demo_events_heard.load()) + " events" +
                  (options_.verbose ? "" : " (--verbose prints them)") + ". What reached the collector:");
        std::map<std::string, std::vector<Collector::Request>> by_path;
        for (const auto& request : collector_->Requests()) {
            std::string endpoint = request.path;
            if (endpoint.compare(0, 6, "/b/ss/") == 0) {
                endpoint = "/b/ss/...";
            }
            by_path[endpoint].push_back(request);
        }
        for (const auto& endpoint : by_path) {
            DemoPrint("   " + endpoint.first + ": " + std::to_string(endpoint.second.size()) + " request(s)");
            for (const auto& request : endpoint.second) {
                std::string line = "      " + request.method + " " + request.target;
                if (!request.body.empty()) {
                    line += "  body: " + request.body.substr(0, 80);
                }
                DemoPrint(line);
            }
        }
        DemoPrint(rows);
    }

    int64_t Rows(const std::string& file) const {
        for (const DemoQueueFile& queue : kDemoQueueFiles) {
            if (file == queue.file) {
                return DemoCountRows(dir_ + "/cache/" + queue.file, queue.table);
            }
        }
        return -1;
    }

    int64_t TotalRows() const {
        int64_t total = 0;
        for (const DemoQueueFile& queue : kDemoQueueFiles) {
            const int64_t rows = Rows(queue.file);
            total += rows < 0 ? 1 : rows;
        }
        return total;
    }

    std::string RowsLine(const std::string& prefix) const {
        std::string line = prefix + " rows:";
        for (const DemoQueueFile& queue : kDemoQueueFiles) {
            const int64_t rows = Rows(queue.file);
            line += std::string(" ") + queue.file + " " + (rows < 0 ? "unreadable" : std::to_string(rows)) + ";";
        }
        return line;
    }

    void PrintRows(const std::string& prefix) const { DemoPrint(RowsLine(prefix)); }

    const DemoOptions options_;
    std::string dir_;
    bool keep_dir_ = false;
    int run_ = 0;
    std::string customer_;
    std::string offline_token_;
    std::unique_ptr<Collector> collector_;
    std::string failure_;
};

// A request as --serve prints it: method, path and query, then the body with
// its control bytes escaped, so that each request stays one line.
std::string DemoRequestLine(const Collector::Request& request) {
    std::string line = "collector: " + request.method + " " + request.target;
    if (request.body.empty()) {
        return line;
    }
    line += "  body: ";
    for (const char c : request.body) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0x0F];
        } else {
            line += c;
        }
    }
    return line;
}

// Waits until --serve should stop: SIGINT or SIGTERM (blocked, and read from
// `signal_fd`), or, with `read_terminal`, the end of standard input (Ctrl-D).
// Returns what stopped it.
std::string DemoWaitForStop(int signal_fd, bool read_terminal) {
    pollfd watched[2] = {{signal_fd, POLLIN, 0}, {read_terminal ? STDIN_FILENO : -1, POLLIN, 0}};
    while (true) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::string("poll failed: ") + std::strerror(errno);
        }
        if ((watched[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                return info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM";
            }
        }
        if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char typed[256];
            const ssize_t n = ::read(STDIN_FILENO, typed, sizeof typed);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return "the end of standard input";
            }
        }
    }
}

// The rules bundle --serve makes from `rules_file` at each download.
Collector::Reply DemoServedRules(const std::string& rules_file) {
    std::ifstream in(rules_file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        DemoPrint("collector: could not read " + rules_file + "; the rules download gets 404");
        return Collector::Reply{404, "text/plain", "not found"};
    }
    Testing::ZipWriter zip;
    zip.AddDeflated("rules.json", text);
    return Collector::Reply{200, "application/zip", zip.Bytes()};
}

// --serve: the collector alone, for another program; see the top of this file.
int DemoServe(const std::string& dir, const std::string& rules_file) {
    // Blocked before any thread starts, so that every thread inherits the
    // mask and the two signals arrive only through the descriptor.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    const int signal_fd =
        ::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) == 0 ? ::signalfd(-1, &stop_signals, SFD_CLOEXEC) : -1;
    if (signal_fd < 0) {
        std::cerr << "demo: could not take SIGINT and SIGTERM: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::error_code error;
    if (!DemoMakeFolder(dir, error)) {
        std::cerr << "demo: could not make " << dir << ": " << error.message() << "\n";
        return 1;
    }
    Collector collector(dir + "/collector-ca.pem");
    collector.SetObserver([](const Collector::Request& request) { DemoPrint(DemoRequestLine(request)); });
    if (!collector.Start()) {
        return 1;
    }
    const std::string rules_path = "/rules/served-rules.zip";
    const std::string configuration =
        DemoConfiguration(collector.Host(), rules_file.empty() ? "" : collector.Url(rules_path)).dump();
    if (!rules_file.empty()) {
        collector.SetHandler(rules_path,
                             [rules_file](const Collector::Request&) { return DemoServedRules(rules_file); });
        collector.SetReply("/pb/*", {200, "text/plain", "ok"});
    }
    collector.SetHandler("/*", [configuration](const Collector::Request& request) {
        const std::string suffix = ".json";
        if (request.method == "GET" && request.path.size() > suffix.size() &&
            request.path.compare(request.path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return Collector::Reply{200, "application/json", configuration};
        }
        return Collector::Reply{404, "text/plain", "not found"};
    });
    DemoServeIdentifiersAndHits(collector);
    // Written whole under another name first: a reader never sees half a host.
    if (!WritePrivateFile(dir + "/host.partial", collector.Host() + "\n") ||
        std::rename((dir + "/host.partial").c_str(), (dir + "/host").c_str()) != 0) {
        std::cerr << "demo: could not write " << dir << "/host\n";
        return 1;
    }
    // A background job that read its terminal would be stopped by SIGTTIN.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    const bool foreground = terminal && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    DemoPrint("collector: listening on " + collector.Url("/") + " until " +
              (foreground ? "Ctrl-D, SIGINT or SIGTERM"
                          : terminal ? "SIGINT or SIGTERM (it runs in the background)"
                                     : "SIGINT or SIGTERM (standard input is not a terminal)") +
              "; each request is printed as it arrives");
    const std::string stopped_by = DemoWaitForStop(signal_fd, foreground);
    collector.Stop();
    ::close(signal_fd);
    DemoPrint("collector: stopped by " + stopped_by + " after " + std::to_string(collector.Requests().size()) +
              " request(s)");
    return 0;
}

}  // namespace

void DemoPrint(const std::string& line) {
    std::lock_guard<std::mutex> lock(DemoPrintMutex());
    std::cout << line << std::endl;
}

void DemoHeard(const std::string& event_name, const std::string& line) {
    ++g_demo_events_heard;
    if (g_demo_verbose) {
        DemoPrint(line);
    }
    if (event_name == kDemoLastEventName) {
        g_demo_last_heard = true;
    }
}

}  // namespace Demo
}  // namespace QuorvaneRarodezirMobile

int main(int argc, char** argv) {
    using namespace QuorvaneRarodezirMobile::Demo;
    DemoOptions options;
    bool usage_error = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--dir" || argument == "--serve") && i + 1 < argc) {
            options.dir = argv[++i];
            options.serve = argument == "--serve";
        } else if (argument == "--rules" && i + 1 < argc) {
            options.rules = argv[++i];
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else {
            usage_error = true;
        }
    }
    // --rules goes only with --serve.
    if (usage_error || (!options.rules.empty() && !options.serve)) {
        std::cerr << "usage: " << argv[0] << " [--dir PATH] [--verbose]\n"
                  << "       " << argv[0] << " --serve PATH [--rules FILE]\n";
        return 2;
    }
    if (options.serve) {
        return DemoServe(options.dir, options.rules);
    }
    g_demo_verbose = options.verbose;
    DemoRun run(options);
    return run.Run();
}
