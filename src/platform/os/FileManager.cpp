/*
 * Creates folders, reads whole files and replaces files so that a reader of the target path finds
 * either the old contents or the complete new ones. New bytes go to a temporary file beside the
 * target, which is flushed and then renamed over it. PendingFile holds the descriptor and the
 * temporary name through that work: Open comes first, then Append and Truncate as needed, then
 * Commit, and Discard removes whatever was not committed. Failures come back as false with an
 * error code.
 */
#include "platform/os/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace QuorvaneRarodezirMobile {

namespace {

// Must run straight after the failing system call, since a later one may overwrite errno.
std::error_code FileManagerLastError() { return std::error_code(errno, std::generic_category()); }

// Folder part of `path` ("." for a bare name, "/" for a name in the root).
std::string FileManagerFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool FileManagerWriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // A write may take fewer bytes than asked: if 4 of 10 are accepted, the next round offers
        // the remaining 6. A signal that interrupts it before any byte is written only causes a
        // retry.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool FileManager::CreateDirectories(const std::string& path, std::error_code& error) {
    error.clear();
    if (path.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    // Make the parents first, then this one; trailing separators are dropped.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const size_t slash = trimmed.find_last_of('/');
    // For "/a/b/" the trimmed path is "/a/b" and the recursion makes "/a" first. A bare name or an
    // entry directly under the root has no parent to make, which ends the recursion.
    if (slash != std::string::npos && slash > 0) {
        if (!CreateDirectories(trimmed.substr(0, slash), error)) {
            return false;
        }
    }
    if (::mkdir(trimmed.c_str(), PRIVATE_DIRECTORY_MODE) == 0) {
        return true;
    }
    // Saved before the next stat, which may change errno.
    const std::error_code mkdirError = FileManagerLastError();
    // Another thread or process may have made it in the meantime.
    if (::stat(trimmed.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return true;
    }
    error = mkdirError;
    return false;
}

std::string FileManager::TemporaryNamePrefix(const std::string& fileName) {
    // The cut at 200 bytes leaves room for the prefix, the dot and the six generated characters
    // within the usual 255-byte limit on a file name.
    return std::string(TEMPORARY_PREFIX) + fileName.substr(0, 200) + ".";
}

bool FileManager::WriteFileAtomically(const std::string& path, const char* data, size_t size,
                                      std::error_code& error) {
    error.clear();
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    PendingFile file;
    // The steps stop at the first failure, and the destructor of the local file then removes the
    // temporary, leaving the target untouched.
    return file.Open(FileManagerFolderOf(path), name, error) && file.Append(data, size, error) &&
           file.Commit(path, error);
}

FileManager::PendingFile::~PendingFile() { Discard(); }

void FileManager::PendingFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool FileManager::PendingFile::Open(const std::string& folder, const std::string& fileName, std::error_code& error) {
    error.clear();
    Discard();
    // The temporary sits in the given folder because rename cannot cross file systems. The root is
    // special-cased to avoid a double slash.
    std::string temporary = (folder == "/" ? std::string() : folder) + "/" + TemporaryNamePrefix(fileName) + "XXXXXX";
    // mkostemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // buffer.
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    // mkstemp makes the file with mode 0600 and opens it exclusively.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = FileManagerLastError();
        return false;
    }
    temporary_.assign(pattern.data());
    return true;
}

bool FileManager::PendingFile::Append(const char* data, size_t size, std::error_code& error) {
    if (fd_ < 0) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    if (!FileManagerWriteAll(fd_, data, size)) {
        error = FileManagerLastError();
        return false;
    }
    return true;
}

bool FileManager::PendingFile::Truncate(std::error_code& error) {
    if (fd_ < 0) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    // ftruncate does not move the file offset; without the seek, the next Append would leave a gap
    // of zero bytes at the start.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        error = FileManagerLastError();
        return false;
    }
    return true;
}

bool FileManager::PendingFile::Commit(const std::string& path, std::error_code& error) {
    if (fd_ < 0) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    // Flushed before the rename, so that after a crash the target name does not refer to data that
    // never reached the disk.
    bool ok = ::fsync(fd_) == 0;
    if (!ok) {
        error = FileManagerLastError();
    }
    if (::close(fd_) != 0 && ok) {
        ok = false;
        error = FileManagerLastError();
    }
    // The descriptor is given up even when close failed, so Discard below only unlinks the
    // temporary and cannot close a number that may since have been reused.
    fd_ = -1;
    if (ok && ::rename(temporary_.c_str(), path.c_str()) != 0) {
        ok = false;
        error = FileManagerLastError();
    }
    if (!ok) {
        Discard();
        return false;
    }
    // The temporary name no longer belongs to this object; clearing it keeps the destructor from
    // unlinking it.
    temporary_.clear();
    // Make the rename itself durable; a failure here leaves a complete file.
    const int folderFd = ::open(FileManagerFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

bool FileManager::ReadFile(const std::string& path, std::string& contents, std::error_code& error) {
    error.clear();
    contents.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = FileManagerLastError();
        return false;
    }
    // One allocation of the file's size, instead of the text doubling (and
    // being copied) as it grows: a rules file is read whole.
    struct stat info {};
    // The size is only a hint: the loop below reads until end of file, so a file that grows or
    // reports size zero is still read whole.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        contents.reserve(static_cast<size_t>(info.st_size));
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = FileManagerLastError();
            ok = false;
            break;
        }
        contents.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    if (!ok) {
        // A read that fails midway gives the caller an empty text instead of a partial one.
        contents.clear();
    }
    return ok;
}

}  // namespace QuorvaneRarodezirMobile
