// The identity module's listeners, one per event type and source it hears.
// Each hands the event to the module, which queues the real work as a task on
// its own thread; when the module is gone the event is dropped with an error
// line.
//
// The module registers them in its OnRegistered; the hub calls Hear on its own
// threads, one at a time for this module.
#pragma once

#include <memory>

#include "mobilecore/core/ModuleEventListener.h"

namespace QuorvaneRarodezirMobile {

class Event;
class Identity;

// Identity requests (identity, request identity): getters, syncs, "vid", URLs.
class IdentityListenerRequestIdentity : public ModuleEventListener<Identity> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// The core's identifier calls (generic identity, request content): always syncs.
class IdentityListenerGenericIdentityRequestContent : public ModuleEventListener<Identity> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Shared-state changes (hub, shared state): retries the event queue when the
// configuration's state changed; every other owner is ignored.
class IdentityListenerHubSharedState : public ModuleEventListener<Identity> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// The hub's boot event (hub, booted).
class IdentityListenerBootedEvent : public ModuleEventListener<Identity> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Configuration responses (configuration, response content).
class IdentityListenerConfigurationResponseContent : public ModuleEventListener<Identity> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Responses of an audience module (audience, response content).
class IdentityListenerAudienceResponseContent : public ModuleEventListener<Identity> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// The analytics module's identity responses (analytics, response identity).
class IdentityListenerAnalyticsResponseIdentity : public ModuleEventListener<Identity> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

}  // namespace QuorvaneRarodezirMobile
