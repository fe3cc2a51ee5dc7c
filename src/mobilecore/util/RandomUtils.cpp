#include "mobilecore/util/RandomUtils.h"

#include <random>

namespace QuorvaneRarodezirMobile {

std::string RandomUtil::Rand(uint64_t maximum) {
    std::random_device device("/dev/urandom");
    std::mt19937 generator(static_cast<std::mt19937::result_type>(device()));
    std::uniform_int_distribution<uint64_t> distribution(0, maximum);
    return std::to_string(distribution(generator));
}

}  // namespace QuorvaneRarodezirMobile
