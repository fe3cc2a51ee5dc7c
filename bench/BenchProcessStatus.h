// The process's own memory figures for benchmarks that report peak memory:
// one field of /proc/self/status, resetting the peak, and the growth of the
// peak over one step of a benchmark.
#pragma once

#include <malloc.h>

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

// The growth of the peak resident size since it was made, in MiB: the heap's
// free pages are handed back and the peak reset first, so that it counts
// from the resident size then.
class PeakGrowth {
public:
    PeakGrowth() {
        malloc_trim(0);
        ResetPeak();
        before_kib_ = Kib("VmRSS");
    }
    double MiB() const { return static_cast<double>(Kib("VmHWM") - before_kib_) / 1024.0; }

private:
    int64_t before_kib_ = 0;
};

}  // namespace BenchProcessStatus
}  // namespace QuorvaneRarodezirMobile
