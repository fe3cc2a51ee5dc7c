#include "platform/services/network/NativeNetworkService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/services/network/NetworkTestFixture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::CallbackRecord;
using Testing::TestHttpsServer;

class NativeNetworkServiceThreadsTest : public Testing::NetworkTestFixture {
protected:
    // "/gate" answers "together" only once `count` requests are inside the
    // handler at the same time, and "alone" when it gave up waiting: a service
    // that sends one request at a time gets "alone".
    // The handler holds the gate, so it outlives the server's threads, which
    // the base fixture stops after this fixture's members are gone.
    void OpenGateFor(int count) {
        auto gate = gate_;
        server_.SetHandler("/gate", [gate, count](const TestHttpsServer::Request&) {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->inside;
            gate->changed.notify_all();
            const bool together =
                gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->inside >= count; });
            return TestHttpsServer::Reply{200, {}, together ? "together" : "alone"};
        });
    }

    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;  // guarded by mutex
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(NativeNetworkServiceThreadsTest, AsynchronousRequestsRunAtTheSameTime) {
    OpenGateFor(4);
    CallbackRecord record;
    for (int i = 0; i < 4; ++i) {
        service_->ConnectUrlAsync(server_.Url("/gate"), HttpCommandType::GET, "", {}, 20, 20, record.Callback());
    }
    ASSERT_TRUE(record.WaitFor(4));
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(record.Connection(i), nullptr);
        EXPECT_EQ(record.Connection(i)->GetResponse(), "together");
    }
}

TEST_F(NativeNetworkServiceThreadsTest, BlockingRequestsFromManyThreadsRunAtTheSameTime) {
    OpenGateFor(4);
    std::vector<std::string> bodies(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i) {
        threads.emplace_back([this, &bodies, i] {
            auto connection = service_->ConnectUrl(server_.Url("/gate"), HttpCommandType::POST, "p", {}, 20, 20);
            bodies[i] = connection ? connection->GetResponse() : "no response";
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& body : bodies) {
        EXPECT_EQ(body, "together");
    }
}

TEST_F(NativeNetworkServiceThreadsTest, CallbacksMayCallTheServiceAgain) {
    server_.SetReply("/step", {200, {}, "step"});
    constexpr int kChains = 6;
    std::atomic<int> blocking_answers{0};
    CallbackRecord last;
    std::weak_ptr<NetworkServiceInterface> weak = service_;
    for (int i = 0; i < kChains; ++i) {
        service_->ConnectUrlAsync(
            server_.Url("/step"), HttpCommandType::GET, "", {}, 5, 5,
            [this, weak, &blocking_answers, &last](std::shared_ptr<HttpConnectionInterface> first) {
                auto service = weak.lock();
                if (!service || !first) {
                    return;
                }
                // A blocking request from the service's own thread, then one more asynchronous request.
                if (service->ConnectUrl(server_.Url("/step"), HttpCommandType::GET, "", {}, 5, 5)) {
                    ++blocking_answers;
                }
                service->ConnectUrlAsync(server_.Url("/step"), HttpCommandType::POST, "again", {}, 5, 5,
                                         last.Callback());
            });
    }
    ASSERT_TRUE(last.WaitFor(kChains));
    EXPECT_EQ(blocking_answers.load(), kChains);
    for (size_t i = 0; i < kChains; ++i) {
        ASSERT_NE(last.Connection(i), nullptr);
        EXPECT_EQ(last.Connection(i)->GetResponse(), "step");
    }
    EXPECT_EQ(server_.RequestCount(), static_cast<size_t>(3 * kChains));
}

TEST_F(NativeNetworkServiceThreadsTest, ReleaseRacesWithRequestsInFlight) {
    server_.SetReply("/quick", {200, {}, "q"});
    for (int round = 0; round < 5; ++round) {
        auto service = MakeService();
        CallbackRecord record;
        constexpr int kRequests = 8;
        for (int i = 0; i < kRequests; ++i) {
            service->ConnectUrlAsync(server_.Url("/quick"), HttpCommandType::GET, "", {}, 5, 5, record.Callback());
        }
        service.reset();  // some answered, the rest cancelled: every one called back once
        EXPECT_EQ(record.Count(), kRequests);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
