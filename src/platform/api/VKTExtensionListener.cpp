/*
 * Default listener that ignores what it hears and holds its extension strongly, behind a mutex so
 * that Extension() may run on another thread while InitWithExtension stores the pointer.
 */
#include "platform/api/VKTExtensionListener.h"

#include "platform/api/VKTExtension.h"

namespace QuorvaneRarodezirMobile {

void VKTExtensionListener::InitWithExtension(const std::shared_ptr<VKTExtension>& extension) {
    std::lock_guard<std::mutex> lock(mutex_);
    extension_ = extension;
}

void VKTExtensionListener::Init() {}

std::shared_ptr<VKTExtension> VKTExtensionListener::Extension() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return extension_;
}

void VKTExtensionListener::Hear(const std::shared_ptr<VKTExtensionEvent>&) {}

}  // namespace QuorvaneRarodezirMobile
