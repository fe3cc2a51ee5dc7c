// Cancellation: each waker runs once, at the cancel or at once when added
// after it, and never once removed.
#include "mobilecore/util/Cancellation.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace QuorvaneRarodezirMobile {
namespace {

TEST(CancellationTest, EachWakerRunsOnceAtTheCancelOrAtOnceWhenAddedAfterItAndNeverOnceRemoved) {
    Cancellation cancellation;
    int kept = 0;
    int removed = 0;
    cancellation.AddWaker([&kept] { ++kept; });
    const uint64_t key = cancellation.AddWaker([&removed] { ++removed; });
    cancellation.RemoveWaker(key);
    EXPECT_FALSE(cancellation.IsCancelled());
    EXPECT_EQ(0, kept);

    cancellation.Cancel();
    cancellation.Cancel();
    EXPECT_TRUE(cancellation.IsCancelled());
    EXPECT_EQ(1, kept);
    EXPECT_EQ(0, removed);

    int late = 0;
    cancellation.AddWaker([&late] { ++late; });
    EXPECT_EQ(1, late);
    cancellation.Cancel();
    EXPECT_EQ(1, late);
    EXPECT_EQ(1, kept);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
