// The signal module's listeners: configuration responses (privacy status),
// rules-engine responses (triggered consequences) and changes of the
// configuration's shared state (waiting consequences are tried again). Each hands the event to the
// module, which queues the real work as a task on its own thread; when the
// module is gone the event is dropped with an error line.
//
// The module registers them in its OnRegistered; the hub calls Hear on its own
// threads, one at a time for this module.
#pragma once

#include <memory>

#include "mobilecore/core/ModuleEventListener.h"

namespace QuorvaneRarodezirMobile {

class Event;
class Signal;

// Configuration responses (configuration, response content): the privacy
// status, "optunknown" when the configuration names none.
class SignalListenerConfigurationResponseContent : public ModuleEventListener<Signal> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Shared-state changes (hub, shared state): a change of the configuration's
// state retries the waiting consequences, since a failed configuration download
// settles a pending state without any configuration response.
class SignalListenerHubSharedState : public ModuleEventListener<Signal> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Rules-engine responses (rules engine, response content): "pb" and "pii"
// consequences with an id are stored, "url" consequences opened; other types
// (compared exactly, so "PB" too) are ignored.
class SignalListenerRulesEngineResponseContent : public ModuleEventListener<Signal> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

}  // namespace QuorvaneRarodezirMobile
