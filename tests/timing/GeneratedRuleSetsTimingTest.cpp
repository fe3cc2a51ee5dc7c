// The generated rule sets of GeneratedRuleSetsTest on the real clock, as the
// kit measures them for users: a cheap rule is never left out for what its
// patterns take, and answers every event as its patterns searched alone.
// Only meaningful where the times are those users see: the release pass.
#include <gtest/gtest.h>

#include "mobilecore/rulesengine/pattern/GeneratedSetsCheck.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(GeneratedRuleSetsTimingTest, SmallOwnersMixesKeepEveryRuleAndAnswerAsEachPatternAlone) {
    Testing::ExpectSmallOwnersMixesKeptWhole();
}

TEST(GeneratedRuleSetsTimingTest, ACheapRuleIsNeverLeftOutForTimeNorForMemoryItsSetsDoNotHold) {
    Testing::ExpectSetsKeptAsFarAsTheirMemoryGoes();
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
