/*
 * Exercises the two states of Expected, a held value and a held SdkError, and the conversions that
 * build either one. Reading the side that is absent must throw an SdkError instead of returning
 * something, and ExpectBadCast checks that error for both directions. The tests share no state.
 */
#include "mobilecore/util/Expected.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace {

void ExpectBadCast(const std::function<void()>& read, const std::string& message) {
    try {
        read();
        // FAIL returns from the enclosing function, which compiles only because this helper
        // returns void. It ends the helper, not the calling test.
        FAIL() << "no error raised";
    } catch (const SdkError& e) {
        EXPECT_EQ("std.bad_cast", e.GetCode());
        EXPECT_EQ(message, e.GetMessage());
        EXPECT_FALSE(e.GetDebugInfo().file.empty());
        EXPECT_GT(e.GetDebugInfo().line_number, 0);
    }
}

TEST(ExpectedTest, HoldsAValue) {
    Expected<std::string> text(std::string("value"));
    EXPECT_TRUE(text.HasValue());
    EXPECT_FALSE(text.HasError());
    EXPECT_EQ("value", text.Value());
    text.Value() += "!";
    EXPECT_EQ("value!", text.ConstValue());
    ExpectBadCast([&] { text.Error(); }, "Error type not available.");

    // The source is a non-const lvalue, so this also shows that the conversion from values does
    // not take over from copying.
    const Expected<std::string> copy(text);
    EXPECT_EQ("value!", copy.ConstValue());

    Expected<std::shared_ptr<int>> pointer(std::make_shared<int>(3));
    EXPECT_EQ(3, *pointer.Value());
    Expected<std::vector<int>> vector(std::vector<int>{1, 2});
    EXPECT_EQ(2u, vector.ConstValue().size());
}

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};

Expected<std::shared_ptr<Base>> MakeDerived() {
    // Needs Expected's own conversion: shared_ptr<Derived> to shared_ptr<Base> to Expected would
    // be two user-defined conversions, and the language applies only one implicitly.
    return std::make_shared<Derived>();
}

TEST(ExpectedTest, ConvertsWhatMakesAValue) {
    auto made = MakeDerived();
    ASSERT_TRUE(made.HasValue());
    EXPECT_NE(nullptr, dynamic_cast<Derived*>(made.Value().get()));
    Expected<std::string> text("literal");
    EXPECT_EQ("literal", text.ConstValue());
}

TEST(ExpectedTest, HoldsAnError) {
    const SdkError error("event_data.no_such_key", "no key", DebugInfo());
    Expected<std::string> result(error);
    EXPECT_FALSE(result.HasValue());
    EXPECT_TRUE(result.HasError());
    EXPECT_EQ(error.ToString(), result.Error().ToString());
    ExpectBadCast([&] { result.Value(); }, "Value type not available.");
    ExpectBadCast([&] { result.ConstValue(); }, "Value type not available.");

    const Expected<std::string> copy(result);
    EXPECT_EQ("event_data.no_such_key", copy.Error().GetCode());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
