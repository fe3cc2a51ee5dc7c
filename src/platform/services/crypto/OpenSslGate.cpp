#include "platform/services/crypto/OpenSslGate.h"

#include <openssl/crypto.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace OpenSslGateDetail {

// OpenSSL frees its tables from an exit handler of its own unless its first
// initialisation asks it not to. Asked here, when this library is loaded,
// which is before any use of the kit's and before curl starts it; when
// another library started it first, the gate keeps the kit's threads out.
const bool kOpenSslKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Never destroyed: threads of the kit pass the gate while the process exits.
struct GateState {
    std::mutex mutex;
    std::condition_variable all_left;
    // Never notified: the threads that wait for the process to end.
    std::condition_variable process_end;
    bool closed = false;                     // guarded by mutex
    uint64_t inside = 0;                     // guarded by mutex
    uint64_t next_key = 1;                   // guarded by mutex
    std::map<uint64_t, OpenSslGate::Waker> wakers;  // guarded by mutex
};

GateState& State() {
    static NoDestructor<GateState> state;
    return *state;
}

// The passes the calling thread holds. Trivially destructible, so it stays
// readable however late in the thread's end a pass is taken.
thread_local uint64_t passes_held = 0;

}  // namespace OpenSslGateDetail

OpenSslGate::Pass::Pass(Pass&& other) noexcept : admitted_(other.admitted_) {
    other.admitted_ = false;
}

OpenSslGate::Pass::~Pass() {
    if (!admitted_) {
        return;
    }
    if (--OpenSslGateDetail::passes_held == 0) {
        // The thread's OpenSSL state goes with its last pass, while that pass
        // still counts: the exit handler, which waits for it, then orders
        // OpenSSL's own clean-up after this (OpenSslGate.h).
        OPENSSL_thread_stop();
    }
    OpenSslGateDetail::GateState& state = OpenSslGateDetail::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (--state.inside == 0 && state.closed) {
        state.all_left.notify_all();
    }
}

OpenSslGate::Pass OpenSslGate::Enter() {
    OpenSslGateDetail::GateState& state = OpenSslGateDetail::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.closed) {
        return Pass(false);
    }
    ++state.inside;
    ++OpenSslGateDetail::passes_held;
    return Pass(true);
}

bool OpenSslGate::IsClosed() {
    OpenSslGateDetail::GateState& state = OpenSslGateDetail::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.closed;
}

uint64_t OpenSslGate::AddWaker(Waker waker) {
    OpenSslGateDetail::GateState& state = OpenSslGateDetail::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    const uint64_t key = state.next_key++;
    if (!state.closed) {
        state.wakers.emplace(key, std::move(waker));
    }
    return key;
}

void OpenSslGate::RemoveWaker(uint64_t key) {
    OpenSslGateDetail::GateState& state = OpenSslGateDetail::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.wakers.erase(key);
}

bool OpenSslGate::Close(std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    OpenSslGateDetail::GateState& state = OpenSslGateDetail::State();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!state.closed) {
        state.closed = true;
        // Called under the mutex, so that an owner removing its waker waits
        // until this call is over (the pool's waker holds a raw pointer to
        // it); a waker only sets flags and wakes polls, and takes no lock that
        // is held while the gate's is wanted.
        for (auto& entry : state.wakers) {
            entry.second();
        }
        state.wakers.clear();
    }
    return state.all_left.wait_until(lock, deadline, [&state] { return state.inside == 0; });
}

void OpenSslGate::WaitForTheProcessEnd() {
    OpenSslGateDetail::GateState& state = OpenSslGateDetail::State();
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
        state.process_end.wait(lock);
    }
}

}  // namespace QuorvaneRarodezirMobile
