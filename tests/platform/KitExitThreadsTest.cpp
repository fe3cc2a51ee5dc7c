// An application may return from main at any moment without disposing the
// kit: the process still exits cleanly (no crash, no sanitizer report), and
// what it tracked is delivered by the next start. Each run is a helper program
// of its own (KitExitHelper) against the local HTTPS server; several run at
// once, since a busy machine is where exit-time races show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/HelperProcess.h"
#include "support/ServedFolder.h"
#include "support/StoredRows.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Reply = Testing::TestHttpsServer::Reply;

constexpr std::chrono::milliseconds kKitExitDeadline{120000};

// Texts that a sanitizer writes when it reports.
bool HasSanitizerReport(const std::string& err) {
    for (const char* marker :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:"}) {
        if (err.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A helper that ran to its end, exited 0 and drew no sanitizer report.
void ExpectCleanExit(const Testing::HelperProcess::Result& result) {
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(HasSanitizerReport(result.err)) << result.err;
}

// The helpers' folders lie in the fixture's; the server stops before they go
// (ServedFolder), and ends each connection after its answer.
class KitExitThreadsTest : public ::testing::Test, public Testing::ServedFolder {
protected:
    KitExitThreadsTest()
        : Testing::ServedFolder(Testing::TestHttpsServer::Options::ClosingAfterEachAnswer()) {}
    void SetUp() override {
        // "/id" serves the identity service (identity syncs carry "d_rtbd") and
        // the analytics identifier; analytics hits are taken.
        Server().SetHandler("/id", [](const Testing::TestHttpsServer::Request& request) {
            if (request.target.find("d_rtbd=") != std::string::npos) {
                return Reply{200, {}, R"({"d_mid": "4711", "d_blob": "exit-blob", "id_sync_ttl": 604800})"};
            }
            return Reply{200, {}, R"({"id": "3A1B2C3D4E5F6071-0F1E2D3C4B5A6978"})"};
        });
        Server().SetReply("/b/ss/*", Reply{200, {}, "{}"});
        Server().Start();
        const std::string host = "127.0.0.1:" + std::to_string(Server().Port());
        const std::string configuration = R"({"global.privacy": "optedin", "orvanta.org": "QUIT-ORG@Test", )"
                                          R"("orvanta.server": ")" + host + R"(", "analytics.server": ")" +
                                          host + R"(", "analytics.rsids": "quit-suite"})";
        Server().SetReply("/quit-app.json", Reply{200, {}, configuration});
        // Answered long after the exit's disposal budget (1 s) has run out.
        Server().SetReply("/late-app.json", Reply{200, {}, configuration, std::chrono::seconds(10)});
    }

    std::vector<std::string> Words(const std::string& mode, const std::string& folder) const {
        return {QRM_KIT_EXIT_HELPER,
                mode,
                "--folder",
                folder,
                "--host",
                "127.0.0.1:" + std::to_string(Server().Port()),
                "--ca-file",
                Server().CaFile()};
    }

    // Runs `runs` helpers, four at a time (a busy machine is where exit-time
    // races show); `words(run)` gives each one's command line. Their results
    // in run order.
    std::vector<Testing::HelperProcess::Result> RunAtOnce(
        int runs, const std::function<std::vector<std::string>(int)>& words) const {
        constexpr int kAtOnce = 4;
        std::vector<Testing::HelperProcess::Result> results;
        for (int first = 0; first < runs; first += kAtOnce) {
            std::vector<std::unique_ptr<Testing::HelperProcess>> helpers;
            for (int run = first; run < std::min(runs, first + kAtOnce); ++run) {
                helpers.push_back(std::make_unique<Testing::HelperProcess>(
                    words(run), Dir().File("run-" + std::to_string(run))));
            }
            for (auto& helper : helpers) {
                results.push_back(helper->Wait(kKitExitDeadline));
            }
        }
        return results;
    }

    std::vector<std::string> AnalyticsBodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : Server().Requests()) {
            if (request.path.rfind("/b/ss/", 0) == 0) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }
};

