// Hands out the named persistent key-value stores of the kit.
//
// The platform library implements it; the configuration module and the
// extensions call it. It may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class LocalStorageServiceInterface : public virtual ObjectInterface {
public:
    // A store object for `name`; two calls with one name give two objects over
    // the same stored data.
    virtual std::shared_ptr<DataStoreInterface> GetDataStore(const std::string& name) = 0;
};

}  // namespace QuorvaneRarodezirMobile
