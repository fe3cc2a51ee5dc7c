// An application may return from main at any moment without disposing the
// kit: the process still exits cleanly (no crash, no sanitizer report), and
// what it tracked is delivered by the next start. Each run is a helper program
// of its own (KitExitHelper) against the local HTTPS server; several run at
// once, since a busy machine is where exit-time races show.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/HelperProcess.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Reply = Testing::TestHttpsServer::Reply;

constexpr std::chrono::milliseconds kKitExitDeadline{120000};

// Texts that a sanitizer writes when it reports.
bool HasSanitizerReport(const std::string& err) {
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                               "runtime error:"}) {
        if (err.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class KitExitThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "/id" serves the identity service (identity syncs carry "d_rtbd") and
        // the analytics identifier; analytics hits are taken.
        server_.SetHandler("/id", [](const Testing::TestHttpsServer::Request& request) {
            if (request.target.find("d_rtbd=") != std::string::npos) {
                return Reply{200, {}, R"({"d_mid": "4711", "d_blob": "exit-blob", "id_sync_ttl": 604800})"};
            }
            return Reply{200, {}, R"({"id": "3A1B2C3D4E5F6071-0F1E2D3C4B5A6978"})"};
        });
        server_.SetReply("/b/ss/*", Reply{200, {}, "{}"});
        server_.Start();
    }

    std::vector<std::string> Words(const std::string& mode, const std::string& folder) const {
        return {QRM_KIT_EXIT_HELPER, mode, "--folder", folder, "--host",
                "127.0.0.1:" + std::to_string(server_.Port()), "--ca-file", server_.CaFile()};
    }

    std::vector<std::string> AnalyticsBodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : server_.Requests()) {
            if (request.path.rfind("/b/ss/", 0) == 0) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }

    Testing::TempDir dir_;
    Testing::TestHttpsServer server_{Testing::TestHttpsServer::Options::ClosingAfterEachAnswer()};
};

TEST_F(KitExitThreadsTest, ReturningFromMainWhileCallsAreInFlightExitsCleanly) {
    constexpr int kRuns = 12;
    constexpr int kAtOnce = 4;
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::unique_ptr<Testing::HelperProcess>> helpers;
        for (int run = first; run < first + kAtOnce; ++run) {
            const std::string folder = dir_.File("calls-" + std::to_string(run));
            helpers.push_back(std::make_unique<Testing::HelperProcess>(Words("calls", folder), folder));
        }
        for (size_t i = 0; i < helpers.size(); ++i) {
            SCOPED_TRACE("run " + std::to_string(first + static_cast<int>(i)));
            const Testing::HelperProcess::Result result = helpers[i]->Wait(kKitExitDeadline);
            EXPECT_TRUE(result.exited) << result.err;
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_FALSE(HasSanitizerReport(result.err)) << result.err;
        }
    }
}

TEST_F(KitExitThreadsTest, WhatTheFirstStartTrackedTheSecondDelivers) {
    constexpr int kTracked = 20;
    const std::string folder = dir_.File("kit");
    const std::string count = std::to_string(kTracked);

    std::vector<std::string> track = Words("track", folder);
    track.insert(track.end(), {"--count", count});
    const Testing::HelperProcess::Result first =
        Testing::HelperProcess(track, dir_.File("track")).Wait(kKitExitDeadline);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_EQ(first.out, "stored 1\n");
    EXPECT_FALSE(HasSanitizerReport(first.err)) << first.err;
    ASSERT_TRUE(AnalyticsBodies().empty());

    std::vector<std::string> deliver = Words("deliver", folder);
    deliver.insert(deliver.end(), {"--count", count});
    const Testing::HelperProcess::Result second =
        Testing::HelperProcess(deliver, dir_.File("deliver")).Wait(kKitExitDeadline);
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

}  // namespace
}  // namespace QuorvaneRarodezirMobile
