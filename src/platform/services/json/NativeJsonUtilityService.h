// NativeJsonUtilityService: this library's JsonUtilityServiceInterface, the
// factory of NativeJsonObject and NativeJsonArray values and the flattening of
// an object into a map of texts. The EventData conversions are the
// interface's own.
//
// No state: the platform services container holds one for the whole kit, the
// extension bridge makes more; any thread may call any of them at any time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class NativeJsonUtilityService : public Object, public virtual JsonUtilityServiceInterface {
public:
    std::shared_ptr<JsonObject> CreateJsonObject(const std::string& json) override;
    std::shared_ptr<JsonObject> CreateJsonObject(const std::map<std::string, std::shared_ptr<Variant>>& map) override;
    std::shared_ptr<JsonObject> CreateJsonObject(const std::map<std::string, std::string>& map) override;
    std::shared_ptr<JsonObject> CreateEmptyJsonObject() override;
    std::shared_ptr<JsonObject> CreateJsonObjectStreamingArray(const TextSource& source,
                                                               const std::string& array_key,
                                                               const ArrayElementHandler& handler,
                                                               MemoryBudget& budget) override;
    std::shared_ptr<JsonArray> CreateJsonArray(const std::string& json) override;
    std::shared_ptr<JsonArray> CreateJsonArray(const std::vector<std::shared_ptr<Variant>>& vector) override;
    std::shared_ptr<JsonArray> CreateEmptyJsonArray() override;
    // Takes only this library's objects; another implementation raises
    // "general.invalid_argument". Entries without a value are left out.
    std::map<std::string, std::string> MapFromJsonObject(const std::shared_ptr<JsonObject>& object) override;
};

// A new service, owned by the returned pointer.
std::shared_ptr<JsonUtilityServiceInterface> CreateNativeJsonUtilityService();

}  // namespace QuorvaneRarodezirMobile
