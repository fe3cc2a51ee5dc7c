// The five listeners of the configuration module. Each only hands the event
// to the module (which queues the real work as a task on its own thread).
//
// Owned by the module; run on the hub's threads, one at a time for the module.
#pragma once

#include <memory>

#include "mobilecore/core/ModuleEventListener.h"

namespace QuorvaneRarodezirMobile {

class Configuration;

// configuration / requestContent: configure, update and get-data requests.
class ConfigurationListenerRequestContent : public ModuleEventListener<Configuration> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// lifecycle / responseContent: a session start fetches the configuration again.
class ConfigurationListenerLifecycleResponseContent : public ModuleEventListener<Configuration> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// hub / booted: the first configuration is loaded.
class ConfigurationListenerBootEvent : public ModuleEventListener<Configuration> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// hub / sharedState: a state that the all-identities answer reads has changed.
class ConfigurationListenerHubSharedState : public ModuleEventListener<Configuration> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// configuration / requestIdentity: the all-identities request.
class ConfigurationListenerRequestIdentity : public ModuleEventListener<Configuration> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

}  // namespace QuorvaneRarodezirMobile
