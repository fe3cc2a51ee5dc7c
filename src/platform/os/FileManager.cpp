#include "platform/os/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace QuorvaneRarodezirMobile {

namespace {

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
    if (slash != std::string::npos && slash > 0) {
        if (!CreateDirectories(trimmed.substr(0, slash), error)) {
            return false;
        }
    }
    if (::mkdir(trimmed.c_str(), PRIVATE_DIRECTORY_MODE) == 0) {
        return true;
    }
    const std::error_code mkdirError = FileManagerLastError();
    // Another thread or process may have made it in the meantime.
    if (::stat(trimmed.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return true;
    }
    error = mkdirError;
    return false;
}

std::string FileManager::TemporaryNamePrefix(const std::string& fileName) {
    return std::string(TEMPORARY_PREFIX) + fileName.substr(0, 200) + ".";
}

bool FileManager::WriteFileAtomically(const std::string& path, const char* data, size_t size,
                                      std::error_code& error) {
    error.clear();
    const std::string folder = FileManagerFolderOf(path);
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    std::string temporary = (folder == "/" ? std::string() : folder) + "/" + TemporaryNamePrefix(name) + "XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    // mkstemp makes the file with mode 0600 and opens it exclusively.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = FileManagerLastError();
        return false;
    }
    temporary.assign(pattern.data());
    bool ok = FileManagerWriteAll(fd, data, size) && ::fsync(fd) == 0;
    if (!ok) {
        error = FileManagerLastError();
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = FileManagerLastError();
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = FileManagerLastError();
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here leaves a complete file.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        contents.clear();
    }
    return ok;
}

}  // namespace QuorvaneRarodezirMobile
