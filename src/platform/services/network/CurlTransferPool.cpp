#include "platform/services/network/CurlTransferPool.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/services/crypto/OpenSslGate.h"
#include "platform/services/network/CurlTrustStore.h"
#include "platform/services/network/HttpConnection.h"

namespace QuorvaneRarodezirMobile {

namespace CurlTransferPoolDetail {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer collects: the final response's headers and body (a new
// status line, after a redirect or a 100 Continue, starts them afresh). The
// body goes to `sink` when there is one, and never grows past `max_body`.
struct Received {
    HttpConnection::Headers headers;
    std::string body;
    uint64_t body_bytes = 0;
    uint64_t max_body = 0;
    HttpBodySink* sink = nullptr;
    bool too_large = false;
    bool sink_failed = false;
};

// The URL as a log line may show it: without its query and fragment, which
// may carry identifiers.
std::string UrlWithoutQuery(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    const size_t length = size * count;
    const std::string line(data, length);
    if (line.compare(0, 5, "HTTP/") == 0) {
        received->headers.clear();
        received->body.clear();
        if (received->sink != nullptr && received->body_bytes > 0 && !received->sink->Restart()) {
            received->sink_failed = true;
            return 0;
        }
        received->body_bytes = 0;
        return length;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !received->headers.empty()) {
        // An obsolete folded continuation of the previous header.
        const std::string more = TrimBlanks(line);
        if (!more.empty()) {
            received->headers.back().second += " " + more;
        }
        return length;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return length;
    }
    received->headers.emplace_back(line.substr(0, colon), TrimBlanks(line.substr(colon + 1)));
    return length;
}

// Whether the request's own cancellation ended it.
bool IsRequestCancelled(const PreparedHttpRequest& request) {
    return request.cancellation && request.cancellation->IsCancelled();
}

// Returning less than it was given ends the transfer (CURLE_WRITE_ERROR).
size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    const size_t length = size * count;
    if (length > received->max_body - received->body_bytes) {
        received->too_large = true;
        return 0;
    }
    received->body_bytes += length;
    if (received->sink != nullptr) {
        if (!received->sink->Append(data, length)) {
            received->sink_failed = true;
            return 0;
        }
        return length;
    }
    received->body.append(data, length);
    return length;
}

// One warning per failed transfer, except one that Shutdown cancelled and one
// whose body its sink could not store (the sink's owner says why). A request
// to a URL made from event data shows none of it, and its warnings come a few
// times a minute, then as a count, however many such requests fail; each one
// is a debug line with its URL.
void LogFailure(const PreparedHttpRequest& request, const Received& received, CURLcode result,
                const char* curl_reason) {
    const std::string url = UrlWithoutQuery(request.url);
    if (received.too_large || result == CURLE_FILESIZE_EXCEEDED) {
        const char* const format = "Reply from %s ended: its body is larger than the cap of %s bytes";
        if (request.url_from_event_data) {
            // Event data decides how many such requests there are: a few
            // lines a minute, then a count.
            Log::Debug(CurlTransferPool::LOG_TAG, format, url, std::to_string(request.max_body_bytes));
            LogRateLimiter::ForEventLines().WarningOfKind(
                "Replies from URLs made from event data past the cap", CurlTransferPool::LOG_TAG, format,
                "a URL made from event data", std::to_string(request.max_body_bytes));
            return;
        }
        Log::Warning(CurlTransferPool::LOG_TAG, format, url, std::to_string(request.max_body_bytes));
        return;
    }
    if (received.sink_failed) {
        // The sink's owner logs why (the folder or the file it writes to).
        Log::Debug(CurlTransferPool::LOG_TAG, "Reply from %s ended: its body could not be stored", url);
        return;
    }
    const std::string reason = curl_reason[0] != '\0' ? std::string(curl_reason) : curl_easy_strerror(result);
    if (request.url_from_event_data) {
        Log::Debug(CurlTransferPool::LOG_TAG, "Request to %s failed: %s", url, reason);
        LogRateLimiter::ForEventLines().WarningOfKind("Requests to URLs made from event data failed",
                                                      CurlTransferPool::LOG_TAG,
                                                      "Request to a URL made from event data failed: %s",
                                                      curl_easy_strerror(result));
        return;
    }
    Log::Warning(CurlTransferPool::LOG_TAG, "Request to %s failed: %s", url, reason);
}

// Each new TLS context trusts the process's store instead of reading a bundle.
CURLcode AttachTrustStore(CURL*, void* ssl_context, void* store) {
    auto* x509_store = static_cast<X509_STORE*>(store);
    if (x509_store == nullptr || X509_STORE_up_ref(x509_store) != 1) {
        return CURLE_SSL_CERTPROBLEM;
    }
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_context), x509_store);
    return CURLE_OK;
}

}  // namespace CurlTransferPoolDetail

struct CurlTransferPool::Channel {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // The store its connections were made with.
    std::shared_ptr<CurlTrustStore> trust;
    // The shard it is busy in.
    size_t shard = 0;

