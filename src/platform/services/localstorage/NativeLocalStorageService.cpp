/*
 * Makes a fresh NativeDataStore on each request; nothing is cached, so a new store takes the
 * preferences domain in force at that moment.
 */
#include "platform/services/localstorage/NativeLocalStorageService.h"

#include "platform/services/localstorage/NativeDataStore.h"

namespace QuorvaneRarodezirMobile {

std::shared_ptr<DataStoreInterface> NativeLocalStorageService::GetDataStore(const std::string& name) {
    return std::make_shared<NativeDataStore>(name);
}

std::shared_ptr<LocalStorageServiceInterface> CreateNativeLocalStorageService() {
    return std::make_shared<NativeLocalStorageService>();
}

}  // namespace QuorvaneRarodezirMobile
