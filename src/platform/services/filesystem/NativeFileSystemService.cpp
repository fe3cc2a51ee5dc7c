/*
 * Reads, writes, lists, creates and deletes files and folders through POSIX calls and
 * std::filesystem. The service's create and delete methods make the path absolute, ask what stands
 * there, and go on only if the kind fits: a wrong kind is logged and answered with false, while a
 * failed system call raises. A file handler has to be opened before it moves any bytes, and its
 * Close tells whether the buffered writes arrived. The directory handler works on path text, which
 * StandardizePath reduces to one form so that two paths can be compared as strings.
 */
#include "platform/services/filesystem/NativeFileSystemService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "platform/os/FileManager.h"
#include "platform/os/PlatformSettings.h"
#include "platform/os/Utf8.h"

namespace QuorvaneRarodezirMobile {

namespace NativeFileSystemDetail {

namespace fs = std::filesystem;

[[noreturn]] void ThrowFileSystemError(const std::error_code& error) {
    throw SdkError(NativeFileSystemService::ERROR_CODE, error.message(), QRM_CURRENT_DEBUG_INFO());
}

// What is at `path`, following links as the file manager does.
enum class EntryKind { NONE, DIRECTORY, OTHER };

// Any failure of stat reads as NONE, so a link whose target is gone or a path that may not be
// searched looks the same as nothing there.
EntryKind KindAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return EntryKind::NONE;
    }
    return S_ISDIR(info.st_mode) ? EntryKind::DIRECTORY : EntryKind::OTHER;
}

// Joins text only and resolves nothing. A name with a leading slash is still appended: "/a" and
// "/b" give "/a//b", which StandardizePath later reduces to "/a/b".
std::string JoinPath(const std::string& base, const std::string& name) {
    if (base.empty()) {
        return name;
    }
    if (name.empty()) {
        return base;
    }
    return base.back() == '/' ? base + name : base + "/" + name;
}

// Whether `candidate` (standardized) lies strictly below `base` (standardized).
bool LiesBelow(const std::string& base, const std::string& candidate) {
    // An empty base is what StandardizePath makes of "." or "a/..". The test looks for ".." and
    // "../" separately so that a plain name such as "..x" still passes.
    if (base.empty()) {
        // Relative to the current directory: anything relative that does not climb.
        return !candidate.empty() && candidate[0] != '/' && candidate != ".." && candidate.compare(0, 3, "../") != 0;
    }
    // The closing slash keeps siblings apart: with base "/data" the prefix is "/data/", which
    // "/database" does not start with. The root already ends in a slash and must not get a second
    // one.
    const std::string prefix = base == "/" ? base : base + "/";
    return candidate.size() > prefix.size() && candidate.compare(0, prefix.size(), prefix) == 0;
}

// Removes the file or empty folder at `absolute` (`path` as the caller gave it,
// for the log lines); raises "filesystem" after an error line when that fails.
bool RemoveEntry(const std::string& absolute, const std::string& path, const char* failedFormat,
                 const char* doneFormat) {
    std::error_code error;
    // An entry that has vanished since the caller looked is no error for fs::remove, so it counts
    // as removed. A folder that still has entries does set the error.
    fs::remove(absolute, error);
    if (error) {
        Log::Error(NativeFileSystemService::LOG_TAG, failedFormat, path, error.message());
        ThrowFileSystemError(error);
    }
    Log::Debug(NativeFileSystemService::LOG_TAG, doneFormat, path);
    return true;
}

// Makes sure `path` is a directory: true when one is there or was made.
bool EnsurePathExists(const std::string& path) {
    std::error_code error;
    return FileManager::CreateDirectories(path, error);
}

