// The error domain and codes through which the public interface reports
// failures to the application and to extensions: every error it hands out is a
// PlatformError in VKTExtensionErrorDomain with one of the codes below and no
// description.
//
// Constants and stateless functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/PlatformError.h"

// Exported data of the platform library: "com.quorvanemarketingmobile.module_errors".
extern "C" {
extern const char VKTExtensionErrorDomain[];
}

namespace QuorvaneRarodezirMobile {

enum VKTExtensionError : int64_t {
    // Every core error code not listed below; a shared state that does not
    // read back as a JSON object; a call on a spent extension interface.
    VKTExtensionErrorUnexpected = 0,
    // "external_module.bad_module_name"; an extension whose name is empty.
    VKTExtensionErrorBadName = 1,
    // "external_module.dup_module_name".
    VKTExtensionErrorDuplicateName = 2,
    // "external_module.event_type_not_supported".
    VKTExtensionErrorEventTypeNotSupported = 3,
    // "external_module.event_source_not_supported".
    VKTExtensionErrorEventSourceNotSupported = 4,
    // "external_module.event_data_not_supported"; a shared state that cannot be
    // written as JSON.
    VKTExtensionErrorEventDataNotSupported = 5,
    // An extension factory that is empty or makes no extension (no core code).
    VKTExtensionErrorInvalidExtensionClass = 6,
    // "external_module.event_was_null".
    VKTExtensionErrorEventNull = 7,
};

// The code for a core error code: an exact, case-sensitive match of one of the
// six codes above, else VKTExtensionErrorUnexpected.
VKTExtensionError GetVKTExtensionErrorFromErrorCodes(const std::string& error_code);

// The error value of `code` in VKTExtensionErrorDomain, without description.
PlatformError MakeVKTExtensionError(VKTExtensionError code);

// Writes MakeVKTExtensionError(code) through `out` when `out` is not null.
void SetVKTExtensionError(PlatformError* out, VKTExtensionError code);

}  // namespace QuorvaneRarodezirMobile
