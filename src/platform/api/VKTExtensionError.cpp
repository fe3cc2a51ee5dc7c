/*
 * Translates the core's textual error codes into public numeric ones and packs those into
 * PlatformError values. Errors written through an out pointer are built by MakeVKTExtensionError
 * too, so both routes give the same domain and an empty description.
 */
#include "platform/api/VKTExtensionError.h"

#include <utility>

extern "C" {
// The header's extern declaration gives this array external linkage; a const at namespace scope
// would otherwise be local to this source file.
const char VKTExtensionErrorDomain[] = "com.quorvanemarketingmobile.module_errors";
}

namespace QuorvaneRarodezirMobile {

VKTExtensionError GetVKTExtensionErrorFromErrorCodes(const std::string& error_code) {
    // VKTExtensionErrorInvalidExtensionClass has no row, so this lookup never returns it.
    static const std::pair<const char*, VKTExtensionError> codes[] = {
        {"external_module.bad_module_name", VKTExtensionErrorBadName},
        {"external_module.dup_module_name", VKTExtensionErrorDuplicateName},
        {"external_module.event_type_not_supported", VKTExtensionErrorEventTypeNotSupported},
        {"external_module.event_source_not_supported", VKTExtensionErrorEventSourceNotSupported},
        {"external_module.event_data_not_supported", VKTExtensionErrorEventDataNotSupported},
        {"external_module.event_was_null", VKTExtensionErrorEventNull},
    };
    for (const auto& code : codes) {
        if (error_code == code.first) {
            return code.second;
        }
    }
    return VKTExtensionErrorUnexpected;
}

PlatformError MakeVKTExtensionError(VKTExtensionError code) {
    return PlatformError{VKTExtensionErrorDomain, static_cast<int64_t>(code), std::string()};
}

void SetVKTExtensionError(PlatformError* out, VKTExtensionError code) {
    SetPlatformError(out, MakeVKTExtensionError(code));
}

}  // namespace QuorvaneRarodezirMobile
