// The file system service over POSIX and std::filesystem: directories made,
// listed and deleted, files deleted and read as text, and byte-level access to
// one file through a file handler. The same unit gives the bodies of
// DirectoryHandlerInterface's factories: a directory handler is a cursor that
// moves down into and up out of folders and opens files in the current one,
// never outside the folder it started in.
//
// The platform services container owns the service; the configuration module
// reads rules files and deletes bundles through it and the zip reader writes
// every extracted entry through directory and file handlers. The service takes
// no lock and may be called from any thread. A file or directory handler has
// mutable state and belongs to one thread at a time.
//
// Folders made here get mode 0700 and new files 0600. Paths that do not begin
// with "/" are taken relative to the process's current directory. Errors of
// the system come out as SdkError "filesystem" with the system's description.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/DirectoryHandlerInterface.h"
#include "mobilecore/platformShim/FileHandlerInterface.h"
#include "mobilecore/platformShim/FileSystemServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class NativeFileSystemService : public Object, public virtual FileSystemServiceInterface {
public:
    static constexpr const char* LOG_TAG = "NativeFileSystemService";
    static constexpr const char* ERROR_CODE = "filesystem";

    // CreateNativeFileHandler of `path`.
    std::shared_ptr<FileHandlerInterface> CreateFileHandler(const std::string& path) override;

    // True when a directory is there already or was made with its missing parents;
    // false when a file is in the way. Raises "filesystem" when making it fails.
    bool MakeDirectory(const std::string& path) override;

    // True when nothing is there or the empty directory was removed; false for a
    // file or a directory that holds anything. Raises "filesystem" (after an
    // error line) when removing fails.
    bool DeleteDirectory(const std::string& path) override;

    // True when nothing is there or the file was removed; false for a
    // directory. Raises "filesystem" (after an error line) when removing fails.
    bool DeleteFile(const std::string& path) override;

    bool IsDirectory(const std::string& path) const override;
    bool DirectoryExists(const std::string& path) const override;
    bool DirectoryIsWritable(const std::string& path) const override;

    // Names directly in the directory (files, folders and links alike), in no
    // particular order; empty when the path is not a readable directory.
    std::vector<std::string> GetDirectoryContents(const std::string& path) const override;

    // The same, keeping only regular files (a link is not one).
    std::vector<std::string> GetDirectoryFiles(const std::string& path) const override;

    // The whole file at `path` (as given). An empty path logs and gives "";
    // a file that cannot be read or is not UTF-8 raises "filesystem".
    std::string ReadStringFromFile(const std::string& path) const override;

    char GetPathSeparatorChar() const override;
    std::string GetPathSeparator() const override;

    // `path` itself when it begins with "/", else the current directory joined
    // with it.
    static std::string AbsolutePath(const std::string& path);

    // `path` with empty and "." components dropped and each ".." taking out the
    // component before it (at the root it is dropped; a relative path keeps the
    // ".." it cannot resolve); no trailing separator except for "/" itself.
    static std::string StandardizePath(const std::string& path);
};

std::shared_ptr<FileSystemServiceInterface> CreateNativeFileSystemService();

// A new, unopened handler for the file at `path`; never fails and does not
// touch the file. Reads and writes go through buffers: writes reach the file
// on Close, MoveToOffset, Read and Size (and when a buffer fills); a write that
// could not reach the file makes Close return false.
std::shared_ptr<FileHandlerInterface> CreateNativeFileHandler(const std::string& path);

}  // namespace QuorvaneRarodezirMobile
