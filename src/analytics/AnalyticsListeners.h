// The analytics module's listeners, one per event type and source it hears.
// Each hands the event to one handler of the module, which queues the real
// work as a task on the module's own thread; when the module is gone the event
// is dropped with an error line.
//
// The module registers them in its OnRegistered; the hub calls Hear on its own
// threads, one at a time for this module.
#pragma once

#include <memory>

#include "analytics/Analytics.h"
#include "mobilecore/core/ModuleEventListener.h"

namespace QuorvaneRarodezirMobile {

// Analytics, request content: the public interface's and other modules' requests.
class AnalyticsListenerAnalyticsRequestContent : public ModuleEventListener<Analytics> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Generic track, request content: the core's track calls.
class AnalyticsListenerGenericTrackRequestContent : public ModuleEventListener<Analytics> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Analytics, request identity: identifier requests.
class AnalyticsListenerAnalyticsRequestIdentity : public ModuleEventListener<Analytics> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Configuration, response content: privacy changes.
class AnalyticsListenerConfigurationResponseContent : public ModuleEventListener<Analytics> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Acquisition, response content: install-referrer data.
class AnalyticsListenerAcquisitionResponseContent : public ModuleEventListener<Analytics> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Lifecycle, response content: lifecycle hits.
class AnalyticsListenerLifecycleResponseContent : public ModuleEventListener<Analytics> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Hub, shared state: wakes the queue.
class AnalyticsListenerHubSharedState : public ModuleEventListener<Analytics> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

// Hub, booted: the first identifier publication.
class AnalyticsListenerHubBooted : public ModuleEventListener<Analytics> {
public:
    void Hear(const std::shared_ptr<Event>& event) override;
};

}  // namespace QuorvaneRarodezirMobile
