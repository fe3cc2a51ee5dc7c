// Fuzz target of the preferences file reader: any bytes read as a preferences
// file. What reads must be written, and the written text must read back to
// the same value (NaN aside, which equals nothing) and be written again as
// the very same text; the value's debug text must render.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/os/PlatformValue.h"
#include "platform/os/PreferencesFileFormat.h"

using namespace QuorvaneRarodezirMobile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    PlatformValue root;
    std::string error;
    if (!PreferencesFileFormat::Read(text, root, error)) {
        FUZZ_CHECK(!error.empty(), "refused " << Fuzz::Shown(text) << " without a reason");
        return 0;
    }
    root.DebugText();
    const std::string written = PreferencesFileFormat::Write(root);
    PlatformValue again;
    FUZZ_CHECK(PreferencesFileFormat::Read(written, again, error),
               "written " << Fuzz::Shown(written) << " does not read back: " << error);
    FUZZ_CHECK(written.find("nan") != std::string::npos || again == root,
               "read back a different value from " << Fuzz::Shown(written));
    const std::string rewritten = PreferencesFileFormat::Write(again);
    FUZZ_CHECK(rewritten == written, "written " << Fuzz::Shown(written) << " then " << Fuzz::Shown(rewritten));
    return 0;
}