TEST_F(KitExitThreadsTest, ReturningFromMainWhileCallsAreInFlightExitsCleanly) {
    const auto results =
        RunAtOnce(12, [this](int run) { return Words("calls", Dir().File("calls-" + std::to_string(run))); });
    for (size_t run = 0; run < results.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectCleanExit(results[run]);
    }
}

// An application that linked a library which started OpenSSL before the kit
// loaded: OpenSSL's own exit clean-up then runs right after the kit's exit
// handler. Against a server that answers slowly, so that requests are in
// flight at the exit, no run may crash or draw a sanitizer report.
TEST_F(KitExitThreadsTest, ReturningFromMainWithOpenSslStartedFirstExitsCleanly) {
    Testing::TestHttpsServer slow(Testing::TestHttpsServer::Options::ClosingAfterEachAnswer());
    constexpr std::chrono::milliseconds kSlowAnswer{400};
    slow.SetReply("/id", Reply{200, {}, R"({"d_mid": "4711", "id_sync_ttl": 604800})", kSlowAnswer});
    slow.SetReply("/b/ss/*", Reply{200, {}, "{}", kSlowAnswer});
    slow.Start();
    const char* const lingers[] = {"0", "50", "100", "200"};
    const auto results = RunAtOnce(16, [&](int run) {
        return std::vector<std::string>{QRM_KIT_EXIT_OPENSSL_FIRST_HELPER,
                                        "calls",
                                        "--folder",
                                        Dir().File("openssl-first-" + std::to_string(run)),
                                        "--host",
                                        "127.0.0.1:" + std::to_string(slow.Port()),
                                        "--ca-file",
                                        slow.CaFile(),
                                        "--linger",
                                        lingers[run % 4]};
    });
    for (size_t run = 0; run < results.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectCleanExit(results[run]);
        // The case this test is for: OpenSSL's clean-up ran at the exit.
        EXPECT_NE(results[run].err.find("OpenSSL exit clean-up ran"), std::string::npos) << results[run].err;
    }
}

// A kit thread that keeps OpenSSL past the exit handler's wait is not waited
// for longer, and the exit says so once.
TEST_F(KitExitThreadsTest, AnExitWhoseWaitForOpenSslRunsOutLogsOneWarning) {
    const Testing::HelperProcess::Result result =
        Testing::HelperProcess(Words("held", Dir().File("held")), Dir().File("held-run"))
            .Wait(kKitExitDeadline);
    ExpectCleanExit(result);
    const std::string warning = "still inside OpenSSL";
    const size_t first = result.err.find(warning);
    EXPECT_NE(first, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(warning, first + 1), std::string::npos) << result.err;
}

// A network service let go after the exit closed the OpenSSL gate leaves
// its idle connections to the process's end without closing them (closing
// would touch OpenSSL): they stay reachable, so no leak is reported.
TEST_F(KitExitThreadsTest, ConnectionsIdleWhenTheExitClosesOpenSslAreNoLeak) {
    const Testing::HelperProcess::Result result =
        Testing::HelperProcess(Words("idle", Dir().File("idle")), Dir().File("idle-run")).Wait(kKitExitDeadline);
    ExpectCleanExit(result);
}

