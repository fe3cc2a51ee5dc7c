/*
 * Checks ZipWriter's output against byte positions worked out by hand instead of reading it back
 * with a zip library, so a misplaced field shows up directly. Le16 and Le32 decode fields, and
 * Inflate undoes the compression through zlib. The positions rest on the fixed sizes of the
 * records: 30 bytes for a local header, 46 for a central header and 22 for the end record, each
 * before its variable parts. The tests cover the normal layout, descriptors, overrides and the
 * leading hole.
 */
#include "support/ZipWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

uint32_t Le16(const std::string& bytes, size_t at) {
    // The casts to uint8_t stop bytes of 0x80 and above from being sign-extended where char is
    // signed. Reading past the end throws through at().
    return static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8;
}

uint32_t Le32(const std::string& bytes, size_t at) { return Le16(bytes, at) | Le16(bytes, at + 2) << 16; }

std::string Inflate(const std::string& raw) {
    z_stream stream{};
    EXPECT_EQ(Z_OK, inflateInit2(&stream, -15));
    // A fixed 1 MiB buffer: larger content would not reach Z_STREAM_END and would fail the check
    // below.
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, inflate(&stream, Z_FINISH));
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

TEST(ZipWriterTest, WritesLocalHeadersDataCentralDirectoryAndEndRecord) {
    const std::string json(3000, 'j');
    ZipWriter zip;
    zip.AddStored("a.txt", "hello");
    ZipWriterEntry& deflated = zip.AddDeflated("dir/b.json", json);
    // 9:05:30 and 2019-3-7 encode to the words 0x48AF and 0x4E67 checked below.
    deflated.modTime = ZipWriter::DosTime(9, 5, 30);
    deflated.modDate = ZipWriter::DosDate(2019, 3, 7);
    zip.End().comment = "0123456789";
    const std::string bytes = zip.Bytes();

    // First local header, then "hello" stored.
    EXPECT_EQ(0x04034b50u, Le32(bytes, 0));
    EXPECT_EQ(0u, Le16(bytes, 6));  // flags
    EXPECT_EQ(0u, Le16(bytes, 8));  // method
    EXPECT_EQ(ZipWriter::Crc32("hello"), Le32(bytes, 14));
    EXPECT_EQ(5u, Le32(bytes, 18));
    EXPECT_EQ(5u, Le32(bytes, 22));
    EXPECT_EQ(5u, Le16(bytes, 26));
    EXPECT_EQ("a.txt", bytes.substr(30, 5));
    // 30 header bytes plus the 5 of "a.txt". The 5 data bytes follow, so the next header starts at
    // 40.
    EXPECT_EQ(35u, zip.DataOffset(0));
    EXPECT_EQ("hello", bytes.substr(35, 5));

    // Second local header, then deflate data that inflates to the content.
    const size_t second = 40;
    EXPECT_EQ(0x04034b50u, Le32(bytes, second));
    EXPECT_EQ(8u, Le16(bytes, second + 8));
    EXPECT_EQ(0x48AFu, Le16(bytes, second + 10));
    EXPECT_EQ(0x4E67u, Le16(bytes, second + 12));
    // Read from the archive rather than fixed, because the deflated size depends on zlib.
    const uint32_t compressedSize = Le32(bytes, second + 18);
    EXPECT_EQ(3000u, Le32(bytes, second + 22));
    // 40 + 30 + 10 bytes of name = 80.
    EXPECT_EQ(second + 30 + 10, zip.DataOffset(1));
    EXPECT_EQ(json, Inflate(bytes.substr(zip.DataOffset(1), compressedSize)));

    // End record: counts, central directory size and offset, comment last.
    const size_t end = bytes.size() - 22 - 10;
    // The end record was located from the back: 22 fixed bytes plus the 10 of the comment.
    EXPECT_EQ(0x06054b50u, Le32(bytes, end));
    EXPECT_EQ(2u, Le16(bytes, end + 8));
    EXPECT_EQ(2u, Le16(bytes, end + 10));
    const uint32_t centralSize = Le32(bytes, end + 12);
    const uint32_t centralOffset = Le32(bytes, end + 16);
    EXPECT_EQ(zip.DataOffset(1) + compressedSize, centralOffset);
    // The central directory must run right up to the end record, with no gap.
    EXPECT_EQ(end, centralOffset + centralSize);
    EXPECT_EQ(10u, Le16(bytes, end + 20));
    EXPECT_EQ("0123456789", bytes.substr(end + 22));

    // Central headers point back at the local headers.
    EXPECT_EQ(0x02014b50u, Le32(bytes, centralOffset));
    EXPECT_EQ(0u, Le32(bytes, centralOffset + 42));
    // Skips the first central header: 46 fixed bytes and the 5 of "a.txt", with no extra field or
    // comment.
    const size_t secondCentral = centralOffset + 46 + 5;
    EXPECT_EQ(0x02014b50u, Le32(bytes, secondCentral));
    EXPECT_EQ(compressedSize, Le32(bytes, secondCentral + 20));
    EXPECT_EQ(second, Le32(bytes, secondCentral + 42));
    EXPECT_EQ("dir/b.json", bytes.substr(secondCentral + 46, 10));
}

