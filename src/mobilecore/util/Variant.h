// Variant: the kit's dynamically typed value (event data, configuration, hit
// rows, everything that crosses to JSON). A Variant is immutable once built
// and always held by shared pointer; one subclass per VariantKind holds the
// payload. Typed getters answer false, leaving their out-parameter untouched,
// when the value is of another kind; conversions between kinds are few and
// exact. Being immutable, a Variant may be read from any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/VariantKind.h"
#include "mobilecore/util/VariantSerializerInterface.h"

namespace QuorvaneRarodezirMobile {

class Variant : public Object {
public:
    // Factories; each returns a new variant.
    static std::shared_ptr<Variant> FromNull();
    static std::shared_ptr<Variant> FromString(const std::string& value);
    static std::shared_ptr<Variant> FromInteger(int32_t value);
    // Throws SdkError "std.logic_error.out_of_range" "Integer cannot be stored
    // accurately in a double" when the value lies outside plus or minus 2^53-1.
    static std::shared_ptr<Variant> FromLong(int64_t value);
    static std::shared_ptr<Variant> FromDouble(double value);
    static std::shared_ptr<Variant> FromBoolean(bool value);
    static std::shared_ptr<Variant> FromVariantVector(const std::vector<std::shared_ptr<Variant>>& value);
    // The same, taking the vector over instead of copying it.
    static std::shared_ptr<Variant> FromVariantVector(std::vector<std::shared_ptr<Variant>>&& value);
    static std::shared_ptr<Variant> FromVariantMap(
        const std::map<std::string, std::shared_ptr<Variant>>& value);
    // The same, taking the map over instead of copying it.
    static std::shared_ptr<Variant> FromVariantMap(std::map<std::string, std::shared_ptr<Variant>>&& value);
    // A vector of string variants in the same order.
    static std::shared_ptr<Variant> FromStringVector(const std::vector<std::string>& value);
    // A map of string variants under the same keys.
    static std::shared_ptr<Variant> FromStringMap(const std::map<std::string, std::string>& value);

    // True exactly for INTEGER, LONG and DOUBLE.
    static bool IsNumericKind(VariantKind kind);

    // The payload of a STRING, map or vector read in place, for readers that
    // must not copy what they only read (the rules engine counts what it
    // builds, and reads its templates and the event's values in place): null
    // for a value of another kind. Valid while `value` lives.
    static const std::string* TextView(const Variant& value);
    static const std::map<std::string, std::shared_ptr<Variant>>* MapView(const Variant& value);
    static const std::vector<std::shared_ptr<Variant>>* VectorView(const Variant& value);

    virtual VariantKind GetKind() const = 0;

    // Typed getters: the payload (or its exact conversion, see each subclass)
    // and true; false with `out` untouched when the kind does not fit.
    virtual bool GetString(std::string& out) const;
    virtual bool GetInteger(int32_t& out) const;
    virtual bool GetLong(int64_t& out) const;
    virtual bool GetDouble(double& out) const;
    virtual bool GetBoolean(bool& out) const;
    // Copies of the container; the elements are shared.
    virtual bool GetVariantVector(std::vector<std::shared_ptr<Variant>>& out) const;
    virtual bool GetVariantMap(std::map<std::string, std::shared_ptr<Variant>>& out) const;

    // A new variant of the same kind and payload; containers get a new
    // container sharing the elements.
    virtual std::shared_ptr<Variant> Copy() const = 0;

    // Conversions of the non-numeric kinds: a STRING's leading number, a
    // BOOLEAN as 1.0 or 0.0. False for every other kind, numbers included:
    // callers use GetDouble when IsNumericKind holds.
    virtual bool ConvertToDouble(double& out) const;
    // The value as text: a STRING itself, numbers in decimal (a DOUBLE with
    // six decimals), a BOOLEAN as "1" or "0". False for null and containers.
    virtual bool ConvertToString(std::string& out) const;

    // For a map: clears `out` and fills it with every entry whose value
    // converts to text (ConvertToString); other entries are left out. False,
    // with `out` untouched, for any other kind.
    bool GetStringMap(std::map<std::string, std::string>& out) const;

    // Each element of a vector variant read by `serializer`. Errors:
    // "variant.not_vector" "type conversion error" when this is no vector, or
    // the first element's error unchanged.
    template <class T>
    Expected<std::vector<std::shared_ptr<T>>> GetTypedVector(VariantSerializerInterface<T>& serializer) const;

    // The same through a new default serializer of T.
    template <class T>
    Expected<std::vector<std::shared_ptr<T>>> GetTypedVector() const {
        auto serializer = std::make_shared<typename DefaultVariantSerializer<T>::Type>();
        return GetTypedVector<T>(*serializer);
    }

    // This variant read by `serializer`.
    template <class T>
    Expected<std::shared_ptr<T>> GetTypedObject(VariantSerializerInterface<T>& serializer) const {
        return serializer.Deserialize(*this);
    }

    // The same through a new default serializer of T.
    template <class T>
    Expected<std::shared_ptr<T>> GetTypedObject() const {
        auto serializer = std::make_shared<typename DefaultVariantSerializer<T>::Type>();
        return GetTypedObject<T>(*serializer);
    }

    // A vector variant with each element written by a new default serializer
    // of T; a null element becomes a null variant.
    template <class T>
    static std::shared_ptr<Variant> FromTypedVector(const std::vector<std::shared_ptr<T>>& values);

    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    Variant() = default;

    // The text of a variant with a payload: `value_text` alone when pretty,
    // otherwise the record "{ class: \"<class_name>\",  value: ..., super: ... }"
    // with `value_text` inserted as it stands.
    std::string PayloadText(const char* class_name, const std::string& value_text,
                            const ToStringOptions& options) const;
};

template <class T>
Expected<std::vector<std::shared_ptr<T>>> Variant::GetTypedVector(
    VariantSerializerInterface<T>& serializer) const {
    std::vector<std::shared_ptr<Variant>> elements;
    if (!GetVariantVector(elements)) {
        return SdkError("variant.not_vector", "type conversion error", DebugInfo());
    }
    std::vector<std::shared_ptr<T>> result;
    result.reserve(elements.size());
    for (const auto& element : elements) {
        // A missing element reads as a null variant, which the serializer
        // accepts or refuses like any other null.
        Expected<std::shared_ptr<T>> value = serializer.Deserialize(element ? *element : *FromNull());
        if (!value.HasValue()) {
            return value.Error();
        }
        result.push_back(value.Value());
    }
    return result;
}

template <class T>
std::shared_ptr<Variant> Variant::FromTypedVector(const std::vector<std::shared_ptr<T>>& values) {
    auto serializer = std::make_shared<typename DefaultVariantSerializer<T>::Type>();
    std::vector<std::shared_ptr<Variant>> elements;
    elements.reserve(values.size());
    for (const auto& value : values) {
        elements.push_back(value ? serializer->Serialize(*value) : FromNull());
    }
    return FromVariantVector(elements);
}

}  // namespace QuorvaneRarodezirMobile
