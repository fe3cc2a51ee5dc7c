// A small type read from and written to a Variant through its default
// serializer, for tests of the typed readers and writers: a string variant is
// a TextTag with that name; any other kind gives "variant.not_type" "type error".
#pragma once

#include <memory>
#include <string>

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

struct TextTag {
    std::string name;
};

class TextTagSerializer : public Object, public virtual VariantSerializerInterface<TextTag> {
public:
    Expected<std::shared_ptr<TextTag>> Deserialize(const Variant& variant) override {
        std::string name;
        if (!variant.GetString(name)) {
            return SdkError("variant.not_type", "type error", DebugInfo());
        }
        return std::make_shared<TextTag>(TextTag{name});
    }

    std::shared_ptr<Variant> Serialize(const TextTag& value) override { return Variant::FromString(value.name); }
};

}  // namespace Testing

template <>
struct DefaultVariantSerializer<Testing::TextTag> {
    using Type = Testing::TextTagSerializer;
};

}  // namespace QuorvaneRarodezirMobile
