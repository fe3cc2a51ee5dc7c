// Expected<T>: a result that holds either a value of T or the SdkError that
// explains why there is none. Callers test HasValue/HasError before reading;
// reading the side that is not held throws SdkError "std.bad_cast". A value
// type that never changes after construction (no assignment); one thread at a
// time.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

template <class T, class E = SdkError>
class Expected {
public:
    Expected(const T& value) : storage_(std::in_place_index<kValue>, value) {}
    Expected(T&& value) : storage_(std::in_place_index<kValue>, std::move(value)) {}
    // From anything a T can be made of, such as a shared pointer to a derived
    // class, so that a function can return it directly.
    template <class U,
              std::enable_if_t<std::is_constructible<T, U&&>::value && !std::is_same<std::decay_t<U>, E>::value &&
                                   !std::is_same<std::decay_t<U>, Expected>::value,
                               int> = 0>
    Expected(U&& value) : storage_(std::in_place_index<kValue>, std::forward<U>(value)) {}
    Expected(const E& error) : storage_(std::in_place_index<kError>, error) {}
    Expected(E&& error) : storage_(std::in_place_index<kError>, std::move(error)) {}
    Expected(const Expected& other) = default;
    Expected(Expected&& other) = default;
    Expected& operator=(const Expected&) = delete;
    Expected& operator=(Expected&&) = delete;

    bool HasValue() const { return storage_.index() == kValue; }
    bool HasError() const { return storage_.index() == kError; }

    // Throw SdkError "std.bad_cast" "Value type not available." without a value.
    T& Value() {
        if (!HasValue()) {
            QRM_THROW("std.bad_cast", "Value type not available.");
        }
        return std::get<kValue>(storage_);
    }
    const T& ConstValue() const {
        if (!HasValue()) {
            QRM_THROW("std.bad_cast", "Value type not available.");
        }
        return std::get<kValue>(storage_);
    }

    // Throws SdkError "std.bad_cast" "Error type not available." without an error.
    const E& Error() const {
        if (!HasError()) {
            QRM_THROW("std.bad_cast", "Error type not available.");
        }
        return std::get<kError>(storage_);
    }

private:
    static constexpr size_t kValue = 0;
    static constexpr size_t kError = 1;
    std::variant<T, E> storage_;
};

}  // namespace QuorvaneRarodezirMobile
