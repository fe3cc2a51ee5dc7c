/*
 * Limits how deep the two serializers recurse into each other, and decides which failures inside a
 * nested container end the whole conversion.
 */
#include "mobilecore/platformShim/JsonSerializerSupport.h"

#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {
namespace JsonSerializerInternal {

void CheckDepth(size_t depth) {
    // Depth counts from 0 for the outermost container, so the deepest one accepted has depth
    // MAX_DEPTH - 1.
    if (depth >= JsonUtilityServiceInterface::MAX_DEPTH) {
        QRM_THROW("json.serialization_error",
                  StringUtils::FormatString("JSON nested deeper than %d levels",
                                            JsonUtilityServiceInterface::MAX_DEPTH));
    }
}

void ReadNested(const std::function<void()>& read) {
    TryCatch(read, [](SdkError& error) {
        // Rethrown at each enclosing level until it leaves the outermost Serialize; after any
        // other SdkError, ReadValue's result stays empty and the container is left out.
        if (error.GetCode() == "json.serialization_error") {
            throw error;
        }
    });
}

}  // namespace JsonSerializerInternal
}  // namespace QuorvaneRarodezirMobile
