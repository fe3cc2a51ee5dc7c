// The SdkError that a call throws, for tests that assert its exact code and
// message. A call that throws none, or throws something else, fails the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

inline SdkError ThrownSdkError(const std::function<void()>& call) {
    try {
        call();
    } catch (const SdkError& error) {
        return error;
    } catch (...) {
        ADD_FAILURE() << "expected an SdkError, something else was thrown";
        return SdkError();
    }
    ADD_FAILURE() << "expected an SdkError, nothing was thrown";
    return SdkError();
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
