// OneTimeListener: the hub's wrapper of a one-time callback, the answer to a
// request event. The hub keeps it under the request's response pair id and
// calls Hear once, on its main thread, with the first event carrying that pair
// id; then it drops it.
//
// Ownership: the hub holds it until its one call. It is never registered on a
// module, so it has no module, type or source and IsOneTime stays false.
#pragma once

#include <functional>
#include <memory>

#include "mobilecore/core/ModuleEventListener.h"

namespace QuorvaneRarodezirMobile {

class OneTimeListener : public ModuleEventListenerBase {
public:
    using Callback = std::function<void(const std::shared_ptr<Event>&)>;

    explicit OneTimeListener(Callback callback) : callback_(std::move(callback)) {}

    // Calls the callback directly; its errors go to the caller (the hub).
    void Hear(const std::shared_ptr<Event>& event) override { callback_(event); }

private:
    const Callback callback_;
};

}  // namespace QuorvaneRarodezirMobile
