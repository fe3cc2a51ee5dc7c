#include "platform/services/filesystem/ZipFile.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "mobilecore/platformShim/DirectoryHandlerInterface.h"
#include "mobilecore/util/SdkError.h"
#include "platform/services/filesystem/NativeCompressedFileService.h"
#include "platform/services/filesystem/NativeFileSystemService.h"

namespace QuorvaneRarodezirMobile {

namespace ZipFileFormat {

constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kDescriptorReadSize = 24;
// The end-record scan and the entry data go through one buffer of this size.
constexpr uint32_t kChunkSize = 128;
// Consecutive scan windows share this many bytes, so a signature never falls
// between two windows.
constexpr uint32_t kScanOverlap = 3;
// The search for the last signature reads the file backwards in blocks of this
// size: a file that is no archive at all is read once, in a few hundred
// reads, instead of one 128-byte read for every 125 bytes.
constexpr uint32_t kScanBlockSize = 1 << 20;
constexpr uint16_t kFlagDescriptor = 0x0008;
// Encryption (bit 0), enhanced deflate (bit 4) and patch data (bit 5).
constexpr uint16_t kFlagsNotConforming = 0x0031;
constexpr uint16_t kZip64ExtraId = 0x0001;

uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t Le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(Le16(bytes)) | static_cast<uint32_t>(Le16(bytes + 2)) << 16;
}

uint64_t Le64(const uint8_t* bytes) {
    return static_cast<uint64_t>(Le32(bytes)) | static_cast<uint64_t>(Le32(bytes + 4)) << 32;
}

[[noreturn]] void RaiseReadFailed() { QRM_THROW("compressed-file.read-failed", "Failed to read zip file"); }

// Reads exactly `count` bytes at the file's current position.
void ReadExactly(FileHandlerInterface& file, uint8_t* buffer, uint32_t count) {
    if (file.Read(count, buffer) != count) {
        RaiseReadFailed();
    }
}

void ReadExactlyAt(FileHandlerInterface& file, uint64_t offset, uint8_t* buffer, uint32_t count) {
    if (!file.MoveToOffset(offset)) {
        RaiseReadFailed();
    }
    ReadExactly(file, buffer, count);
}

std::string ReadTextAt(FileHandlerInterface& file, uint64_t offset, uint32_t count) {
    std::string text(count, '\0');
    if (count > 0) {
        ReadExactlyAt(file, offset, reinterpret_cast<uint8_t*>(&text[0]), count);
    }
    return text;
}

bool EndsWithSeparator(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

}  // namespace ZipFileFormat

// ---- ZipCompressedFile ----

ZipCompressedFile::ZipCompressedFile(std::shared_ptr<FileHandlerInterface> file, uint64_t offset)
    : file_(std::move(file)) {
    LoadCentralDirectoryHeader(offset);
    LoadLocalFileHeader();
    LoadDataDescriptor();
    CompareHeaders();
}

bool ZipCompressedFile::SplitExtraField(const std::string& field, std::vector<ZipExtraRecord>& records) {
    bool zip64 = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(field.data());
    size_t at = 0;
    while (at + 4 <= field.size()) {
        const uint16_t id = ZipFileFormat::Le16(bytes + at);
        const uint16_t size = ZipFileFormat::Le16(bytes + at + 2);
        if (size > field.size() - at - 4) {
            break;  // runs past the field: the rest is padding or damage, never read beyond it
        }
        zip64 = zip64 || id == ZipFileFormat::kZip64ExtraId;
        records.emplace_back(id, field.substr(at + 4, size));
        at += 4 + size;
    }
    return zip64;
}

void ZipCompressedFile::LoadCentralDirectoryHeader(uint64_t offset) {
    using namespace ZipFileFormat;
    uint8_t header[kCentralHeaderSize];
    ReadExactlyAt(*file_, offset, header, kCentralHeaderSize);
    central_.signature = Le32(header);
    central_.versionMadeBySpec = header[4];
    central_.versionMadeByHost = header[5];
    central_.versionNeeded = Le16(header + 6);
    central_.flags = Le16(header + 8);
    central_.method = Le16(header + 10);
    central_.modTime = Le16(header + 12);
    central_.modDate = Le16(header + 14);
    central_.crc32 = Le32(header + 16);
    central_.compressedSize = Le32(header + 20);
    central_.uncompressedSize = Le32(header + 24);
    central_.nameLength = Le16(header + 28);
    central_.extraLength = Le16(header + 30);
    central_.commentLength = Le16(header + 32);
    central_.diskNumberStart = Le16(header + 34);
    central_.internalAttributes = Le16(header + 36);
    central_.externalAttributes = Le32(header + 38);
    central_.localHeaderOffset = Le32(header + 42);
    if (central_.signature != kCentralHeaderSignature) {
        QRM_THROW("compressed-file.corrupted", "File header corrupted");
    }
    zip64_ = central_.compressedSize == 0xFFFFFFFF || central_.uncompressedSize == 0xFFFFFFFF ||
             central_.diskNumberStart == 0xFFFF || central_.localHeaderOffset == 0xFFFFFFFF;
    const uint32_t variable = static_cast<uint32_t>(central_.nameLength) + central_.extraLength + central_.commentLength;
    central_header_length_ = kCentralHeaderSize + variable;
    const std::string bytes = ReadTextAt(*file_, offset + kCentralHeaderSize, variable);
    central_.name = bytes.substr(0, central_.nameLength);
    zip64_ = SplitExtraField(bytes.substr(central_.nameLength, central_.extraLength), central_.extra) || zip64_;
    central_.comment = bytes.substr(static_cast<size_t>(central_.nameLength) + central_.extraLength);
}

void ZipCompressedFile::LoadLocalFileHeader() {
    using namespace ZipFileFormat;
    const uint64_t offset = central_.localHeaderOffset;
    uint8_t header[kLocalHeaderSize];
    ReadExactlyAt(*file_, offset, header, kLocalHeaderSize);
    local_.signature = Le32(header);
    local_.versionNeeded = Le16(header + 4);
    local_.flags = Le16(header + 6);
    local_.method = Le16(header + 8);
    local_.modTime = Le16(header + 10);
    local_.modDate = Le16(header + 12);
    local_.crc32 = Le32(header + 14);
    local_.compressedSize = Le32(header + 18);
    local_.uncompressedSize = Le32(header + 22);
    local_.nameLength = Le16(header + 26);
    local_.extraLength = Le16(header + 28);
    if (local_.signature != kLocalHeaderSignature) {
        QRM_THROW("compressed-file.corrupted", "File header corrupted");
    }
    const uint32_t variable = static_cast<uint32_t>(local_.nameLength) + local_.extraLength;
    const std::string bytes = ReadTextAt(*file_, offset + kLocalHeaderSize, variable);
    local_.name = bytes.substr(0, local_.nameLength);
    SplitExtraField(bytes.substr(local_.nameLength), local_.extra);
    data_offset_ = offset + kLocalHeaderSize + variable;
}

void ZipCompressedFile::LoadDataDescriptor() {
    using namespace ZipFileFormat;
    uint8_t bytes[kDescriptorReadSize];
    ReadExactlyAt(*file_, data_offset_ + local_.compressedSize, bytes, kDescriptorReadSize);
    const uint8_t* fields = nullptr;
    if (Le32(bytes) == kDescriptorSignature) {
        descriptor_.signature = kDescriptorSignature;
        fields = bytes + 4;
    } else if ((central_.flags & kFlagDescriptor) != 0) {
        fields = bytes;
    } else {
        return;
    }
    descriptor_.crc32 = Le32(fields);
    if (zip64_) {
        descriptor_.compressedSize64 = Le64(fields + 4);
        descriptor_.uncompressedSize64 = Le64(fields + 12);
    } else {
        descriptor_.compressedSize = Le32(fields + 4);
        descriptor_.uncompressedSize = Le32(fields + 8);
    }
}

void ZipCompressedFile::CompareHeaders() const {
    if (central_.name != local_.name) {
        QRM_THROW("compressed-file.corrupted", "File header mismatch: FILE NAME");
    }
    if (central_.method != local_.method) {
        QRM_THROW("compressed-file.corrupted", "File header mismatch: COMPRESSION METHOD");
    }
    if (central_.flags != local_.flags) {
        QRM_THROW("compressed-file.corrupted", "File header mismatch: FLAGS");
    }
}

bool ZipCompressedFile::IsDirectory() const {
    // Streaming writers store a directory as an empty deflate stream (2 bytes),
    // so only the uncompressed size tells.
    return ZipFileFormat::EndsWithSeparator(central_.name) && central_.uncompressedSize == 0;
}

bool ZipCompressedFile::IsOSRestrictedPath() const {
    return central_.name.find("__MACOSX") != std::string::npos ||
           central_.name.find(".DS_Store") != std::string::npos;
}

bool ZipCompressedFile::IsConforming() const {
    const uint16_t method = central_.method;
    return !zip64_ && (central_.flags & ZipFileFormat::kFlagsNotConforming) == 0 && central_.diskNumberStart == 0 &&
           (method == 0 || method == 8 || method == 9);
}

uint64_t ZipCompressedFile::CompressedSize() const {
    if (central_.compressedSize > 0) {
        return central_.compressedSize;
    }
    return descriptor_.compressedSize64 > 0 ? descriptor_.compressedSize64 : descriptor_.compressedSize;
}

uint64_t ZipCompressedFile::UncompressedSize() const {
    if (central_.uncompressedSize > 0) {
        return central_.uncompressedSize;
    }
    return descriptor_.uncompressedSize64 > 0 ? descriptor_.uncompressedSize64 : descriptor_.uncompressedSize;
}

std::string ZipCompressedFile::ZipVersionRequired() const {
    return std::to_string(central_.versionNeeded & 0xFF) + "." + std::to_string(central_.versionNeeded >> 8);
}

std::string ZipCompressedFile::LastModified() const {
    const uint16_t date = central_.modDate;
    const uint16_t time = central_.modTime;
    return std::to_string((date >> 9) + 1980) + "-" + std::to_string((date >> 5) & 15) + "-" +
           std::to_string(date & 31) + " " + std::to_string(time >> 11) + ":" + std::to_string((time >> 5) & 63) +
           ":" + std::to_string((time & 31) * 2);
}

std::string ZipCompressedFile::Creator() const {
    static const char* const kHosts[] = {
        "MS-DOS and OS/2", "Amiga", "OpenVMS", "UNIX", "VM/CMS", "Atari ST", "OS/2 H.P.F.S.",
        "Macintosh", "Z-System", "CP/M", "Windows NTFS", "MVS (OS/390 - Z/OS)", "VSE", "Acorn Risc",
        "VFAT", "alternate MVS", "BeOS", "Tandem", "OS/400", "OS/X (Darwin)",
    };
    const size_t host = central_.versionMadeByHost;
    return host < sizeof(kHosts) / sizeof(kHosts[0]) ? kHosts[host] : "Unknown";
}

std::string ZipCompressedFile::CompressionMethod() const {
    switch (central_.method) {
        case 0: return "no compression";
        case 1: return "shrunk";
        case 2:
        case 3:
        case 4:
        case 5: return "reduced with compression factor " + std::to_string(central_.method - 1);
        case 6: return "imploded";
        case 8: return "deflated";
        case 9: return "enhanced deflated";
        case 10: return "PKWare DCL imploded";
        case 12: return "compressed using BZIP2";
        case 14: return "LZMA";
        case 18: return "compressed using IBM TERSE";
        case 19: return "IBM LZ77 z";
        case 98: return "PPMd version I, Rev 1";
        default: return "reserved";
    }
}

void ZipCompressedFile::ExtractFile(const std::string& outputDirectory) const {
    using namespace ZipFileFormat;
    const std::shared_ptr<DirectoryHandlerInterface> directory = DirectoryHandlerInterface::CreateFromPath(outputDirectory);
    if (IsOSRestrictedPath()) {
        return;
    }
    const std::string& name = central_.name;
    // A NUL byte would cut the path short where the system reads it, after the
    // handler checked the whole name.
    const bool holdsNul = name.find('\0') != std::string::npos;
    if (IsDirectory()) {
        // Like a name that climbs out, one that cannot be made is simply not made.
        if (!holdsNul) {
            directory->MoveToSubDirectory(name, true);
        }
        return;
    }
    // Whatever the external attributes say (a link, a device), the entry becomes
    // a plain file holding its data.
    const std::shared_ptr<FileHandlerInterface> output =
        holdsNul ? nullptr : directory->CreateFileHandlerInDirectory(name);
    if (!output || !output->OpenForWriting()) {
        QRM_THROW("compressed-file.write-failed", "Failed to open " + name + " for writing");
    }

    std::shared_ptr<StreamDecoderInterface> decoder;
    if (central_.method == 0) {
        decoder = StreamDecoderInterface::CreateDecompressor(QuorvaneRarodezirMobile::CompressionMethod::STORED);
    } else if (central_.method == 8 || central_.method == 9) {
        decoder = StreamDecoderInterface::CreateDecompressor(QuorvaneRarodezirMobile::CompressionMethod::DEFLATE);
    }
    if (!decoder || !decoder->Initialize()) {
        QRM_THROW("compressed-file.init-failed", "Failed to initialize decompressor");
    }

    uLong crc = crc32(0L, Z_NULL, 0);
    // Bytes the entry may still write: never more than its header declares.
    uint64_t remaining = central_.uncompressedSize;
    const StreamDecoderOutput sink = [&](const uint8_t* bytes, uint64_t count) {
        if (count > remaining) {
            QRM_THROW("compressed-file.decompression-failed", "Uncompressed file size mismatch for " + name);
        }
        if (count == 0) {
            return;
        }
        remaining -= count;
        crc = crc32(crc, bytes, static_cast<uInt>(count));
        if (output->Write(static_cast<uint32_t>(count), bytes) != count) {
            QRM_THROW("compressed-file.write-failed", "Failed to write output file " + name);
        }
    };

    // The data is read in order from its first byte, so one move is enough.
    if (!file_->MoveToOffset(data_offset_)) {
        RaiseReadFailed();
    }
    uint8_t chunk[kChunkSize];
    uint64_t left = central_.compressedSize;
    while (left > kChunkSize) {
        ReadExactly(*file_, chunk, kChunkSize);
        if (!decoder->Process(chunk, kChunkSize, false, sink)) {
            QRM_THROW("compressed-file.decompression-failed", "Failed to decompress zipped file");
        }
        left -= kChunkSize;
    }
    ReadExactly(*file_, chunk, static_cast<uint32_t>(left));
    if (!decoder->Process(chunk, static_cast<uint32_t>(left), true, sink)) {
        QRM_THROW("compressed-file.decompression-failed", "Failed to decompress zipped file");
    }
    if (!decoder->Finalize()) {
        QRM_THROW("compressed-file.close-failed", "Failed to finalize decompression");
    }
    if (crc != central_.crc32) {
        QRM_THROW("compressed-file.decompression-failed", "CRC32 mismatch for " + name);
    }
    if (remaining > 0) {
        QRM_THROW("compressed-file.decompression-failed", "Uncompressed file size mismatch for " + name);
    }
    // The handler holds written bytes until it closes; only then are they all on disk.
    if (!output->Close()) {
        QRM_THROW("compressed-file.write-failed", "Failed to write output file " + name);
    }
}

// ---- ZipFile ----

ZipFile::ZipFile(const std::string& archivePath) : file_(CreateNativeFileHandler(archivePath)) {
    const int64_t size = file_->Size();
    if (size > static_cast<int64_t>(kMaxArchiveBytes)) {
        conforming_ = false;
    }
    if (!file_->OpenForReading()) {
        QRM_THROW("compressed-file.read-failed", "Failed to open zip file");
    }
    const int64_t located = LocateDirectory();
    if (located < 0) {
        QRM_THROW("compressed-file.corrupted", "File does not appear to be a zip file");
    }
    directory_offset_ = static_cast<uint64_t>(located);
    LoadDirectory();
    LoadFileHeaders();
    if (disk_number_ != 0 || central_directory_disk_ != 0 || entries_on_disk_ != total_entries_ ||
        entries_.size() > kMaxEntries || entries_on_disk_ == 0xFFFF || total_entries_ == 0xFFFF ||
        central_directory_size_ == 0xFFFFFFFF || central_directory_offset_ == 0xFFFFFFFF) {
        conforming_ = false;
    }
}

int64_t ZipFile::LocateDirectory() {
    using namespace ZipFileFormat;
    const int64_t size = file_->Size();
    if (size < 4) {
        return -1;
    }
    const int64_t last = FindLastSignature(static_cast<uint64_t>(size));
    if (last < 0) {
        return -1;
    }
    // The windows counted from the end of the file step back by 125 bytes, so
    // the k-th one (from 0) holds exactly the signatures that start between
    // size - 128 - 125k and size - 4 - 125k: the first window that holds any
    // is the one holding the last, and the answer is its earliest signature.
    const auto file_size = static_cast<uint64_t>(size);
    const uint64_t step = kChunkSize - kScanOverlap;
    const uint64_t end = file_size - (file_size - 4 - static_cast<uint64_t>(last)) / step * step;
    const uint64_t start = end > kChunkSize ? end - kChunkSize : 0;
    uint8_t window[kChunkSize];
    const auto count = static_cast<uint32_t>(end - start);
    ReadExactlyAt(*file_, start, window, count);
    for (uint32_t i = 0; i + 4 <= count; ++i) {
        if (Le32(window + i) == kEndRecordSignature) {
            return static_cast<int64_t>(start + i);
        }
    }
    return last;  // not reached: the window holds `last`
}

int64_t ZipFile::FindLastSignature(uint64_t size) {
    using namespace ZipFileFormat;
    std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(size, kScanBlockSize)));
    uint64_t end = size;
    for (;;) {
        const uint64_t start = end > kScanBlockSize ? end - kScanBlockSize : 0;
        const auto count = static_cast<uint32_t>(end - start);
        ReadExactlyAt(*file_, start, block.data(), count);
        // The last 'P' that starts a whole signature, found from the end.
        size_t limit = count - kScanOverlap;
        while (limit > 0) {
            const void* found = ::memrchr(block.data(), kEndRecordSignature & 0xFF, limit);
            if (found == nullptr) {
                break;
            }
            const auto at = static_cast<size_t>(static_cast<const uint8_t*>(found) - block.data());
            if (Le32(block.data() + at) == kEndRecordSignature) {
                return static_cast<int64_t>(start + at);
            }
            limit = at;
        }
        if (start == 0) {
            return -1;
        }
        // The blocks overlap by 3 bytes, so no signature falls between two.
        end = start + kScanOverlap;
    }
}

