// NoDestructor<T>: a process-wide object that is built on first use and never
// destroyed. The kit's threads (hub workers, hit-queue workers, network
// threads) may still run while the process exits, after the application has
// returned from main without disposing the kit; an object of static storage
// that the runtime destroyed at exit would then be used after it was freed.
// Wrapping it here keeps it alive until the process is gone.
//
//     const std::string& Agent() {
//         static const NoDestructor<std::string> agent(BuildAgent());
//         return *agent;
//     }
//
// For a namespace-scope object declared in a header, a reference bound to an
// object made with `new` does the same without changing how it is used:
//     const std::string& EventType::SOME_NAME = *new std::string("...");
//
// Construction follows the rules of the static it is (thread-safe for a
// function-local one); the object itself guards its own state.
#pragma once

#include <new>
#include <utility>

namespace QuorvaneRarodezirMobile {

template <class T>
class NoDestructor {
public:
    template <class... Args>
    explicit NoDestructor(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }

    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    T& operator*() { return *Get(); }
    const T& operator*() const { return *Get(); }
    T* operator->() { return Get(); }
    const T* operator->() const { return Get(); }
    T* Get() { return std::launder(reinterpret_cast<T*>(storage_)); }
    const T* Get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace QuorvaneRarodezirMobile
