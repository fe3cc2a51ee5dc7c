// Signal: the signal module. It turns the rules engine's triggered
// consequences into outgoing requests and URL openings: a postback ("pb") or
// personal-data ("pii") consequence becomes a request built from its template
// and stored in the signal request database, which sends it; an open-URL
// ("url") consequence opens its URL through the user-interface service at
// once, whatever the privacy status. Postbacks wait in arrival order until a
// configuration exists for them; the configuration's privacy status then
// drops them (opted out) or stores them, held (unknown) or sent (opted in).
// It publishes no shared state.
//
// Threads: the listeners (hub threads) only queue tasks; the event queue and
// the database pointer are read and written by the module's tasks, which run
// one at a time on its own one-thread executor, and by OnRegistered and
// OnUnregistered, which the hub runs while no task can run. So no lock is taken.
// Ownership: registered on the hub by shared pointer; owns its event queue and
// its request database.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/core/InternalModule.h"
#include "signal/Consequence.h"
#include "signal/SignalConstants.h"

namespace QuorvaneRarodezirMobile {

class Event;
class PlatformServicesInterface;
class SignalHitsDatabase;
class UIServiceInterface;
class URLServiceInterface;

class Signal : public InternalModule {
public:
    static constexpr const char* LOG_PREFIX = SignalConstants::LOG_PREFIX;

    Signal();

    // Queues the task that applies `status` to the request database (opted out
    // also drops the waiting consequences) and retries the waiting ones.
    virtual void UpdatePrivacyStatus(MobilePrivacyStatus status);
    // Queues the task that appends a "pb" or "pii" consequence event to the
    // waiting ones and handles them.
    virtual void HandleSignalConsequenceEvent(const std::shared_ptr<Event>& event);
    // Queues the task that retries the waiting consequence events, after the
    // configuration's shared state changed.
    virtual void RetryQueuedEvents();
    // Queues the task that opens the "url" of an open-URL consequence's detail.
    virtual void HandleOpenUrlConsequence(const Consequence::VariantMap& detail);
    // A new request database over the module's platform services; raises when
    // its file cannot be opened.
    virtual std::shared_ptr<SignalHitsDatabase> CreateDatabase();
    // Handles waiting consequence events from the oldest while a configuration
    // exists for them. One whose handling raises is logged and dropped, so it
    // never blocks those behind it.
    virtual void TryProcessQueuedEvent();
    // Stores the request of one consequence event under its configuration's
    // privacy status (or drops it); false while no configuration exists for it.
    virtual bool ProcessSignalEvent(const std::shared_ptr<Event>& event);

    std::string GetSharedStateName() override;

    // The platform's URL and user-interface services, or empty with a debug line.
    std::shared_ptr<URLServiceInterface> GetURLService();
    std::shared_ptr<UIServiceInterface> GetUIService();

protected:
    void OnRegistered() override;
    void OnUnregistered() override;

    // Null when it could not be made.
    std::shared_ptr<SignalHitsDatabase> signal_hits_database_;
    // Consequence events waiting for a configuration, oldest first.
    std::deque<std::shared_ptr<Event>> event_queue_;

private:
    // The service that `getter` gives, or empty with the debug line
    // `missing_line` (or the one for missing platform services).
    template <class Service>
    std::shared_ptr<Service> PlatformServiceOrLog(
        std::shared_ptr<Service> (PlatformServicesInterface::*getter)() const, const char* missing_line);
};

}  // namespace QuorvaneRarodezirMobile
