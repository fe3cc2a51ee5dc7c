/*
 * Finds tokens such as "{%~type%}" or "{%urlenc(key)%}" in a rule's text, replaces them with
 * values of an event, and gives rule matchers the same values by key. A key is resolved against
 * the special "~" names, a shared state or the event's flattened data. Both paths make the event
 * current through SetEvent and then read caches that belong to that one event: flattened data,
 * special values, flattened states and pooled matcher values. Shared states come from the
 * snapshots a caller has pinned before the hub is asked. The caches take no lock here, so calls on
 * one parser must not overlap.
 */
#include "mobilecore/rulesengine/RuleTokenParser.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/rulesengine/EventDataFlattener.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/TimeUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/UrlEncoder.h"
#include "mobilecore/util/Variant.h"
#include "mobilecore/util/VariantPayload.h"

namespace QuorvaneRarodezirMobile {

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::string& RuleTokenParser::KEY_PREFIX = *new std::string("~");
const std::string& RuleTokenParser::KEY_EVENT_TYPE = *new std::string("~type");
const std::string& RuleTokenParser::KEY_EVENT_SOURCE = *new std::string("~source");
const std::string& RuleTokenParser::KEY_TIMESTAMP_UNIX = *new std::string("~timestampu");
const std::string& RuleTokenParser::KEY_SDK_VERSION = *new std::string("~sdkver");
const std::string& RuleTokenParser::KEY_CACHEBUST = *new std::string("~cachebust");
const std::string& RuleTokenParser::KEY_ALL_URL = *new std::string("~all_url");
const std::string& RuleTokenParser::KEY_ALL_JSON = *new std::string("~all_json");
const std::string& RuleTokenParser::KEY_SHARED_STATE = *new std::string("~state.");
const std::string& RuleTokenParser::SHARED_STATE_KEY_DELIMITER = *new std::string("/");
const std::string& RuleTokenParser::KEY_URL_ENCODE = *new std::string("urlenc");
// Includes the token's closing "%}", so MatchKeyAndClose can test for the end of an encoded token
// in one comparison.
const std::string& RuleTokenParser::KEY_URL_ENCODE_SUFFIX = *new std::string(")%}");

namespace {

const char* const RULE_TOKEN_PARSER_LOG_TAG = "RuleTokenParser";
const std::string& TOKEN_OPEN = *new std::string("{%");
const std::string& TOKEN_CLOSE = *new std::string("%}");
const std::string& URL_ENCODE_OPEN = *new std::string("urlenc(");

// A text shorter than the prefix compares unequal, and position 0 is valid even for an empty text,
// so no length check is needed.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Plain ASCII ranges, so the locale plays no part. A space, "-" or "(" ends a key, and a "{%"
// followed by such a key is then left as ordinary text.
bool IsKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~' ||
           c == '.' || c == '/';
}

// Where a token whose key starts at `key_start` ends: after the run of key
// characters, an optional ")" and then "%}". npos when the text does not go
// on that way. Only the end of the run can be followed by ")" or "%", so the
// shortest-key-first reading of the token grammar ends exactly there.
size_t MatchKeyAndClose(const std::string& text, size_t key_start) {
    // In "{%urlenc(~type)%}" the key starts at 9, the run stops at 14 and the result is 17, one
    // past the token. An empty run is accepted too: "{%%}" matches with end 4. `end` stays at or
    // below the text's size, as the compare calls below require; a position past the size would
    // raise.
    size_t end = key_start;
    while (end < text.size() && IsKeyChar(text[end])) {
        ++end;
    }
    const std::string& close_paren = RuleTokenParser::KEY_URL_ENCODE_SUFFIX;
    if (text.compare(end, close_paren.size(), close_paren) == 0) {
        return end + close_paren.size();
    }
    if (text.compare(end, TOKEN_CLOSE.size(), TOKEN_CLOSE) == 0) {
        return end + TOKEN_CLOSE.size();
    }
    return std::string::npos;
}

std::mt19937::result_type RandomSeed() {
    try {
        std::random_device device;
        return device();
    } catch (const std::exception&) {
        // No entropy device: the clock still keeps two parsers apart.
        return static_cast<std::mt19937::result_type>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

}  // namespace

// The hub and the services are held weakly and locked at each use, so the parser does not keep
// them alive; once they are gone, lookups fall back to no state, "unknown" or an empty text.
RuleTokenParser::RuleTokenParser(const std::shared_ptr<EventHub>& hub,
                                 const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : hub_(hub), platform_services_(platform_services), random_(RandomSeed()) {}

// Makes `event` the one every cache describes. Events are told apart by pointer, and holding the
// current one keeps its address from being reused by a later event. Setting the same event again
// keeps the caches, so the public methods can call this freely. With another event, references
// obtained from CurrentFlattenedData no longer show the data they were taken for.
void RuleTokenParser::SetEvent(const std::shared_ptr<Event>& event) {
    if (event != current_event_) {
        flattened_ = false;
        flattened_data_.clear();
        shared_flattened_.reset();
        if (!special_values_.empty()) {
            special_values_.clear();
        }
        event_type_value_.reset();
        event_source_value_.reset();
        flattened_states_.clear();
        matcher_values_.clear();
        // The pool's objects stay for the next event to reuse; a zero count alone makes them
        // unused. The index above must be emptied along with it, because it maps Variant addresses
        // of the old event to slots.
        matcher_values_used_ = 0;
    }
    current_event_ = event;
}

// The snapshot belongs to the caller and must stay alive until it is replaced or unset with a null
// pointer. StateForCurrentEvent adds to it each state it has to ask the hub for, so later reads of
// a name get the same answer.
void RuleTokenParser::PinStates(StateSnapshot* states) { pinned_states_ = states; }

// A second snapshot, which is looked at before the pinned one and is not added to. It is also
// borrowed, and a null pointer turns it off.
void RuleTokenParser::PinKeptStates(const StateSnapshot* states) { kept_states_ = states; }

// Makes `event` current as a side effect, which drops the caches of another event. A null result
// stands for an empty name, an event without data or a state that was not found.
std::shared_ptr<EventData> RuleTokenParser::ReadSharedState(const std::string& state_name,
                                                            const std::shared_ptr<Event>& event) {
    if (state_name.empty() || !event || !event->GetData()) {
        return nullptr;
    }
    SetEvent(event);
    return StateForCurrentEvent(state_name);
}

// Looks in the kept states, then the pinned ones, then the hub. An entry found in a snapshot ends
// the search even when it holds a null pointer, so a state known to be absent is not asked for
// again.
std::shared_ptr<EventData> RuleTokenParser::StateForCurrentEvent(const std::string& state_name) {
    if (kept_states_ != nullptr) {
        const auto kept = kept_states_->find(state_name);
        if (kept != kept_states_->end()) {
            return kept->second;
        }
    }
    if (pinned_states_ != nullptr) {
        const auto pinned = pinned_states_->find(state_name);
        if (pinned != pinned_states_->end()) {
            return pinned->second;
        }
    }
    const std::shared_ptr<EventHub> hub = hub_.lock();
    std::shared_ptr<EventData> state = hub ? hub->GetSharedEventState(state_name, current_event_, nullptr) : nullptr;
    if (pinned_states_ != nullptr) {
        // Stored even when null, including when the hub is gone, so that all reads through this
        // snapshot agree on whether the state exists.
        pinned_states_->emplace(state_name, state);
    }
    return state;
}

// For "~state.abc/k" the prefix takes 7 characters and the "/" is at 10, so the name is the 3
// characters "abc". "~state./k", "~state.abc/" and "~state.abc" give an empty name, as no lookup
// could be made with them.
std::string RuleTokenParser::SharedStateNameOfKey(const std::string& key) {
    if (!StartsWith(key, KEY_SHARED_STATE)) {
        return std::string();
    }
    const size_t delimiter = key.find(SHARED_STATE_KEY_DELIMITER, KEY_SHARED_STATE.size());
    if (delimiter == std::string::npos || delimiter == KEY_SHARED_STATE.size() ||
        delimiter + SHARED_STATE_KEY_DELIMITER.size() == key.size()) {
        return std::string();
    }
    return key.substr(KEY_SHARED_STATE.size(), delimiter - KEY_SHARED_STATE.size());
}

void RuleTokenParser::AddSharedStateNames(const std::string& text, std::vector<std::string>& names) {
    // A cheap test that spares texts without a state key the token search.
    if (text.find(KEY_SHARED_STATE) == std::string::npos) {
        return;
    }
    for (const TokenMatch& match : FindTokenMatches(text)) {
        std::string name =
            SharedStateNameOfKey(GetKeyFromToken(match.token, IsUrlEncodingToken(match.token)));
        // Names already in the list are kept and not repeated, so one list can be passed through
        // many texts; new names are added in the order they first appear.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
}

const RuleTokenParser::VariantMap& RuleTokenParser::CurrentFlattenedData() {
    if (!flattened_) {
        std::shared_ptr<const EventData> data = current_event_ ? current_event_->GetData() : nullptr;
        if (!data) {
            LogRateLimiter::ForEventLines().WarningOfKind("Events without data read by rules",
                                                          RULE_TOKEN_PARSER_LOG_TAG, "Invalid event data");
        }
        // The flag is set after the flattening has succeeded. If it raises, the flag stays false
        // and the next call tries again.
        flattened_data_ = EventDataFlattener(data).GetFlattenedDataMap();
        flattened_ = true;
    }
    // Once the map has been shared, or was handed in by SetEvent, `flattened_data_` is empty and
    // the shared map is the one to read.
    return shared_flattened_ ? *shared_flattened_ : flattened_data_;
}

// Hands out the current event's flattened data without flattening it: a null pointer means it has
// not been worked out yet or that `event` is not current. The first call moves the map out of
// `flattened_data_`, so a reference to that map taken earlier from CurrentFlattenedData would then
// see an empty one.
std::shared_ptr<const RuleTokenParser::VariantMap> RuleTokenParser::ShareFlattenedData(
    const std::shared_ptr<Event>& event) {
    if (!event || event != current_event_ || !flattened_) {
        return nullptr;
    }
    if (!shared_flattened_) {
        shared_flattened_ = std::make_shared<const VariantMap>(std::move(flattened_data_));
        flattened_data_.clear();
    }
    return shared_flattened_;
}

const RuleTokenParser::VariantMap& RuleTokenParser::FlattenedData(const std::shared_ptr<Event>& event) {
    SetEvent(event);
    return CurrentFlattenedData();
}

// Lets a map flattened elsewhere be used instead of flattening again. It must be the flattened
// data of this very event, which is not checked. The plain SetEvent has to run first, since it
// clears the caches; a map already worked out for the event is kept and `flattened` ignored.
void RuleTokenParser::SetEvent(const std::shared_ptr<Event>& event,
                               const std::shared_ptr<const VariantMap>& flattened) {
    SetEvent(event);
    if (flattened && !flattened_) {
        shared_flattened_ = flattened;
        flattened_ = true;
    }
}

std::string RuleTokenParser::ExpandTokensForString(const std::string& text, const std::shared_ptr<Event>& event) {
    std::string expanded;
    // With the largest size_t as the limit the pieces fit in practice, so the result needs no
    // check.
    ExpandTokensWithin(text, event, std::string::npos, expanded);
    return expanded;
}

// Builds the text in `out` and returns false as soon as a piece would pass `limit`, leaving the
// part built so far. With "a{%~type%}b" and a type named "t", a limit of 3 gives "atb", while a
// limit of 2 fails at the last piece with "at" in `out`. An empty text or a null event expands
// nothing but is still held to the limit. `out` is cleared first, so it must not be the same
// string as `text`.
bool RuleTokenParser::ExpandTokensWithin(const std::string& text, const std::shared_ptr<Event>& event, size_t limit,
                                         std::string& out) {
    out.clear();
    std::vector<TokenMatch> matches;
    if (!text.empty() && event) {
        SetEvent(event);
        matches = FindTokenMatches(text);
    }
    // Whether `size` more bytes fit: each piece is measured before it is built,
    // so nothing is built past the limit.
    const auto fits = [&](size_t size) { return size <= limit - out.size(); };
    out.reserve(std::min(text.size(), limit));
    // One value per distinct token, so a token written twice (a cache buster
    // too) reads the same at both places. The values are read in place: what
    // a token adds is built only once it is known to fit.
    std::map<std::string, std::shared_ptr<Variant>> values;
    size_t copied = 0;
    for (const TokenMatch& match : matches) {
        // Matches come in ascending order without overlap, so this subtraction cannot wrap. The
        // one inside `fits` cannot either, because `out` is kept within the limit by every append.
        if (!fits(match.position - copied)) {
            return false;
        }
        out.append(text, copied, match.position - copied);
        copied = match.position + match.token.size();
        const bool url_encoding = IsUrlEncodingToken(match.token);
        // The whole token is the map's key, so "{%k%}" and "{%urlenc(k)%}" are resolved
        // separately.
        auto value = values.find(match.token);
        if (value == values.end()) {
            const std::string key = GetKeyFromToken(match.token, url_encoding);
            // A token with an empty key stays as it is: no value.
            value = values.emplace(match.token, key.empty() ? nullptr : ExpandKey(key, event)).first;
        }
        if (!value->second) {
            if (!fits(match.token.size())) {
                return false;
            }
            out += match.token;
            continue;
        }
        // Only a STRING value has a text; every other kind gives the empty text.
        std::string copy;
        // ExpandKey gives a null-kind value for an unknown key, so such a token vanishes from the
        // text, unlike a token with an empty key, which stays.
        const std::string* value_text =
            value->second->GetKind() == VariantKind::STRING ? &VariantPayload::Text(*value->second, copy) : &copy;
        // The encoded size has to be known before encoding, so the limit depends on EncodedSize
        // agreeing with what AppendEncoded writes.
        if (!fits(url_encoding ? UrlEncoder::EncodedSize(*value_text) : value_text->size())) {
            return false;
        }
        if (url_encoding) {
            UrlEncoder::AppendEncoded(*value_text, out);
        } else {
            out += *value_text;
        }
    }
    if (!fits(text.size() - copied)) {
        return false;
    }
    out.append(text, copied, text.size() - copied);
    return true;
}

// Resolves a key to a value and returns a null-kind Variant, not a null pointer, when nothing is
// found or an SdkError is raised. Special and state keys are tried first and the event's own data
// last.
std::shared_ptr<Variant> RuleTokenParser::ExpandKey(const std::string& key, const std::shared_ptr<Event>& event) {
    if (key.empty() || !event) {
        return Variant::FromNull();
    }
    SetEvent(event);
    std::shared_ptr<Variant> value;
    TryCatch(
        [&] {
            // "~state./x" has its "/" right after the prefix, so it is passed to ReturnKeyType,
            // which reports it as invalid. "~state.abc" without a "/" goes to GetSharedStateKey,
            // which finds nothing without a warning.
            if (StartsWith(key, KEY_SHARED_STATE) &&
                key.find(SHARED_STATE_KEY_DELIMITER) != KEY_SHARED_STATE.size()) {
                value = GetSharedStateKey(key);
            } else if (StartsWith(key, KEY_PREFIX)) {
                value = ReturnKeyType(key);
            }
            // This leaves the lambda, not ExpandKey. An empty string counts as found: "~type" on
            // an event without a type ends here with "" and the event's data is not searched.
            if (value && value->GetKind() != VariantKind::VARIANT_NULL) {
                return;
            }
            // Not a special key, or one that found nothing: look the key up
            // in the event's data as it stands.
            const auto& data = CurrentFlattenedData();
            auto found = data.find(key);
            value = found != data.end() ? found->second : nullptr;
        },
        [&](SdkError& error) {
            Log::Debug(RULE_TOKEN_PARSER_LOG_TAG, "Cannot expand key, target method is not accessible\n%s",
                       error.ToString(ToStringOptions::Pretty()));
        });
    return value ? value : Variant::FromNull();
}

std::shared_ptr<const MatcherValue> RuleTokenParser::ValueForMatching(const std::string& key,
                                                                     const std::shared_ptr<Event>& event) {
    // A key without the special prefix is an entry of the event's data,
    // flattened once an event: looked up here directly, as ExpandKey would,
    // without copying the entry. Should the flattening fail, ExpandKey tries
    // again and logs why.
    if (event && !key.empty() && !StartsWith(key, KEY_PREFIX)) {
        SetEvent(event);
        const VariantMap* data = nullptr;
        try {
            data = &CurrentFlattenedData();
        } catch (...) {
            data = nullptr;
        }
        if (data != nullptr) {
            const auto found = data->find(key);
            if (found == data->end() || !found->second || found->second->GetKind() == VariantKind::VARIANT_NULL) {
                return MatcherValue::Absent();
            }
            return PooledMatcherValue(found->second);
        }
    }
    std::shared_ptr<Variant> value = ExpandKey(key, event);
    // A missing value is one and the same for every matcher and event, and
    // has nothing to work out; the time and the cache buster are new at each
    // call.
    if (value->GetKind() == VariantKind::VARIANT_NULL) {
        return MatcherValue::Absent();
    }
    // Each call makes a new Variant for these two keys, so a pooled entry would not be found again
    // and every read would take another slot.
    if (key == KEY_TIMESTAMP_UNIX || key == KEY_CACHEBUST) {
        return std::make_shared<const MatcherValue>(std::move(value));
    }
    return PooledMatcherValue(value);
}

// Gives one MatcherValue for each distinct Variant read during the current event, compared by
// address and not by content. The returned reference is to a pool slot that a later call may move
// or replace, so callers copy the pointer at once.
const std::shared_ptr<MatcherValue>& RuleTokenParser::PooledMatcherValue(const std::shared_ptr<Variant>& value) {
    // The values read this event: found by the Variant they read, among the
    // first few in turn, past them through an index.
    const Variant* const read = value.get();
    // Slots from `matcher_values_used_` on are left over from earlier events and must not be
    // compared.
    const size_t scanned = std::min(matcher_values_used_, kScannedMatcherValues);
    for (size_t i = 0; i < scanned; ++i) {
        if (matcher_value_pool_[i]->Get().get() == read) {
            return matcher_value_pool_[i];
        }
    }
    // The index has entries only once more values are in use than the scan covers, so the lookup
    // is skipped until then.
    if (matcher_values_used_ > kScannedMatcherValues) {
        const auto found = matcher_values_.find(read);
        if (found != matcher_values_.end()) {
            return matcher_value_pool_[found->second];
        }
    }
    // A pooled value that no one holds any more is read again, so a pass
    // builds none in the end.
    const size_t index = matcher_values_used_++;
    // A use count of 1 means the pool alone holds the object, so resetting it changes nothing for
    // others. If someone still holds it, the slot gets a new object and the old one lives on
    // unchanged with its holder.
    if (index < matcher_value_pool_.size() && matcher_value_pool_[index].use_count() == 1) {
        matcher_value_pool_[index]->Reset(value);
    } else if (index < matcher_value_pool_.size()) {
        matcher_value_pool_[index] = std::make_shared<MatcherValue>(value);
    } else {
        matcher_value_pool_.push_back(std::make_shared<MatcherValue>(value));
    }
    // Slots below the scan limit are found by the scan and need no index entry.
    if (index >= kScannedMatcherValues) {
        matcher_values_.emplace(read, index);
    }
    return matcher_value_pool_[index];
}

std::vector<std::string> RuleTokenParser::FindTokens(const std::string& text) const {
    std::vector<std::string> tokens;
    // Tokens come in text order, and one written twice is listed twice. Moving them out is fine
    // because the matches are a temporary list.
    for (TokenMatch& match : FindTokenMatches(text)) {
        tokens.push_back(std::move(match.token));
    }
    return tokens;
}

std::vector<RuleTokenParser::TokenMatch> RuleTokenParser::FindTokenMatches(const std::string& text) {
    // A token is "{%", optionally "urlenc(", a key of [A-Za-z0-9_~./]*, an
    // optional ")" and "%}". Each search goes on after the previous token;
    // where no token starts at a "{%", the next "{%" is tried.
    std::vector<TokenMatch> matches;
    size_t start = text.find(TOKEN_OPEN);
    while (start != std::string::npos) {
        const size_t body = start + TOKEN_OPEN.size();
        size_t end = std::string::npos;
        if (text.compare(body, URL_ENCODE_OPEN.size(), URL_ENCODE_OPEN) == 0) {
            end = MatchKeyAndClose(text, body + URL_ENCODE_OPEN.size());
        }
        // This is the try for plain tokens. After a failed "urlenc(" it cannot match either, as
        // the "(" ends the key run at "urlenc".
        if (end == std::string::npos) {
            end = MatchKeyAndClose(text, body);
        }
        if (end == std::string::npos) {
            // Moves on by one character, so an opener inside a failed one is still found: in
            // "{%{%a%}" the try at 0 fails and the token "{%a%}" is found at 2.
            start = text.find(TOKEN_OPEN, start + 1);
            continue;
        }
        matches.push_back(TokenMatch{start, text.substr(start, end - start)});
        // Resuming at the token's end is what keeps matches ascending and apart, which
        // ExpandTokensWithin counts on.
        start = text.find(TOKEN_OPEN, end);
    }
    return matches;
}

bool RuleTokenParser::IsUrlEncodingToken(const std::string& token) {
    // The marker has to stand right after "{%", at index 2; found further on, as in
    // "{%a.urlenc%}", it is part of the key.
    return token.find(KEY_URL_ENCODE) == TOKEN_OPEN.size();
}

// Cuts away what surrounds the key. A token of exactly the minimum length gives an empty key,
// which ExpandTokensWithin takes as a reason to leave the token in place; a shorter one is
// returned whole, which also keeps the length subtraction from wrapping.
std::string RuleTokenParser::GetKeyFromToken(const std::string& token, bool is_url_encoding) {
    if (is_url_encoding) {
        if (token.size() >= MIN_URL_ENC_TOKEN_LEN) {
            return token.substr(URL_ENCODE_TOKEN_PREFIX_LEN, token.size() - MIN_URL_ENC_TOKEN_LEN);
        }
        return token;
    }
    if (token.size() >= MIN_TOKEN_LEN) {
        return token.substr(TOKEN_OPEN.size(), token.size() - MIN_TOKEN_LEN);
    }
    return token;
}

void RuleTokenParser::FindAndReplaceAll(std::string& text, const std::string& token, const std::string& value) {
    // An empty token is found at every position, so with a non-empty value the loop below would go
    // on growing the text.
    if (token.empty()) {
        return;
    }
    size_t position = text.find(token);
    while (position != std::string::npos) {
        text.replace(position, token.size(), value);
        // The search resumes after the inserted value, so a value containing the token is not
        // replaced again: "aXa" with "X" replaced by "XX" gives "aXXa" and stops.
        position = text.find(token, position + value.size());
    }
}

std::shared_ptr<Variant> RuleTokenParser::ReturnKeyType(const std::string& key) {
    // The time and the cache buster are answered before any cache is looked at, so each call gets
    // a new value.
    if (key == KEY_TIMESTAMP_UNIX) {
        return Variant::FromString(GetTimestamp());
    }
    if (key == KEY_CACHEBUST) {
        return Variant::FromString(GetCachebust());
    }
    // The others stay the same for the whole event (an invalid key too: it
    // is reported once an event).
    // The event's type and source, which conditions read most, have slots
    // of their own; the others are looked up.
    std::shared_ptr<Variant>* slot = key == KEY_EVENT_TYPE     ? &event_type_value_
                                     : key == KEY_EVENT_SOURCE ? &event_source_value_
                                                               : nullptr;
    if (slot != nullptr && *slot) {
        return *slot;
    }
    if (slot == nullptr) {
        const auto known = special_values_.find(key);
        if (known != special_values_.end()) {
            return known->second;
        }
    }
    std::shared_ptr<Variant> value;
    if (key == KEY_EVENT_TYPE) {
        value = Variant::FromString(GetEventType());
    } else if (key == KEY_EVENT_SOURCE) {
        value = Variant::FromString(GetEventSource());
    } else if (key == KEY_SDK_VERSION) {
        value = Variant::FromString(GetSdkVersion());
    } else if (key == KEY_ALL_URL) {
        value = Variant::FromString(GetAllUrl());
    } else if (key == KEY_ALL_JSON) {
        value = Variant::FromString(GetAllJson());
    } else {
        // Once an event for each key; the rules may name many such keys, and
        // do so at every event.
        LogRateLimiter::ForEventLines().WarningOfKind("Invalid key types", RULE_TOKEN_PARSER_LOG_TAG,
                                                      "Key type \"%s\" is invalid", key);
        // The null value is stored as well, which is what limits the warning to once an event;
        // ExpandKey then goes on to look for the key in the event's data.
        value = Variant::FromNull();
    }
    if (slot != nullptr) {
        *slot = value;
    } else {
        special_values_.emplace(key, value);
    }
    return value;
}

std::shared_ptr<Variant> RuleTokenParser::GetSharedStateKey(const std::string& key) {
    if (!StartsWith(key, KEY_SHARED_STATE)) {
        return Variant::FromNull();
    }
    const std::string rest = key.substr(KEY_SHARED_STATE.size());
    // The first "/" splits the name from the key, so the key may hold more of them:
    // "~state.abc/x/y" reads "x/y" from the state "abc".
    const size_t delimiter = rest.find(SHARED_STATE_KEY_DELIMITER);
    if (delimiter == std::string::npos) {
        return Variant::FromNull();
    }
    return GetSharedStateKey(rest.substr(0, delimiter), rest.substr(delimiter + SHARED_STATE_KEY_DELIMITER.size()));
}

std::shared_ptr<Variant> RuleTokenParser::GetSharedStateKey(const std::string& state_name, const std::string& key) {
    if (state_name.empty() || key.empty() || !current_event_ || !current_event_->GetData()) {
        return Variant::FromNull();
    }
    std::shared_ptr<EventData> state = StateForCurrentEvent(state_name);
    if (!state) {
        return Variant::FromNull();
    }
    // Flattened once for as long as the hub hands this same state.
    FlattenedState& flattened = flattened_states_[state_name];
    if (flattened.state != state) {
        // The state is recorded after its map is in place. If the flattening raises, the entry
        // does not claim to match this state and the next read flattens again. Holding the state
        // also keeps its address from being reused, so the pointer comparison stays valid.
        flattened.flattened = EventDataFlattener(state).GetFlattenedDataMap();
        flattened.state = std::move(state);
    }
    // The lookup uses the flattened key, the same form as for the event's own data.
    auto found = flattened.flattened.find(key);
    if (found == flattened.flattened.end() || !found->second) {
        return Variant::FromNull();
    }
    return found->second;
}

// A missing event or type gives an empty text, not a null value, so ExpandKey takes it as found.
std::string RuleTokenParser::GetEventType() const {
    if (!current_event_ || !current_event_->GetEventType()) {
        return "";
    }
    return current_event_->GetEventType()->GetName();
}

std::string RuleTokenParser::GetEventSource() const {
    if (!current_event_ || !current_event_->GetEventSource()) {
        return "";
    }
    return current_event_->GetEventSource()->GetName();
}

std::string RuleTokenParser::GetTimestamp() const {
    return std::to_string(TimeUtils::GetUnixTimeInSeconds());
}

std::string RuleTokenParser::GetSdkVersion() const {
    std::shared_ptr<PlatformServicesInterface> platform_services = platform_services_.lock();
    std::shared_ptr<SystemInfoServiceInterface> system_info =
        platform_services ? platform_services->GetSystemInfoService() : nullptr;
    if (!system_info) {
        // ReturnKeyType keeps this fallback for the rest of the event, even if the service becomes
        // available meanwhile.
        return "unknown";
    }
    return system_info->GetSdkVersion();
}

std::string RuleTokenParser::GetCachebust() {
    // Both ends of the distribution are included, hence the minus one: results run from 0 to
    // RANDOM_INT_BOUNDARY - 1.
    std::uniform_int_distribution<uint32_t> distribution(0, RANDOM_INT_BOUNDARY - 1);
    return std::to_string(distribution(random_));
}

// Writes "&" before each pair, the first included: entries a="1" and b="2" give "&a=1&b=2", ready
// to follow an existing query. Keys and values are encoded separately so that the "&" and "="
// between them stay as separators. A null entry still appears, with nothing after its "=".
std::string RuleTokenParser::GetAllUrl() {
    if (!current_event_ || !current_event_->GetData()) {
        return "";
    }
    std::string query;
    for (const auto& entry : CurrentFlattenedData()) {
        std::string value;
        if (entry.second) {
            entry.second->GetString(value);
        }
        query += "&";
        query += UrlEncoder::Encode(entry.first);
        query += "=";
        query += UrlEncoder::Encode(value);
    }
    return query;
}

// The JSON is made from the flattened map, so nested data appears under its flattened keys and not
// as nested objects. Without data or a JSON service the result is empty.
std::string RuleTokenParser::GetAllJson() {
    if (!current_event_ || !current_event_->GetData()) {
        return "";
    }
    std::shared_ptr<PlatformServicesInterface> platform_services = platform_services_.lock();
    std::shared_ptr<JsonUtilityServiceInterface> json_service =
        platform_services ? platform_services->GetJsonUtilityService() : nullptr;
    if (!json_service) {
        return "";
    }
    std::string text;
    // `text` is assigned as the last step, so a failure while the object is made or written leaves
    // it empty, and the token expands to nothing.
    TrySwallow([&] {
        std::shared_ptr<JsonObject> object = json_service->CreateJsonObject(CurrentFlattenedData());
        if (object) {
            text = object->ToString();
        }
    });
    return text;
}

}  // namespace QuorvaneRarodezirMobile
