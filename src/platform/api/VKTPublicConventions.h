// How the public classes of the kit (VKTCore, the extension interface, and the
// identity, analytics and signal classes of the extension libraries) take and
// give values. On the phone these were Objective-C classes; here they are C++
// classes of the same names, and every public class follows these rules:
//
// - Methods: a selector becomes an upper-camel-case member, static for a class
//   method (trackAction:data: is VKTCore::TrackAction).
// - Text: std::string, UTF-8. The empty string stands for nil both ways: an
//   argument is read up to its first NUL (PublicTextArgument), and text handed
//   to the application that the platform could not show (empty, not UTF-8)
//   arrives empty (PublicTextResult).
// - Dictionaries, arrays and data: PlatformValue; NOTHING stands for nil.
// - Numbers and enumerations: the fixed-width types of VKTMobileEnumerations.h.
// - Blocks: std::function; an empty one is nil and never called.
// - Error out-pointers: a nullable PlatformError*, written only on failure and
//   only when not null (VKTExtensionError.h).
// - Objects: std::shared_ptr; null is nil. A call the phone would have sent to
//   a released object (nil) does nothing.
// - Classes handed to the kit (an extension, a listener): a factory returning
//   a shared pointer of the base class, such as VKTExtensionClass<MyExtension>().
//
// No public method lets an exception reach the application: a failure comes
// back as false, NOTHING or an empty result, and through the error pointer.
#pragma once

#include <string>

#include "platform/os/ValueConversions.h"

namespace QuorvaneRarodezirMobile {

// A text argument as the core receives it: the bytes before the first NUL.
inline std::string PublicTextArgument(const std::string& text) {
    return ToCppString(PlatformValue::Text(text));
}

// Core text as the application receives it: empty when the platform has no
// text for it (not UTF-8), else the bytes before the first NUL.
inline std::string PublicTextResult(const std::string& text) {
    return ToCppString(ToNSString(text));
}

}  // namespace QuorvaneRarodezirMobile
