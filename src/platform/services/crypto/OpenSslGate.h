// OpenSslGate: keeps the kit's threads out of OpenSSL, and out of libcurl
// over it, once the process exits.
//
// OpenSSL frees its tables from an exit handler of its own unless its first
// initialisation in the process asked it not to. The platform library asks
// when it loads, but a library the application loaded earlier (or the
// application itself) may have initialised OpenSSL first; its clean-up then
// runs right after the kit's exit handler, and a kit thread still inside
// OpenSSL meets freed memory. So every use of OpenSSL by the kit's services
// (a transfer, building the trust store, a digest, random bytes) holds a
// pass, and the kit's exit handler closes the gate: new passes are refused,
// the transfers in flight are woken so that they end, and the handler waits,
// within a budget, until every pass is given back. From then on the services
// fail what needs OpenSSL as they fail without a network: no response, no
// digest, no random identifier.
//
// OpenSSL also keeps state per thread (its random generators, its error
// queue), which it frees from a thread-specific-data destructor when the
// thread ends: that destructor takes OpenSSL's global locks, the very locks
// its exit clean-up frees, and a kit thread may end at any time, the exit
// included. So the last pass a thread gives back frees that state first
// (OPENSSL_thread_stop): outside a pass no thread holds any of OpenSSL, and
// a thread that ends touches none of it.
//
// Any thread may call any member; a pass costs one short lock, and a thread's
// last pass also the freeing of its OpenSSL state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace QuorvaneRarodezirMobile {

class OpenSslGate {
public:
    // One use of OpenSSL, given back when destroyed, on the thread that took
    // it (a thread may hold several; its last frees its OpenSSL state). A
    // refused one (false) must touch neither OpenSSL nor libcurl.
    class Pass {
    public:
        Pass(Pass&& other) noexcept;
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;

        explicit operator bool() const { return admitted_; }

    private:
        friend class OpenSslGate;
        explicit Pass(bool admitted) : admitted_(admitted) {}
        bool admitted_;
    };

    // Ends the uses in flight that may wait long (a transfer waiting for the
    // network). Called once, by Close, with the gate's own lock held, so that
    // RemoveWaker can promise that no call is under way once it returns. A
    // waker therefore only sets flags and wakes waits: it must not take or
    // give back a pass, add or remove a waker, or take a lock that a thread
    // may hold while it does one of those (each needs the gate's lock).
    using Waker = std::function<void()>;

    // A pass; refused once Close began.
    static Pass Enter();
    // Whether Close began.
    static bool IsClosed();

    // Registers a waker and returns its key for RemoveWaker. One added after
    // Close began is never called: every pass is refused by then.
    static uint64_t AddWaker(Waker waker);
    // Forgets a waker; returns once a Close that is calling it has finished.
    static void RemoveWaker(uint64_t key);

    // Refuses every new pass, calls every waker (with the gate's lock held),
    // then waits until no pass is held or `budget` is spent. True when none
    // is held. Later calls only wait.
    static bool Close(std::chrono::milliseconds budget);

    // Blocks the calling thread, holding no pass, until the process ends: for
    // work the exit cut short whose failure must not be acted on.
    [[noreturn]] static void WaitForTheProcessEnd();
};

}  // namespace QuorvaneRarodezirMobile
