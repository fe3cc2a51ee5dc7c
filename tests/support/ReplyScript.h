// ReplyScript: the replies a test queues for one route of its local HTTPS
// server, handed out in order by the route's handler; once none is queued, the
// default reply. The handler waits a queued reply's delay before answering
// (a slow server); Stop cuts that wait short, for the replies being answered
// and those to come, so that a test's end is not held by them.
//
//     auto script = std::make_shared<Testing::ReplyScript>(Testing::TestHttpsServer::Reply{200, {}, "ok"});
//     server.SetHandler("/pb*", Testing::ReplyScript::Handler(script));
//     script->Queue({503, {}, ""});
//
// The handler holds the script, so it lives as long as the server may answer
// from it, whatever goes first at the test's end. Any thread may call any
// member.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ReplyScript {
public:
    explicit ReplyScript(TestHttpsServer::Reply default_reply) : default_reply_(std::move(default_reply)) {}
    ReplyScript(const ReplyScript&) = delete;
    ReplyScript& operator=(const ReplyScript&) = delete;

    // The handler that answers from `script`.
    static TestHttpsServer::Handler Handler(const std::shared_ptr<ReplyScript>& script) {
        return [script](const TestHttpsServer::Request&) { return script->Next(); };
    }

    void Queue(const TestHttpsServer::Reply& reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(reply);
    }

    // The body of the default reply (200).
    void SetDefaultBody(const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        default_reply_.body = body;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

    // The next queued reply, once its delay is over (or Stop came); the
    // default when none is queued.
    TestHttpsServer::Reply Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (queued_.empty()) {
            return default_reply_;
        }
        TestHttpsServer::Reply reply = queued_.front();
        queued_.pop_front();
        changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
        return reply;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    TestHttpsServer::Reply default_reply_;       // guarded by mutex_
    std::deque<TestHttpsServer::Reply> queued_;  // guarded by mutex_
    bool stopping_ = false;                      // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
