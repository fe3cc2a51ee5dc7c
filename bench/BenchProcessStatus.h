// The process's own memory figures for benchmarks that report peak memory:
// one field of /proc/self/status, and resetting the peak so that a benchmark
// can measure the peak of one step.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace BenchProcessStatus {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when missing.
inline int64_t Kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::atoll(line.c_str() + field.size() + 1);
        }
    }
    return 0;
}

// Sets the peak ("VmHWM") back to the current resident size.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace BenchProcessStatus
}  // namespace QuorvaneRarodezirMobile
