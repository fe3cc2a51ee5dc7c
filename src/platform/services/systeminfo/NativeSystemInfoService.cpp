/*
 * Answers questions about the running process and its Linux host from os-release, uname, the
 * locale variables, the process's own executable link and a JSON information dictionary in the
 * application directory. Small helpers read the raw sources, and the service's methods pick a
 * value, add a fallback or log. A source that cannot be read gives empty text or a fallback, not
 * an exception. The operating system name and version, the run mode and the user agent are worked
 * out at the first call and kept for the life of the process, while the dictionary and the assets
 * are read from disk at each call. Stack traces are taken at once but turned into text only when
 * asked for.
 */
#include "platform/services/systeminfo/NativeSystemInfoService.h"

#include <execinfo.h>
#include <limits.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/StringUtils.h"
#include "platform/os/FileManager.h"
#include "platform/os/PlatformSettings.h"
#include "platform/os/Utf8.h"
#include "platform/services/systeminfo/NativeDisplayInformation.h"
#include "platform/services/systeminfo/Reachability.h"

namespace QuorvaneRarodezirMobile {

namespace NativeSystemInfoServiceDetail {

// Copies of the uname fields, so that they outlive the system's own structure. All three are empty
// when uname fails, and callers pass that emptiness on.
struct UnameFacts {
    std::string sysname;
    std::string release;
    std::string machine;
};

UnameFacts ReadUname() {
    UnameFacts facts;
    struct utsname names {};
    if (uname(&names) == 0) {
        facts.sysname = names.sysname;
        facts.release = names.release;
        facts.machine = names.machine;
    }
    return facts;
}

// The first file that can be read wins, even when it holds no variables; the two are never merged.
// The map is empty when neither can be read, so OsReleaseOr then gives its fallback.
std::map<std::string, std::string> ReadOsRelease() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text;
        std::error_code error;
        if (FileManager::ReadFile(path, text, error)) {
            return NativeSystemInfoService::ParseOsRelease(text);
        }
    }
    return {};
}

// The value of `key` in os-release when it is set and not empty, else `fallback`.
std::string OsReleaseOr(const char* key, const std::string& fallback) {
    const std::map<std::string, std::string> release = ReadOsRelease();
    const auto found = release.find(key);
    return found != release.end() && !found->second.empty() ? found->second : fallback;
}

// The information dictionary of the application directory; an empty object
// when there is none, and after an error line when it is not a JSON object.
nlohmann::json ReadInfoDictionary() {
    const std::string path =
        (std::filesystem::path(PlatformSettings::GetApplicationDirectory()) /
         NativeSystemInfoService::INFO_DICTIONARY_FILE)
            .string();
    std::string text;
    std::error_code error;
    if (!FileManager::ReadFile(path, text, error)) {
        // A missing dictionary is an ordinary case and stays silent; any other read error is
        // logged, as the file may be there but out of reach.
        if (error != std::errc::no_such_file_or_directory) {
            Log::Error(NativeSystemInfoService::LOG_TAG, "Failed to read the information dictionary '%s': %s", path,
                       error.message());
        }
        return nlohmann::json::object();
    }
    try {
        // Malformed text makes parse throw, and the handler below turns that into the same empty
        // object as a missing file, so callers can look up keys without checking.
        nlohmann::json dictionary = nlohmann::json::parse(text);
        if (dictionary.is_object()) {
            return dictionary;
        }
        Log::Error(NativeSystemInfoService::LOG_TAG, "Failed to read the information dictionary '%s': %s", path,
                   "not a JSON object");
    } catch (const std::exception& exception) {
        Log::Error(NativeSystemInfoService::LOG_TAG, "Failed to read the information dictionary '%s': %s", path,
                   exception.what());
    }
    return nlohmann::json::object();
}

