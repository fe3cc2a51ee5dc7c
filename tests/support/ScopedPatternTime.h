// ScopedPatternTime: while it lives, every search of the rules' patterns, in
// events and in their weighing, takes the time it gives in place of the
// clock's (PatternPass::SetTimeOfPieceForTesting): by default a few
// microseconds a pattern, so that no pattern passes a time limit. For the
// tests whose answers must not rest on how fast the machine runs (under the
// sanitizers, beside other tests) and that do not test the patterns' time.
//
// One at a time, made and destroyed on one thread; the searches of any
// thread read it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternPass.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ScopedPatternTime {
public:
    static constexpr double PATTERN_MS = 0.002;

    explicit ScopedPatternTime(PatternPass::TimeOfPiece time_of_piece = [](const std::vector<std::string>& texts) {
        return PATTERN_MS * static_cast<double>(texts.size());
    }) {
        PatternPass::SetTimeOfPieceForTesting(std::move(time_of_piece));
    }
    ~ScopedPatternTime() { PatternPass::SetTimeOfPieceForTesting(nullptr); }
    ScopedPatternTime(const ScopedPatternTime&) = delete;
    ScopedPatternTime& operator=(const ScopedPatternTime&) = delete;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
