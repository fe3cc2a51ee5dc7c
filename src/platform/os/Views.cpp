/*
 * Keeps the state of on-screen elements in memory: getters hand out copies and setters replace the
 * stored value, both under a mutex. User actions come in through Navigate, Pan and Tap, which copy
 * the stored callback under the lock and run the copy after releasing it, since the callback may
 * call back into the same object and a std::mutex cannot be locked twice by one thread. A window's
 * stacking order is the order of its subview vector, last in front.
 */
#include "platform/os/Views.h"

#include <algorithm>
#include <ostream>

namespace QuorvaneRarodezirMobile {

void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "{" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "}";
}

Rect View::GetFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_;
}

void View::SetFrame(const Rect& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_ = frame;
}

void WebView::LoadHtml(const std::string& html, const std::string& base_url) {
    // WebView's own mutex_, distinct from the private one in View, so the page's content and the
    // frame are locked independently.
    std::lock_guard<std::mutex> lock(mutex_);
    html_ = html;
    base_url_ = base_url;
    // Dropped in the same locked step as the new HTML, so no reader sees the new page with the URL
    // of an earlier navigation.
    url_.clear();
}

std::string WebView::GetHtml() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return html_;
}

std::string WebView::GetBaseUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return base_url_;
}

void WebView::SetNavigationPolicy(NavigationPolicy policy) {
    std::lock_guard<std::mutex> lock(mutex_);
    policy_ = std::move(policy);
}

bool WebView::Navigate(const std::string& url) {
    NavigationPolicy policy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        policy = policy_;
    }
    // Calling an empty std::function throws, so a missing policy is tested for first and counts as
    // consent.
    const bool load = policy ? policy(url) : true;
    if (load) {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = url;
    }
    return load;
}

std::string WebView::GetUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
}

void ImageView::SetPanHandler(PanHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    pan_handler_ = std::move(handler);
}

void ImageView::SetTapHandler(TapHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    tap_handler_ = std::move(handler);
}

void ImageView::Pan(double dx, double dy) {
    PanHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy keeps the callable alive for this call even if SetPanHandler replaces it
        // meanwhile.
        handler = pan_handler_;
    }
    if (handler) {
        handler(dx, dy);
    }
}

void ImageView::Tap() {
    TapHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = tap_handler_;
    }
    if (handler) {
        handler();
    }
}

Rect Window::GetFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_;
}

void Window::SetFrame(const Rect& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_ = frame;
}

std::vector<std::shared_ptr<View>> Window::GetSubviews() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return subviews_;
}

void Window::AddSubview(const std::shared_ptr<View>& view) {
    if (!view) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps each view in the list at most once: adding A to [A, B, C] gives [B, C, A].
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), view), subviews_.end());
    subviews_.push_back(view);
}

bool Window::BringSubviewToFront(const std::shared_ptr<View>& view) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find(subviews_.begin(), subviews_.end(), view);
    // Unlike AddSubview, an unknown view is not added.
    if (found == subviews_.end()) {
        return false;
    }
    subviews_.erase(found);
    subviews_.push_back(view);
    return true;
}

bool Window::RemoveSubview(const std::shared_ptr<View>& view) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find(subviews_.begin(), subviews_.end(), view);
    if (found == subviews_.end()) {
        return false;
    }
    subviews_.erase(found);
    return true;
}

bool Window::HasSubview(const std::shared_ptr<View>& view) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(subviews_.begin(), subviews_.end(), view) != subviews_.end();
}

}  // namespace QuorvaneRarodezirMobile
