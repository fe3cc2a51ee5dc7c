// An extension of the application's own: it hears every tracked action, reads
// the action's context data, publishes how many purchases it has heard as its
// shared state and reads that state back. It asks for no configuration, so
// nothing is sent anywhere. DIR is a new folder of its own.
//     extension DIR
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/api/VKTExtension.h"
#include "platform/api/VKTExtensionApi.h"
#include "platform/api/VKTExtensionError.h"
#include "platform/api/VKTExtensionEvent.h"
#include "platform/api/VKTExtensionListener.h"
#include "platform/os/PlatformSettings.h"

using namespace QuorvaneRarodezirMobile;

std::promise<void> listening;           // set once the listener is in place
std::promise<std::string> first_heard;  // set by the first purchase heard

// What a refused registration's code means.
std::string Meaning(const PlatformError& error) {
    switch (error.code) {
        case VKTExtensionErrorInvalidExtensionClass: return "the factory is empty or made nothing";
        case VKTExtensionErrorBadName: return "Name() is empty";
        case VKTExtensionErrorDuplicateName: return "a module of that name is registered already";
        default: return "Name() raised, or the kit could not register it (see its debug lines)";
    }
}

// Made by the kit once the listener is registered; Hear runs on the
// extension's own thread, one event at a time.
class PurchaseListener : public VKTExtensionListener {
public:
    void Init() override { listening.set_value(); }

    void Hear(const std::shared_ptr<VKTExtensionEvent>& event) override {
        // A track call's data: {"action": "...", "contextdata": {"key": "value", ...}}.
        const PlatformValue data = event->EventData();
        const PlatformValue* action = data.Find("action");
        const PlatformValue* context = data.Find("contextdata");
        const PlatformValue* product = context ? context->Find("product") : nullptr;
        if (!action || action->TextBytes() != "purchase") {
            return;
        }
        const std::shared_ptr<VKTExtensionApi> api = Extension()->Api();
        PlatformValue state = PlatformValue::Dictionary();
        state.Set(PlatformValue::Text("purchases"), PlatformValue::Number(int64_t{++purchases_}));
        PlatformError error;
        if (!api->SetSharedEventState(state, event, &error)) {
            std::cerr << "extension: state not set, error " << error.code << "\n";
        }
        // Any module's state, this one's too, as it stands for this event.
        const PlatformValue read = api->GetSharedEventState(Extension()->Name(), event, &error);
        const PlatformValue* count = read.Find("purchases");
        if (purchases_ == 1) {
            first_heard.set_value((product ? product->TextBytes() : "?") + ", purchases " +
                                  std::to_string(count ? count->AsInt64() : -1));
        }
    }

private:
    int64_t purchases_ = 0;
};

class PurchaseCounter : public VKTExtension {
public:
    // Non-empty and unique among the kit's modules, ignoring letter case.
    std::string Name() const override { return "com.example.purchases"; }
    std::string Version() const override { return "1.0"; }
    // Runs on one of the kit's threads once the extension is registered.
    void Init() override {
        PlatformError error;
        if (!Api()->RegisterListener(VKTExtensionListenerClass<PurchaseListener>(),
                                     "com.quorvane.eventType.generic.track",
                                     "com.quorvane.eventSource.requestContent", &error)) {
            std::cerr << "extension: not listening, error " << error.code << "\n";
        }
    }
};

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string dir = argv[1];
    PlatformSettings::SetApplicationDirectory(dir);
    PlatformSettings::SetCacheDirectory(dir + "/cache");
    PlatformSettings::SetPreferencesDirectory(dir + "/preferences");

    // Registered before Start, as every extension. A second registration of
    // the same name is refused: false, and the error's domain and code.
    PlatformError error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (VKTCore::RegisterExtension(VKTExtensionClass<PurchaseCounter>(), &error)) {
            std::cout << "extension: registered" << std::endl;
        } else {
            std::cout << "extension: refused, " << error.domain << " " << error.code << ": " << Meaning(error)
                      << std::endl;
        }
    }
    VKTCore::Start([] {});
    const auto deadline = std::chrono::seconds(5);
    if (listening.get_future().wait_for(deadline) != std::future_status::ready) {
        return 1;
    }
    PlatformValue data = PlatformValue::Dictionary();
    data.Set(PlatformValue::Text("product"), PlatformValue::Text("tea"));
    VKTCore::TrackAction("browse", PlatformValue::Dictionary());
    VKTCore::TrackAction("purchase", data);

    auto heard = first_heard.get_future();
    const bool answered = heard.wait_for(deadline) == std::future_status::ready;
    std::cout << "extension: " << (answered ? "heard a purchase of " + heard.get() : "heard nothing") << std::endl;
    return answered && MobileRarodezirCoreBridge::ResetInstance() ? 0 : 1;
}
