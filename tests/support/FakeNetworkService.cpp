/*
 * Takes requests in place of a network: each entry point first records itself, then checks the
 * request, then hands it to the target or answers with null. Recording comes first because the
 * check throws. Asynchronous answers without a target go through a queue that one thread, started
 * on first use, works off in order. The fake and that thread share the queue's state, and the
 * destructor lets the queue run empty before the thread ends.
 */
#include "support/FakeNetworkService.h"

#include <utility>

#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace {

bool FakeNetworkHasLineBreakOrNul(const std::string& text) {
    // The length 3 is needed: built from the bare literal, the string would end at the NUL and
    // only CR and LF would be searched for.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

FakeNetworkService::FakeNetworkService(std::shared_ptr<NetworkServiceInterface> target)
    : target_(std::move(target)) {}

FakeNetworkService::~FakeNetworkService() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(callbacks_->mutex);
        callbacks_->stopping = true;
        // The handle is moved out so that the join below runs without the mutex; RunCallbacks
        // needs the mutex to finish, and joining with it held would deadlock.
        thread.swap(callbacks_->thread);
    }
    callbacks_->wake.notify_all();
    if (!thread.joinable()) {
        return;
    }
    // A thread cannot join itself: join would throw, and an exception leaving a destructor ends
    // the process. The detached thread goes on with its own reference to the state.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

void FakeNetworkService::RefuseAsTheNativeServiceDoes(
    const std::string& url, HttpCommandType command,
    const std::map<std::string, std::string>& requestProperties) {
    bool refused = url.find('\0') != std::string::npos || url.compare(0, 8, "https://") != 0 ||
                   !StringUtils::StringIsUrl(url) ||
                   (command != HttpCommandType::GET && command != HttpCommandType::POST);
    for (const auto& property : requestProperties) {
        refused = refused || FakeNetworkHasLineBreakOrNul(property.first) ||
                  FakeNetworkHasLineBreakOrNul(property.second);
    }
    if (refused) {
        QRM_THROW("std.logic_error.invalid_argument", "Invalid url");
    }
}

void FakeNetworkService::Record(EntryPoint entry_point) {
    std::lock_guard<std::mutex> lock(entry_points_mutex_);
    entry_points_.push_back(entry_point);
}

std::vector<FakeNetworkService::EntryPoint> FakeNetworkService::EntryPoints() const {
    std::lock_guard<std::mutex> lock(entry_points_mutex_);
    return entry_points_;
}

std::shared_ptr<HttpConnectionInterface> FakeNetworkService::ConnectUrl(
    const std::string& url, HttpCommandType command, const std::string& payload,
    const std::map<std::string, std::string>& requestProperties, int32_t connectTimeoutSeconds,
    int32_t readTimeoutSeconds) {
    Record(EntryPoint::CONNECT_URL);
    RefuseAsTheNativeServiceDoes(url, command, requestProperties);
    return target_ ? target_->ConnectUrl(url, command, payload, requestProperties, connectTimeoutSeconds,
                                         readTimeoutSeconds)
                   : nullptr;
}

std::shared_ptr<HttpConnectionInterface> FakeNetworkService::ConnectEventDataUrl(
    const std::string& url, HttpCommandType command, const std::string& payload,
    const std::map<std::string, std::string>& requestProperties, int32_t connectTimeoutSeconds,
    int32_t readTimeoutSeconds) {
    Record(EntryPoint::CONNECT_EVENT_DATA_URL);
    RefuseAsTheNativeServiceDoes(url, command, requestProperties);
    return target_ ? target_->ConnectEventDataUrl(url, command, payload, requestProperties, connectTimeoutSeconds,
                                                  readTimeoutSeconds)
                   : nullptr;
}

void FakeNetworkService::ConnectUrlAsync(const std::string& url, HttpCommandType command,
                                         const std::string& payload,
                                         const std::map<std::string, std::string>& requestProperties,
                                         int32_t connectTimeoutSeconds, int32_t readTimeoutSeconds,
                                         const ConnectCallback& callback) {
    Record(EntryPoint::CONNECT_URL_ASYNC);
    RefuseAsTheNativeServiceDoes(url, command, requestProperties);
    if (target_) {
        // The callback goes to the target unwrapped, so the target decides when and on which
        // thread it runs; the fake's own queue is not used.
        target_->ConnectUrlAsync(url, command, payload, requestProperties, connectTimeoutSeconds,
                                 readTimeoutSeconds, callback);
        return;
    }
    CallBackLater(callback, nullptr);
}

void FakeNetworkService::CallBackLater(const ConnectCallback& callback,
                                       std::shared_ptr<HttpConnectionInterface> connection) {
    {
        std::lock_guard<std::mutex> lock(callbacks_->mutex);
        // Captures copies, because the call runs after the caller's references may have ended.
        callbacks_->calls.emplace_back([callback, connection] {
            if (callback) {
                callback(connection);
            }
        });
        // Tested under the mutex, so two first callers cannot both start a thread.
        if (!callbacks_->thread.joinable()) {
            callbacks_->thread = std::thread(RunCallbacks, callbacks_);
        }
    }
    callbacks_->wake.notify_all();
}

void FakeNetworkService::RunCallbacks(const std::shared_ptr<CallbackThread>& state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->calls.empty(); });
        // Stopping alone does not end the loop. With two calls queued when `stopping` is set, two
        // passes run them and the third finds the queue empty and returns.
        if (state->calls.empty()) {
            return;
        }
        std::function<void()> call = std::move(state->calls.front());
        state->calls.pop_front();
        // The call runs unlocked because it may queue another callback or release the fake, and
        // both take this mutex.
        lock.unlock();
        call();
        // Destroys the captured callback and connection before locking again: they may hold the
        // last reference to the fake, whose destructor locks this same non-recursive mutex.
        call = nullptr;
        lock.lock();
    }
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
