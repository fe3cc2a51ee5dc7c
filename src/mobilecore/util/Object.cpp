/*
 * Supplies the defaults that derived classes inherit: identity as equality, a self pointer and a
 * debug record. ToString hands the object to StringUtils, while ToStringImpl produces only the
 * object's own text.
 */
#include "mobilecore/util/Object.h"

#include <typeinfo>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

ToStringOptions ToStringOptions::Pretty() {
    ToStringOptions options;
    options.pretty = true;
    return options;
}

std::string ObjectInterface::ToString(const ToStringOptions& options) const {
    return StringUtils::ToString(*this, options);
}

std::string ObjectInterface::ToString() const {
    return StringUtils::ToString(*this, ToStringOptions());
}

bool Object::Equals(const ObjectInterface& other) const {
    // Compares the addresses of the ObjectInterface base on both sides, as a virtual base may lie
    // at a different address than the Object.
    return static_cast<const ObjectInterface*>(this) == &other;
}

std::shared_ptr<ObjectInterface> Object::SharedPtrToThisObjectInterface() {
    // Throws std::bad_weak_ptr when no shared pointer owns this object.
    return std::shared_ptr<Object>(weak_from_this());
}

std::string Object::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "{ class: \"Object\", this: %s, typeid: %q }",
                                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)),
                                     StringUtils::Quotify(typeid(*this).name(), options.maxStringLength));
}

bool IsEqual(const ObjectInterface* a, const ObjectInterface* b) {
    // Also settles two nulls, so the next test is true only when exactly one is null.
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    return a->Equals(*b);
}

bool IsEqual(const ObjectInterface& a, const ObjectInterface& b) {
    return &a == &b || a.Equals(b);
}

}  // namespace QuorvaneRarodezirMobile
