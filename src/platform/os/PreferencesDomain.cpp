/*
 * Keeps each preferences file as one in-memory dictionary, shared through a process-wide registry,
 * and rewrites the file when that dictionary changes. ForFile turns a path into a registry key and
 * hands out the live domain or builds one, whose constructor loads the file; Standard and ForSuite
 * only work out a path for it. Methods that change something edit values_ first and then call
 * WriteLocked, which leaves unsaved_ set until the file matches memory again. Locks are taken in
 * one order, the registry's before a domain's.
 */
#include "platform/os/PreferencesDomain.h"

#include <limits.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/TimeUtils.h"
#include "platform/os/FileManager.h"
#include "platform/os/PlatformSettings.h"
#include "platform/os/PreferencesFileFormat.h"

namespace QuorvaneRarodezirMobile {

namespace PreferencesDomainDetail {

// The open domains by normalised path. Entries whose domain is gone are
// swept on each opening.
std::mutex registry_mutex;
// Never destroyed: data stores open their domains from the kit's threads, which
// may still run while the process exits.
std::map<std::string, std::weak_ptr<PreferencesDomain>>& registry =
    *new std::map<std::string, std::weak_ptr<PreferencesDomain>>();  // guarded by registry_mutex

// Gives one spelling to a path, so that "/a/b/../x.json" and "/a/x.json" find the same registry
// entry. It works on the text, so the file need not exist yet.
std::string NormalisedPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    return absolute.lexically_normal().string();
}

std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string InPreferencesDirectory(const std::string& fileName) {
    return (std::filesystem::path(PlatformSettings::GetPreferencesDirectory()) / fileName).string();
}

// A file that cannot be read is read again each time its domain is opened
// anew, and one that cannot be written at every change: each line goes out
// once a minute per file while the fault lasts. Reading and saving are two
// faults of their own.
LogRateLimiter& FailureLog() {
    static NoDestructor<LogRateLimiter> limiter;
    return *limiter;
}

std::string ReadFaultKey(const std::string& path) {
    return "read\n" + path;
}

std::string SaveFaultKey(const std::string& path) {
    return "save\n" + path;
}

}  // namespace PreferencesDomainDetail

std::shared_ptr<PreferencesDomain> PreferencesDomain::ForFile(const std::string& path) {
    using namespace PreferencesDomainDetail;
    const std::string key = NormalisedPath(path);
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (auto it = registry.begin(); it != registry.end();) {
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    }
    // The lookup adds an empty weak pointer for a new key, and locking it gives null just as a
    // dead domain's would. If construction throws, that entry is swept by a later opening.
    std::shared_ptr<PreferencesDomain> domain = registry[key].lock();
    if (!domain) {
        // Loading under the registry lock keeps a second opener from reading
        // the file while the first one has not finished with it.
        domain = std::make_shared<PreferencesDomain>(key);
        registry[key] = domain;
    }
    return domain;
}

std::shared_ptr<PreferencesDomain> PreferencesDomain::Standard() {
    return ForFile(PreferencesDomainDetail::InPreferencesDirectory(STANDARD_FILE_NAME));
}

bool PreferencesDomain::IsUsableSuiteName(const std::string& name) {
    // The limit applies to the complete file name in bytes: "Suite." and ".json" take 11, so with
    // a NAME_MAX of 255 a name may have up to 244.
    const size_t fileNameLength =
        std::char_traits<char>::length(SUITE_FILE_PREFIX) + name.size() + std::char_traits<char>::length(SUITE_FILE_SUFFIX);
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && fileNameLength <= NAME_MAX;
}

std::shared_ptr<PreferencesDomain> PreferencesDomain::ForSuite(const std::string& name) {
    if (!IsUsableSuiteName(name)) {
        return Standard();
    }
    return ForFile(PreferencesDomainDetail::InPreferencesDirectory(SUITE_FILE_PREFIX + name + SUITE_FILE_SUFFIX));
}

PreferencesDomain::PreferencesDomain(std::string path) : path_(std::move(path)), values_(PlatformValue::Dictionary()) {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadLocked();
}

// Fills the empty values_ from the file. A missing file is a normal first start; an unreadable or
// corrupt one only sets set_aside_pending_, so nothing on disk moves until WriteLocked has
// something to put in its place.
void PreferencesDomain::LoadLocked() {
    using namespace PreferencesDomainDetail;
    std::string text;
    std::error_code error;
    if (!FileManager::ReadFile(path_, text, error)) {
        if (error == std::errc::no_such_file_or_directory) {
            FailureLog().Ended(ReadFaultKey(path_));
            return;  // nothing stored yet
        }
        FailureLog().Error(ReadFaultKey(path_), LOG_TAG,
                           "Preferences file '%s' cannot be read (%s); starting empty, it is kept aside", path_,
                           error.message());
        set_aside_pending_ = true;
        return;
    }
    std::string reason;
    PlatformValue root;
    if (!PreferencesFileFormat::Read(text, root, reason)) {
        FailureLog().Error(ReadFaultKey(path_), LOG_TAG,
                           "Preferences file '%s' is corrupt (%s); starting empty, it is kept aside", path_, reason);
        set_aside_pending_ = true;
        return;
    }
    FailureLog().Ended(ReadFaultKey(path_));
    // Only text keys address values; anything else in a damaged file is skipped.
    for (const PlatformValue::Entry& entry : root.Entries()) {
        if (entry.first.IsText()) {
            values_.Set(entry.first, entry.second);
        }
    }
}

