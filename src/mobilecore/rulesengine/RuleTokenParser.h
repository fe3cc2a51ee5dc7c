// RuleTokenParser: resolves rule keys against an event and expands the
// tokens written into rule texts.
//
// A key names an entry of the event's data, nested maps opened into dotted
// keys ("a.b"), a special value that begins with "~" (the event's type and
// source, the time, the SDK version, a cache buster, the whole data as URL
// query or JSON text), or an entry of another module's shared state
// ("~state.<state name>/<key>"). A token is "{%key%}" or, for a value that
// must be percent-encoded, "{%urlenc(key)%}"; rule conditions use ExpandKey to
// find the value a matcher tests, and the rules engine expands the tokens of
// every text of a triggered consequence.
//
// Tokens are found by a hand-written scanner and replaced in one pass over
// the places where they were found, so text taken from the event is never
// searched for tokens again. Missing data, states, services or keys never
// fail an expansion: they give null values and empty texts.
//
// Whatever is the same for the whole of one event is worked out once for it
// and kept until the next event: the flattened data, the special values
// other than the time and the cache buster, each shared state read (for as
// long as the hub hands the same state), and each value as matchers read it
// (ValueForMatching). So a rule set that names one key, one state or
// "~all_json" many times costs that work once per event.
//
// While a state snapshot is pinned (PinStates), each shared state is read
// once into it and from then on taken from it, so that the rules engine's
// consequences, expanded after other events, read the states their rule read.
//
// Ownership: the rules engine makes one parser with the hub and the platform
// services, and keeps it; the parser holds both weakly. Threads: the parser
// keeps the event it is working on (and what it worked out for it), so its
// calls must not overlap; the rules engine makes every call under its pass
// lock. Shared states are read through the hub, which takes the hub's lock
// inside that one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "mobilecore/rulesengine/RuleTokenParserInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventData;
class EventHub;
class PlatformServicesInterface;
class Variant;

class RuleTokenParser : public Object, public virtual RuleTokenParserInterface {
public:
    static const std::string& KEY_PREFIX;                  // "~"
    static const std::string& KEY_EVENT_TYPE;              // "~type"
    static const std::string& KEY_EVENT_SOURCE;            // "~source"
    static const std::string& KEY_TIMESTAMP_UNIX;          // "~timestampu"
    static const std::string& KEY_SDK_VERSION;             // "~sdkver"
    static const std::string& KEY_CACHEBUST;               // "~cachebust"
    static const std::string& KEY_ALL_URL;                 // "~all_url"
    static const std::string& KEY_ALL_JSON;                // "~all_json"
    static const std::string& KEY_SHARED_STATE;            // "~state."
    static const std::string& SHARED_STATE_KEY_DELIMITER;  // "/"
    static const std::string& KEY_URL_ENCODE;              // "urlenc"
    static const std::string& KEY_URL_ENCODE_SUFFIX;       // ")%}"
    // Length of "{%", "urlenc" and "(" together.
    static constexpr size_t URL_ENCODE_TOKEN_PREFIX_LEN = 9;
    static constexpr size_t MIN_URL_ENC_TOKEN_LEN = 12;
    static constexpr size_t MIN_TOKEN_LEN = 4;
    // The cache buster is below this bound.
    static constexpr uint32_t RANDOM_INT_BOUNDARY = 100000000;

    // Shared states by name as a pass read them; null for one pending or absent.
    using StateSnapshot = std::map<std::string, std::shared_ptr<EventData>>;
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

    // One token found in a text: where it starts and its whole text, from
    // "{%" to "%}".
    struct TokenMatch {
        size_t position;
        std::string token;
    };

    RuleTokenParser(const std::shared_ptr<EventHub>& hub,
                    const std::shared_ptr<PlatformServicesInterface>& platform_services);

    // The text with every token replaced by the text of its key's value for
    // `event` (percent-encoded for "urlenc" tokens): a STRING value's text,
    // the empty text for every other kind and for a missing key. A token with
    // an empty key stays as it is. An empty text or a null event comes back
    // unchanged.
    std::string ExpandTokensForString(const std::string& text, const std::shared_ptr<Event>& event);
    // The same, built only while it stays within `limit` bytes: true with the
    // whole text in `out`, or false as soon as it would pass the limit (then
    // `out` holds what was built so far, and no more is built). Each piece is
    // measured before it is built: a token's value is read in place, and its
    // percent-encoded length worked out, before any of it is copied.
    bool ExpandTokensWithin(const std::string& text, const std::shared_ptr<Event>& event, size_t limit,
                            std::string& out);

    // The value of `key` for `event`; a null variant when there is none, the
    // key is empty or the event is null. Never an empty pointer; never raises.
    std::shared_ptr<Variant> ExpandKey(const std::string& key, const std::shared_ptr<Event>& event) override;
    // ExpandKey's value as matchers read it, one instance per value for the
    // whole event (a new one each call for the time and the cache buster,
    // which change between calls, and for a missing value).
    std::shared_ptr<const MatcherValue> ValueForMatching(const std::string& key,
                                                         const std::shared_ptr<Event>& event) override;

    // Makes `event` the current event (the two operations above call it).
    void SetEvent(const std::shared_ptr<Event>& event);