void ZipFile::LoadDirectory() {
    using namespace ZipFileFormat;
    uint8_t record[kEndRecordSize];
    ReadExactlyAt(*file_, directory_offset_, record, kEndRecordSize);
    signature_ = Le32(record);
    disk_number_ = Le16(record + 4);
    central_directory_disk_ = Le16(record + 6);
    entries_on_disk_ = Le16(record + 8);
    total_entries_ = Le16(record + 10);
    central_directory_size_ = Le32(record + 12);
    central_directory_offset_ = Le32(record + 16);
    comment_length_ = Le16(record + 20);
    comment_ = ReadTextAt(*file_, directory_offset_ + kEndRecordSize, comment_length_);
}

void ZipFile::LoadFileHeaders() {
    uint64_t offset = central_directory_offset_;
    for (uint32_t loaded = 0; loaded < total_entries_ && offset < directory_offset_; ++loaded) {
        if (entries_.size() > kMaxEntries) {
            break;  // the archive does not conform; the rest need not be read
        }
        entries_.emplace_back(file_, offset);
        if (!entries_.back().IsConforming()) {
            conforming_ = false;
        }
        offset += entries_.back().GetCentralHeaderLength();
    }
}

uint64_t ZipFile::DeclaredUncompressedSize() const {
    uint64_t total = 0;
    for (const ZipCompressedFile& entry : entries_) {
        total += entry.GetCentralUncompressedSize();
    }
    return total;
}

}  // namespace QuorvaneRarodezirMobile
