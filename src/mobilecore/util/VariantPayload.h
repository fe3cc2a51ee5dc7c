// VariantPayload: the payload of a STRING, map or vector Variant for a reader
// that only reads it: read in place where the value allows it
// (Variant::TextView, MapView, VectorView), else copied into the caller's
// `copy`, whose lifetime the result then shares. For any thread that may read
// the value.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {
namespace VariantPayload {

inline const std::string& Text(const Variant& value, std::string& copy) {
    if (const std::string* text = Variant::TextView(value)) {
        return *text;
    }
    value.GetString(copy);
    return copy;
}

inline const std::map<std::string, std::shared_ptr<Variant>>& Map(
    const Variant& value, std::map<std::string, std::shared_ptr<Variant>>& copy) {
    if (const auto* entries = Variant::MapView(value)) {
        return *entries;
    }
    value.GetVariantMap(copy);
    return copy;
}

inline const std::vector<std::shared_ptr<Variant>>& Vector(const Variant& value,
                                                           std::vector<std::shared_ptr<Variant>>& copy) {
    if (const auto* elements = Variant::VectorView(value)) {
        return *elements;
    }
    value.GetVariantVector(copy);
    return copy;
}

}  // namespace VariantPayload
}  // namespace QuorvaneRarodezirMobile