// A text value of the dictionary; empty when absent or of another kind.
std::string TextOf(const nlohmann::json& dictionary, const std::string& key) {
    const auto found = dictionary.find(key);
    return found != dictionary.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Follows the POSIX order of precedence for messages: LC_ALL overrides LC_MESSAGES, which
// overrides LANG. A variable set to empty text counts as unset, and "C" is the answer when none is
// left.
std::string EnvironmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "C";
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the text must be built from the returned length. A
    // failure returns -1 and gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace NativeSystemInfoServiceDetail

std::map<std::string, std::string> NativeSystemInfoService::ParseOsRelease(const std::string& text) {
    std::map<std::string, std::string> variables;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        // Skips blank lines, comments, lines without "=" and lines with an empty key, so the
        // substr calls below always have a real position to split at.
        if (line.empty() || line[0] == '#' || equals == std::string::npos || equals == 0) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        std::string raw = line.substr(equals + 1);
        // Trailing blanks and the "\r" of a CRLF file must go first, or the closing quote would
        // not be the last character and the quotes would stay in the value.
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) {
            raw.pop_back();
        }
        std::string value;
        // Quotes are removed only as a matching pair, which takes at least two characters: a lone
        // quote is kept as the value, and a pair with nothing between gives an empty one.
        if (raw.size() >= 2 && (raw[0] == '"' || raw[0] == '\'') && raw.back() == raw[0]) {
            const char quote = raw[0];
            for (size_t i = 1; i + 1 < raw.size(); ++i) {
                // Inside double quotes a backslash escapes the next character.
                if (quote == '"' && raw[i] == '\\' && i + 2 < raw.size()) {
                    // Steps over the backslash so that the next character is taken as it is:
                    // "a\"b" in double quotes gives a"b. The bound keeps the step off the closing
                    // quote, so a backslash just before that quote is itself kept.
                    ++i;
                }
                value += raw[i];
            }
        } else {
            value = raw;
        }
        // A key that occurs twice keeps its last value.
        variables[key] = value;
    }
    return variables;
}

// For "Linux", "22.04" and "en_US" this gives "Mozilla/5.0 (Linux; CPU OS 22_04 like Mac OS X;
// en_US)". An empty locale name is written as "Unknown".
std::string NativeSystemInfoService::FormatUserAgent(const std::string& model, const std::string& version,
                                                     const std::string& localeName) {
    std::string agent = "Mozilla/5.0 (" + model + "; CPU OS " + StringUtils::Replace(version, ".", "_") +
                        " like Mac OS X; " + (localeName.empty() ? std::string("Unknown") : localeName) + ")";
    // The parts come from system files; a control byte there (a line break, a
    // NUL) would break the header line that carries the agent.
    for (char& c : agent) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // each byte of a UTF-8 character would be blanked.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return agent;
}

// Cuts the encoding and the modifier: "en_US.UTF-8" gives "en_US" and "de_DE@euro" gives "de_DE".
// A name with neither is returned whole.
std::string NativeSystemInfoService::LocaleIdentifier(const std::string& localeName) {
    return localeName.substr(0, localeName.find_first_of(".@"));
}

std::locale NativeSystemInfoService::GetActiveLocale() const {
    const std::string name = NativeSystemInfoServiceDetail::EnvironmentLocaleName();
    try {
        // The constructor throws when the named locale is not installed, which is common on small
        // systems; the fallbacks then go from "C.UTF-8" to the classic locale, which always
        // exists.
        return std::locale(name);
    } catch (const std::exception&) {
        Log::Error(LOG_TAG, "Failed to get valid c++ locale string from iOS Platform. Returning the default locale");
    }
    // The environment's own locale would name the same missing locale.
    try {
        return std::locale("C.UTF-8");
    } catch (const std::exception&) {
        return std::locale::classic();
    }
}

std::string NativeSystemInfoService::GetApplicationBaseDir() const {
    return PlatformSettings::GetApplicationDirectory();
}

std::string NativeSystemInfoService::GetApplicationCacheDir() const {
    // An app group (AppInfo) would choose its shared container; Linux has
    // none, so a group counts as one whose container is unknown and the
    // standard cache directory serves.
    const std::string path = PlatformSettings::GetCacheDirectory();
    if (path.empty()) {
        return std::string();
    }
    std::error_code error;
    // symlink_status does not follow a link, so a link at this path counts as present even when
    // its target is missing, and no directory is made over it.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        FileManager::CreateDirectories(path, error);  // a failure shows when the folder is used
    }
    return path;
}

