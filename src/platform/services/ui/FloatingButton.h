// FloatingButton: the floating button as the core sees it; it only forwards to
// its QLXFloatingButtonHandler. Made by the user-interface service's
// CreateFloatingButton and held by shared pointer; Display and Remove may be
// called from any thread and run on the main queue in the order called.
#pragma once

#include <memory>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class QLXFloatingButtonHandler;

class FloatingButton : public Object, public virtual FloatingButtonInterface {
public:
    explicit FloatingButton(const std::shared_ptr<FloatingButtonListenerInterface>& listener);

    // Builds a new button view at the resting position and slides it to the
    // centre; a view of an earlier Display that was not removed stays.
    void Display() const override;
    // Takes the button view off its window; nothing when there is none.
    void Remove() const override;

    const std::shared_ptr<QLXFloatingButtonHandler>& GetHandler() const { return handler_; }

private:
    const std::shared_ptr<QLXFloatingButtonHandler> handler_;
};

}  // namespace QuorvaneRarodezirMobile
