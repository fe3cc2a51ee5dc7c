#include "mobilecore/util/RandomUtils.h"

#include <random>

namespace QuorvaneRarodezirMobile {

namespace RandomUtilGenerator {

// One generator per thread, seeded from the device at its first draw: seeding
// anew on every call opened the device and refilled the whole state each time,
// which cost more than the senders' requests that draw a number per hit.
std::mt19937& ForThisThread() {
    thread_local std::mt19937 generator = [] {
        std::random_device device("/dev/urandom");
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    return generator;
}

}  // namespace RandomUtilGenerator

std::string RandomUtil::Rand(uint64_t maximum) {
    std::uniform_int_distribution<uint64_t> distribution(0, maximum);
    return std::to_string(distribution(RandomUtilGenerator::ForThisThread()));
}

}  // namespace QuorvaneRarodezirMobile