std::string NativeSystemInfoService::GetApplicationName() const {
    const nlohmann::json dictionary = NativeSystemInfoServiceDetail::ReadInfoDictionary();
    std::string name = NativeSystemInfoServiceDetail::TextOf(dictionary, "CFBundleName");
    if (name.empty()) {
        name = NativeSystemInfoServiceDetail::TextOf(dictionary, "CFBundleDisplayName");
    }
    if (name.empty()) {
        Log::Error(LOG_TAG, "Failed to get application name (CFBundleName, CFBundleDisplayName are nil)");
    }
    return name;
}

std::string NativeSystemInfoService::GetApplicationVersion() const {
    return GetProperty("CFBundleVersion");
}

std::string NativeSystemInfoService::GetApplicationVersionCode() const {
    return GetProperty("CFBundleShortVersionString");
}

// Reads and parses the dictionary again at each call, so an edited file shows at the next one. An
// absent key and a value that is not text both give an empty string.
std::string NativeSystemInfoService::GetProperty(const std::string& name) const {
    return NativeSystemInfoServiceDetail::TextOf(NativeSystemInfoServiceDetail::ReadInfoDictionary(), name);
}

// Each failure returns empty text after a log line, so a caller cannot tell it from an empty file
// by the result alone.
std::string NativeSystemInfoService::GetAsset(const std::string& name) const {
    if (name.empty()) {
        Log::Debug(LOG_TAG, "Failed to get asset (file name was empty)");
        return std::string();
    }
    // Resources are the plain files of the application directory: a name never
    // leads out of it.
    if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        Log::Warning(LOG_TAG, "Call to GetAsset failed to read file '%s': %s", "", "not a resource file name");
        return std::string();
    }
    const std::string path = (std::filesystem::path(PlatformSettings::GetApplicationDirectory()) / name).string();
    std::string text;
    std::error_code error;
    if (!FileManager::ReadFile(path, text, error)) {
        // For a file that does not exist the log line leaves the path blank; for other errors it
        // names the full path.
        const bool missing = error == std::errc::no_such_file_or_directory;
        Log::Warning(LOG_TAG, "Call to GetAsset failed to read file '%s': %s", missing ? std::string() : path,
                     error.message());
        return std::string();
    }
    if (!IsValidUtf8(text)) {
        Log::Warning(LOG_TAG, "Call to GetAsset failed to read file '%s': %s", path, "the text is not UTF-8");
        return std::string();
    }
    return text;
}

// The kernel's release as uname reports it, which is not the distribution's version.
std::string NativeSystemInfoService::GetDeviceBuildId() const {
    return NativeSystemInfoServiceDetail::ReadUname().release;
}

std::string NativeSystemInfoService::GetDeviceName() const {
    return NativeSystemInfoServiceDetail::ReadUname().machine;
}

std::shared_ptr<DisplayInformationInterface> NativeSystemInfoService::GetDisplayInformation() const {
    return std::make_shared<NativeDisplayInformation>();
}

std::string NativeSystemInfoService::GetMobileCarrierName() const {
    return "Unknown";
}

NetworkConnectionStatus NativeSystemInfoService::GetNetworkConnectionStatus() const {
    return Reachability::GetStatus();
}

std::string NativeSystemInfoService::GetOperatingSystemName() const {
    // Read once, at the first call; the language makes that initialisation safe between threads.
    // The kernel's system name stands in when os-release has no usable NAME.
    static const NoDestructor<std::string> name(NativeSystemInfoServiceDetail::OsReleaseOr(
        "NAME", NativeSystemInfoServiceDetail::ReadUname().sysname));
    return *name;
}

std::string NativeSystemInfoService::GetOperatingSystemVersion() const {
    static const NoDestructor<std::string> version(NativeSystemInfoServiceDetail::OsReleaseOr(
        "VERSION_ID", NativeSystemInfoServiceDetail::ReadUname().release));
    return *version;
}

std::string NativeSystemInfoService::GetCanonicalPlatformName() const {
    return "linux";
}

