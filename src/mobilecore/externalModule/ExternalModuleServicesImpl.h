// ExternalModuleServicesImpl: the services object an ExternalModule hands to
// its extension. Each operation forwards, on the caller's thread, to the
// module's matching ExternalServices_ operation; once the module is gone every
// operation does nothing and GetSharedEventState answers empty.
//
// Ownership: made by the module when it is registered; the extension holds it.
// It refers to the module only weakly, so an extension that keeps it does not
// keep its module alive.
// Threads: any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/externalModule/ExternalModuleServicesInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class ExternalModule;

class ExternalModuleServicesImpl : public Object, public virtual ExternalModuleServicesInterface {
public:
    explicit ExternalModuleServicesImpl(const std::shared_ptr<ExternalModule>& module);

    void RegisterListener(const std::shared_ptr<ExternalModuleListenerInterface>& listener,
                          const std::string& event_type, const std::string& event_source) override;
    void RegisterWildcardListener(const std::shared_ptr<ExternalModuleListenerInterface>& listener) override;
    void SetSharedEventState(const std::string& state, const std::shared_ptr<Event>& event) override;
    void ClearSharedEventStates() override;
    std::shared_ptr<std::string> GetSharedEventState(const std::string& state_name,
                                                     const std::shared_ptr<Event>& event) override;
    void UnregisterModule() override;

private:
    const std::weak_ptr<ExternalModule> module_;
};

}  // namespace QuorvaneRarodezirMobile
