// Fuzz target of the analytics extension's reader of stored hit bodies: the
// "&"-separated text whose top-level context-data block ("&c." ... "&.c") gets
// the referrer data merged in. Any body, with referrer data from the input's
// fields: the block found lies inside the body and is delimited as said; the
// merge keeps everything outside the block and appends one block holding the
// referrer data and the old block's other entries (keys cleaned), and a body
// without a block or without referrer data comes back unchanged; a top-level
// value replaced reads back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "analytics/AnalyticsHitBody.h"
#include "mobilecore/util/ContextData.h"

using namespace QuorvaneRarodezirMobile;

namespace {

void CheckBlock(const std::string& body, const std::optional<AnalyticsHitBody::Block>& block) {
    if (!block) {
        return;
    }
    FUZZ_CHECK(block->begin <= block->contents_begin && block->contents_begin <= block->contents_end &&
                   block->contents_end <= block->end && block->end <= body.size() &&
                   body.compare(block->begin, 3, "&c.") == 0 && body.compare(block->end - 3, 3, "&.c") == 0,
               "block " << block->begin << "-" << block->end << " of " << Fuzz::Shown(body));
}

// What a context-data block encoded from `map` decodes to: keys cleaned,
// empty values and keys deeper than the nesting cap left out.
std::map<std::string, std::string> FuzzHitBodyRoundTrip(const std::map<std::string, std::string>& map) {
    std::map<std::string, std::string> expected;
    for (const auto& entry : ContextData::CleanDictionaryKeys(map)) {
        if (!entry.second.empty() && ContextData::Split(entry.first, '.').size() <= ContextData::MAX_DEPTH) {
            expected.insert(entry);
        }
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    const std::string body = input.Text();
    const std::string name = input.Text();
    const std::string old_value = input.Text();
    std::map<std::string, std::string> referrer;
    while (!input.AtEnd()) {
        std::string key = input.Text();
        referrer[key] = input.Text();
    }

    const auto block = AnalyticsHitBody::FindContextDataBlock(body);
    CheckBlock(body, block);

    // The merge takes the block out and appends a new one at the end: the
    // referrer data, then the old block's entries whose keys it lacks.
    const std::string merged = AnalyticsHitBody::AppendReferrerData(referrer, body);
    if (body.empty() || referrer.empty() || !block || block->contents_end <= block->contents_begin) {
        FUZZ_CHECK(merged == body, "merging into " << Fuzz::Shown(body) << " changed it to " << Fuzz::Shown(merged));
    } else {
        const std::string rest = body.substr(0, block->begin) + body.substr(block->end);
        FUZZ_CHECK(merged.compare(0, rest.size(), rest) == 0,
                   "merging into " << Fuzz::Shown(body) << " changed what lies outside the block");
        const std::string appended = merged.substr(std::min(rest.size(), merged.size()));
        FUZZ_CHECK(appended.compare(0, 3, "&c.") == 0 && appended.size() >= 6 &&
                       appended.compare(appended.size() - 3, 3, "&.c") == 0,
                   "merged body " << Fuzz::Shown(merged) << " does not end with a block");
        std::map<std::string, std::string> entries = referrer;
        const auto stored = ContextData::DecodeContextData(
            body.substr(block->contents_begin, block->contents_end - block->contents_begin));
        entries.insert(stored.begin(), stored.end());
        const auto expected = FuzzHitBodyRoundTrip(entries);
        FUZZ_CHECK(ContextData::DecodeContextData(appended) == expected,
                   "merged block " << Fuzz::Shown(appended) << " does not hold the referrer and stored entries");
    }

    std::string replaced = body;
    if (AnalyticsHitBody::ReplaceTopLevelValue(replaced, name, old_value, "fuzz-new-value")) {
        FUZZ_CHECK(replaced.find(name + "=fuzz-new-value") != std::string::npos,
                   "replacing " << Fuzz::Shown(name) << " in " << Fuzz::Shown(body) << " gave " << Fuzz::Shown(replaced));
    } else {
        FUZZ_CHECK(replaced == body, "a refused replacement changed " << Fuzz::Shown(body));
    }
    return 0;
}
