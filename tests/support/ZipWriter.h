// Builds zip archives at test time, byte by byte, so that tests can unpack
// well-formed, corrupt and hostile archives made on the spot.
//
// Every entry is stored (method 0) or deflated through zlib (method 8, raw
// deflate), optionally followed by a data descriptor with or without its
// signature. Every field of the local header, the central header, the data
// descriptor and the end record can be set; a field left unset gets the value a
// well-formed archive has, computed from the entry's content and the layout.
//
//     ZipWriter zip;
//     zip.AddDeflated("rules/rules.json", json);
//     zip.AddStored("assets/a.png", png).externalAttributes = 0120777u << 16;  // a link
//     zip.AddDeflated("bad.json", text).crc32 = 0;                             // fails its CRC
//     zip.End().comment = "made by a test";
//     zip.WriteFile(dir.File("bundle.zip"));
//
// All multi-byte fields are written little-endian. Entries go out in the order
// they were added: local header, name, extra field, data, descriptor; then the
// central directory in the same order; then the end record and its comment.
//
// A plain value for one test thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace Testing {

// What follows an entry's data.
enum class ZipDescriptor {
    NONE,               // nothing; the local header carries the CRC and sizes
    WITH_SIGNATURE,     // 50 4B 07 08, CRC-32, compressed size, uncompressed size
    WITHOUT_SIGNATURE,  // CRC-32, compressed size, uncompressed size
};

// One entry. `name` and `content` are all a well-formed entry needs; every other
// field overrides what the writer would otherwise write.
struct ZipWriterEntry {
    std::string name;
    // The uncompressed bytes: the CRC-32 and the uncompressed size are computed
    // from them, and they are stored or deflated into the data unless
    // `compressed` is set.
    std::string content;
    // Written to both headers. 0 stores `content`, 8 deflates it; any other
    // method stores `content` unchanged (set `compressed` for other data).
    uint16_t method = 8;
    // The data bytes exactly as written, in place of `content` stored or deflated.
    std::optional<std::string> compressed;
    // With a descriptor, flag bit 3 is set and the local header's CRC and sizes
    // are 0, as streaming writers do (unless set below).
    ZipDescriptor descriptor = ZipDescriptor::NONE;

    // Central header; unset fields take the computed values.
    uint8_t versionMadeBySpec = 20;
    uint8_t versionMadeByHost = 3;  // UNIX
    uint16_t versionNeeded = 20;
    std::optional<uint16_t> flags;  // default: 0x0008 with a descriptor, else 0
    uint16_t modTime = 0;           // MS-DOS time word
    uint16_t modDate = 0x21;        // MS-DOS date word: 1980-1-1
    std::optional<uint32_t> crc32;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    std::optional<uint16_t> nameLength;  // default: the length of `name`
    std::string centralExtra;            // raw bytes of the extra field
    std::string comment;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0100644u << 16;  // a regular file, rw-r--r--
    std::optional<uint32_t> localHeaderOffset;     // default: where the local header is

    // Local header; unset fields copy the central values (CRC and sizes are 0
    // with a descriptor).
    std::optional<std::string> localName;
    std::optional<uint16_t> localVersionNeeded;
    std::optional<uint16_t> localFlags;
    std::optional<uint16_t> localMethod;
    std::optional<uint16_t> localModTime;
    std::optional<uint16_t> localModDate;
    std::optional<uint32_t> localCrc32;
    std::optional<uint32_t> localCompressedSize;
    std::optional<uint32_t> localUncompressedSize;
    std::string localExtra;

    // Data descriptor; unset fields take the real CRC and sizes.
    std::optional<uint32_t> descriptorCrc32;
    std::optional<uint32_t> descriptorCompressedSize;
    std::optional<uint32_t> descriptorUncompressedSize;
};

// The end-of-central-directory record; unset fields take the computed values.
struct ZipWriterEndRecord {
    uint16_t diskNumber = 0;
    uint16_t centralDirectoryDisk = 0;
    std::optional<uint16_t> entriesOnDisk;  // default: the number of entries
    std::optional<uint16_t> totalEntries;   // default: the number of entries
    std::optional<uint32_t> centralDirectorySize;
    std::optional<uint32_t> centralDirectoryOffset;
    std::string comment;
    std::optional<uint16_t> commentLength;  // default: the length of `comment`
};

class ZipWriter {
public:
    // Adds an entry; the reference stays valid for the writer's life, so fields
    // may be changed after adding.
    ZipWriterEntry& Add(ZipWriterEntry entry);
    ZipWriterEntry& AddStored(const std::string& name, const std::string& content);
    ZipWriterEntry& AddDeflated(const std::string& name, const std::string& content);
    // A directory as most tools write it: stored, no data, external attributes
    // of a directory.
    ZipWriterEntry& AddDirectory(const std::string& name);

    ZipWriterEntry& Entry(size_t index) { return entries_.at(index); }
    size_t EntryCount() const { return entries_.size(); }
    ZipWriterEndRecord& End() { return end_; }

    // Places `bytes` zero bytes before the first local header (every offset
    // counts them). WriteFile leaves them as a hole, so a test can make a large
    // archive without writing it.
    void SetLeadingHole(uint64_t bytes) { leading_hole_ = bytes; }

    // The archive's bytes after the leading hole.
    std::string Bytes() const;

    // Offset in the file of the first data byte of entry `index` (the hole counted).
    uint64_t DataOffset(size_t index) const;

    // Writes the archive to `path`, replacing any file there, the leading hole
    // as a sparse hole. Throws std::runtime_error when the file cannot be written.
    void WriteFile(const std::string& path) const;

    // Raw deflate (no zlib or gzip wrapper), as zip entries hold it.
    static std::string DeflateRaw(const std::string& data, int level = 6);
    static uint32_t Crc32(const std::string& data);
    static uint16_t DosTime(int hour, int minute, int second);
    static uint16_t DosDate(int year, int month, int day);

private:
    std::string Build(uint64_t* dataOffsets) const;

    std::deque<ZipWriterEntry> entries_;
    ZipWriterEndRecord end_;
    uint64_t leading_hole_ = 0;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
