/*
 * Wraps a core event and converts its data between PlatformValue dictionaries and JSON text. The
 * application's route in checks and writes the data before asking the core for an event; the kit's
 * route wraps an event that exists already. Reading goes the other way, from the core's text to a
 * fresh dictionary on each call. Both members are const, so the accessors need no lock.
 */
#include "platform/api/VKTExtensionEvent.h"

#include <utility>

#include "mobilecore/core/Event.h"
#include "mobilecore/externalModule/ExternalModuleBridge.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "platform/api/VKTPublicConventions.h"
#include "platform/os/JsonSerialization.h"
#include "platform/services/json/NativeJsonUtilityService.h"

namespace QuorvaneRarodezirMobile {

VKTExtensionEvent::VKTExtensionEvent(std::shared_ptr<Event> event,
                                     std::shared_ptr<JsonUtilityServiceInterface> json_utility_service)
    : event_(std::move(event)), json_utility_service_(std::move(json_utility_service)) {}

std::shared_ptr<VKTExtensionEvent> VKTExtensionEvent::ExtensionEventWithName(const std::string& name,
                                                                             const std::string& type,
                                                                             const std::string& source,
                                                                             const PlatformValue& data,
                                                                             PlatformError* error) {
    // The same service builds the event and is then kept by the wrapper, where EventData uses it
    // to read the data back.
    const std::shared_ptr<JsonUtilityServiceInterface> json_service = CreateNativeJsonUtilityService();
    std::string data_text;
    // A list fails the first test, and a dictionary holding a value JSON cannot express fails the
    // second. Only WriteText is given the error pointer, so callers must test the returned object
    // rather than the error.
    if (!data.IsNothing()) {
        // Data that is no JSON dictionary makes no event and no error.
        if (!data.IsDictionary() || !JsonSerialization::IsValidJsonObject(data)) {
            return nullptr;
        }
        const std::optional<std::string> text = JsonSerialization::WriteText(data, false, error);
        if (!text) {
            return nullptr;
        }
        data_text = *text;
    }
    std::shared_ptr<Event> event =
        CreateBroadcastEvent(json_service, PublicTextArgument(name), PublicTextArgument(type),
                             PublicTextArgument(source), data_text);
    // Without this test a null event would be wrapped and returned as if creation had succeeded.
    if (!event) {
        return nullptr;
    }
    return std::make_shared<VKTExtensionEvent>(std::move(event), json_service);
}

std::shared_ptr<VKTExtensionEvent> VKTExtensionEvent::NewInternal(
    const std::shared_ptr<Event>& event,
    const std::shared_ptr<JsonUtilityServiceInterface>& json_utility_service) {
    return std::make_shared<VKTExtensionEvent>(event, json_utility_service);
}

std::shared_ptr<Event> VKTExtensionEvent::GetInternalEvent() const {
    return event_;
}

std::string VKTExtensionEvent::EventName() const {
    // NewInternal accepts a null event, so the pointer is tested before it is dereferenced.
    return event_ ? PublicTextResult(event_->GetName()) : std::string();
}

std::string VKTExtensionEvent::EventType() const {
    return PublicTextResult(GetEventTypeAsString(event_));
}

std::string VKTExtensionEvent::EventSource() const {
    return PublicTextResult(GetEventSourceAsString(event_));
}

PlatformValue VKTExtensionEvent::EventData() const {
    const std::string text = PublicTextResult(GetEventDataAsString(event_, json_utility_service_));
    // Empty text gives NOTHING without going through the parser.
    if (text.empty()) {
        return PlatformValue();
    }
    PlatformValue data = JsonSerialization::ReadText(text, nullptr);
    // Text that parses to something else, such as "[1]", also gives NOTHING, so a caller cannot
    // tell it from empty text.
    return data.IsDictionary() ? data : PlatformValue();
}

std::shared_ptr<VKTExtensionEvent> CreateVKTExtensionEventFromEvent(const std::shared_ptr<Event>& event) {
    return VKTExtensionEvent::NewInternal(event, CreateNativeJsonUtilityService());
}

std::shared_ptr<Event> GetEventFromVKTExtensionEvent(const std::shared_ptr<VKTExtensionEvent>& event) {
    // Passing null through lets VKTExtensionApi's state methods accept a null event, meaning the
    // next version when publishing and the newest when reading.
    return event ? event->GetInternalEvent() : nullptr;
}

}  // namespace QuorvaneRarodezirMobile
