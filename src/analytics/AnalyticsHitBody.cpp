/*
 * Scans a hit body token by token and builds the lookups and edits on that one scan. ForEachToken
 * cuts the text at each "&", has KindOf sort the token and hands its bounds and depth to a
 * visitor. FindContextDataBlock uses the visitor as a two-state search for the block,
 * AppendReferrerData cuts that block out and writes a merged one at the end, and
 * ReplaceTopLevelValue swaps one token at depth 0. Text before the first "&" never reaches a
 * visitor. Positions are offsets into the body and hold only until it changes.
 */
#include "analytics/AnalyticsHitBody.h"

#include <functional>

#include "analytics/AnalyticsConstants.h"
#include "mobilecore/util/ContextData.h"

namespace QuorvaneRarodezirMobile {

namespace AnalyticsHitBodyScan {

enum class TokenKind { VALUE, OPEN, CLOSE, OTHER };

TokenKind KindOf(const std::string& body, std::size_t begin, std::size_t end) {
    // An empty token comes from "&&" or from a "&" at the very end.
    if (end <= begin) {
        return TokenKind::OTHER;
    }
    // Tested before the dots, so "a=b." is a value and not an open. The search may run past the
    // token: a hit beyond `end`, or npos, fails the comparison.
    if (body.find('=', begin) < end) {
        return TokenKind::VALUE;
    }
    // At least two characters, so a lone "." changes no level; ".a." counts as an open because
    // this test comes first.
    if (end - begin >= 2 && body[end - 1] == '.') {
        return TokenKind::OPEN;
    }
    if (end - begin >= 2 && body[begin] == '.') {
        return TokenKind::CLOSE;
    }
    return TokenKind::OTHER;
}

// Calls `visit` for every token that follows a "&" with the token's bounds and
// the number of levels open before it, until `visit` returns false. A close
// without an open level is ignored.
void ForEachToken(const std::string& body,
                  const std::function<bool(std::size_t, std::size_t, TokenKind, std::size_t)>& visit) {
    std::size_t depth = 0;
    std::size_t amp = body.find('&');
    while (amp != std::string::npos) {
        const std::size_t begin = amp + 1;
        std::size_t end = body.find('&', begin);
        // Kept apart from `end`: for the last token `end` becomes the body's size while `next`
        // stays npos and ends the loop.
        const std::size_t next = end;
        if (end == std::string::npos) {
            end = body.size();
        }
        const TokenKind kind = KindOf(body, begin, end);
        if (!visit(begin, end, kind, depth)) {
            return;
        }
        if (kind == TokenKind::OPEN) {
            ++depth;
        } else if (kind == TokenKind::CLOSE && depth > 0) {
            --depth;
        }
        amp = next;
    }
}

bool TokenIs(const std::string& body, std::size_t begin, std::size_t end, const std::string& text) {
    return end - begin == text.size() && body.compare(begin, text.size(), text) == 0;
}

}  // namespace AnalyticsHitBodyScan

// For "x=1&c.&a=1&.c" the block runs from 3 to 13 and its contents from 6 to 10, which is "&a=1".
std::optional<AnalyticsHitBody::Block> AnalyticsHitBody::FindContextDataBlock(const std::string& body) {
    using namespace AnalyticsHitBodyScan;
    const std::string name = AnalyticsConstants::ANALYTICS_REQUEST_CONTEXT_DATA_KEY;
    const std::string open = name + ".";
    const std::string close = "." + name;
    std::optional<Block> block;
    bool inside = false;
    bool closed = false;
    ForEachToken(body, [&](std::size_t begin, std::size_t end, TokenKind kind, std::size_t depth) {
        if (!inside) {
            if (depth == 0 && kind == TokenKind::OPEN && TokenIs(body, begin, end, open)) {
                inside = true;
                block = Block{begin - 1, 0, end, 0};
            }
            return true;
        }
        // Inner levels close at depth 2 or more, so the first close at depth 1 ends the search
        // whether or not its name fits.
        if (kind == TokenKind::CLOSE && depth == 1) {
            // The level the block opened closes here; under another name the
            // body is not one we wrote.
            closed = TokenIs(body, begin, end, close);
            block->contents_end = begin - 1;
            block->end = end;
            return false;
        }
        return true;
    });
    if (!closed) {
        return std::nullopt;
    }
    return block;
}

std::string AnalyticsHitBody::AppendReferrerData(const std::map<std::string, std::string>& referrer_data,
                                                 const std::string& body) {
    if (body.empty() || referrer_data.empty()) {
        return body;
    }
    const std::optional<Block> block = FindContextDataBlock(body);
    if (!block || block->contents_end <= block->contents_begin) {
        return body;
    }
    std::map<std::string, std::string> merged = referrer_data;
    const std::map<std::string, std::string> stored =
        ContextData::DecodeContextData(body.substr(block->contents_begin, block->contents_end - block->contents_begin));
    // Referrer values win on equal keys: insert keeps what is already there.
    merged.insert(stored.begin(), stored.end());

    const std::string name = AnalyticsConstants::ANALYTICS_REQUEST_CONTEXT_DATA_KEY;
    // The old block is cut out by joining what lies before and after it. No "&" is put between the
    // opening token and the encoded data, so that text has to bring its own.
    std::string result = body.substr(0, block->begin);
    result.append(body, block->end, std::string::npos);
    result += "&" + name + ".";
    result += ContextData::EncodeContextData(merged);
    result += "&." + name;
    return result;
}

bool AnalyticsHitBody::ReplaceTopLevelValue(std::string& body, const std::string& name, const std::string& old_value,
                                            const std::string& new_value) {
    using namespace AnalyticsHitBodyScan;
    const std::string old_token = name + "=" + old_value;
    std::size_t found_begin = std::string::npos;
    std::size_t found_end = 0;
    ForEachToken(body, [&](std::size_t begin, std::size_t end, TokenKind, std::size_t depth) {
        if (depth == 0 && TokenIs(body, begin, end, old_token)) {
            found_begin = begin;
            found_end = end;
            return false;
        }
        return true;
    });
    // The edit waits until the scan is over, since the scan reads the same string by offset.
    if (found_begin == std::string::npos) {
        return false;
    }
    body.replace(found_begin, found_end - found_begin, name + "=" + new_value);
    return true;
}

}  // namespace QuorvaneRarodezirMobile
