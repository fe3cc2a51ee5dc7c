// DemoExtension: the demo's own extension, registered through the public
// interface like any application's. Its wildcard listener counts every event
// the kit dispatches and, under --verbose, prints one line per event (name,
// type and source), so the run can show the kit's traffic from inside.
//
// Made by the kit from the factory the demo registers; the listener's Hear
// runs on the extension's own task thread, one event at a time. Printing goes
// through DemoPrint, which serialises lines from every thread.
#pragma once

#include <memory>
#include <string>

#include "platform/api/VKTExtension.h"
#include "platform/api/VKTExtensionApi.h"
#include "platform/api/VKTExtensionEvent.h"
#include "platform/api/VKTExtensionListener.h"

namespace QuorvaneRarodezirMobile {
namespace Demo {

// Writes one line to standard output; safe from any thread.
void DemoPrint(const std::string& line);
// Counts one event the extension heard, named `event_name`, and prints `line`
// under --verbose only; safe from any thread.
void DemoHeard(const std::string& event_name, const std::string& line);

class DemoListener : public VKTExtensionListener {
public:
    void Hear(const std::shared_ptr<VKTExtensionEvent>& event) override {
        DemoHeard(event->EventName(), "      [demo extension] heard \"" + event->EventName() + "\" (" + event->EventType() + ", " +
                  event->EventSource() + ")");
    }
};

class DemoExtension : public VKTExtension {
public:
    std::string Name() const override { return "com.example.demo"; }
    std::string Version() const override { return "1.0"; }
    void Init() override {
        PlatformError error{"", 0, ""};
        if (!Api()->RegisterWildcardListener([] { return std::make_shared<DemoListener>(); }, &error)) {
            DemoPrint("      [demo extension] could not listen: " + error.domain + " " + std::to_string(error.code));
        }
    }
};

}  // namespace Demo
}  // namespace QuorvaneRarodezirMobile
