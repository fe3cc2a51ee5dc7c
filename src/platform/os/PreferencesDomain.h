// PreferencesDomain: the stand-in for the phone's user defaults. One domain is
// one preferences file (a suite): a dictionary from text keys to property-list
// PlatformValues (texts, numbers with their type codes, booleans, arrays,
// dictionaries, data, dates), loaded when the domain is first opened and
// written through on every change: the whole file is rewritten under the
// domain's mutex through a temporary file in the same folder, fsync, rename
// and an fsync of the folder, so a crash leaves the old file or the new one.
// Files are 0600, folders made for them 0700.
//
// There is one domain object per file in the process: every data store, the
// services and the legacy migration that name one file share it (through
// ForFile, Standard or ForSuite), so their writes never undo each other. The
// domain lives while someone holds it; the next opening reads the file again.
//
// A file that cannot be read or parsed is logged as an error naming it, the
// domain starts empty, and before its first write replaces the file the old
// one is renamed aside (".corrupt-<milliseconds>" appended), so it is never
// silently overwritten.
//
// Thread-safe: any thread may call any operation; each takes the domain's
// mutex for its whole length (a change includes its file write).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class PreferencesDomain {
public:
    static constexpr const char* LOG_TAG = "PreferencesDomain";
    // File names in the preferences directory.
    static constexpr const char* STANDARD_FILE_NAME = "StandardUserDefaults.json";
    static constexpr const char* SUITE_FILE_PREFIX = "Suite.";
    static constexpr const char* SUITE_FILE_SUFFIX = ".json";

    // The domain of the file at `path`, shared by every caller in the process.
    static std::shared_ptr<PreferencesDomain> ForFile(const std::string& path);
    // The standard domain: STANDARD_FILE_NAME in the preferences directory
    // setting as it is now.
    static std::shared_ptr<PreferencesDomain> Standard();
    // The domain of the suite `name` (an app group): SUITE_FILE_PREFIX + name +
    // SUITE_FILE_SUFFIX in the preferences directory. A name that is not a
    // plain file name (empty, ".", "..", holding "/" or NUL, or too long for a
    // file name) gives the standard domain, as a suite that cannot be made does.
    static std::shared_ptr<PreferencesDomain> ForSuite(const std::string& name);
    // Whether ForSuite makes a file of its own for `name`.
    static bool IsUsableSuiteName(const std::string& name);

    // Use ForFile; public for make_shared. Reads the file.
    explicit PreferencesDomain(std::string path);

    PreferencesDomain(const PreferencesDomain&) = delete;
    PreferencesDomain& operator=(const PreferencesDomain&) = delete;

    const std::string& GetPath() const { return path_; }

    // The value under `key`; NOTHING when there is none.
    PlatformValue Get(const std::string& key) const;
    bool Contains(const std::string& key) const;
    // Sets (a NOTHING value removes) the key and writes the file, unless the
    // key already holds an equal value and the file is up to date. The change
    // stays in the domain even when the write fails (which is logged); false
    // then.
    bool Set(const std::string& key, PlatformValue value);
    // Removes the key and writes the file when it was there; false only when
    // the write failed.
    bool Remove(const std::string& key);
    // Removes every key that begins with `prefix` in one change, one write.
    bool RemoveKeysWithPrefix(const std::string& prefix);
    // Every key, in the order they were first set.
    std::vector<std::string> Keys() const;
    // The whole domain as a DICTIONARY.
    PlatformValue DictionaryRepresentation() const;

private:
    void LoadLocked();
    bool WriteLocked();

    const std::string path_;
    mutable std::mutex mutex_;
    PlatformValue values_;        // guarded by mutex_; a DICTIONARY with TEXT keys
    bool set_aside_pending_ = false;  // guarded by mutex_: a bad file waits to be renamed
    bool unsaved_ = false;            // guarded by mutex_: the last write failed, the file is behind
};

}  // namespace QuorvaneRarodezirMobile
