// A system-information service that records every thread-naming call together
// with the thread that made it, for tests of the threads that name themselves
// (task executors, timers). Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeSystemInfoService.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ThreadNamingSystemInfoService : public FakeSystemInfoService {
public:
    struct Naming {
        std::thread::id thread;
        std::string name;
    };

    void SetCurrentThreadName(const std::string& name) const override {
        std::lock_guard<std::mutex> lock(naming_mutex_);
        namings_.push_back(Naming{std::this_thread::get_id(), name});
    }

    std::vector<Naming> Namings() const {
        std::lock_guard<std::mutex> lock(naming_mutex_);
        return namings_;
    }

private:
    mutable std::mutex naming_mutex_;
    mutable std::vector<Naming> namings_;  // guarded by naming_mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
