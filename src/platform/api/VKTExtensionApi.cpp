/*
 * Carries an extension's requests to the core's module services and turns the errors the core
 * raises into public codes. The methods that report an error hand their work to Run, which copies
 * both references under the lock and then calls the work without it. UnregisterExtension empties
 * the same two members, so a later Run finds nothing to work with and fails, while a call that
 * already has its copies finishes on them.
 */
#include "platform/api/VKTExtensionApi.h"

#include <optional>
#include <utility>

#include "mobilecore/externalModule/ExternalModuleServicesInterface.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/api/ExternalModuleListenerInterfaceWrapper.h"
#include "platform/api/VKTExtension.h"
#include "platform/api/VKTExtensionError.h"
#include "platform/api/VKTExtensionEvent.h"
#include "platform/api/VKTPublicConventions.h"
#include "platform/os/JsonSerialization.h"

namespace QuorvaneRarodezirMobile {

// The extension is held weakly because VKTExtension keeps this object in a shared_ptr; strong
// references both ways would keep the pair alive until one side was cleared.
VKTExtensionApi::VKTExtensionApi(const std::shared_ptr<VKTExtension>& extension,
                                 std::shared_ptr<ExternalModuleServicesInterface> services)
    : extension_(extension), services_(std::move(services)) {}

std::shared_ptr<VKTExtensionApi> VKTExtensionApi::InitWithExtension(
    const std::shared_ptr<VKTExtension>& extension,
    const std::shared_ptr<ExternalModuleServicesInterface>& services) {
    return std::make_shared<VKTExtensionApi>(extension, services);
}

bool VKTExtensionApi::Run(PlatformError* error, const std::function<bool(const Parties&)>& work) const {
    Parties parties;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Turns the weak reference into a strong one, so the extension cannot be destroyed while
        // the work runs; the result is null if it is already gone.
        parties.extension = extension_.lock();
        parties.services = services_;
    }
    if (!parties.extension || !parties.services) {
        SetVKTExtensionError(error, VKTExtensionErrorUnexpected);
        return false;
    }
    // The core is called without the lock.
    bool done = false;
    // When the work raises, the assignment is never reached and done keeps its false. Work that
    // returns false by itself must already have set the error, since nothing is written for it
    // here.
    TryCatch([&] { done = work(parties); },
             [&](SdkError& failure) {
                 // For example, a raised "external_module.dup_module_name" reaches the caller as
                 // VKTExtensionErrorDuplicateName (2), and a code outside the table as
                 // VKTExtensionErrorUnexpected (0).
                 SetVKTExtensionError(error, GetVKTExtensionErrorFromErrorCodes(failure.GetCode()));
             });
    return done;
}

bool VKTExtensionApi::RegisterListener(const VKTExtensionListenerFactory& listener_class,
                                       const std::string& event_type, const std::string& event_source,
                                       PlatformError* error) {
    return Run(error, [&](const Parties& parties) {
        parties.services->RegisterListener(
            CreateExternalModuleListenerInterface(parties.extension, listener_class),
            PublicTextArgument(event_type), PublicTextArgument(event_source));
        // A refusal by the services arrives as a raised error, which skips this line, so getting
        // here counts as success.
        return true;
    });
}

bool VKTExtensionApi::RegisterWildcardListener(const VKTExtensionListenerFactory& listener_class,
                                               PlatformError* error) {
    return Run(error, [&](const Parties& parties) {
        parties.services->RegisterWildcardListener(
            CreateExternalModuleListenerInterface(parties.extension, listener_class));
        return true;
    });
}

bool VKTExtensionApi::SetSharedEventState(const PlatformValue& state,
                                          const std::shared_ptr<VKTExtensionEvent>& event,
                                          PlatformError* error) {
    return Run(error, [&](const Parties& parties) {
        // Stays empty for NOTHING, which is how a pending state is handed on; an empty dictionary
        // goes through WriteText like any other dictionary.
        std::string text;
        if (!state.IsNothing()) {
            // The core takes only JSON object text.
            const std::optional<std::string> written =
                state.IsDictionary() ? JsonSerialization::WriteText(state, true, nullptr) : std::nullopt;
            // Reached both by a value that is no dictionary, such as a list, and by a dictionary
            // that WriteText could not write. Returning here keeps the services from being called,
            // so nothing is published.
            if (!written) {
                SetVKTExtensionError(error, VKTExtensionErrorEventDataNotSupported);
                return false;
            }
            text = *written;
        }
        parties.services->SetSharedEventState(text, GetEventFromVKTExtensionEvent(event));
        return true;
    });
}

bool VKTExtensionApi::ClearSharedEventStates(PlatformError* error) {
    return Run(error, [](const Parties& parties) {
        parties.services->ClearSharedEventStates();
        return true;
    });
}

PlatformValue VKTExtensionApi::GetSharedEventState(const std::string& state_name,
                                                   const std::shared_ptr<VKTExtensionEvent>& event,
                                                   PlatformError* error) {
    // Starts as NOTHING and is filled only after the checks below pass. Run's own result is
    // dropped, so a caller tells "no state" from a failure by looking at the error.
    PlatformValue result;
    Run(error, [&](const Parties& parties) {
        const std::shared_ptr<std::string> text = parties.services->GetSharedEventState(
            PublicTextArgument(state_name), GetEventFromVKTExtensionEvent(event));
        if (!text) {
            return true;  // none yet, or pending
        }
        PlatformValue state = JsonSerialization::ReadText(*text, nullptr);
        // ReadText gets no error pointer, so this test covers both unreadable text and valid JSON
        // of another kind, such as "[1, 2]".
        if (!state.IsDictionary()) {
            SetVKTExtensionError(error, VKTExtensionErrorUnexpected);
            return false;
        }
        result = std::move(state);
        return true;
    });
    return result;
}

void VKTExtensionApi::UnregisterExtension() {
    std::shared_ptr<ExternalModuleServicesInterface> services;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moving from a shared_ptr leaves it null, so of two threads calling at once just one gets
        // the services and the other skips the block below.
        services = std::move(services_);
        extension_.reset();
    }
    // Only the call that took the services unregisters; the services are let
    // go outside the lock.
    if (services) {
        // Both members are already empty here, so a call made on this object during
        // UnregisterModule fails as spent. Errors are swallowed because this method has no way to
        // report them.
        TrySwallow([&] { services->UnregisterModule(); });
    }
}

std::shared_ptr<VKTExtensionApi> CreateVKTExtensionApiFromExternalModuleServicesInterface(
    const std::shared_ptr<VKTExtension>& extension,
    const std::shared_ptr<ExternalModuleServicesInterface>& services) {
    return VKTExtensionApi::InitWithExtension(extension, services);
}

}  // namespace QuorvaneRarodezirMobile
