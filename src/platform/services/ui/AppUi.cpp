/*
 * Reads the presenter's window list only when it has no key window; the caller gets a shared
 * pointer, null when both are lacking.
 */
#include "platform/services/ui/AppUi.h"

#include <vector>

#include "platform/os/Presenter.h"

namespace QuorvaneRarodezirMobile {

std::shared_ptr<Window> AppUi::GetKeyWindow() {
    const std::shared_ptr<PresenterInterface> presenter = GetPresenter();
    if (auto key_window = presenter->GetKeyWindow()) {
        return key_window;
    }
    const std::vector<std::shared_ptr<Window>> windows = presenter->GetWindows();
    return windows.empty() ? nullptr : windows.front();
}

}  // namespace QuorvaneRarodezirMobile