    // While `states` is set (until PinStates(nullptr)), a shared state is
    // taken from it by name, and one it does not hold is read from the hub for
    // the current event and added to it. The caller keeps `states` alive
    // meanwhile.
    void PinStates(StateSnapshot* states);
    // While `states` is set (until PinKeptStates(nullptr)), a shared state
    // it holds is taken from it, before any pinned by PinStates; it is only
    // read, so the waiting consequences of several events may share it. A
    // state it does not hold is read as without it.
    void PinKeptStates(const StateSnapshot* states);
    // The shared state `state_name` for `event`, as a "~state." key reads it
    // (from the pinned snapshot while one is set); null when it is pending or
    // absent, and for an event without data.
    std::shared_ptr<EventData> ReadSharedState(const std::string& state_name, const std::shared_ptr<Event>& event);
    // The data of `event` flattened as the parser read it, shared, so that
    // what waits to be expanded against `event` later need not flatten it
    // again; null when `event` is not the current event or its data was not
    // read.
    std::shared_ptr<const VariantMap> ShareFlattenedData(const std::shared_ptr<Event>& event);
    // Makes `event` current and gives its data flattened (worked out once
    // for the event, as the keys of conditions read it); valid until the
    // next event is made current.
    const VariantMap& FlattenedData(const std::shared_ptr<Event>& event);
    // Makes `event` current, with `flattened` (from ShareFlattenedData for
    // that event, or null) as its flattened data.
    void SetEvent(const std::shared_ptr<Event>& event, const std::shared_ptr<const VariantMap>& flattened);
    // The state name that a "~state.<name>/<key>" key reads, as ExpandKey
    // takes it; empty for any other key (one without "/", an empty name or
    // key).
    static std::string SharedStateNameOfKey(const std::string& key);
    // Adds to `names` the state names that the tokens of `text` read, each
    // name once.
    static void AddSharedStateNames(const std::string& text, std::vector<std::string>& names);

    // Every token of the text, left to right, duplicates included.
    std::vector<std::string> FindTokens(const std::string& text) const;
    // The same with the position of each token.
    static std::vector<TokenMatch> FindTokenMatches(const std::string& text);
    // The key written in a token.
    static std::string GetKeyFromToken(const std::string& token, bool is_url_encoding);
    // Whether the token asks for its value to be percent-encoded.
    static bool IsUrlEncodingToken(const std::string& token);
    // Replaces each occurrence of `token` in `text` by `value`, searching on
    // after each inserted value.
    static void FindAndReplaceAll(std::string& text, const std::string& token, const std::string& value);

    // The STRING value of a special key, or a null variant (with a warning)
    // for a key that is not one.
    std::shared_ptr<Variant> ReturnKeyType(const std::string& key);
    // The value of a "~state.<name>/<key>" key for the current event; a null
    // variant when the key has no "/", the state is pending or absent, or the
    // key is not in it.
    std::shared_ptr<Variant> GetSharedStateKey(const std::string& key);
    std::shared_ptr<Variant> GetSharedStateKey(const std::string& state_name, const std::string& key);

    std::string GetEventType() const;
    std::string GetEventSource() const;
    std::string GetTimestamp() const;
    std::string GetSdkVersion() const;
    std::string GetCachebust();
    std::string GetAllUrl();
    std::string GetAllJson();

private:
    // The pooled matcher value of `value` for the current event, made when
    // it is the first read of `value`.
    const std::shared_ptr<MatcherValue>& PooledMatcherValue(const std::shared_ptr<Variant>& value);

    // A shared state read for the current event, flattened.
    struct FlattenedState {
        std::shared_ptr<EventData> state;
        VariantMap flattened;
    };

    // The current event's data, flattened once per event.
    const VariantMap& CurrentFlattenedData();
    // The state of that name for the current event: pinned, or from the hub.
    std::shared_ptr<EventData> StateForCurrentEvent(const std::string& state_name);

    const std::weak_ptr<EventHub> hub_;
    const std::weak_ptr<PlatformServicesInterface> platform_services_;
    std::shared_ptr<Event> current_event_;
    StateSnapshot* pinned_states_ = nullptr;
    const StateSnapshot* kept_states_ = nullptr;
    // What was worked out for current_event_. The flattened data is valid
    // while flattened_ is set: shared_flattened_ once it was shared, else
    // flattened_data_.
    VariantMap flattened_data_;
    std::shared_ptr<const VariantMap> shared_flattened_;
    bool flattened_ = false;
    // The special values that stay the same for the whole event: the event's
    // type and source, and the others by key.
    std::shared_ptr<Variant> event_type_value_;
    std::shared_ptr<Variant> event_source_value_;
    VariantMap special_values_;
    // Each shared state read, by name, as the hub last handed it.
    std::map<std::string, FlattenedState> flattened_states_;
    // The values handed to matchers this event, the first
    // `matcher_values_used_` of a pool kept from event to event; past the
    // first kScannedMatcherValues, found through their index by the Variant
    // they read.
    static constexpr size_t kScannedMatcherValues = 16;
    std::vector<std::shared_ptr<MatcherValue>> matcher_value_pool_;
    size_t matcher_values_used_ = 0;
    std::unordered_map<const Variant*, size_t> matcher_values_;
    // The cache buster's own generator, seeded once.
    std::mt19937 random_;
};

}  // namespace QuorvaneRarodezirMobile
