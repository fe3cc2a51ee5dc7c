// CurlTransferPool: sends the network service's requests over libcurl, reusing
// connections. It keeps a pool of channels (a curl multi handle with one easy
// handle, which keeps its own connections and TLS sessions); each transfer
// takes a channel, so a channel is used by one thread at a time, and no
// connection cache is ever shared between threads. Idle channels wait in
// shards chosen by the thread that used them, so that a thread finds its own
// channel again without contending with the others for one lock. Every
// connection trusts CurlTrustStore's store; a channel made for another store
// is not reused.
//
// Perform runs a transfer on the calling thread; a request that carries a
// Cancellation ends as soon as it is cancelled. Submit queues one for the
// pool's own threads (started as needed, at most MAX_THREADS), which call its
// completion exactly once, never on the submitting thread. Shutdown cancels
// what is in flight or queued (those completions get null) and returns once
// the pool's threads are done, except the calling one when it is a pool
// thread (a completion may release the service).
//
// Every touch of libcurl (and OpenSSL under it) holds an OpenSslGate pass:
// once the process exits and the gate closes, the transfers in flight are
// cancelled as by Shutdown and new ones are not made. Such a transfer does not
// return: its thread waits for the process to end, since a sender would take
// the missing answer for an unanswered request and drop it, while the request
// stays stored for the next start.
//
// The owner (the network service) holds the pool; each pool thread holds it
// too until it ends. No lock is held during a transfer or a completion.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/util/Cancellation.h"

namespace QuorvaneRarodezirMobile {

// Where the body of a reply goes when it is not kept in memory (a download
// written to its file as it arrives). Called on the transfer's thread only.
class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    // Takes the next bytes of the body; false ends the transfer as failed, and
    // the sink's owner logs why (the pool only at the debug level).
    virtual bool Append(const char* data, size_t size) = 0;
    // Forgets every byte taken so far (a new response began); false ends the
    // transfer as failed.
    virtual bool Restart() = 0;
};

// One request, checked and built by the network service before anything goes out.
struct PreparedHttpRequest {
    std::string url;
    bool post = false;
    // Sent only with POST (an empty body is sent as Content-Length 0).
    std::string body;
    // "Name: value" lines; "Name:" removes a header curl would add itself.
    std::vector<std::string> header_lines;
    // The whole request, connection included, ends after this many seconds.
    int32_t total_timeout_seconds = 0;
    // The request ends when no byte arrives for this many seconds.
    int32_t idle_timeout_seconds = 0;
    // A body longer than this ends the request as failed (no answer).
    uint64_t max_body_bytes = uint64_t{1} << 20;
    // When set, the body goes there instead of into the response, whose body
    // is then empty. Only for Perform: the sink must outlive the call.
    HttpBodySink* body_sink = nullptr;
    // The URL was made from event data: a failure's warning names none of it,
    // and gives curl's text for its code instead of curl's own message (which
    // may name the host); the URL and that message go to a debug line.
    bool url_from_event_data = false;
    // When set and cancelled, the request ends at once as one without an
    // answer (null), with a debug line in place of the failure's warning.
    std::shared_ptr<Cancellation> cancellation;
};

class CurlTransferPool : public std::enable_shared_from_this<CurlTransferPool> {
public:
    using Completion = std::function<void(std::shared_ptr<HttpConnectionInterface>)>;

    static constexpr size_t MAX_THREADS = 16;
    static constexpr size_t CHANNEL_SHARDS = 16;
    static constexpr size_t MAX_IDLE_CHANNELS_PER_SHARD = 2;
    static constexpr long MAX_REDIRECTS = 10;
    static constexpr const char* LOG_TAG = "NetworkService";

    // Pools are made with std::make_shared (the threads hold them).
    CurlTransferPool();
    ~CurlTransferPool();
    CurlTransferPool(const CurlTransferPool&) = delete;
    CurlTransferPool& operator=(const CurlTransferPool&) = delete;

    // The response, or null when none arrived (refused, TLS failure, time-out,
    // a body past `max_body_bytes`, a sink that failed, a time-out of 0 or
    // less, a shut-down pool). A transfer that fails logs one warning with
    // curl's reason (or the cap it passed) and the URL without its query; one
    // that its sink refused leaves the warning to the sink's owner.
    std::shared_ptr<HttpConnectionInterface> Perform(const PreparedHttpRequest& request);

    // Queues the request (which has no body sink); `completion` (may be
    // empty) runs once on a pool thread with the response or null.
    void Submit(PreparedHttpRequest request, Completion completion);

    // Builds the trust store of the current extra-CA-file setting on a pool
    // thread, so that no transfer made later, at the exit say, has to.
    void BuildTrustStoreAhead();

    void Shutdown();

private:
    struct Channel;
    struct Job {
        PreparedHttpRequest request;
        Completion completion;
        // A job that only builds the trust store.
        bool trust_store_only = false;
    };

    // Idle channels and the channels in use of the threads that hash here.
    struct Shard {
        std::mutex mutex;
        std::vector<std::unique_ptr<Channel>> idle;  // guarded by mutex
        std::vector<Channel*> busy;                  // guarded by mutex
    };

    // Perform's transfer, with a gate pass held.
    std::shared_ptr<HttpConnectionInterface> Transfer(const PreparedHttpRequest& request);
    std::unique_ptr<Channel> AcquireChannel(const void* trust);
    void ReleaseChannel(std::unique_ptr<Channel> channel, bool reusable);
    void WorkerLoop();
    // Queues a job for the pool's threads, starting one when none is free;
    // false once the pool is stopping.
    bool QueueJob(Job job);
    // Ends the transfers in flight and refuses new ones.
    void Cancel();

    // Set once by Cancel; transfers check it without a lock.
    std::atomic<bool> cancelled_{false};
    // Cancels the pool when the process exits (OpenSslGate).
    const uint64_t exit_waker_key_;
    Shard shards_[CHANNEL_SHARDS];
    std::mutex mutex_;
    std::condition_variable job_ready_;
    bool stopping_ = false;                               // guarded by mutex_
    std::deque<Job> jobs_;                                // guarded by mutex_
    std::vector<std::thread> threads_;                    // guarded by mutex_
    size_t idle_threads_ = 0;                             // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