TEST_F(KitExitThreadsTest, ARequestCutShortByTheExitStaysStoredForTheNextStart) {
    // The identity server holds its answers until the first process is gone.
    Testing::Signal answer;
    Testing::TestHttpsServer identity(Testing::TestHttpsServer::Options::ClosingAfterEachAnswer());
    identity.SetHandler("/id", [&answer](const Testing::TestHttpsServer::Request&) {
        answer.WaitFor(1, std::chrono::milliseconds(60000));
        return Reply{200, {}, R"({"d_mid": "4711", "id_sync_ttl": 604800})"};
    });
    identity.Start();
    constexpr int kSyncs = 5;
    const std::string folder = Dir().File("cut-short");
    const std::vector<std::string> words = {QRM_KIT_EXIT_HELPER,
                                            "sync",
                                            "--folder",
                                            folder,
                                            "--host",
                                            "127.0.0.1:" + std::to_string(identity.Port()),
                                            "--ca-file",
                                            identity.CaFile(),
                                            "--count",
                                            std::to_string(kSyncs)};
    const Testing::HelperProcess::Result first =
        Testing::HelperProcess(words, folder + "-sync").Wait(kKitExitDeadline);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_FALSE(HasSanitizerReport(first.err)) << first.err;
    // The start's own sync, in flight at the exit, and the five behind it.
    EXPECT_EQ(first.out, "stored " + std::to_string(kSyncs + 1) + "\n");
    const std::string database = folder + "/cache/QLXMobileIdentity.sqlite";
    EXPECT_EQ(Testing::CountStoredRowsHolding(database, "IDENTITY_REQUESTS", "URL", "/id?"), kSyncs + 1);

    answer.Notify();
    std::vector<std::string> deliver = words;
    deliver[1] = "deliver";
    const Testing::HelperProcess::Result next =
        Testing::HelperProcess(deliver, folder + "-deliver").Wait(kKitExitDeadline);
    ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
    for (int i = 0; i < kSyncs; ++i) {
        const std::string id = "exit-sync-" + std::to_string(i);
        bool sent = false;
        for (const auto& request : identity.Requests()) {
            sent = sent || request.target.find(id) != std::string::npos;
        }
        EXPECT_TRUE(sent) << id;
    }
}

TEST_F(KitExitThreadsTest, WhatTheFirstStartTrackedTheSecondDelivers) {
    constexpr int kTracked = 20;
    const std::string folder = Dir().File("kit");
    const std::string count = std::to_string(kTracked);

    std::vector<std::string> track = Words("track", folder);
    track.insert(track.end(), {"--count", count});
    const Testing::HelperProcess::Result first =
        Testing::HelperProcess(track, Dir().File("track")).Wait(kKitExitDeadline);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_EQ(first.out, "stored 1\n");
    EXPECT_FALSE(HasSanitizerReport(first.err)) << first.err;
    ASSERT_TRUE(AnalyticsBodies().empty());

    std::vector<std::string> deliver = Words("deliver", folder);
    deliver.insert(deliver.end(), {"--count", count});
    const Testing::HelperProcess::Result second =
        Testing::HelperProcess(deliver, Dir().File("deliver")).Wait(kKitExitDeadline);
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_FALSE(HasSanitizerReport(second.err)) << second.err;

    // Every tracked action once, in the order tracked.
    const std::vector<std::string> bodies = AnalyticsBodies();
    ASSERT_EQ(bodies.size(), static_cast<size_t>(kTracked)) << second.err;
    for (int i = 0; i < kTracked; ++i) {
        SCOPED_TRACE(bodies[i]);
        EXPECT_NE(bodies[i].find("action=exit-track-" + std::to_string(i) + "&"), std::string::npos);
    }
}

// The actions a helper's analytics module dropped at the end because the
// shared states they waited for had not arrived, as its warnings count them.
size_t DroppedWaitingForStates(const std::string& err) {
    static const std::string kBefore = "Dropping ";
    static const std::string kAfter = " events that were waiting for shared states";
    size_t dropped = 0;
    for (size_t at = err.find(kAfter); at != std::string::npos; at = err.find(kAfter, at + 1)) {
        const size_t start = err.rfind(kBefore, at);
        if (start != std::string::npos) {
            dropped += std::stoul(err.substr(start + kBefore.size(), at - start - kBefore.size()));
        }
    }
    return dropped;
}