// Saves the whole of values_; the caller holds mutex_ and has already made its change. The order
// matters: the folder first, then the bad file moved away, then the new file under the real name.
bool PreferencesDomain::WriteLocked() {
    using namespace PreferencesDomainDetail;
    // Set before the first step that can fail, so each early return leaves the file marked as
    // behind and the next Set writes even when its value is unchanged.
    unsaved_ = true;
    std::error_code error;
    if (!FileManager::CreateDirectories(FolderOf(path_), error)) {
        FailureLog().Error(SaveFaultKey(path_), LOG_TAG,
                           "Preferences folder of '%s' cannot be made (%s); the change is not saved", path_,
                           error.message());
        return false;
    }
    if (set_aside_pending_) {
        const std::string aside = path_ + ".corrupt-" + std::to_string(TimeUtils::GetUnixTime());
        // A bad file that has vanished meanwhile (ENOENT) leaves nothing to keep, so saving goes
        // on. After any other failure the write is given up, since it would replace the contents
        // that were to be kept.
        if (::rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
            // Copied at once, because the calls that build the log line may change errno.
            const int rename_errno = errno;
            FailureLog().Error(SaveFaultKey(path_), LOG_TAG,
                               "Preferences file '%s' cannot be moved aside (%s); the change is not saved", path_,
                               std::generic_category().message(rename_errno));
            return false;
        }
        Log::Warning(LOG_TAG, "Preferences file '%s' was kept as '%s'", path_, aside);
        // Cleared once the rename is done, even if the write below fails: a second rename would
        // move away a good file written later.
        set_aside_pending_ = false;
    }
    const std::string text = PreferencesFileFormat::Write(values_);
    if (!FileManager::WriteFileAtomically(path_, text.data(), text.size(), error)) {
        FailureLog().Error(SaveFaultKey(path_), LOG_TAG,
                           "Preferences file '%s' cannot be written (%s); the change is not saved", path_,
                           error.message());
        return false;
    }
    FailureLog().Ended(SaveFaultKey(path_));
    unsaved_ = false;
    return true;
}

// Returns a copy, because the pointer from Find is good only until the dictionary changes, and
// another thread may change it once the lock is released.
PlatformValue PreferencesDomain::Get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const PlatformValue* value = values_.Find(key);
    return value ? *value : PlatformValue();
}

bool PreferencesDomain::Contains(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.Find(key) != nullptr;
}

bool PreferencesDomain::Set(const std::string& key, PlatformValue value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const PlatformValue text_key = PlatformValue::Text(key);
    const PlatformValue* current = values_.Find(text_key);
    // Equality includes a number's type code, so replacing 1 of type 3 with 1 of type 4 is
    // written. Removing an absent key with NOTHING counts as unchanged.
    if (!unsaved_ && (current != nullptr ? *current == value : value.IsNothing())) {
        // The file already holds it: a write, with its fsync, would change nothing. Callers
        // that save all their keys after each change would otherwise wait on one per key.
        return true;
    }
    values_.Set(text_key, std::move(value));
    return WriteLocked();
}

bool PreferencesDomain::Remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!values_.Remove(PlatformValue::Text(key))) {
        return true;
    }
    return WriteLocked();
}

bool PreferencesDomain::RemoveKeysWithPrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The survivors go into a second dictionary, so no entry is removed from the list being walked
    // and their order stays.
    PlatformValue kept = PlatformValue::Dictionary();
    bool removed = false;
    for (const PlatformValue::Entry& entry : values_.Entries()) {
        // A key shorter than the prefix does not match, since compare cuts the range to the key's
        // length: "ab" stays for the prefix "abc". An empty prefix matches every key and empties
        // the domain.
        if (entry.first.TextBytes().compare(0, prefix.size(), prefix) == 0) {
            removed = true;
        } else {
            kept.Set(entry.first, entry.second);
        }
    }
    if (!removed) {
        return true;
    }
    values_ = std::move(kept);
    return WriteLocked();
}

std::vector<std::string> PreferencesDomain::Keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> keys;
    keys.reserve(values_.Count());
    for (const PlatformValue::Entry& entry : values_.Entries()) {
        keys.push_back(entry.first.TextBytes());
    }
    return keys;
}

// The copy shows one moment: later changes to the domain do not reach it, nor do the caller's
// edits reach the domain.
PlatformValue PreferencesDomain::DictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

}  // namespace QuorvaneRarodezirMobile
