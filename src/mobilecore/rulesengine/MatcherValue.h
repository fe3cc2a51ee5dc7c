// MatcherValue: an event's value as rule matchers read it, with what they
// derive from it (its text, that text lowered, its number) worked out at
// most once, when a matcher first asks for it.
//
// The rules engine's token parser keeps one per value of the event it
// evaluates (RuleTokenParserInterface::ValueForMatching), so the many
// matchers of a rule set that test one key share one lowering, one
// conversion and one search of each piece of a PatternSet of its value per
// event, however long the value is; Matcher::Matches makes one for
// a single evaluation.
//
// Ownership: held by shared pointer by the token parser, for one event, or
// made on the stack. Threads: what it works out is kept without a lock, so
// one instance is used by one thread at a time (the rules engine evaluates
// under its pass lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QuorvaneRarodezirMobile {

class Variant;

class MatcherValue {
public:
    // `value` may be empty: it counts as absent, like a null Variant.
    explicit MatcherValue(std::shared_ptr<Variant> value);

    // One absent value, shared by every thread: an absent value works
    // nothing out, so it is never changed.
    static const std::shared_ptr<const MatcherValue>& Absent();

    // Reads `value` in place of the one it read, forgetting what it worked
    // out, for its only holder to use it again.
    void Reset(std::shared_ptr<Variant> value);

    const std::shared_ptr<Variant>& Get() const { return value_; }

    // Whether the event has the value: a Variant that is not null.
    bool IsPresent() const;

    // The text that eq and the pattern operators compare: a STRING's text, a
    // numeric value's ConvertToString text; null for every other kind.
    const std::string* Text() const;
    // That text lowered as matchers compare texts (event values need not be
    // valid UTF-8: such text is lowered in its ASCII letters only).
    const std::string* LoweredText() const;
    // The number that eq and the ordering operators compare: a numeric
    // value's GetDouble, a STRING's leading number (ConvertToDouble, which
    // logs a failure at the debug level); false for every other kind and
    // for a text that holds no number.
    bool Number(double& out) const;

    // What a search of one piece of a PatternSet (`serial`: the piece's
    // own) found in this value: whether it was searched (not, when the
    // event's patterns had passed their limit) and the ids found, kept by
    // the first matcher that searched it for the others of the event; null
    // until kept. A pointer given is valid until the next KeepFound.
    struct Found {
        uint64_t serial = 0;
        bool searched = false;
        std::vector<int32_t> ids;
    };
    const Found* FoundIn(uint64_t serial) const;
    const Found* KeepFound(uint64_t serial, bool searched, std::vector<int32_t> ids) const;

private:
    enum class Known : uint8_t { NOT_YET, YES, NO };

    std::shared_ptr<Variant> value_;
    // Marks what is known of an absent value (nothing to work out).
    void KnowAbsent();

    mutable Known text_known_ = Known::NOT_YET;
    mutable Known lowered_known_ = Known::NOT_YET;
    mutable Known number_known_ = Known::NOT_YET;
    // The text and its lowered form: in place where the value holds them
    // as they are, else made here.
    mutable const std::string* text_view_ = nullptr;
    mutable const std::string* lowered_view_ = nullptr;
    mutable std::string text_;
    mutable std::string lowered_;
    mutable double number_ = 0.0;
    // What each piece searched found; a list is quickest for a few pieces,
    // and past them a map finds each at once.
    mutable std::vector<Found> found_;
    mutable std::unordered_map<uint64_t, size_t> found_index_;
};

}  // namespace QuorvaneRarodezirMobile
