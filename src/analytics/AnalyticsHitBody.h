// AnalyticsHitBody: reads and edits the "&"-separated text of a stored hit body
// by its tokens, never by pattern: the context-data block ("&c." ... "&.c") and
// the top-level variables ("&name=value").
//
// A body is a run of tokens separated by "&". A token holding "=" is a value
// ("name=value"); a token without "=" that ends in "." opens a level named by
// what precedes the dot; one that starts with "." closes a level. Values are
// percent-encoded and level names are cleaned key segments, so neither holds a
// "&" and every token is exact. A level depth counted over the tokens tells the
// top-level context-data block apart from an inner level that happens to be
// named "c" (a context key "a.c.b"), and a top-level "ts" from one inside the
// context data.
//
// Static and pure; any thread may call them. Nothing throws for any input: a
// body whose levels do not balance has no block.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace QuorvaneRarodezirMobile {

class AnalyticsHitBody {
public:
    AnalyticsHitBody() = delete;

    // Where the top-level context-data block lies: `begin` at its "&c.",
    // `end` just past its matching "&.c"; `contents_begin`/`contents_end`
    // bound what lies between the two (the levels and values of the block,
    // each with its leading "&").
    struct Block {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t contents_begin = 0;
        std::size_t contents_end = 0;
    };

    // The first top-level "&c." token and the token that closes it; empty when
    // there is none, or when the level it opens is closed by another name or
    // not at all.
    static std::optional<Block> FindContextDataBlock(const std::string& body);

    // The body with the context data of `referrer_data` merged in: the
    // top-level block is removed and a block of the referrer data plus every
    // entry of the old block whose key the referrer data lacks is appended at
    // the end. The body comes back unchanged when it is empty, when
    // `referrer_data` is empty, or when it has no block or an empty one.
    static std::string AppendReferrerData(const std::map<std::string, std::string>& referrer_data,
                                          const std::string& body);

    // Replaces the first top-level token "name=old_value" that follows a "&"
    // with "name=new_value"; false, changing nothing, when there is none.
    // Tokens inside levels and longer values that merely begin with
    // `old_value` are left alone.
    static bool ReplaceTopLevelValue(std::string& body, const std::string& name, const std::string& old_value,
                                     const std::string& new_value);
};

}  // namespace QuorvaneRarodezirMobile