std::vector<std::string> ListDirectory(const std::string& path, bool regularFilesOnly) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that is missing or cannot be opened gives an empty list, so callers cannot tell it
    // from an empty folder.
    fs::directory_iterator entries(NativeFileSystemService::AbsolutePath(path), error);
    if (error) {
        return names;
    }
    for (const fs::directory_entry& entry : entries) {
        if (regularFilesOnly) {
            std::error_code typeError;
            // symlink_status looks at the entry itself, so a link is left out even when it points
            // to a regular file. An entry whose type cannot be read is left out too.
            if (entry.symlink_status(typeError).type() != fs::file_type::regular || typeError) {
                continue;
            }
        }
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// One file by position, through a read buffer and a write buffer: the archive
// reader reads small pieces and writes pieces of up to a few kilobytes, which
// would otherwise cost a system call each. The handler keeps its own position
// and reads and writes with pread and pwrite at it.
class FileHandlerImpl : public Object, public virtual FileHandlerInterface {
public:
    // Size of the read-ahead, limit of the write buffer, and the request size from which both
    // buffers are bypassed.
    static constexpr size_t BUFFER_SIZE = 64 * 1024;

    explicit FileHandlerImpl(std::string path) : path_(std::move(path)) {}

    ~FileHandlerImpl() override { ReleaseDescriptor(); }

    int64_t Size() override {
        // Buffered bytes have to reach the file first, because stat sees only what has been
        // written. A missing file gives 0, the same as an empty one.
        FlushWrites();
        struct stat info {};
        if (path_.empty() || ::stat(path_.c_str(), &info) != 0) {
            return 0;
        }
        return static_cast<int64_t>(info.st_size);
    }

    int64_t LastModified() override {
        struct stat info {};
        if (path_.empty() || ::stat(path_.c_str(), &info) != 0) {
            return 0;
        }
        // Whole seconds, as milliseconds.
        return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000;
    }

    bool OpenForReading() override {
        FlushWrites();
        const int fd = path_.empty() ? -1 : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        // Runs even when the open failed: the earlier descriptor is closed then, and the handler
        // is left without one.
        ReplaceDescriptor(fd);
        return fd >= 0;
    }

    bool OpenForWriting() override {
        if (path_.empty()) {
            return false;
        }
        // Pending writes of the held descriptor go out before the file is
        // truncated, never into the new file afterwards.
        FlushWrites();
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FileManager::PRIVATE_FILE_MODE);
        // Unlike OpenForReading, a failed open here keeps the earlier descriptor in use.
        if (fd < 0) {
            return false;
        }
        ReplaceDescriptor(fd);
        return true;
    }

    bool MoveToOffset(uint64_t offset) override {
        if (fd_ < 0) {
            return false;
        }
        // The write buffer holds one unbroken run of bytes from write_start_, so it must be sent
        // before the position jumps. The position moves even when sending fails; the result tells
        // the caller.
        const bool flushed = FlushWrites();
        position_ = offset;
        return flushed;
    }

    uint32_t Write(uint32_t count, const uint8_t* bytes) override {
        if (fd_ < 0 || count == 0 || bytes == nullptr) {
            return 0;
        }
        // What was read ahead may no longer be what the file holds.
        read_length_ = 0;
        // Makes room before the new bytes would pass the limit: with 65000 bytes waiting and 1000
        // more coming, 66000 is over 65536, so the 65000 go out first.
        if (!write_buffer_.empty() && write_buffer_.size() + count > BUFFER_SIZE && !FlushWrites()) {
            return 0;
        }
        // The write buffer is empty at this point: anything waiting plus this count was over the
        // limit and has just been sent. Writing directly therefore keeps the bytes in order.
        if (count >= BUFFER_SIZE) {
            const size_t written = WriteAt(position_, bytes, count);
            position_ += written;
            if (written < count) {
                write_failed_ = true;
            }
            return static_cast<uint32_t>(written);
        }
        // The first piece fixes where the run begins in the file. Later pieces follow without a
        // gap, since MoveToOffset empties the buffer before it moves.
        if (write_buffer_.empty()) {
            write_start_ = position_;
            write_buffer_.reserve(BUFFER_SIZE);
        }
        write_buffer_.insert(write_buffer_.end(), bytes, bytes + count);
        // The count is reported while the bytes are only in memory. If they cannot be written
        // later, that shows in the call that flushes them and in the result of Close.
        position_ += count;
        return count;
    }

    uint32_t Read(uint32_t count, uint8_t* buffer) override {
        if (fd_ < 0 || count == 0 || buffer == nullptr) {
            return 0;
        }
        if (!FlushWrites()) {
            return 0;
        }
        uint32_t done = 0;
        while (done < count) {
            // Serves what the read-ahead already holds. With 65536 bytes read from offset 0 and
            // the position at 60000, a request for 100000 takes the last 5536 here and goes round
            // again for the other 94464.
            if (position_ >= read_start_ && position_ < read_start_ + read_length_) {
                const size_t offset = static_cast<size_t>(position_ - read_start_);
                const size_t take = std::min<size_t>(count - done, read_length_ - offset);
                std::memcpy(buffer + done, read_buffer_.data() + offset, take);
                done += static_cast<uint32_t>(take);
                position_ += take;
                continue;
            }
            const uint32_t wanted = count - done;
            if (wanted >= BUFFER_SIZE) {
                // Large reads go straight into the caller's buffer.
                const size_t got = ReadAt(position_, buffer + done, wanted);
                done += static_cast<uint32_t>(got);
                position_ += got;
                // ReadAt has already repeated until the count was met, the file ended or an error
                // came, so another round would gain nothing.
                break;
            }
            read_buffer_.resize(BUFFER_SIZE);
            read_start_ = position_;
            // Fills the read-ahead from the current position, and the next round copies out of it.
            // Zero bytes means the end of the file or an error, and the caller gets the shorter
            // count.
            read_length_ = ReadAt(position_, read_buffer_.data(), BUFFER_SIZE);
            if (read_length_ == 0) {
                break;
            }
        }
        return done;
    }

    bool Close() override {
        // A handler that was never opened, or is already closed, answers false.
        if (fd_ < 0) {
            return false;
        }
        return ReleaseDescriptor();
    }

private:
    // Reads up to `size` bytes at `offset`; the count read (short at the end of
    // the file or on an error).
    size_t ReadAt(uint64_t offset, uint8_t* into, size_t size) const {
        size_t done = 0;
        while (done < size) {
            // pread takes the offset as an argument and may return fewer bytes than asked for, so
            // each round goes on behind what has arrived.
            const ssize_t got = ::pread(fd_, into + done, size - done, static_cast<off_t>(offset + done));
            // A signal that interrupts the call before any data moved is no failure; the same
            // piece is asked for again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        return done;
    }

    // Writes `size` bytes at `offset`; the count written.
    size_t WriteAt(uint64_t offset, const uint8_t* from, size_t size) const {
        size_t done = 0;
        while (done < size) {
            const ssize_t put = ::pwrite(fd_, from + done, size - done, static_cast<off_t>(offset + done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                break;
            }
            done += static_cast<size_t>(put);
        }
        return done;
    }

    // Sends the write buffer to the file; false (remembered for Close) when not
    // all of it got there.
    bool FlushWrites() {
        if (write_buffer_.empty()) {
            return true;
        }
        const size_t written = fd_ < 0 ? 0 : WriteAt(write_start_, write_buffer_.data(), write_buffer_.size());
        const bool ok = written == write_buffer_.size();
        // The buffer is emptied even after a failure, so the lost bytes are not tried again.
        // write_failed_ keeps the failure for Close.
        write_buffer_.clear();
        if (!ok) {
            write_failed_ = true;
            Log::Debug(NativeFileSystemService::LOG_TAG, "Failed to write %s: %s", path_, std::strerror(errno));
        }
        return ok;
    }

    // Flushes and closes the held descriptor; true when every write reached the
    // file and the descriptor closed cleanly.
    bool ReleaseDescriptor() {
        // The flush stands first so that it runs even when an earlier write has failed. The other
        // way round, && would skip it and leave bytes in the buffer for the next descriptor.
        bool ok = FlushWrites() && !write_failed_;
        if (fd_ >= 0 && ::close(fd_) != 0) {
            ok = false;
        }
        fd_ = -1;
        write_failed_ = false;
        // Without this, a read after reopening could be served from bytes that the earlier
        // descriptor read.
        read_length_ = 0;
        position_ = 0;
        return ok;
    }

    // Takes ownership of the descriptor, which may be -1 for none. The release also sets the
    // position back to 0, so a newly opened file starts at its beginning.
    void ReplaceDescriptor(int fd) {
        ReleaseDescriptor();
        fd_ = fd;
    }

    const std::string path_;
    int fd_ = -1;
    // Offset in the file of the next Read or Write, already counting bytes that still wait in the
    // write buffer.
    uint64_t position_ = 0;
    // Set by a write that fell short and kept until the descriptor is released, so one failure
    // among many writes is still reported.
    bool write_failed_ = false;
    std::vector<uint8_t> read_buffer_;
    // The read-ahead covers the file from read_start_ for read_length_ bytes; a length of 0 marks
    // it as holding nothing, whatever the buffer's size.
    uint64_t read_start_ = 0;
    size_t read_length_ = 0;
    std::vector<uint8_t> write_buffer_;
    // File offset of the first byte in the write buffer; it has a meaning only while that buffer
    // is not empty.
    uint64_t write_start_ = 0;
};

// Holds a current folder as text and moves it up or down. The path stays as it was given until the
// first successful move, which replaces it with its standardized form. Moving does not check that
// the folder exists, unless the caller asks for it to be created.
class DirectoryHandlerImpl : public Object, public virtual DirectoryHandlerInterface {
public:
    explicit DirectoryHandlerImpl(std::string path) : path_(std::move(path)) {}

    std::string GetPath() override { return path_; }

    bool MoveToSubDirectory(const std::string& name, bool create) override {
        const std::string base = NativeFileSystemService::StandardizePath(path_);
        const std::string target = NativeFileSystemService::StandardizePath(JoinPath(path_, name));
        // From "/cache", the name "a/../b" gives "/cache/b" and is accepted, while "../etc" gives
        // "/etc" and is refused. "." is refused too, since the result has to lie below the folder
        // and not be the folder itself.
        if (!LiesBelow(base, target)) {
            return false;
        }
        // Creation comes before the path changes, so a failure leaves the handler where it was.
        if (create && !EnsurePathExists(target)) {
            return false;
        }
        path_ = target;
        return true;
    }

    bool MoveToParentDirectory() override {
        // "/a/b" becomes "/a" and "/" stays "/". A relative path can climb past its start: an
        // empty one becomes "..".
        path_ = NativeFileSystemService::StandardizePath(JoinPath(path_, ".."));
        return true;
    }

    std::shared_ptr<FileHandlerInterface> CreateFileHandlerInDirectory(const std::string& name) override {
        const std::string base = NativeFileSystemService::StandardizePath(path_);
        const std::string file = NativeFileSystemService::StandardizePath(JoinPath(path_, name));
        if (!LiesBelow(base, file)) {
            return nullptr;
        }
        // The name may contain folders, so "x/y.txt" gets its "x" made first. For a bare relative
        // "y.txt" the parent comes out empty, which stands for the current directory.
        const std::string parent = NativeFileSystemService::StandardizePath(JoinPath(file, ".."));
        if (!EnsurePathExists(parent.empty() ? "." : parent)) {
            return nullptr;
        }
        return CreateNativeFileHandler(file);
    }

private:
    std::string path_;
};

}  // namespace NativeFileSystemDetail


// Puts the current directory in front of a relative path and leaves "." and ".." in place. An
// empty path gives the current directory itself; if that cannot be found out, the path comes back
// unchanged.
std::string NativeFileSystemService::AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) {
        return path;
    }
    return NativeFileSystemDetail::JoinPath(current.string(), path);
}

