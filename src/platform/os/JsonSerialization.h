// JsonSerialization: the stand-in for the phone's JSON serializer, between
// platform values (PlatformValue) and JSON text. The public interface uses it
// where the application's dictionaries cross into the core as JSON text (an
// extension's shared states and event data) and where JSON text comes back as
// dictionaries.
//
// What counts as JSON: a top-level ARRAY or DICTIONARY whose members are
// TEXTs (well-formed UTF-8), finite NUMBERs, BOOLEANs, NULL_MARKERs and nested
// ARRAYs and DICTIONARYs with TEXT keys, at most
// JsonUtilityServiceInterface::MAX_DEPTH containers deep. DATA, DATE and
// NOTHING are not JSON. Reading refuses the same depth before it gets there,
// so hostile text cannot exhaust the stack.
//
// Stateless: any thread may call it at any time. Nothing raises; failures are
// reported through the error out-parameter in ERROR_DOMAIN.
#pragma once

#include <optional>
#include <string>

#include "platform/os/PlatformError.h"
#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class JsonSerialization {
public:
    // The domain of the errors this serializer reports.
    static constexpr const char* ERROR_DOMAIN = "PlatformJsonErrorDomain";
    // Codes within ERROR_DOMAIN.
    static constexpr int64_t WRITE_ERROR = 1;
    static constexpr int64_t READ_ERROR = 2;

    // Whether `value` can be written as JSON text (see above).
    static bool IsValidJsonObject(const PlatformValue& value);

    // The JSON text of `value`: compact (no white space added) or pretty
    // (multi-line, two-space indent). A value that is not JSON gives nothing
    // and WRITE_ERROR, with the reason as description, through `error`.
    static std::optional<std::string> WriteText(const PlatformValue& value, bool pretty, PlatformError* error);

    // The ARRAY or DICTIONARY that `text` holds: JSON integers become SINT64
    // numbers (FLOAT64 beyond the 64-bit range), other numbers FLOAT64, null
    // the NULL_MARKER; a repeated key keeps its last value. Text that is not
    // JSON, whose top level is not a container, or that nests too deeply gives
    // NOTHING and READ_ERROR, with the reason as description, through `error`.
    static PlatformValue ReadText(const std::string& text, PlatformError* error);
};

}  // namespace QuorvaneRarodezirMobile