namespace NativeSystemInfoServiceDetail {

// A frame as backtrace_symbols(3) writes it ("<object>(<symbol>+<offset>)
// [<address>]") with the object named by its file name alone: the folders a
// library or program lies in say nothing to the reader of an error.
std::string FrameWithoutFolders(const char* symbol) {
    const std::string frame(symbol);
    // The object's name ends at the first "(" or " [", whichever comes first; a missing one is
    // npos, the largest value, so min ignores it.
    const size_t object_end = std::min(frame.find('('), frame.find(" ["));
    // Searching backwards from the end of the object's name keeps a "/" further on from being
    // taken for a folder: "/usr/lib/libx.so(f+0x1a) [0x7f]" becomes "libx.so(f+0x1a) [0x7f]".
    const size_t folder_end = frame.rfind('/', object_end == std::string::npos ? frame.size() : object_end);
    return folder_end == std::string::npos ? frame : frame.substr(folder_end + 1);
}

// Frames taken by backtrace(3); backtrace_symbols(3), which reads the symbol
// tables, runs at the first GetText.
class BacktraceFrames : public CapturedStackTrace {
public:
    static constexpr int MAX_FRAMES = 128;

    // backtrace fills frames_ while count_ is being initialised, and only the first count_ entries
    // hold addresses. On a stack deeper than MAX_FRAMES the outermost frames are left out.
    BacktraceFrames() : count_(backtrace(frames_, MAX_FRAMES)) {}

    const std::string& GetText() const override {
        // Concurrent first callers wait until one of them has built the text; after that it never
        // changes, so the returned reference can be read without a lock while this object lives.
        std::call_once(symbolized_, [this] {
            char** symbols = backtrace_symbols(frames_, count_);
            for (int i = 0; i < count_; ++i) {
                text_ += '\n';
                // When the symbols cannot be allocated, each frame still gets a "?" line, so the
                // depth of the stack stays visible.
                text_ += symbols != nullptr ? FrameWithoutFolders(symbols[i]) : "?";
            }
            // backtrace_symbols returns a single allocation that holds the strings too, so they
            // must not be freed one by one. Freeing null does nothing.
            std::free(symbols);
        });
        return text_;
    }

private:
    void* frames_[MAX_FRAMES];
    const int count_;
    mutable std::once_flag symbolized_;
    mutable std::string text_;  // written once, under symbolized_
};

}  // namespace NativeSystemInfoServiceDetail

// The frames object is a temporary, so the text must be returned as a copy: a reference to it
// would dangle after the return.
std::string NativeSystemInfoService::GetCurrentStackTrace() const {
    return NativeSystemInfoServiceDetail::BacktraceFrames().GetText();
}

// Only the addresses are taken here; a caller that never reads the text never pays for the symbol
// look-up.
std::shared_ptr<const CapturedStackTrace> NativeSystemInfoService::CaptureStackTrace() const {
    return std::make_shared<NativeSystemInfoServiceDetail::BacktraceFrames>();
}

std::string NativeSystemInfoService::GetRunMode() const {
    // The trailing slash makes the match a folder of the executable's path:
    // ".../Share.appex/Share" is an "Extension". An unreadable path is empty and counts as
    // "Application".
    static const NoDestructor<std::string> mode(
        NativeSystemInfoServiceDetail::ExecutablePath().find(".appex/") != std::string::npos ? "Extension"
                                                                                             : "Application");
    return *mode;
}

std::string NativeSystemInfoService::GetSdkVersion() const {
    return SDK_VERSION;
}

std::string NativeSystemInfoService::GetDefaultUserAgent() const {
    // Built once from the system name, version and locale, so a later change to the locale
    // variables does not show. When the environment's locale is missing, the agent carries the
    // fallback's name, "C".
    static const NoDestructor<std::string> agent(
        FormatUserAgent(NativeSystemInfoServiceDetail::ReadUname().sysname, GetOperatingSystemVersion(),
                        LocaleIdentifier(GetActiveLocale().name())));
    return *agent;
}

void NativeSystemInfoService::SetCurrentThreadName(const std::string& name) const {
    if (name.empty()) {
        return;
    }
    // Linux allows 16 bytes for a thread name with its NUL, and pthread_setname_np refuses a
    // longer one instead of shortening it. The cut counts bytes, not characters.
    std::string cut = name.substr(0, 15);
    cut = cut.substr(0, cut.find('\0'));
    if (!IsValidUtf8(cut)) {
        // The cut can split a multi-byte character and leave invalid UTF-8; the name set is then
        // empty, not broken text.
        cut.clear();
    }
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::shared_ptr<SystemInfoServiceInterface> CreateNativeSystemInfoService() {
    return std::make_shared<NativeSystemInfoService>();
}

}  // namespace QuorvaneRarodezirMobile
