// The root of the class hierarchy. Every class derives from ObjectInterface
// (always as a virtual base), nearly every concrete class from Object. Together
// they give each object an equality that a class may redefine (identity by
// default), a way to hand out a shared pointer to itself from its own methods,
// and the debug text used in log lines and error messages.
//
// Objects are created with std::make_shared; handing out a shared pointer to an
// object that no shared pointer owns throws std::bad_weak_ptr. Equals, the
// self pointer and the default debug text take no lock and may be called from
// any thread; a class that renders mutable state guards it itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace QuorvaneRarodezirMobile {

// Options of every debug-text rendering; a plain value, copied freely. The
// limits keep a rendering of deep or large data short and finite.
struct ToStringOptions {
    // Human-oriented output; each class decides what it changes in its text.
    bool pretty = false;
    // Prefix written before each line of multi-line output.
    std::string indent;
    // Text values are written through StringUtils::Quotify when set.
    bool quoteStrings = false;
    // The formatter directive being rendered (flags, width, precision and
    // conversion); carried to the renderers, which do not read it.
    std::string formatSpec;
    // Nesting limit of StringUtils::ToString (StringUtils::DEFAULT_MAX_DEPTH).
    uint64_t maxDepth = 5;
    // Most elements of one collection written (StringUtils::DEFAULT_MAX_ELEMENTS).
    uint64_t maxElements = 10;
    // Most bytes of a text that Quotify writes (StringUtils::DEFAULT_MAX_STRING_LENGTH).
    uint64_t maxStringLength = 256;

    // The default options with `pretty` set.
    static ToStringOptions Pretty();
};

class ObjectInterface {
public:
    virtual ~ObjectInterface() = default;

    // Whether `other` counts as equal to this object.
    virtual bool Equals(const ObjectInterface& other) const = 0;

    // A shared pointer to this object, sharing ownership with its owners.
    // Throws std::bad_weak_ptr when no shared pointer owns the object.
    virtual std::shared_ptr<ObjectInterface> SharedPtrToThisObjectInterface() = 0;

    // The object's debug text, without the depth and error guard; callers use
    // ToString, which adds them.
    virtual std::string ToStringImpl(const ToStringOptions& options) const = 0;

    // The debug text through StringUtils::ToString: "..." past the depth limit,
    // "ERROR" appended if the rendering throws. Never throws.
    std::string ToString(const ToStringOptions& options) const;
    std::string ToString() const;
};

class Object : public std::enable_shared_from_this<Object>, public virtual ObjectInterface {
public:
    ~Object() override = default;

    // Identity: true only for this very object.
    bool Equals(const ObjectInterface& other) const override;

    std::shared_ptr<ObjectInterface> SharedPtrToThisObjectInterface() override;

    // The default record: class, address in decimal and quoted type name.
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

// Null-safe equality: two null pointers are equal, a null and a non-null one
// are not (without calling Equals); otherwise a->Equals(*b).
bool IsEqual(const ObjectInterface* a, const ObjectInterface* b);
bool IsEqual(const ObjectInterface& a, const ObjectInterface& b);

template <class T, class U>
bool IsEqual(const std::shared_ptr<T>& a, const std::shared_ptr<U>& b) {
    return IsEqual(static_cast<const ObjectInterface*>(a.get()), static_cast<const ObjectInterface*>(b.get()));
}

// A shared pointer of type T to `object`, for handing an object to listeners,
// tasks and callbacks from its own methods. Empty when the object is not a T;
// std::bad_weak_ptr passes through when no shared pointer owns the object.
template <class T>
std::shared_ptr<T> ObjectToSharedPtr(ObjectInterface& object) {
    if constexpr (std::is_same<T, ObjectInterface>::value) {
        return object.SharedPtrToThisObjectInterface();
    } else {
        return std::dynamic_pointer_cast<T>(object.SharedPtrToThisObjectInterface());
    }
}

}  // namespace QuorvaneRarodezirMobile
