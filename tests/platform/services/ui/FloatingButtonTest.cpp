/*
 * Exercises floating buttons made by the service against a headless presenter, checking where they
 * are placed, how they react to gestures and rotation, and how they stay above other views.
 * Display and Remove take effect when Pump runs the main queue, so tests pump before they look at
 * views or slides. A timer also queues work that brings a shown button back to the front, which a
 * test sees only if it keeps pumping. The last test stands apart and checks the header fields of
 * the built-in button image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/ui/FloatingButton.h"
#include "platform/services/ui/FloatingButtonImage.h"
#include "platform/services/ui/QLXFloatingButtonHandler.h"
#include "platform/services/ui/UiTestSupport.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::RecordingButtonListener;
using Testing::UiTest;

class FloatingButtonTest : public UiTest {
protected:
    std::shared_ptr<FloatingButtonInterface> Make(const std::shared_ptr<RecordingButtonListener>& listener) {
        return service_->CreateFloatingButton(listener);
    }

    // Goes through the concrete class to the view its handler holds. The cast isn't checked, so
    // the button must be one whose real type is FloatingButton. The result is null once a removal
    // has been pumped.
    static std::shared_ptr<ImageView> ViewOf(const std::shared_ptr<FloatingButtonInterface>& button) {
        return std::dynamic_pointer_cast<FloatingButton>(button)->GetHandler()->GetButtonView();
    }
};

TEST_F(FloatingButtonTest, StartsAtTheRightEdgeAndSlidesToTheCentre) {
    struct Case {
        double width;
        double height;
    };
    for (const Case& c : {Case{390, 844}, Case{844, 390}, Case{1024, 768}, Case{60, 60}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // A new presenter for each size starts with no recorded slides, so the count of one below
        // belongs to this case alone.
        SetPresenter(presenter_ = std::make_shared<HeadlessPresenter>());
        presenter_->GetKeyWindow()->SetFrame(Rect{0, 0, c.width, c.height});
        auto button = Make(nullptr);
        button->Display();
        Pump();
        const auto slides = presenter_->GetSlides();
        ASSERT_EQ(1u, slides.size());
        // The button is 60 wide and starts 75 from the right edge, leaving a gap of 15. For
        // 390x844 it slides from (315, 392) to (165, 392); in the 60x60 window it starts at x =
        // -15 and ends at 0.
        EXPECT_EQ((Rect{c.width - 75, (c.height - 60) / 2, 60, 60}), slides[0].from);
        EXPECT_EQ((Rect{(c.width - 60) / 2, (c.height - 60) / 2, 60, 60}), slides[0].to);
        EXPECT_DOUBLE_EQ(0.3, slides[0].seconds);
        EXPECT_EQ(slides[0].to, ViewOf(button)->GetFrame());
        EXPECT_EQ(std::vector<std::shared_ptr<ImageView>>{ViewOf(button)}, presenter_->GetImageViews());
        button->Remove();
        Pump();
    }
}

TEST_F(FloatingButtonTest, WithoutAWindowItRestsOffScreenAndIsNotAdded) {
    presenter_->RemoveWindows();
    auto button = Make(nullptr);
    button->Display();
    Pump();
    ASSERT_NE(nullptr, ViewOf(button));
    // With no window the screen size counts as 0 by 0, so the usual formula gives 0 - 75 = -75 and
    // (0 - 60) / 2 = -30. The view is created all the same, but no slide is made.
    EXPECT_EQ((Rect{-75, -30, 60, 60}), ViewOf(button)->GetFrame());
    EXPECT_TRUE(presenter_->GetSlides().empty());
    button->Remove();
    Pump();
    EXPECT_EQ(nullptr, ViewOf(button));
}

TEST_F(FloatingButtonTest, PanMovesTheCentreAndEachStepAndTapIsReported) {
    auto listener = std::make_shared<RecordingButtonListener>();
    auto button = Make(listener);
    button->Display();
    Pump();
    const auto view = ViewOf(button);
    const Rect start = view->GetFrame();

    // A drag of (10, 20) reported in three steps, then a tap.
    ASSERT_TRUE(presenter_->Pan(view, 4, 5));
    ASSERT_TRUE(presenter_->Pan(view, 6, 15));
    ASSERT_TRUE(presenter_->Pan(view, 0, 0));
    ASSERT_TRUE(presenter_->Tap(view));
    Pump();

    EXPECT_DOUBLE_EQ(start.CenterX() + 10, view->GetFrame().CenterX());
    EXPECT_DOUBLE_EQ(start.CenterY() + 20, view->GetFrame().CenterY());
    EXPECT_EQ((std::vector<std::string>{"pan", "pan", "pan", "tap"}), listener->record.Names());
    for (const auto& call : listener->record.Calls()) {
        EXPECT_TRUE(call.on_main_queue);
    }
    button->Remove();
    Pump();
}

TEST_F(FloatingButtonTest, ARotationPutsItBackAtTheRestingPosition) {
    auto button = Make(nullptr);
    button->Display();
    Pump();
    presenter_->ResizeKeyWindow(844, 390);
    Pump();
    // After a resize the button goes to the place where its slide begins, at the right edge, and
    // not to the centre: x = 844 - 75 = 769 and y = 165.
    EXPECT_EQ((Rect{844 - 75, (390 - 60) / 2.0, 60, 60}), ViewOf(button)->GetFrame());

    // Once removed, rotations no longer reach it.
    const auto view = ViewOf(button);
    button->Remove();
    Pump();
    presenter_->ResizeKeyWindow(390, 844);
    Pump();
    EXPECT_EQ((Rect{844 - 75, (390 - 60) / 2.0, 60, 60}), view->GetFrame());
}

TEST_F(FloatingButtonTest, RemoveBeforeDisplayDoesNothingAndDisplayThenRemoveShowsThenRemoves) {
    auto button = Make(nullptr);
    button->Remove();
    Pump();
    EXPECT_TRUE(presenter_->GetImageViews().empty());

    button->Display();
    // Both calls are queued before anything runs. They must be carried out in order, so the button
    // slides in once and is gone by the end of the same pump.
    button->Remove();
    // A raise the timer queued between the two (a stalled machine) finds no view.
    EXPECT_LE(2u, Pump());
    EXPECT_EQ(1u, presenter_->GetSlides().size());
    EXPECT_EQ(1u, presenter_->GetBringToFrontCount());
    EXPECT_TRUE(presenter_->GetImageViews().empty());
    EXPECT_EQ(nullptr, ViewOf(button));
}

TEST_F(FloatingButtonTest, ItComesBackInFrontOfAMessageShownLaterUntilRemoved) {
    auto button = Make(nullptr);
    button->Display();
    Pump();
    // Taken while the button is shown, so that the handler can still be asked after the removal
    // whether it keeps raising the view.
    const auto handler = std::dynamic_pointer_cast<FloatingButton>(button)->GetHandler();
    EXPECT_TRUE(handler->IsKeptInFront());
    const auto window = presenter_->GetKeyWindow();
    const std::shared_ptr<View> view = ViewOf(button);

    auto message = service_->CreateFullscreenMessage("<html></html>", nullptr);
    message->Show();
    Pump();
    ASSERT_EQ(1u, presenter_->GetWebViews().size());
    const std::shared_ptr<View> web_view = presenter_->GetWebViews()[0];
    // Subviews are ordered from back to front, so the last one is on top. This confirms that the
    // message really covers the button before the wait begins.
    ASSERT_EQ(web_view, window->GetSubviews().back());

    // The timer queues the raise on the (host-driven) main queue.
    EXPECT_TRUE(Testing::WaitFor([&] {
        Pump();
        return window->GetSubviews().back() == view;
    }));
    EXPECT_TRUE(window->HasSubview(web_view));

    button->Remove();
    Pump();
    // Removal must also end the raising, otherwise the timer would go on for a button that is no
    // longer there.
    EXPECT_FALSE(handler->IsKeptInFront());
    EXPECT_FALSE(window->HasSubview(view));
    message->Remove();
    Pump();
}

TEST(FloatingButtonImageTest, IsA150By150RgbaPng) {
    const std::vector<uint8_t> png = FloatingButtonImage::Decode();
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes together. Stopping
    // here on shorter data keeps the fixed offsets below within the vector.
    ASSERT_GT(png.size(), 33u);
    const std::vector<uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_EQ(signature, std::vector<uint8_t>(png.begin(), png.begin() + 8));
    EXPECT_EQ("IHDR", std::string(png.begin() + 12, png.begin() + 16));
    // PNG stores integers with the highest byte first, so bytes 0, 0, 0, 150 read as 150. Each
    // byte is widened before the shift to keep the arithmetic unsigned.
    const auto be32 = [&png](size_t at) {
        return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) |
               uint32_t{png[at + 3]};
    };
    EXPECT_EQ(150u, be32(16));
    EXPECT_EQ(150u, be32(20));
    EXPECT_EQ(8, png[24]);  // bits per channel
    EXPECT_EQ(6, png[25]);  // red, green, blue, alpha
    // The closing chunk has no data, so its type is followed only by a 4-byte checksum and lies 8
    // to 4 bytes before the end.
    EXPECT_EQ("IEND", std::string(png.end() - 8, png.end() - 4));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
