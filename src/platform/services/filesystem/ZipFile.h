// The zip archive reader: ZipFile opens one archive, finds its end record by
// scanning backwards, and loads every central-directory entry with its local
// header and data descriptor; ZipCompressedFile is one entry, which can check
// its headers agree and write itself below an output directory, decoding stored
// and deflated data and checking its CRC-32 and size as it goes.
//
// Single-disk archives with 32-bit sizes and offsets are read; ZIP64 archives,
// encryption and methods other than stored and deflated are recognised only far
// enough to mark the archive as not conforming (IsConforming), and extracting
// such an entry fails. All reads go through one file handler and all writes
// through a directory handler and file handlers.
//
// Used only by the compressed file service. A ZipFile and its entries belong to
// one thread; they share the archive's file handler, which stays open while any
// of them lives. Every failure raises an SdkError whose code begins
// "compressed-file.".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/platformShim/FileHandlerInterface.h"

namespace QuorvaneRarodezirMobile {

// One record of an extra field: its header id and its data.
using ZipExtraRecord = std::pair<uint16_t, std::string>;

class ZipCompressedFile {
public:
    // Loads the entry whose central header starts at `offset` of the archive:
    // the central header, the local header it points at, and the data
    // descriptor; then checks that name, method and flags of the two headers
    // agree. Raises "compressed-file.read-failed" "Failed to read zip file" on a
    // short read, "compressed-file.corrupted" "File header corrupted" on a wrong
    // signature and "compressed-file.corrupted" "File header mismatch: FILE NAME"
    // (or "COMPRESSION METHOD", "FLAGS") when the headers disagree.
    ZipCompressedFile(std::shared_ptr<FileHandlerInterface> file, uint64_t offset);

    // Writes the entry below `outputDirectory`: nothing for operating-system
    // bookkeeping names, the subdirectory for a directory entry, else the file,
    // decoded, written through a file handler (new files 0600) and checked.
    // Raises (messages end with the entry's name):
    //   "compressed-file.write-failed" "Failed to open <name> for writing" (a name
    //     that climbs out of the directory or holds a NUL byte, or an open that fails),
    //   "compressed-file.write-failed" "Failed to write output file <name>",
    //   "compressed-file.init-failed" "Failed to initialize decompressor",
    //   "compressed-file.read-failed" "Failed to read zip file",
    //   "compressed-file.decompression-failed" "Failed to decompress zipped file",
    //   "compressed-file.close-failed" "Failed to finalize decompression",
    //   "compressed-file.decompression-failed" "CRC32 mismatch for <name>",
    //   "compressed-file.decompression-failed" "Uncompressed file size mismatch for
    //     <name>" (as soon as the data gives more bytes than the central header
    //     declares, or at the end when it gave fewer).
    // A failure may leave a partial file; the compressed file service removes it.
    void ExtractFile(const std::string& outputDirectory) const;

    // A name ending in "/" or "\" whose central uncompressed size is 0.
    bool IsDirectory() const;
    // A name holding "__MACOSX" or ".DS_Store".
    bool IsOSRestrictedPath() const;
    // False for ZIP64, encryption or patch data (flag bits 0, 4, 5), a disk start
    // other than 0, and methods other than 0, 8 and 9.
    bool IsConforming() const;

    // The central size when above 0, else the descriptor's 64-bit one when above
    // 0, else its 32-bit one.
    uint64_t CompressedSize() const;
    uint64_t UncompressedSize() const;
    // "20.0" for 20: the low byte, ".", the high byte.
    std::string ZipVersionRequired() const;
    // "2019-3-7 9:5:30": the central MS-DOS date and time, numbers unpadded.
    std::string LastModified() const;
    // The name of the host system in the version-made-by byte.
    std::string Creator() const;
    // The name of the central compression method.
    std::string CompressionMethod() const;

