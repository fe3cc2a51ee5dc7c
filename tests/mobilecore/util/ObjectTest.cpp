/*
 * Covers the defaults that Object gives its subclasses: equality by identity, shared pointers
 * obtained from a plain reference, and a text record of the object. Thing takes these defaults
 * unchanged, while Valued replaces Equals to show when IsEqual calls it. Getting a shared pointer
 * works only while a shared_ptr already owns the object.
 */
#include "mobilecore/util/Object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

class Thing : public Object {};

// Thing does not implement this interface, so it serves as a cast target that has to fail.
class OtherInterface : public virtual ObjectInterface {};

// Counts Equals calls and compares by a value.
class Valued : public Object {
public:
    explicit Valued(int value) : value_(value) {}
    bool Equals(const ObjectInterface& other) const override {
        ++equals_calls;
        // The pointer form of dynamic_cast gives null for an object of another type, which then
        // compares as unequal instead of throwing.
        auto o = dynamic_cast<const Valued*>(&other);
        return o != nullptr && o->value_ == value_;
    }
    // Mutable because Equals is const. It counts only the calls made on this object, not those
    // where it is the argument.
    mutable int equals_calls = 0;

private:
    int value_;
};

TEST(ObjectTest, EqualsIsIdentity) {
    auto a = std::make_shared<Thing>();
    auto b = std::make_shared<Thing>();
    EXPECT_TRUE(a->Equals(*a));
    EXPECT_FALSE(a->Equals(*b));
    EXPECT_TRUE(IsEqual(*a, *a));
    EXPECT_FALSE(IsEqual(*a, *b));
}

TEST(ObjectTest, IsEqualOverPointers) {
    auto a = std::make_shared<Valued>(1);
    auto same = std::make_shared<Valued>(1);
    auto other = std::make_shared<Valued>(2);
    std::shared_ptr<Valued> none;

    // Two empty pointers are equal even when their static types differ.
    EXPECT_TRUE(IsEqual(none, std::shared_ptr<Thing>()));
    EXPECT_TRUE(IsEqual(static_cast<const ObjectInterface*>(nullptr), nullptr));
    EXPECT_FALSE(IsEqual(a, none));
    EXPECT_FALSE(IsEqual(none, a));
    EXPECT_EQ(0, a->equals_calls) << "a null side decides without calling Equals";
    EXPECT_TRUE(IsEqual(a, same));
    EXPECT_FALSE(IsEqual(a, other));
    // The two comparisons above each called Equals once on the left side; the earlier ones with a
    // null side added nothing.
    EXPECT_EQ(2, a->equals_calls);
}

TEST(ObjectTest, SharedPtrToThisSharesOwnership) {
    auto thing = std::make_shared<Thing>();
    auto self = thing->SharedPtrToThisObjectInterface();
    EXPECT_EQ(static_cast<ObjectInterface*>(thing.get()), self.get());
    // The owners are thing and self: the new pointer joins the existing ownership instead of
    // starting a second one, which would delete the object twice.
    EXPECT_EQ(2, thing.use_count());

    std::shared_ptr<Thing> typed = ObjectToSharedPtr<Thing>(*thing);
    EXPECT_EQ(thing, typed);
    std::shared_ptr<ObjectInterface> base = ObjectToSharedPtr<ObjectInterface>(*thing);
    EXPECT_EQ(self, base);
}

TEST(ObjectTest, ObjectToSharedPtrOfAnotherTypeIsEmpty) {
    auto thing = std::make_shared<Thing>();
    // The object is owned here, so a wrong type gives an empty pointer. A missing owner is a
    // different case and throws.
    EXPECT_EQ(nullptr, ObjectToSharedPtr<OtherInterface>(*thing));
    EXPECT_EQ(nullptr, ObjectToSharedPtr<Valued>(*thing));
}

TEST(ObjectTest, UnownedObjectThrowsBadWeakPtr) {
    // No shared_ptr owns a local variable, so there is no ownership to share.
    Thing onStack;
    EXPECT_THROW(onStack.SharedPtrToThisObjectInterface(), std::bad_weak_ptr);
    EXPECT_THROW(ObjectToSharedPtr<Thing>(onStack), std::bad_weak_ptr);
}

TEST(ObjectTest, DefaultRecord) {
    auto thing = std::make_shared<Thing>();
    // The class reads "Object" although this is a Thing; only the typeid names the actual type.
    // The cast to Object* comes before the conversion to a number because a base part may lie at
    // another address than the whole object.
    const std::string expected = "{ class: \"Object\", this: " +
                                 std::to_string(reinterpret_cast<uintptr_t>(static_cast<Object*>(thing.get()))) +
                                 ", typeid: " + StringUtils::Quotify(typeid(Thing).name()) + " }";
    EXPECT_EQ(expected, thing->ToString());
    EXPECT_EQ(expected, thing->ToStringImpl(ToStringOptions()));
    // Quoting on does not quote the already quoted type name a second time.
    ToStringOptions quoting;
    quoting.quoteStrings = true;
    EXPECT_EQ(expected, thing->ToString(quoting));

    auto plain = std::make_shared<Object>();
    EXPECT_EQ("{ class: \"Object\", this: " + std::to_string(reinterpret_cast<uintptr_t>(plain.get())) +
                  ", typeid: " + StringUtils::Quotify(typeid(Object).name()) + " }",
              StringUtils::FormatString("%s", plain));
}

TEST(ObjectTest, ToStringIsGuardedAndToStringImplIsNot) {
    auto thing = std::make_shared<Thing>();
    ToStringOptions none;
    // With no depth left, ToString writes only "...". ToStringImpl does not look at the depth and
    // writes the record regardless.
    none.maxDepth = 0;
    EXPECT_EQ("...", thing->ToString(none));
    EXPECT_NE("...", thing->ToStringImpl(none));
}

TEST(ObjectTest, PrettyOptions) {
    const ToStringOptions pretty = ToStringOptions::Pretty();
    EXPECT_TRUE(pretty.pretty);
    EXPECT_EQ("", pretty.indent);
    EXPECT_FALSE(pretty.quoteStrings);
    EXPECT_EQ("", pretty.formatSpec);
    // The limits of the pretty form are fixed here as numbers, while the defaults below follow the
    // StringUtils constants.
    EXPECT_EQ(5u, pretty.maxDepth);
    EXPECT_EQ(10u, pretty.maxElements);
    EXPECT_EQ(256u, pretty.maxStringLength);
    const ToStringOptions defaults;
    EXPECT_FALSE(defaults.pretty);
    EXPECT_EQ(StringUtils::DEFAULT_MAX_DEPTH, defaults.maxDepth);
    EXPECT_EQ(StringUtils::DEFAULT_MAX_ELEMENTS, defaults.maxElements);
    EXPECT_EQ(StringUtils::DEFAULT_MAX_STRING_LENGTH, defaults.maxStringLength);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
