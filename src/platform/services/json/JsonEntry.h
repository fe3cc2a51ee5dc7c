// JsonEntry: typed reading of one stored value of a JSON object or array, the
// rules that NativeJsonObject and NativeJsonArray share. A stored value is a
// shared Variant, or an empty pointer for an entry without a value (which only
// a caller's map or vector can hold). `where` ("key: name" or "index: 3") is
// the message of every error raised. Stateless; any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/JsonType.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/QLXJsonType.h"

namespace QuorvaneRarodezirMobile {

class JsonArray;
class JsonObject;

class JsonEntry {
public:
    // The value that putting `value` stores: a map or vector Variant sharing
    // the container's Variants as they are now; an empty pointer for an empty
    // `value`. Raises "general.invalid_argument" for a container of another
    // implementation than this library's.
    static std::shared_ptr<Variant> Snapshot(const std::shared_ptr<JsonObject>& value);
    static std::shared_ptr<Variant> Snapshot(const std::shared_ptr<JsonArray>& value);

    // The value's JSON type; "json.object_unknown" for an entry without a value.
    static JsonType GetType(const std::shared_ptr<Variant>& value, const std::string& where) {
        if (!value) {
            QRM_THROW("json.object_unknown", where);
        }
        return QLXJsonType::Get(value->GetKind());
    }

    // The value read by `get` when its JSON type is `type`. Raises
    // `no_value_code` for an entry without a value, `wrong_type_code` for a
    // value of another type, and "std.logic_error.out_of_range" for a number
    // that does not fit the result (the Variant logs why).
    template <class T>
    static T Get(const std::shared_ptr<Variant>& value, const std::string& where, JsonType type,
                 bool (Variant::*get)(T&) const, const char* wrong_type_code, const char* no_value_code) {
        if (!value) {
            QRM_THROW(no_value_code, where);
        }
        if (QLXJsonType::Get(value->GetKind()) != type) {
            Throw(WrongTypeError(wrong_type_code, where));
        }
        T result{};
        if (!((*value).*get)(result)) {
            QRM_THROW("std.logic_error.out_of_range", where);
        }
        return result;
    }

    // The error Get raises for a value of another JSON type than the one asked
    // for: `code`, with `where` as its message, raised here; for a caller that
    // reports it without raising it as well.
    static SdkError WrongTypeError(const char* code, const std::string& where);

    // Reads the value by `get` into `out` when it is present, of JSON type
    // `type` and fits; false otherwise. Never raises.
    template <class T>
    static bool TryGet(const std::shared_ptr<Variant>& value, JsonType type, bool (Variant::*get)(T&) const,
                       T& out) {
        return value && QLXJsonType::Get(value->GetKind()) == type && ((*value).*get)(out);
    }

    // The value as TryGet reads it, or the fallback. Never raises.
    template <class T>
    static T Opt(const std::shared_ptr<Variant>& value, JsonType type, bool (Variant::*get)(T&) const,
                 const T& fallback) {
        T result{};
        return TryGet(value, type, get, result) ? result : fallback;
    }
};

}  // namespace QuorvaneRarodezirMobile
