// Random numbers as decimal text, for cache-busting URL parts and random
// digits in generated identifiers; not for secrets. Static and stateless; any
// thread may call it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace QuorvaneRarodezirMobile {

class RandomUtil {
public:
    RandomUtil() = delete;

    // The decimal text of a number drawn uniformly from 0 to `maximum`, both
    // included, from a Mersenne twister of the calling thread, seeded from
    // /dev/urandom at the thread's first draw. Throws the standard library's
    // error when the device cannot be opened then.
    static std::string Rand(uint64_t maximum);

    // The same over the whole unsigned 64-bit range.
    static std::string Rand() { return Rand(std::numeric_limits<uint64_t>::max()); }
};

}  // namespace QuorvaneRarodezirMobile
