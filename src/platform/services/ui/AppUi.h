// AppUi: the one place where the kit's user-interface handlers find the window
// they draw on: the presenter's key window, else its first window, else none.
// Any thread.
#pragma once

#include <memory>

#include "platform/os/Views.h"

namespace QuorvaneRarodezirMobile {

class AppUi {
public:
    static std::shared_ptr<Window> GetKeyWindow();
};

}  // namespace QuorvaneRarodezirMobile
