// Consequence: a triggered rule consequence as the signal module reads it from
// a rules-engine response ("triggeredconsequence"): its id, type, assets path
// and detail map, whose texts the rules engine has already token-expanded.
// ConsequenceSerializer converts it from and to its Variant map form, and is
// the default serializer of EventData::GetTypedObject<Consequence>.
//
// A Consequence is immutable once made; any thread may read it. The serializer
// holds no state; any thread may use it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/VariantSerializerInterface.h"

namespace QuorvaneRarodezirMobile {

class Variant;

class Consequence : public Object {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

    Consequence(const std::string& id, const std::string& type, const std::string& assets_path,
                const VariantMap& detail);

    const std::string& GetId() const { return id_; }
    const std::string& GetType() const { return type_; }
    const std::string& GetAssetsPath() const { return assets_path_; }
    const VariantMap& GetDetail() const { return detail_; }

private:
    const std::string id_;
    const std::string type_;
    const std::string assets_path_;
    const VariantMap detail_;
};

class ConsequenceSerializer : public Object, public virtual VariantSerializerInterface<Consequence> {
public:
    static constexpr const char* KEY_ID = "id";
    static constexpr const char* KEY_TYPE = "type";
    static constexpr const char* KEY_DETAIL = "detail";
    static constexpr const char* KEY_ASSETS_PATH = "assetsPath";

    // An empty pointer for a null variant. A variant that is not a map with the
    // strings "id" and "type" and the map "detail" gives "variant.not_type"
    // "type error"; an "assetsPath" that is not text is read as empty.
    Expected<std::shared_ptr<Consequence>> Deserialize(const Variant& variant) override;

    // {"id", "type", "assetsPath", "detail"}.
    std::shared_ptr<Variant> Serialize(const Consequence& consequence) override;
};

template <>
struct DefaultVariantSerializer<Consequence> {
    using Type = ConsequenceSerializer;
};

}  // namespace QuorvaneRarodezirMobile
