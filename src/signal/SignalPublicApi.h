// SignalPublicApi: what the signal extension's public class does on the core:
// registers the signal module on the hub once, and sends personal data to the
// rules engine as "Collect PII" for rules that match it.
//
// Made per call by the public class from the core's hub and platform services;
// holds both by shared pointer. Any thread may call it: the hub's operations
// are thread-safe and the object itself never changes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class EventHub;
class PlatformServicesInterface;

class SignalPublicApi : public Object {
public:
    static constexpr const char* COLLECT_PII_EVENT_NAME = "Collect PII";

    SignalPublicApi(const std::shared_ptr<EventHub>& hub,
                    const std::shared_ptr<PlatformServicesInterface>& platform_services);

    static std::shared_ptr<SignalPublicApi> Create(const std::shared_ptr<EventHub>& hub,
                                                   const std::shared_ptr<PlatformServicesInterface>& platform_services);

    // Registers the signal module unless the hub already has one
    // (EventHub::RegisterKitModule). Errors of the registration, another
    // module holding its name among them, reach the caller.
    virtual void RegisterSignal();
    // Dispatches "Collect PII" (signal, request content) with {"contextdata":
    // data}; an empty map sends nothing.
    virtual void CollectPii(const std::map<std::string, std::string>& data);

private:
    const std::shared_ptr<EventHub> hub_;
    const std::shared_ptr<PlatformServicesInterface> platform_services_;
};

}  // namespace QuorvaneRarodezirMobile
