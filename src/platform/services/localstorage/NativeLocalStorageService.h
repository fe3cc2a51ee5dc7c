// Hands out the kit's named key-value stores (NativeDataStore). Stateless: a
// new store object on every call; two objects of one name address the same
// keys of the same preferences domain. The platform services container owns
// one and the legacy migration makes its own; any thread may call it.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/LocalStorageServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class NativeLocalStorageService : public Object, public virtual LocalStorageServiceInterface {
public:
    std::shared_ptr<DataStoreInterface> GetDataStore(const std::string& name) override;
};

std::shared_ptr<LocalStorageServiceInterface> CreateNativeLocalStorageService();

}  // namespace QuorvaneRarodezirMobile