    const std::string& GetName() const { return central_.name; }
    uint32_t GetCentralUncompressedSize() const { return central_.uncompressedSize; }
    uint32_t GetExternalAttributes() const { return central_.externalAttributes; }
    // 46 plus the lengths of name, extra field and comment.
    uint32_t GetCentralHeaderLength() const { return central_header_length_; }
    const std::vector<ZipExtraRecord>& GetCentralExtraRecords() const { return central_.extra; }
    const std::string& GetComment() const { return central_.comment; }

private:
    struct CentralHeader {
        uint32_t signature = 0;
        uint8_t versionMadeBySpec = 0;
        uint8_t versionMadeByHost = 0;
        uint16_t versionNeeded = 0;
        uint16_t flags = 0;
        uint16_t method = 0;
        uint16_t modTime = 0;
        uint16_t modDate = 0;
        uint32_t crc32 = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint16_t nameLength = 0;
        uint16_t extraLength = 0;
        uint16_t commentLength = 0;
        uint16_t diskNumberStart = 0;
        uint16_t internalAttributes = 0;
        uint32_t externalAttributes = 0;
        uint32_t localHeaderOffset = 0;
        std::string name;
        std::vector<ZipExtraRecord> extra;
        std::string comment;
    };
    struct LocalHeader {
        uint32_t signature = 0;
        uint16_t versionNeeded = 0;
        uint16_t flags = 0;
        uint16_t method = 0;
        uint16_t modTime = 0;
        uint16_t modDate = 0;
        uint32_t crc32 = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint16_t nameLength = 0;
        uint16_t extraLength = 0;
        std::string name;
        std::vector<ZipExtraRecord> extra;
    };
    struct DataDescriptor {
        uint32_t signature = 0;
        uint32_t crc32 = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint64_t compressedSize64 = 0;
        uint64_t uncompressedSize64 = 0;
    };

    void LoadCentralDirectoryHeader(uint64_t offset);
    void LoadLocalFileHeader();
    void LoadDataDescriptor();
    void CompareHeaders() const;
    // Splits an extra field into records; a record that runs past the end of
    // the field ends the split. Returns whether a ZIP64 record was among them.
    static bool SplitExtraField(const std::string& field, std::vector<ZipExtraRecord>& records);

    std::shared_ptr<FileHandlerInterface> file_;
    uint64_t data_offset_ = 0;
    uint32_t central_header_length_ = 0;
    CentralHeader central_;
    LocalHeader local_;
    DataDescriptor descriptor_;
    bool zip64_ = false;
};

class ZipFile {
public:
    // An archive larger than this, or whose entries declare more than this in
    // all, is refused by the compressed file service.
    static constexpr uint64_t kMaxArchiveBytes = 268435456;  // 256 MiB
    // More entries than this make the archive not conforming.
    static constexpr uint32_t kMaxEntries = 10000;

    // Opens the archive at `archivePath` and loads its end record and entries.
    // Raises "compressed-file.read-failed" "Failed to open zip file" when it
    // cannot be opened, "compressed-file.corrupted" "File does not appear to be
    // a zip file" without an end record, and the errors of ZipCompressedFile's
    // constructor for each entry. Loading stops after kMaxEntries + 1 entries:
    // the archive does not conform by then.
    explicit ZipFile(const std::string& archivePath);

    // False for an archive over kMaxArchiveBytes, one that spans disks, whose
    // counts disagree or hold the ZIP64 markers, with more than kMaxEntries
    // entries, or with any entry that does not conform.
    bool IsConforming() const { return conforming_; }

    // The central uncompressed sizes of all entries, added up.
    uint64_t DeclaredUncompressedSize() const;

    const std::vector<ZipCompressedFile>& GetEntries() const { return entries_; }
    const std::string& GetComment() const { return comment_; }

private:
    // The offset of the end record's signature, or -1 when there is none: the
    // last 128-byte window from the end of the file that holds it, windows
    // overlapping by 3 bytes so that no signature falls between two, and the
    // earliest signature in that window. Found with large reads: a file of
    // any size without a signature costs one pass over it.
    int64_t LocateDirectory();
    // The offset of the last signature in the file of `size` bytes, or -1.
    int64_t FindLastSignature(uint64_t size);
    void LoadDirectory();
    void LoadFileHeaders();

    std::shared_ptr<FileHandlerInterface> file_;
    bool conforming_ = true;
    uint64_t directory_offset_ = 0;
    uint32_t signature_ = 0;
    uint16_t disk_number_ = 0;
    uint16_t central_directory_disk_ = 0;
    uint16_t entries_on_disk_ = 0;
    uint16_t total_entries_ = 0;
    uint32_t central_directory_size_ = 0;
    uint32_t central_directory_offset_ = 0;
    uint16_t comment_length_ = 0;
    std::string comment_;
    std::vector<ZipCompressedFile> entries_;
};

}  // namespace QuorvaneRarodezirMobile
