// How soon a Suspend ends the worker's pause before a retry, measured on the
// steady clock: the pause is slept in one-second slices and a Suspend is seen
// at the end of the slice. In the release build only, where the times are
// those an application sees (label "timing").
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/persistence/HitQueueBase.h"
#include "mobilecore/persistence/HitQueueWorkerFixture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using namespace Testing;
using std::chrono::milliseconds;

class HitQueueTimingTest : public HitQueueWorkerFixture {};

TEST_F(HitQueueTimingTest, SuspendEndsAPauseWithinASecond) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return seen_.Bodies().size() == 1 ? HitProcessorBase::RETRY_HIT : HitProcessorBase::HIT_DONE;
    });
    QueueBodies(2);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(1));
    const auto suspended = std::chrono::steady_clock::now();
    queue_->Suspend();
    ASSERT_TRUE(WorkerEnded(milliseconds(5000)));
    EXPECT_LT(std::chrono::steady_clock::now() - suspended, milliseconds(2000));
    EXPECT_EQ(1u, seen_.Bodies().size());

    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(3));
    EXPECT_EQ((std::vector<std::string>{"hit 0", "hit 0", "hit 1"}), seen_.Bodies());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
