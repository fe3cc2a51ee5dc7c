#include "platform/services/filesystem/NativeCompressedFileService.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "mobilecore/util/SdkError.h"
#include "platform/os/FileManager.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/filesystem/ZipFile.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Hands the input on as it is.
class StoredStreamDecoderImpl : public Object, public virtual StreamDecoderInterface {
public:
    bool Initialize() override { return true; }

    bool Process(const uint8_t* input, uint32_t length, bool /*final*/, const StreamDecoderOutput& output) override {
        output(input, length);
        return true;
    }

    bool Finalize() override { return true; }
};

// Inflates raw deflate data (no zlib or gzip wrapper) through zlib, one stream
// across all chunks of an entry so that a deflate block may span chunks.
class DeflateStreamDecoderImpl : public Object, public virtual StreamDecoderInterface {
public:
    static constexpr int kWindowBits = -15;  // raw deflate
    static constexpr uint32_t kOutputChunkSize = 1024;

    ~DeflateStreamDecoderImpl() override {
        if (initialized_) {
            inflateEnd(&stream_);
        }
    }

    bool Initialize() override {
        stream_ = z_stream{};  // null allocators: zlib's own
        initialized_ = inflateInit2(&stream_, kWindowBits) == Z_OK;
        return initialized_;
    }

    bool Process(const uint8_t* input, uint32_t length, bool final, const StreamDecoderOutput& output) override {
        if (!initialized_) {
            return false;
        }
        stream_.next_in = const_cast<Bytef*>(input);
        stream_.avail_in = length;
        uint8_t buffer[kOutputChunkSize];
        for (;;) {
            stream_.next_out = buffer;
            stream_.avail_out = kOutputChunkSize;
            const int result = inflate(&stream_, Z_SYNC_FLUSH);
            const uint32_t produced = kOutputChunkSize - stream_.avail_out;
            if (result == Z_OK && stream_.avail_out == 0) {
                output(buffer, produced);
                continue;  // the buffer filled: there may be more
            }
            output(buffer, produced);
            if (result == Z_OK) {
                return true;  // all input taken
            }
            if (result == Z_BUF_ERROR && stream_.avail_in == 0) {
                // Nothing left to take: the last pass filled the buffer exactly as
                // the input ran out. The entry's CRC and size checks judge the data.
                return true;
            }
            return result == Z_STREAM_END && final;
        }
    }

    bool Finalize() override {
        if (!initialized_) {
            return false;
        }
        initialized_ = false;
        return inflateEnd(&stream_) == Z_OK;
    }

private:
    z_stream stream_{};
    bool initialized_ = false;
};

// Unpacks into a fresh hidden folder beside the output folder, which replaces
// the output folder only when every entry has passed its checks.
class NativeCompressedFileService : public Object, public virtual CompressedFileServiceInterface {
public:
    bool Extract(const std::string& archivePath, CompressedFileType type,
                 const std::string& outputDirectory) override;
    uint64_t DeclaredFileSize(const std::string& archivePath, CompressedFileType type,
                              const std::string& filePath) override;
};

// `path` without trailing separators ("/" stays "/").
std::string ZipOutputPathTrimmed(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    return trimmed;
}

[[noreturn]] void RaiseZipOutputFailed(const std::string& what, const std::string& path, const std::error_code& error) {
    QRM_THROW("compressed-file.write-failed", what + " " + path + ": " + error.message());
}

bool NativeCompressedFileService::Extract(const std::string& archivePath, CompressedFileType type,
                                          const std::string& outputDirectory) {
    if (type != CompressedFileType::ZIP) {
        return false;
    }
    const ZipFile archive(archivePath);
    if (!archive.IsConforming()) {
        QRM_THROW("compressed-file.corrupted", "Zip file does not conform to the supported format");
    }
    if (archive.DeclaredUncompressedSize() > ZipFile::kMaxArchiveBytes) {
        QRM_THROW("compressed-file.corrupted", "Zip file declares more than " +
                                                   std::to_string(ZipFile::kMaxArchiveBytes) + " bytes");
    }

    const std::string output = ZipOutputPathTrimmed(outputDirectory);
    const size_t slash = output.rfind('/');
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        QRM_THROW("compressed-file.write-failed", "Failed to open " + outputDirectory + " for writing");
    }
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : output.substr(0, slash));
    std::error_code error;
    if (!FileManager::CreateDirectories(parent, error)) {
        RaiseZipOutputFailed("Failed to create folder", parent, error);
    }
    // mkdtemp makes the folder 0700 under a name no other extraction has.
    const std::string pattern = (parent == "/" ? "" : parent) + "/.zip-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        RaiseZipOutputFailed("Failed to create folder", pattern, std::error_code(errno, std::generic_category()));
    }
    const std::string staging = buffer.data();
    try {
        for (const ZipCompressedFile& entry : archive.GetEntries()) {
            entry.ExtractFile(staging);
        }
        // An older output goes whole; a link there is removed, never followed.
        std::filesystem::remove_all(output, error);
        if (error) {
            RaiseZipOutputFailed("Failed to remove", output, error);
        }
        if (::rename(staging.c_str(), output.c_str()) != 0) {
            RaiseZipOutputFailed("Failed to move unpacked files to", output,
                                 std::error_code(errno, std::generic_category()));
        }
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        throw;
    }
    return true;
}

uint64_t NativeCompressedFileService::DeclaredFileSize(const std::string& archivePath,
                                                       CompressedFileType type, const std::string& filePath) {
    if (type != CompressedFileType::ZIP) {
        return 0;
    }
    const ZipFile archive(archivePath);
    // Names resolve as the extraction resolves them below its output folder
    // ("./rules.json", "a/../rules.json"); taken from the root, a name that
    // climbs out counts too, though the extraction would refuse it.
    const std::string wanted = NativeFileSystemService::StandardizePath("/" + filePath);
    uint64_t most = 0;
    for (const ZipCompressedFile& entry : archive.GetEntries()) {
        if (!entry.IsOSRestrictedPath() && !entry.IsDirectory() &&
            NativeFileSystemService::StandardizePath("/" + entry.GetName()) == wanted) {
            most = std::max<uint64_t>(most, entry.GetCentralUncompressedSize());
        }
    }
    return most;
}

}  // namespace

std::shared_ptr<StreamDecoderInterface> StreamDecoderInterface::CreateDecompressor(CompressionMethod method) {
    if (method == CompressionMethod::DEFLATE) {
        return std::make_shared<DeflateStreamDecoderImpl>();
    }
    return std::make_shared<StoredStreamDecoderImpl>();
}

std::shared_ptr<CompressedFileServiceInterface> CreateNativeCompressedFileService() {
    return std::make_shared<NativeCompressedFileService>();
}

}  // namespace QuorvaneRarodezirMobile
