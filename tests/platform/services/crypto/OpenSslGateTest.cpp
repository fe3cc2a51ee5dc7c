#include "platform/services/crypto/OpenSslGate.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <thread>

namespace QuorvaneRarodezirMobile {
namespace {

// OpenSSL frees a thread's state (its error queue among it) from a destructor
// that runs when the thread ends and takes OpenSSL's global locks, outside
// any pass. The last pass a thread gives back frees that state itself: an
// error left in the queue is gone once the outer pass is given back, and not
// before.
TEST(OpenSslGateTest, AThreadHoldsNoOpenSslStateOnceItsLastPassIsGivenBack) {
    std::thread([] {
        {
            const OpenSslGate::Pass outer = OpenSslGate::Enter();
            ASSERT_TRUE(outer);
            ERR_raise(ERR_LIB_USER, 1);
            {
                const OpenSslGate::Pass inner = OpenSslGate::Enter();
                ASSERT_TRUE(inner);
            }
            EXPECT_NE(ERR_peek_error(), 0u) << "given back with a pass still held";
        }
        EXPECT_EQ(ERR_peek_error(), 0u) << "kept after the last pass";
        ERR_clear_error();
    }).join();
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
