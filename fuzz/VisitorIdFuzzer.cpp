// Fuzz target of visitor identifiers: one made from origin, type, id and state
// fields of the input must keep its type cleaned (and refuse a type that
// cleans to nothing) and come back whole through its map form; any JSON value
// read from the rest of the input, as one identifier's map or as a list of
// them, is read back without a crash, and what reads holds the map's texts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/ContextData.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/JsonText.h"

using namespace QuorvaneRarodezirMobile;

namespace {

void CheckMadeFromFields(Fuzz::FuzzInput& input) {
    const std::string origin = input.Text();
    const std::string type = input.Text();
    const std::string id = input.Text();
    const int32_t state = static_cast<int8_t>(input.Byte());
    const std::string cleaned = ContextData::CleanKey(type);
    std::shared_ptr<VisitorId> visitor;
    try {
        visitor = std::make_shared<VisitorId>(origin, type, id, IntegerToVisitorIdAuthenticationState(state));
    } catch (const SdkError& error) {
        FUZZ_CHECK(cleaned.empty() && error.GetCode() == "std.logic_error.invalid_argument",
                   "type " << Fuzz::Shown(type) << " refused with " << error.GetCode());
        return;
    }
    FUZZ_CHECK(!cleaned.empty() && visitor->id_type == cleaned, "type " << Fuzz::Shown(type) << " kept as "
                                                                        << Fuzz::Shown(visitor->id_type));
    VisitorIdSerializer serializer;
    const auto back = serializer.Deserialize(*serializer.Serialize(*visitor));
    FUZZ_CHECK(back.HasValue() && back.ConstValue() && back.ConstValue()->id_origin == origin &&
                   back.ConstValue()->id_type == cleaned && back.ConstValue()->id == id &&
                   back.ConstValue()->authentication_state == visitor->authentication_state,
               "identifier of type " << Fuzz::Shown(type) << " did not come back whole");
    StringUtils::ToString(visitor, ToStringOptions::Pretty());
}

void CheckReadFromJson(const std::string& json) {
    std::shared_ptr<Variant> variant;
    try {
        variant = Variant::FromVariantMap(JsonText::ParseObject(json));
    } catch (const SdkError&) {
        try {
            variant = Variant::FromVariantVector(JsonText::ParseArray(json));
        } catch (const SdkError&) {
            return;
        }
    }
    VisitorIdSerializer serializer;
    try {
        const auto one = serializer.Deserialize(*variant);
        if (one.HasValue() && one.ConstValue()) {
            std::string origin;
            std::map<std::string, std::shared_ptr<Variant>> map;
            variant->GetVariantMap(map);
            map.at("id_origin")->GetString(origin);
            FUZZ_CHECK(one.ConstValue()->id_origin == origin, "origin " << Fuzz::Shown(origin) << " read as "
                                                                        << Fuzz::Shown(one.ConstValue()->id_origin));
        }
    } catch (const SdkError& error) {
        // A map whose type cleans to nothing raises, as the constructor does.
        FUZZ_CHECK(error.GetCode() == "std.logic_error.invalid_argument", "read raised " << error.GetCode());
    }
    try {
        variant->GetTypedVector<VisitorId>(serializer);
    } catch (const SdkError& error) {
        FUZZ_CHECK(error.GetCode() == "std.logic_error.invalid_argument", "list read raised " << error.GetCode());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    CheckMadeFromFields(input);
    CheckReadFromJson(input.Rest());
    return 0;
}
