// The on-screen elements the kit draws on the application's windows, in place
// of the phone's view classes: a Window with its subviews, and the two kinds of
// view the kit makes, WebView (a full-screen HTML message) and ImageView (the
// floating button). Frames are in points, in the window's coordinates.
//
// The presenter (Presenter.h) owns the windows; the kit's handlers make the
// views, hold them by shared pointer and change them on the main queue. Every
// method takes the object's own lock, so the presenter and tests may read
// them from any thread. Handlers (navigation policy, gestures) are called
// outside the lock, by whoever delivers the user's action (the presenter, on
// the main queue).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool HasPositiveSize() const { return width > 0 && height > 0; }
    double CenterX() const { return x + width / 2; }
    double CenterY() const { return y + height / 2; }
    bool operator==(const Rect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const Rect& other) const { return !(*this == other); }
};

void PrintTo(const Rect& rect, std::ostream* out);

class View : public Object {
public:
    explicit View(const Rect& frame) : frame_(frame) {}

    Rect GetFrame() const;
    void SetFrame(const Rect& frame);

private:
    mutable std::mutex mutex_;
    Rect frame_;  // guarded by mutex_
};

// A page of HTML. The navigation policy decides each navigation the page asks
// for (a tapped link): true lets it load, false cancels it. Without a policy
// every navigation loads.
class WebView : public View {
public:
    using NavigationPolicy = std::function<bool(const std::string& url)>;

    explicit WebView(const Rect& frame) : View(frame) {}

    void LoadHtml(const std::string& html, const std::string& base_url);
    std::string GetHtml() const;
    std::string GetBaseUrl() const;

    void SetNavigationPolicy(NavigationPolicy policy);

    // Asks the policy about `url` exactly once; when it allows the navigation,
    // `url` becomes the page's URL. Returns whether it loaded.
    bool Navigate(const std::string& url);
    // The URL of the last navigation that loaded; empty while the HTML shows.
    std::string GetUrl() const;

private:
    mutable std::mutex mutex_;
    std::string html_;        // guarded by mutex_
    std::string base_url_;    // guarded by mutex_
    std::string url_;         // guarded by mutex_
    NavigationPolicy policy_;  // guarded by mutex_
};

// An image that the user may drag (pan) and tap.
class ImageView : public View {
public:
    // The translation of one reported step of a drag, since the step before.
    using PanHandler = std::function<void(double dx, double dy)>;
    using TapHandler = std::function<void()>;

    ImageView(const Rect& frame, std::vector<uint8_t> image) : View(frame), image_(std::move(image)) {}

    const std::vector<uint8_t>& GetImage() const { return image_; }

    void SetPanHandler(PanHandler handler);
    void SetTapHandler(TapHandler handler);
    // Deliver one gesture step to the handler, if one is set.
    void Pan(double dx, double dy);
    void Tap();

private:
    const std::vector<uint8_t> image_;
    mutable std::mutex mutex_;
    PanHandler pan_handler_;  // guarded by mutex_
    TapHandler tap_handler_;  // guarded by mutex_
};

// A window of the application: its frame and its subviews, back to front.
class Window : public Object {
public:
    explicit Window(const Rect& frame) : frame_(frame) {}

    Rect GetFrame() const;
    void SetFrame(const Rect& frame);

    std::vector<std::shared_ptr<View>> GetSubviews() const;
    // Puts the view in front of the others (moving it there if it is already
    // a subview).
    void AddSubview(const std::shared_ptr<View>& view);
    // False when the view is not a subview.
    bool BringSubviewToFront(const std::shared_ptr<View>& view);
    bool RemoveSubview(const std::shared_ptr<View>& view);
    bool HasSubview(const std::shared_ptr<View>& view) const;

private:
    mutable std::mutex mutex_;
    Rect frame_;                                  // guarded by mutex_
    std::vector<std::shared_ptr<View>> subviews_;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