// Works on the text alone, without looking at the disk: "/a/./b/../c" collects a and b, drops b at
// "..", adds c and gives "/a/c". A relative path that cancels itself out, such as "a/..", gives
// empty text.
std::string NativeFileSystemService::StandardizePath(const std::string& path) {
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    // The end is included so that the piece behind a trailing slash is handled as well; it is
    // empty and gets dropped. The step to end + 1 then goes past the size and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." cancels the name before it but never another "..", so "../../a" stays as it
            // is. At the root there is nothing above, so "/../a" becomes "/a".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result += parts[i];
    }
    return result;
}

std::shared_ptr<FileHandlerInterface> NativeFileSystemService::CreateFileHandler(const std::string& path) {
    return CreateNativeFileHandler(path);
}

bool NativeFileSystemService::MakeDirectory(const std::string& path) {
    const std::string absolute = AbsolutePath(path);
    switch (NativeFileSystemDetail::KindAt(absolute)) {
        case NativeFileSystemDetail::EntryKind::DIRECTORY:
            return true;
        case NativeFileSystemDetail::EntryKind::OTHER:
            Log::Debug(LOG_TAG, "Can't create directory %s because it is already a file", path);
            return false;
        case NativeFileSystemDetail::EntryKind::NONE:
            break;
    }
    std::error_code error;
    // Only a failed creation raises; a file in the way was answered with false above.
    if (!FileManager::CreateDirectories(absolute, error)) {
        NativeFileSystemDetail::ThrowFileSystemError(error);
    }
    return true;
}

