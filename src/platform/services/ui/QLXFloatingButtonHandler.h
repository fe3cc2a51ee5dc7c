// QLXFloatingButtonHandler: the floating button: a 60 by 60 image over the key
// window that the user may drag anywhere and tap, each gesture reported to the
// listener. Display puts it at the right edge, vertically centred, and slides
// it to the horizontal centre; a rotation (the window resized) puts it back at
// the right edge. It does not touch the in-app message flag.
//
// Owned by its FloatingButton. Display and Remove may be called from any
// thread; they queue their work on the main queue, where the view is built,
// moved and removed and every listener call happens.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/Timer.h"
#include "platform/os/Views.h"

namespace QuorvaneRarodezirMobile {

class QLXFloatingButtonHandler : public Object {
public:
    static constexpr double BUTTON_SIZE = 60;
    static constexpr double RIGHT_MARGIN = 15;
    static constexpr double ANIMATION_SECONDS = 0.3;
    static constexpr std::chrono::milliseconds BRING_TO_FRONT_PERIOD{200};

    explicit QLXFloatingButtonHandler(std::shared_ptr<FloatingButtonListenerInterface> listener);
    // Stops observing rotations and the bring-to-front timer.
    ~QLXFloatingButtonHandler() override;

    void Display();
    void Remove();

    // The resting position for the current key window: 15 points from its
    // right edge, vertically centred; (-75, -30) without a key window.
    static Rect GetImageFrame();

    // The button's view; empty before Display builds it and after Remove.
    std::shared_ptr<ImageView> GetButtonView() const;

    // Whether the bring-to-front timer runs: from Display's work on the main
    // queue until Remove's.
    bool IsKeptInFront() const;

private:
    void InitFloatingButton();
    void PanWasRecognized(double dx, double dy);
    void TapDetected();
    void HandleDeviceRotation();
    void StopObservingRotation();
    // Starts a new repeating bring-to-front timer, stopping the one before.
    void StartBringToFrontTimer();
    void StopBringToFrontTimer();
    void BringFloatingButtonToFront();

    const std::shared_ptr<FloatingButtonListenerInterface> listener_;
    mutable std::mutex mutex_;
    std::shared_ptr<ImageView> button_view_;  // guarded by mutex_
    uint64_t rotation_observer_ = 0;          // guarded by mutex_; 0 while not observing
    std::shared_ptr<Timer> bring_to_front_timer_;  // guarded by mutex_; null while not displayed
};

}  // namespace QuorvaneRarodezirMobile