    Channel() : multi(curl_multi_init()), easy(curl_easy_init()) {}
    ~Channel() {
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
};

// curl (and OpenSSL under it) is set up on the pool's threads, not here: making
// the service does no I/O.
CurlTransferPool::CurlTransferPool() : exit_waker_key_(OpenSslGate::AddWaker([this] { Cancel(); })) {}

CurlTransferPool::~CurlTransferPool() {
    OpenSslGate::RemoveWaker(exit_waker_key_);
    // Threads hold the pool, so by now every one of them has ended (or was
    // detached by Shutdown and is past its last use of the pool).
    for (auto& thread : threads_) {
        if (thread.joinable()) {
            thread.detach();
        }
    }
}

std::unique_ptr<CurlTransferPool::Channel> CurlTransferPool::AcquireChannel(const void* trust) {
    const size_t home = std::hash<std::thread::id>()(std::this_thread::get_id()) % CHANNEL_SHARDS;
    std::unique_ptr<Channel> channel;
    std::vector<std::unique_ptr<Channel>> stale;
    // This thread's shard first (its own channel waits there), then any other.
    for (size_t step = 0; step < CHANNEL_SHARDS && !channel; ++step) {
        Shard& shard = shards_[(home + step) % CHANNEL_SHARDS];
        std::lock_guard<std::mutex> lock(shard.mutex);
        while (!shard.idle.empty() && !channel) {
            std::unique_ptr<Channel> idle = std::move(shard.idle.back());
            shard.idle.pop_back();
            if (idle->trust.get() == trust) {
                channel = std::move(idle);
            } else {
                // Its connections and TLS sessions were made under another trust.
                stale.push_back(std::move(idle));
            }
        }
    }
    stale.clear();
    if (!channel) {
        CurlTransferPoolDetail::InitCurlOnce();
        channel = std::make_unique<Channel>();
        if (channel->multi == nullptr || channel->easy == nullptr) {
            return nullptr;
        }
    }
    Shard& shard = shards_[home];
    std::lock_guard<std::mutex> lock(shard.mutex);
    // Checked under the shard's lock: Shutdown sets the flag before it wakes
    // each shard's busy channels, so this channel is either woken or never used.
    if (cancelled_.load()) {
        return nullptr;
    }
    shard.busy.push_back(channel.get());
    channel->shard = home;
    return channel;
}

void CurlTransferPool::ReleaseChannel(std::unique_ptr<Channel> channel, bool reusable) {
    {
        Shard& shard = shards_[channel->shard];
        std::lock_guard<std::mutex> lock(shard.mutex);
        shard.busy.erase(std::find(shard.busy.begin(), shard.busy.end(), channel.get()));
        if (reusable && !cancelled_.load() && shard.idle.size() < MAX_IDLE_CHANNELS_PER_SHARD) {
            shard.idle.push_back(std::move(channel));
            return;
        }
    }
    // Closed outside the lock: closing may wait on the network.
    channel.reset();
}

std::shared_ptr<HttpConnectionInterface> CurlTransferPool::Perform(const PreparedHttpRequest& request) {
    std::shared_ptr<HttpConnectionInterface> response;
    {
        // Held until the channel is given back: its release may close a TLS connection.
        const OpenSslGate::Pass pass = OpenSslGate::Enter();
        if (pass) {
            response = Transfer(request);
        }
    }
    // The exit cut the request short, or came before it. Senders drop a request
    // that got no answer, while this one stays stored for the next start: the
    // thread waits for the process to end instead of reporting a failure.
    if (!response && OpenSslGate::IsClosed()) {
        OpenSslGate::WaitForTheProcessEnd();
    }
    return response;
}

std::shared_ptr<HttpConnectionInterface> CurlTransferPool::Transfer(const PreparedHttpRequest& request) {
    namespace detail = CurlTransferPoolDetail;
    // curl reads a time-out of 0 as "no limit"; here it means no time at all.
    if (request.total_timeout_seconds <= 0 || request.idle_timeout_seconds <= 0 || cancelled_.load() ||
        detail::IsRequestCancelled(request)) {
        return nullptr;
    }
    std::shared_ptr<CurlTrustStore> trust = CurlTrustStore::Current();
    std::unique_ptr<Channel> channel = AcquireChannel(trust.get());
    if (!channel) {
        return nullptr;
    }
    channel->trust = trust;

    CURL* easy = channel->easy;
    // Every option is set afresh on a reset handle. curl counts the retries
    // it makes when a kept-alive connection turns out dead over the handle's
    // whole life, not per request, and once there were 5 the next dead
    // connection fails its request ("Connection died, tried 5 times before
    // giving up"). A server that closed a connection while it was idle leaves
    // one at every reuse: curl takes the TLS close_notify waiting unread on
    // it for a live connection. Only a reset zeroes the count; it keeps the
    // channel's connections, TLS sessions and DNS cache.
    curl_easy_reset(easy);
    // What every request of the service has in common.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // No bundle for curl to read per connection: the store comes from the callback.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, detail::AttachTrustStore);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(trust->Store()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, detail::OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, detail::OnBodyBytes);
    detail::Received received;
    received.max_body = request.max_body_bytes;
    received.sink = request.body_sink;
    char curl_reason[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& line : request.header_lines) {
        headers = curl_slist_append(headers, line.c_str());
    }
    const long total_ms = static_cast<long>(request.total_timeout_seconds) * 1000L;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, total_ms);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idle_timeout_seconds));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(&received));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&received));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curl_reason);
    // A declared length past the cap is refused before the body comes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(request.max_body_bytes, INT64_MAX)));
    if (request.post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        // Also takes back an earlier request's POST.
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    // The request's cancellation wakes the poll below, as Cancel does for the
    // whole pool; removed before the channel is given back.
    uint64_t waker = 0;
    if (request.cancellation) {
        CURLM* const multi = channel->multi;
        waker = request.cancellation->AddWaker([multi] { curl_multi_wakeup(multi); });
    }
    bool done = false;
    CURLcode result = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(channel->multi, easy) == CURLM_OK) {
        for (;;) {
            int running = 0;
            if (curl_multi_perform(channel->multi, &running) != CURLM_OK) {
                break;
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(channel->multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done || running == 0 || cancelled_.load() || detail::IsRequestCancelled(request)) {
                break;
            }
            // Shutdown and the request's cancellation wake the poll, so a
            // cancelled transfer ends at once.
            if (curl_multi_poll(channel->multi, nullptr, 0, 1000, nullptr) != CURLM_OK || cancelled_.load() ||
                detail::IsRequestCancelled(request)) {
                break;
            }
        }
        curl_multi_remove_handle(channel->multi, easy);
    }
    if (request.cancellation) {
        request.cancellation->RemoveWaker(waker);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this request stays reachable from the handle.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    const bool answered = done && result == CURLE_OK;
    ReleaseChannel(std::move(channel), answered);
    if (!answered) {
        if (detail::IsRequestCancelled(request)) {
            Log::Debug(LOG_TAG, "Request to %s was cancelled", detail::UrlWithoutQuery(request.url));
        } else if (!cancelled_.load()) {
            detail::LogFailure(request, received, result, curl_reason);
        }
        return nullptr;
    }
    return std::make_shared<HttpConnection>(static_cast<int32_t>(status), std::move(received.headers),
                                            std::move(received.body));
}

void CurlTransferPool::Submit(PreparedHttpRequest request, Completion completion) {
    // A queued job may outlive any sink its submitter held.
    request.body_sink = nullptr;
    Job job{std::move(request), completion};
    if (QueueJob(std::move(job))) {
        return;
    }
    // Still exactly one answer, and never on the submitting thread.
    std::thread([completion] {
        if (completion) {
            TrySwallow([&] { completion(nullptr); });
        }
    }).detach();
}

void CurlTransferPool::BuildTrustStoreAhead() {
    Job job;
    job.trust_store_only = true;
    QueueJob(std::move(job));
}

bool CurlTransferPool::QueueJob(Job job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        return false;
    }
    jobs_.push_back(std::move(job));
    if (idle_threads_ < jobs_.size() && threads_.size() < MAX_THREADS) {
        threads_.emplace_back([self = shared_from_this()] { self->WorkerLoop(); });
    }
    job_ready_.notify_one();
    return true;
}