bool NativeFileSystemService::DeleteDirectory(const std::string& path) {
    const std::string absolute = AbsolutePath(path);
    switch (NativeFileSystemDetail::KindAt(absolute)) {
        case NativeFileSystemDetail::EntryKind::NONE:
            // Nothing there counts as success, so deleting twice is harmless.
            return true;
        case NativeFileSystemDetail::EntryKind::OTHER:
            Log::Debug(LOG_TAG, "Can't delete directory %s because it is a file", path);
            return false;
        case NativeFileSystemDetail::EntryKind::DIRECTORY:
            break;
    }
    // A folder that cannot be listed looks empty here and goes on to RemoveEntry. That removes a
    // single entry without descending, so a folder with contents raises there and keeps them.
    if (!GetDirectoryContents(path).empty()) {
        Log::Debug(LOG_TAG, "Can't delete directory %s because it has files", path);
        return false;
    }
    return NativeFileSystemDetail::RemoveEntry(absolute, path, "Failed to delete directory %s:\n%s",
                                               "Deleted directory: %s");
}

bool NativeFileSystemService::DeleteFile(const std::string& path) {
    const std::string absolute = AbsolutePath(path);
    switch (NativeFileSystemDetail::KindAt(absolute)) {
        case NativeFileSystemDetail::EntryKind::NONE:
            return true;
        case NativeFileSystemDetail::EntryKind::DIRECTORY:
            Log::Debug(LOG_TAG, "Can't delete %s because it is a directory", path);
            return false;
        // Everything that is not a folder ends up here. The kind was found by following links, but
        // the removal acts on the link itself and leaves its target.
        case NativeFileSystemDetail::EntryKind::OTHER:
            break;
    }
    return NativeFileSystemDetail::RemoveEntry(absolute, path, "Failed to delete file %s:\n%s",
                                               "Deleted file successfully: %s");
}