TEST(ZipWriterTest, StreamedEntriesCarryTheirSizesInADescriptorWithOrWithoutSignature) {
    const struct {
        ZipDescriptor descriptor;
        size_t signatureBytes;
    } cases[] = {{ZipDescriptor::WITH_SIGNATURE, 4}, {ZipDescriptor::WITHOUT_SIGNATURE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signatureBytes);
        ZipWriter zip;
        zip.AddStored("x", "abc").descriptor = c.descriptor;
        const std::string bytes = zip.Bytes();
        EXPECT_EQ(8u, Le16(bytes, 6));  // flag bit 3
        // The CRC and both sizes are 0 here, since a streamed entry carries them after its data.
        EXPECT_EQ(0u, Le32(bytes, 14));
        EXPECT_EQ(0u, Le32(bytes, 18));
        EXPECT_EQ(0u, Le32(bytes, 22));
        // The descriptor starts after the 30-byte header, the 1-byte name and the 3 data bytes, at
        // 34.
        size_t at = 31 + 3;
        if (c.signatureBytes != 0) {
            EXPECT_EQ(0x08074b50u, Le32(bytes, at));
        }
        at += c.signatureBytes;
        EXPECT_EQ(ZipWriter::Crc32("abc"), Le32(bytes, at));
        EXPECT_EQ(3u, Le32(bytes, at + 4));
        EXPECT_EQ(3u, Le32(bytes, at + 8));
        // The CRC and two sizes take 12 bytes, so the central directory begins at 46 without the
        // signature and at 50 with it.
        const size_t central = at + 12;
        EXPECT_EQ(0x02014b50u, Le32(bytes, central));
        EXPECT_EQ(8u, Le16(bytes, central + 8));
        // The central header still holds the real size, unlike the local one.
        EXPECT_EQ(3u, Le32(bytes, central + 24));
    }
}

TEST(ZipWriterTest, EveryOverrideLandsInItsField) {
    ZipWriter zip;
    ZipWriterEntry& entry = zip.AddDeflated("x.json", "{}");
    entry.compressed = "raw";
    entry.crc32 = 7;
    entry.uncompressedSize = 100;
    entry.localName = "X.json";
    entry.localMethod = 0;
    entry.localFlags = 1;
    entry.centralExtra = std::string("\x01\x00\x00\x00", 4);
    entry.diskNumberStart = 2;
    entry.localHeaderOffset = 0x1234;
    zip.End().totalEntries = 0xFFFF;
    zip.End().commentLength = 3;
    const std::string bytes = zip.Bytes();

    EXPECT_EQ(1u, Le16(bytes, 6));
    EXPECT_EQ(0u, Le16(bytes, 8));
    // Only the central CRC was overridden; the local header copies it because the entry has no
    // descriptor.
    EXPECT_EQ(7u, Le32(bytes, 14));
    // Not overridden, so it is the length of "raw".
    EXPECT_EQ(3u, Le32(bytes, 18));
    EXPECT_EQ(100u, Le32(bytes, 22));
    EXPECT_EQ("X.json", bytes.substr(30, 6));
    EXPECT_EQ("raw", bytes.substr(36, 3));
    // 30 header bytes, 6 of name and 3 of data.
    const size_t central = 39;
    EXPECT_EQ(8u, Le16(bytes, central + 10));
    EXPECT_EQ(4u, Le16(bytes, central + 30));
    EXPECT_EQ(2u, Le16(bytes, central + 34));
    EXPECT_EQ(0x1234u, Le32(bytes, central + 42));
    // The central header is followed by its 6-byte name and 4-byte extra field.
    const size_t end = central + 46 + 6 + 4;
    // Stays at the real count, as only the total was overridden.
    EXPECT_EQ(1u, Le16(bytes, end + 8));
    EXPECT_EQ(0xFFFFu, Le16(bytes, end + 10));
    EXPECT_EQ(3u, Le16(bytes, end + 20));
    // The comment length claims 3 bytes, yet none follow the record.
    EXPECT_EQ(end + 22, bytes.size());
}

TEST(ZipWriterTest, ALeadingHoleIsCountedInEveryOffsetAndWrittenSparse) {
    TempDir dir;
    // 64 MiB, or 67108864 bytes.
    const uint64_t hole = 64ull << 20;
    ZipWriter zip;
    zip.AddStored("x", "abc");
    zip.SetLeadingHole(hole);
    zip.WriteFile(dir.File("big.zip"));
    const std::string bytes = zip.Bytes();

    EXPECT_EQ(hole + bytes.size(), std::filesystem::file_size(dir.File("big.zip")));
    EXPECT_EQ(hole + 31, zip.DataOffset(0));
    const size_t end = bytes.size() - 22;
    // The central directory starts at 30 + 1 + 3 = 34 within the bytes, and the stored offset adds
    // the hole.
    EXPECT_EQ(hole + 34, Le32(bytes, end + 16));
    // Bytes leaves the hole out, so positions in this string start at 0 while the offsets stored
    // in it count the hole.
    EXPECT_EQ(hole, Le32(bytes, 34 + 42));

    std::ifstream in(dir.File("big.zip"), std::ios::binary);
    // Starts 4 bytes before the archive to show that the hole reads as zeros and that the first
    // header follows it directly.
    in.seekg(static_cast<std::streamoff>(hole - 4));
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string(4, '\0') + bytes, tail);
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
