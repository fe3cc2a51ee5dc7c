#include "mobilecore/util/AdaptiveMutex.h"

#include <cerrno>
#include <system_error>

#include "mobilecore/util/SpinWait.h"

namespace QuorvaneRarodezirMobile {

namespace {
// How long lock tries again before it sleeps.
constexpr std::chrono::microseconds SPIN{20};
}  // namespace

AdaptiveMutex::AdaptiveMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
#if defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP)
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    const int result = pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (result != 0) {
        throw std::system_error(result, std::system_category(), "pthread_mutex_init");
    }
}

AdaptiveMutex::~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }

void AdaptiveMutex::lock() {
    if (pthread_mutex_trylock(&mutex_) == 0) {
        return;
    }
    if (SpinWait([this] { return pthread_mutex_trylock(&mutex_) == 0; }, SPIN)) {
        return;
    }
    const int result = pthread_mutex_lock(&mutex_);
    if (result != 0) {
        throw std::system_error(result, std::system_category(), "pthread_mutex_lock");
    }
}

bool AdaptiveMutex::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

void AdaptiveMutex::unlock() { pthread_mutex_unlock(&mutex_); }

}  // namespace QuorvaneRarodezirMobile