void CurlTransferPool::WorkerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_threads_;
            job_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_threads_;
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (job.trust_store_only) {
            if (const OpenSslGate::Pass pass = OpenSslGate::Enter()) {
                CurlTrustStore::Current();
            }
            continue;
        }
        std::shared_ptr<HttpConnectionInterface> response = Perform(job.request);
        if (job.completion) {
            TrySwallow([&] { job.completion(response); });
        }
        // `job` goes here, before the next wait: the completion may hold the
        // last reference to the service, whose release shuts this pool down.
    }
}

void CurlTransferPool::Shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        threads.swap(threads_);
    }
    Cancel();
    job_ready_.notify_all();
    const std::thread::id self = std::this_thread::get_id();
    for (auto& thread : threads) {
        if (thread.get_id() == self) {
            // A completion released the service: this thread ends by itself
            // once the completion returns.
            thread.detach();
        } else {
            thread.join();
        }
    }
    const OpenSslGate::Pass pass = OpenSslGate::Enter();
    for (Shard& shard : shards_) {
        std::vector<std::unique_ptr<Channel>> idle;
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            idle.swap(shard.idle);
        }
        if (!pass) {
            // The process exits and OpenSSL may be gone: closing their TLS
            // connections would touch it. They are kept where the process's
            // end finds them (never destroyed, so still reachable), and it
            // takes them with it.
            static std::mutex& kept_mutex = *new std::mutex();
            static auto& kept = *new std::vector<std::unique_ptr<Channel>>();
            std::lock_guard<std::mutex> lock(kept_mutex);
            for (auto& channel : idle) {
                kept.push_back(std::move(channel));
            }
        }
    }
}

void CurlTransferPool::Cancel() {
    cancelled_.store(true);
    for (Shard& shard : shards_) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        for (Channel* channel : shard.busy) {
            curl_multi_wakeup(channel->multi);
        }
    }
}

}  // namespace QuorvaneRarodezirMobile
