#include "mobilecore/platformShim/SystemInfoServiceInterface.h"

namespace QuorvaneRarodezirMobile {

// Both are constant-initialised, so they are usable during any other static
// initialisation; destroyed in reverse order: the pointer, then the mutex.
std::mutex SystemInfoServiceInterface::mutex;
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
std::shared_ptr<SystemInfoServiceInterface>& SystemInfoServiceInterface::current_service =
    *new std::shared_ptr<SystemInfoServiceInterface>();

void SystemInfoServiceInterface::SetCurrentService(const std::shared_ptr<SystemInfoServiceInterface>& service) {
    std::shared_ptr<SystemInfoServiceInterface> previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        previous = std::move(current_service);
        current_service = service;
    }
    // The previous instance is released here, outside the lock, so that its
    // destructor may use the current service itself.
}

bool SystemInfoServiceInterface::ClearCurrentServiceIf(const std::shared_ptr<SystemInfoServiceInterface>& expected) {
    std::shared_ptr<SystemInfoServiceInterface> previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!current_service || current_service != expected) {
            return false;
        }
        previous = std::move(current_service);
    }
    return true;
}

std::shared_ptr<SystemInfoServiceInterface> SystemInfoServiceInterface::GetCurrentService() {
    std::lock_guard<std::mutex> lock(mutex);
    return current_service;
}

}  // namespace QuorvaneRarodezirMobile
