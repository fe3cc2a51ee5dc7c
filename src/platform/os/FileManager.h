// FileManager: the few file operations that the platform services share beyond
// what std::filesystem offers directly: folders made private (0700) with all
// their missing parents, files written atomically and privately (0600), and a
// whole file read into memory. Errors come back as std::error_code (errno
// values), never as exceptions, so each service turns them into its own error.
//
// Stateless: any thread may call it at any time; two writers of one path each
// write a complete file and the later rename wins.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <system_error>

namespace QuorvaneRarodezirMobile {

class FileManager {
public:
    static constexpr mode_t PRIVATE_FILE_MODE = 0600;
    static constexpr mode_t PRIVATE_DIRECTORY_MODE = 0700;

    // Temporary files of WriteFileAtomically begin with this text, so that no
    // look-up by a name's leading characters ever picks one.
    static constexpr const char* TEMPORARY_PREFIX = ".";

    // Makes `path` a directory, making each missing parent first, every new one
    // with PRIVATE_DIRECTORY_MODE. True when a directory (or a link to one) is
    // there afterwards; false with `error` set when something else is in the
    // way (ENOTDIR) or a directory cannot be made.
    static bool CreateDirectories(const std::string& path, std::error_code& error);

    // Writes `size` bytes to `path` through a temporary file in the same folder
    // (named TEMPORARY_PREFIX, at most the first 200 bytes of the file name and
    // a random suffix), synced to disk and then renamed over `path`, so a reader
    // sees the old file or the new one, never a part. The new file has
    // PRIVATE_FILE_MODE. On failure the temporary file is removed, `path` is
    // untouched and `error` says why.
    static bool WriteFileAtomically(const std::string& path, const char* data, size_t size,
                                    std::error_code& error);

    // The name that WriteFileAtomically's temporary files for `fileName` begin with.
    static std::string TemporaryNamePrefix(const std::string& fileName);

    // A private file written piece by piece under a temporary name (as
    // WriteFileAtomically's) and put in place whole by Commit, so a reader of
    // the final path never sees a part. Removed when destroyed uncommitted.
    // One thread uses it at a time.
    class PendingFile {
    public:
        PendingFile() = default;
        ~PendingFile();
        PendingFile(const PendingFile&) = delete;
        PendingFile& operator=(const PendingFile&) = delete;

        // Makes a new temporary file in `folder` for a file named `fileName`
        // (TemporaryNamePrefix(fileName) and a random suffix); false with
        // `error` set when it cannot be made.
        bool Open(const std::string& folder, const std::string& fileName, std::error_code& error);
        // Writes the bytes after those written before; false with `error` set
        // (a full disk gives ENOSPC).
        bool Append(const char* data, size_t size, std::error_code& error);
        // Drops every byte written so far.
        bool Truncate(std::error_code& error);
        // Syncs the file to disk and renames it over `path`, in the same
        // folder; on failure the temporary file is removed and `path` is
        // untouched.
        bool Commit(const std::string& path, std::error_code& error);

    private:
        void Discard();

        int fd_ = -1;
        std::string temporary_;
    };

    // Reads the whole file at `path` into `contents`; false with `error` set when
    // it cannot be opened or read (a directory gives EISDIR).
    static bool ReadFile(const std::string& path, std::string& contents, std::error_code& error);
};

}  // namespace QuorvaneRarodezirMobile