bool NativeFileSystemService::IsDirectory(const std::string& path) const {
    return NativeFileSystemDetail::KindAt(AbsolutePath(path)) == NativeFileSystemDetail::EntryKind::DIRECTORY;
}

bool NativeFileSystemService::DirectoryExists(const std::string& path) const { return IsDirectory(path); }

bool NativeFileSystemService::DirectoryIsWritable(const std::string& path) const {
    return ::access(AbsolutePath(path).c_str(), W_OK) == 0;
}

std::vector<std::string> NativeFileSystemService::GetDirectoryContents(const std::string& path) const {
    return NativeFileSystemDetail::ListDirectory(path, false);
}

std::vector<std::string> NativeFileSystemService::GetDirectoryFiles(const std::string& path) const {
    return NativeFileSystemDetail::ListDirectory(path, true);
}

std::string NativeFileSystemService::ReadStringFromFile(const std::string& path) const {
    // An empty path gives empty text, while a file that cannot be read raises.
    if (path.empty()) {
        Log::Debug(LOG_TAG, "Failed to read file. File path parameter is empty.");
        return std::string();
    }
    std::string contents;
    std::error_code error;
    if (!FileManager::ReadFile(path, contents, error)) {
        NativeFileSystemDetail::ThrowFileSystemError(error);
    }
    // Text that is not valid UTF-8 raises the same error code as a failed read, so callers never
    // get it as a string.
    if (!IsValidUtf8(contents)) {
        NativeFileSystemDetail::ThrowFileSystemError(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return contents;
}

char NativeFileSystemService::GetPathSeparatorChar() const { return '/'; }

std::string NativeFileSystemService::GetPathSeparator() const { return std::string(1, GetPathSeparatorChar()); }

std::shared_ptr<FileSystemServiceInterface> CreateNativeFileSystemService() {
    return std::make_shared<NativeFileSystemService>();
}

// The handler starts without a descriptor; the path is first tried when it is opened or asked for
// its size or time.
std::shared_ptr<FileHandlerInterface> CreateNativeFileHandler(const std::string& path) {
    return std::make_shared<NativeFileSystemDetail::FileHandlerImpl>(path);
}

std::shared_ptr<DirectoryHandlerInterface> DirectoryHandlerInterface::CreateFromPath(const std::string& path) {
    return std::make_shared<NativeFileSystemDetail::DirectoryHandlerImpl>(path);
}

std::string DirectoryHandlerInterface::GetDefaultCacheDirectory() {
    // The application's cache directory setting; unlike the system information
    // service this never looks at an application group.
    const std::string directory = PlatformSettings::GetCacheDirectory();
    if (directory.empty()) {
        return directory;
    }
    // Creates the folder on first use. A failure is not reported here: the path is returned either
    // way, and later use of it will fail.
    if (NativeFileSystemDetail::KindAt(directory) == NativeFileSystemDetail::EntryKind::NONE) {
        std::error_code error;
        FileManager::CreateDirectories(directory, error);
    }
    return directory;
}

std::shared_ptr<DirectoryHandlerInterface> DirectoryHandlerInterface::CreateFromDefaultCache() {
    return CreateFromPath(GetDefaultCacheDirectory());
}

}  // namespace QuorvaneRarodezirMobile
