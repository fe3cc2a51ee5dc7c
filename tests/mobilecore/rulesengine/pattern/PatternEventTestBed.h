// A fixture for the tests of what events do about their patterns' time
// (PatternPass, PatternSettling): rules read as a rules load reads them, and
// events evaluated as the rules engine evaluates them, with the time of each
// search given by the test in place of the clock's: a pattern "t<ms>_..."
// takes <ms> milliseconds, one "p<ms>_..." <ms> in a set of more than one
// pattern and 0.5 alone (what the kit's packing costs), any other 0.5, and a
// set the sum of its patterns'. The work the events leave is done before
// each event returns, unless the test gives the events a PatternWeigher.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/rulesengine/pattern/PatternTestRules.h"
#include "mobilecore/rulesengine/pattern/PatternWeigher.h"
#include "mobilecore/util/Variant.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class PatternEventTestBed : public ::testing::Test {
protected:
    void SetUp() override {
        PatternPass::SetTimeOfPieceForTesting([](const std::vector<std::string>& texts) {
            double ms = 0.0;
            for (const std::string& text : texts) {
                const bool timed = text.size() > 1 && (text[0] == 't' || (text[0] == 'p' && texts.size() > 1)) &&
                                   std::isdigit(static_cast<unsigned char>(text[1]));
                ms += timed ? std::stod(text.substr(1)) : 0.5;
            }
            return ms;
        });
    }
    void TearDown() override { PatternPass::SetTimeOfPieceForTesting(nullptr); }

    // For the next case of a table: no warning lines.
    void NextCase() { log_.Service().Clear(); }

    // One event as the rules engine evaluates it: every rule not left out,
    // in order, each key's value read once, then the pass finished; what
    // each rule's matchers answered (nothing for a rule left out).
    std::vector<std::vector<bool>> Event(const ReadRules& read, const std::map<std::string, std::string>& values,
                                         PatternWeigher* weigher = nullptr) {
        std::map<std::string, std::shared_ptr<const MatcherValue>> read_values;
        for (const auto& value : values) {
            read_values[value.first] = std::make_shared<MatcherValue>(Variant::FromString(value.second));
        }
        const PatternPass::ValueOf value_of = [&](const std::string& key) -> std::shared_ptr<const MatcherValue> {
            const auto found = read_values.find(key);
            return found == read_values.end() ? nullptr : found->second;
        };
        std::vector<std::vector<bool>> answers;
        PatternPass pass(weigher);
        for (size_t i = 0; i < read.kept.size(); ++i) {
            answers.emplace_back();
            for (const auto& matcher : read.kept[i]) {
                const auto value = value_of(matcher->GetKey());
                if (!read.records[i]->left_out && value) {
                    answers.back().push_back(matcher->MatchesValue(*value));
                }
            }
        }
        pass.Finish(value_of);
        return answers;
    }

    // Rules of one pattern each on "k", "co" and "nc" in turn, and a value
    // that holds every third pattern.
    static void OneKeyRules(const std::vector<std::string>& patterns, std::vector<std::vector<MatcherSpec>>& rules,
                            std::string& value) {
        for (size_t i = 0; i < patterns.size(); ++i) {
            rules.push_back({MatcherSpec{"k", i % 2 == 0 ? "co" : "nc", {patterns[i]}}});
            value += i % 3 == 0 ? patterns[i] + " " : "";
        }
    }
    // What rule `i` of OneKeyRules answers on `value` by its own pattern.
    static std::vector<bool> Answer(const std::vector<std::string>& patterns, size_t i, const std::string& value) {
        const bool found = value.find(patterns[i]) != std::string::npos;
        return {i % 2 == 0 ? found : !found};
    }

    std::vector<std::string> Warnings() const {
        std::vector<std::string> messages;
        for (const auto& line : log_.Lines()) {
            if (line.level == "warning") {
                messages.push_back(line.message);
            }
        }
        return messages;
    }

    static std::vector<bool> LeftOut(const ReadRules& read) {
        std::vector<bool> left_out;
        for (const auto& record : read.records) {
            left_out.push_back(record->left_out);
        }
        return left_out;
    }

    ScopedLogCapture log_{LoggingMode::WARNING_LOG};
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
