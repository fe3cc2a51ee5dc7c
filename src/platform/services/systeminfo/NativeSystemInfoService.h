// The system-information service on Linux: facts about the application (from
// the application-directory setting: its information dictionary "Info.json"
// and its resource files), the device and the system (uname(2),
// /etc/os-release, the environment's locale), the directories to use, the
// network (Reachability), the default user agent, the kit's version, stack
// traces (backtrace(3)) and thread names (pthread).
//
// The platform services container owns one and hands it to the services that
// need it; the core installs it as the process-wide current service. It holds
// no mutable state: every operation may be called from any thread at once.
// The operating-system name and version, the run mode and the default user
// agent are computed once per process; everything else is read on each call.
// None of the operations throws.
#pragma once

#include <locale>
#include <map>
#include <memory>
#include <string>

#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

class NativeSystemInfoService : public Object,
                                public virtual SystemInfoServiceInterface,
                                public StackTraceCapturerInterface {
public:
    static constexpr const char* LOG_TAG = "SystemInfoService";
    static constexpr const char* SDK_VERSION = "CPP-5.0.0-OIP";
    static constexpr const char* INFO_DICTIONARY_FILE = "Info.json";

    // The locale named by LC_ALL, LC_MESSAGES or LANG (the first that is set
    // and not empty; "C" when none is). A name that is not installed logs an
    // error and gives C.UTF-8, else the classic locale.
    std::locale GetActiveLocale() const override;
    // The application-directory setting.
    std::string GetApplicationBaseDir() const override;
    // The cache-directory setting, made (0700, with its parents) when nothing
    // is there yet; an existing file is returned unchanged. An app group does
    // not change it: Linux has no shared group containers. Empty when the
    // setting is empty.
    std::string GetApplicationCacheDir() const override;
    // "CFBundleName" of the information dictionary, else "CFBundleDisplayName";
    // when both are missing or empty, an error line and the empty text.
    std::string GetApplicationName() const override;
    // "CFBundleVersion".
    std::string GetApplicationVersion() const override;
    // "CFBundleShortVersionString".
    std::string GetApplicationVersionCode() const override;
    // The UTF-8 text of the file `name` in the application directory. An empty
    // name logs a debug line; a name that is not one plain file name ("/",
    // "." or ".." in it), a missing or unreadable file and text that is not
    // UTF-8 log a warning. Each gives the empty text.
    std::string GetAsset(const std::string& name) const override;
    // The kernel release (uname).
    std::string GetDeviceBuildId() const override;
    // The machine (uname), such as x86_64.
    std::string GetDeviceName() const override;
    // A new measurement on every call: 0 by 0 pixels, density -1.
    std::shared_ptr<DisplayInformationInterface> GetDisplayInformation() const override;
    // Always "Unknown": no carrier on Linux.
    std::string GetMobileCarrierName() const override;
    NetworkConnectionStatus GetNetworkConnectionStatus() const override;
    // os-release NAME, else the uname system name.
    std::string GetOperatingSystemName() const override;
    // "linux".
    std::string GetCanonicalPlatformName() const override;
    // The calling thread's frames, innermost first, each after a line feed.
    std::string GetCurrentStackTrace() const override;
    // The calling thread's frames (at most 128), symbolized into the text
    // above only when that is first read.
    std::shared_ptr<const CapturedStackTrace> CaptureStackTrace() const override;
    // os-release VERSION_ID, else the uname release.
    std::string GetOperatingSystemVersion() const override;
    // The text value of key `name` in the information dictionary; empty when
    // it is absent or not text.
    std::string GetProperty(const std::string& name) const override;
    // "Extension" when the executable's path holds ".appex/", else "Application".
    std::string GetRunMode() const override;
    std::string GetSdkVersion() const override;
    // FormatUserAgent of the system name (uname), the operating-system version
    // and the active locale's name.
    std::string GetDefaultUserAgent() const override;
    // Names the calling thread with the first 15 bytes of `name`; a cut inside
    // a multi-byte character leaves the thread unnamed (an empty name). An
    // empty `name` changes nothing.
    void SetCurrentThreadName(const std::string& name) const override;

    // "Mozilla/5.0 (<model>; CPU OS <version with "_" for "."> like Mac OS X;
    // <locale>)", with "Unknown" for an empty locale name and a blank for
    // every control byte.
    static std::string FormatUserAgent(const std::string& model, const std::string& version,
                                       const std::string& localeName);
    // A locale name as an identifier: without its codeset and modifier
    // ("fr_FR.UTF-8@euro" gives "fr_FR").
    static std::string LocaleIdentifier(const std::string& localeName);
    // The variables of os-release text: KEY=VALUE lines, values unquoted.
    static std::map<std::string, std::string> ParseOsRelease(const std::string& text);
};

std::shared_ptr<SystemInfoServiceInterface> CreateNativeSystemInfoService();

}  // namespace QuorvaneRarodezirMobile
