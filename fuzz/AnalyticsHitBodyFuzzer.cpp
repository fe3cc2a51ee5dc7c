// Fuzz target of the analytics extension's reader of stored hit bodies: the
// "&"-separated text whose top-level context-data block ("&c." ... "&.c") gets
// the referrer data merged in. Any body, with referrer data from the input's
// fields: the block found lies inside the body and is delimited as said; after
// the merge, the body's block holds every referrer entry (keys cleaned), and a
// body without a block or without referrer data comes back unchanged; a
// top-level value replaced reads back.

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

    const std::string merged = AnalyticsHitBody::AppendReferrerData(referrer, body);
    if (!block || referrer.empty()) {
        FUZZ_CHECK(merged == body, "merging into " << Fuzz::Shown(body) << " changed it to " << Fuzz::Shown(merged));
    } else if (merged != body) {
        const auto merged_block = AnalyticsHitBody::FindContextDataBlock(merged);
        CheckBlock(merged, merged_block);
        FUZZ_CHECK(merged_block.has_value(), "merged body " << Fuzz::Shown(merged) << " has no block");
        const auto decoded = ContextData::DecodeContextData(
            merged.substr(merged_block->contents_begin, merged_block->contents_end - merged_block->contents_begin));
        for (const auto& entry : ContextData::CleanDictionaryKeys(referrer)) {
            if (entry.second.empty() || ContextData::Split(entry.first, '.').size() > ContextData::MAX_DEPTH) {
                continue;
            }
            const auto found = decoded.find(entry.first);
            FUZZ_CHECK(found != decoded.end() && found->second == entry.second,
                       "referrer " << Fuzz::Shown(entry.first) << " missing from " << Fuzz::Shown(merged));
        }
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