// An application that tracks right after Start's callback and returns from
// main at once (or after ResetInstance) loses nothing silently: the disposal
// goes on while the configuration and identity states the actions wait for
// arrive, and the next start delivers every action whose states came. A
// reset's disposal has 15 s for that: every action. The exit's has 1 s, since
// an exit never waits long on the network; on slow cores (a sanitized build on
// two busy ones) a new folder's download, or the storing of the hits, may not
// fit in it, and the actions still waiting when it runs out are dropped with a
// warning that counts them: delivered and dropped then make up every action.
// The waiting actions are stored in order, so what is dropped is their tail.
// A used folder's states come from disk (the cached configuration, the stored
// identifiers) within a fraction of the budget, so its exit always stores the
// first actions. Hits that left before the exit count too; one sent again by
// the next start (its reply cut off by the exit) is allowed, a missing one is
// not. A configuration that comes only after the budget shows the dropping on
// any machine.
TEST_F(KitExitThreadsTest, WhatIsTrackedRightBeforeTheExitIsDeliveredByTheNextStart) {
    constexpr int kTracked = 100;
    const std::string count = std::to_string(kTracked);
    struct Case {
        const char* name;
        bool used_folder;  // a start before cached its configuration and stored its identifiers
        bool reset;        // ResetInstance before returning from main
        bool late;         // the configuration comes after the exit's budget
    };
    const Case cases[] = {
        {"new folder, return", false, false, false},
        {"new folder, reset", false, true, false},
        {"used folder, return", true, false, false},
        {"used folder, reset", true, true, false},
        {"new folder, configuration late, return", false, false, true},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const std::string tag = std::string(test_case.late ? "late" : test_case.used_folder ? "used" : "new") +
                                (test_case.reset ? "-reset" : "");
        const std::string folder = Dir().File("quit-" + tag);
        if (test_case.used_folder) {
            std::vector<std::string> first = Words("quit", folder);
            first.insert(first.end(), {"--count", "0", "--app-id", "quit-app", "--settle", "1"});
            const Testing::HelperProcess::Result used =
                Testing::HelperProcess(first, folder + "-first").Wait(kKitExitDeadline);
            ASSERT_EQ(used.exit_code, 0) << used.err;
            ASSERT_EQ(used.out, "settled 1\n") << used.err;
        }
        std::vector<std::string> quit = Words("quit", folder);
        quit.insert(quit.end(), {"--count", count, "--tag", tag});
        if (!test_case.used_folder) {
            quit.insert(quit.end(), {"--app-id", test_case.late ? "late-app" : "quit-app"});
        }
        if (test_case.reset) {
            quit.insert(quit.end(), {"--reset", "1"});
        }
        const Testing::HelperProcess::Result tracked =
            Testing::HelperProcess(quit, folder + "-quit").Wait(kKitExitDeadline);
        ASSERT_EQ(tracked.exit_code, 0) << tracked.err;
        EXPECT_FALSE(HasSanitizerReport(tracked.err)) << tracked.err;
        const size_t dropped = DroppedWaitingForStates(tracked.err);
        if (test_case.reset) {
            EXPECT_EQ(tracked.out, "reset 1\n");
            EXPECT_EQ(dropped, 0u) << tracked.err;
        }
        if (test_case.late) {
            EXPECT_GT(dropped, 0u) << tracked.err;
        }

        std::vector<std::string> deliver = Words("deliver", folder);
        deliver.insert(deliver.end(), {"--count", count});
        const Testing::HelperProcess::Result next =
            Testing::HelperProcess(deliver, folder + "-deliver").Wait(kKitExitDeadline);
        ASSERT_EQ(next.exit_code, 0) << next.err;
        EXPECT_FALSE(HasSanitizerReport(next.err)) << next.err;

        const std::string action = "action=quit-" + tag + "-";
        std::set<int> delivered;
        for (const std::string& body : AnalyticsBodies()) {
            const size_t at = body.find(action);
            if (at != std::string::npos) {
                delivered.insert(std::stoi(body.substr(at + action.size())));
            }
        }
        // The hub's boot event waits for the same states (it asks for the
        // analytics identifier) and is queued before the actions, since
        // Start's callback runs only after every module has heard it. The
        // waiting events are handled in order, so what is dropped is the tail
        // of that queue: the boot event is among it only when every action is.
        EXPECT_LE(dropped, static_cast<size_t>(kTracked) + 1) << tracked.err;
        const size_t dropped_actions = std::min(dropped, static_cast<size_t>(kTracked));
        EXPECT_EQ(delivered.size() + dropped_actions, static_cast<size_t>(kTracked)) << tracked.err;
        // The first actions, without a gap.
        EXPECT_TRUE(delivered.empty() || *delivered.rbegin() + 1 == static_cast<int>(delivered.size()))
            << tracked.err;
        if (test_case.used_folder) {
            EXPECT_FALSE(delivered.empty()) << tracked.err;
        }
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
