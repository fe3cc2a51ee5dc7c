// The zip reader over archives written at test time into real files.
#include "platform/services/filesystem/ZipFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mobilecore/util/SdkError.h"
#include "platform/services/filesystem/ZipTestFiles.h"
#include "support/TempDir.h"
#include "support/ThrownSdkError.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ReadFileBytes;
using Testing::ThrownSdkError;
using Testing::ZipDescriptor;
using Testing::ZipWriter;
using Testing::ZipWriterEntry;

// Writes archives and broken variants of them into a temporary folder, opens them with ZipFile and
// compares what it reports, extracts or raises. The usual path is that a ZipWriter is shaped, Open
// puts its bytes at ArchivePath(), the ZipFile constructor finds the end record and reads the
// headers, and ExtractFile decodes an entry below Out(). Errors are caught by ThrownSdkError and
// compared by code and message. Tests that need other bytes than a writer gives write the file
// themselves. WindowByWindowScan is a separate model of the end-record search, against which the
// reader's result is checked.
class ZipFileTest : public ::testing::Test {
protected:
    // Writes `zip` and opens it.
    ZipFile Open(const ZipWriter& zip) {
        zip.WriteFile(ArchivePath());
        return ZipFile(ArchivePath());
    }

    // Writes a one-entry archive, opens it and extracts the entry into Out().
    void ExtractOnly(const ZipWriter& zip) { Open(zip).GetEntries().at(0).ExtractFile(Out()); }

    std::string ArchivePath() const { return dir_.File("archive.zip"); }
    // Not made by the fixture: extraction creates it, also after a test has removed it.
    std::string Out() const { return dir_.File("out"); }

    Testing::TempDir dir_;
};

// An end record has 22 fixed bytes before its comment, so its signature starts 22 + length bytes
// from the end: at length 107 that is 129, one byte outside the last 128. 65535 is the most the
// 16-bit length field can hold.
TEST_F(ZipFileTest, FindsTheEndRecordBehindCommentsOfAnyLength) {
    // 107-109 and 235-237 put the signature across the boundary of two 128-byte
    // windows counted from the end of the file.
    for (size_t length : {0, 10, 100, 107, 108, 109, 200, 235, 236, 237, 1000, 65535}) {
        SCOPED_TRACE(length);
        ZipWriter zip;
        zip.AddDeflated("a.json", "{}");
        zip.AddStored("b.txt", "b");
        zip.End().comment = std::string(length, 'c');
        const ZipFile archive = Open(zip);
        EXPECT_EQ(std::string(length, 'c'), archive.GetComment());
        ASSERT_EQ(2u, archive.GetEntries().size());
        EXPECT_EQ("a.json", archive.GetEntries()[0].GetName());
        EXPECT_EQ("b.txt", archive.GetEntries()[1].GetName());
        EXPECT_TRUE(archive.IsConforming());
    }
}

// Where the end-record scan stops, computed the slow way: 128-byte windows from
// the end of the file, each 125 bytes before the last, and the earliest
// signature of the first window that holds one; -1 without any.
int64_t WindowByWindowScan(const std::string& bytes) {
    const char signature[] = "PK\x05\x06";
    size_t end = bytes.size();
    while (end >= 4) {
        const size_t start = end > 128 ? end - 128 : 0;
        // std::search runs forward, so of two signatures in one window the earlier wins, though
        // the windows themselves go backward.
        const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(end), signature, signature + 4);
        if (found != bytes.begin() + static_cast<std::ptrdiff_t>(end)) {
            return found - bytes.begin();
        }
        if (start == 0) {
            break;
        }
        // The next window takes in the first 3 bytes of this one, so a signature cut by the
        // boundary is whole there. In 4096 bytes the windows start at 3968, 3843 and 3718; a
        // record at 3966 is missed by the first and found by the second, which ends at 3971.
        end = start + 3;
    }
    return -1;
}

// An empty end record whose comment is `id` bytes long, so that the comment
// the reader loads tells which record it found.
std::string EmptyEndRecord(uint16_t id) {
    // The record is 4 signature bytes, 16 zeros for disks, counts, directory size and offset, and
    // 2 bytes of comment length: 22 in all. The comment itself is not part of it; whatever text
    // follows in the file serves as one.
    std::string record("PK\x05\x06", 4);
    record.append(16, '\0');
    // Low byte first, as zip stores its numbers: id 3 gives 03 00.
    record += static_cast<char>(id & 0xFF);
    record += static_cast<char>(id >> 8);
    return record;
}

TEST_F(ZipFileTest, FindsTheEndRecordTheWindowByWindowScanFinds) {
    // Text with some 'P's but no signature, then end records laid at chosen
    // offsets (counted back from the end of the file when negative).
    constexpr int64_t kMiB = 1 << 20;
    struct Case {
        const char* label;
        int64_t size;
        std::vector<int64_t> records;
    };
    // Records are laid in order and numbered from 1, so the id tells which was found. At -100 and
    // -60 in 4096 bytes both lie in the last window and the earlier, id 1, wins; with -260 and
    // -100 only id 2 lies there. Those at -129, -254 and -379 each start one byte before a window
    // does, so the last window holds none and the second finds id 1.
    std::vector<Case> cases = {
        {"3 MiB of text, no record", 3 * kMiB + 17, {}},
        {"a record at the very start of 3 MiB", 3 * kMiB + 17, {0}},
        // The last MiB is read first; these start 1 to 3 bytes before it.
        {"a record across the reads of the file, 1", 3 * kMiB, {-kMiB - 1}},
        {"a record across the reads of the file, 3", 3 * kMiB, {-kMiB - 3}},
        {"a record just inside the second read", 3 * kMiB, {-kMiB - 4}},
        {"two records in one window: the earlier one", 4096, {-100, -60}},
        {"two records in neighbouring windows: the later one", 4096, {-260, -100}},
        {"a record across two windows, one behind it", 4096, {-130, -300}},
        {"records 125 bytes apart", 4096, {-129, -254, -379}},
        {"a file shorter than a window", 90, {10, 40}},
        {"the last bytes of the file", 64, {-22}},
    };
    // And records dropped at random into files of random sizes.
    std::mt19937 random(57);
    for (int i = 0; i < 30; ++i) {
        Case c{"random", static_cast<int64_t>(64 + random() % (2 * kMiB)), {}};
        const int count = static_cast<int>(random() % 4);
        for (int r = 0; r < count; ++r) {
            // At least 22 from the end, so the record fits, and at most size - 1, so it starts
            // inside the file: for size 64 the offsets run from -22 to -63. Records may overlap,
            // and the later then overwrites the earlier.
            c.records.push_back(-static_cast<int64_t>(22 + random() % std::min<int64_t>(c.size - 22, 1500)));
        }
        cases.push_back(c);
    }
    std::string text = Testing::JsonLikeText(3 * kMiB + 17, 7);
    std::replace(text.begin(), text.end(), '"', 'P');
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ", size " + std::to_string(c.size));
        std::string bytes = text.substr(0, static_cast<size_t>(c.size));
        uint16_t id = 0;
        for (int64_t at : c.records) {
            const std::string record = EmptyEndRecord(++id);
            bytes.replace(static_cast<size_t>(at < 0 ? c.size + at : at), record.size(), record);
        }
        // replace would lengthen the text if a record ran past its end, and the offsets counted
        // from the end would no longer be those of the case.
        ASSERT_EQ(static_cast<size_t>(c.size), bytes.size());
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before ZipFile opens it.
        std::ofstream(ArchivePath(), std::ios::binary | std::ios::trunc) << bytes;

        const int64_t expected = WindowByWindowScan(bytes);
        if (expected < 0) {
            const SdkError error = ThrownSdkError([&] { ZipFile archive(ArchivePath()); });
            EXPECT_EQ("compressed-file.corrupted", error.GetCode());
            EXPECT_EQ("File does not appear to be a zip file", error.GetMessage());
            continue;
        }
        // A record whose comment runs past the end, or which the records
        // laid after it overwrote, is still the one found: compare what
        // reading at that offset gives.
        const uint16_t comment = static_cast<uint16_t>(static_cast<uint8_t>(bytes[expected + 20]) |
                                                       static_cast<uint8_t>(bytes[expected + 21]) << 8);
        // In the 64-byte case the record at 42 claims a 1-byte comment: 42 + 22 + 1 = 65 is past
        // the end, so the reader finds the record and then fails to read it. That error differs
        // from the one for no record at all.
        if (static_cast<size_t>(expected) + 22 + comment > bytes.size()) {
            EXPECT_EQ("Failed to read zip file", ThrownSdkError([&] { ZipFile archive(ArchivePath()); }).GetMessage());
            continue;
        }
        const std::string expected_comment = bytes.substr(static_cast<size_t>(expected) + 22, comment);
        try {
            EXPECT_EQ(expected_comment, ZipFile(ArchivePath()).GetComment());
        } catch (const SdkError& error) {
            // A record that a later one was laid over may read as holding
            // entries, which then fail to load; but it was found.
            EXPECT_NE("File does not appear to be a zip file", error.GetMessage());
            EXPECT_NE(std::string(18, '\0'), bytes.substr(static_cast<size_t>(expected) + 4, 18));
        }
    }
}

TEST_F(ZipFileTest, ArchivesFollowedByOtherBytesLoadAsBefore) {
    const std::string signature("PK\x05\x06", 4);
    const struct {
        const char* label;
        std::string comment;
        std::string trailing;
    } cases[] = {
        {"a comment and text behind the archive", "made by a test", "trailing text, no capital letter"},
        {"no comment, 1 MiB of text behind", "", Testing::JsonLikeText(1 << 20, 3)},
        {"a comment holding a signature", "a " + signature + " inside", ""},
        {"a long comment holding a signature near its start", "c" + signature + std::string(300, 'c'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter zip;
        zip.AddDeflated("rules.json", "{}");
        zip.End().comment = c.comment;
        const std::string bytes = zip.Bytes() + c.trailing;
        std::ofstream(ArchivePath(), std::ios::binary | std::ios::trunc) << bytes;
        // Checks the test's own setup: the scan must find the archive's real end record. In the
        // last case that starts 327 bytes from the end and the signature in its comment 304 from
        // the end; both lie in the third window, which runs from 378 to 250, and the earlier wins.
        ASSERT_EQ(static_cast<int64_t>(zip.Bytes().size() - 22 - c.comment.size()), WindowByWindowScan(bytes));
        const ZipFile archive(ArchivePath());
        EXPECT_EQ(c.comment, archive.GetComment());
        ASSERT_EQ(1u, archive.GetEntries().size());
        EXPECT_EQ("rules.json", archive.GetEntries()[0].GetName());
    }
}

TEST_F(ZipFileTest, RefusesFilesThatAreNotArchives) {
    ZipWriter truncated;
    truncated.AddStored("a", "a");
    truncated.End().commentLength = 50;  // runs past the end of the file
    ZipWriter badCentral;
    badCentral.AddStored("a", "a").localHeaderOffset = 2;  // no local header there
    // The codes tell two failures apart: corrupted when no end record or local header is found
    // where one is looked for, read-failed when a record that was found runs past the end of the
    // file. The four signature bytes alone are enough to be found, so that file is of the second
    // kind.
    const struct {
        const char* label;
        std::string bytes;
        const char* code;
        const char* message;
    } cases[] = {
        {"empty file", "", "compressed-file.corrupted", "File does not appear to be a zip file"},
        {"text file", "just some text, no archive", "compressed-file.corrupted",
         "File does not appear to be a zip file"},
        {"signature only", "PK\x05\x06", "compressed-file.read-failed", "Failed to read zip file"},
        {"comment past the end", truncated.Bytes(), "compressed-file.read-failed", "Failed to read zip file"},
        {"local header missing", badCentral.Bytes(), "compressed-file.corrupted", "File header corrupted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::ofstream(ArchivePath(), std::ios::binary | std::ios::trunc) << c.bytes;
        // The object needs a name: without one, the statement would be parsed as declaring a
        // function called ArchivePath, and nothing would be opened.
        const SdkError error = ThrownSdkError([&] { ZipFile archive(ArchivePath()); });
        EXPECT_EQ(c.code, error.GetCode());
        EXPECT_EQ(c.message, error.GetMessage());
    }
    const SdkError missing = ThrownSdkError([&] { ZipFile archive(dir_.File("missing.zip")); });
    EXPECT_EQ("compressed-file.read-failed", missing.GetCode());
    EXPECT_EQ("Failed to open zip file", missing.GetMessage());
}

TEST_F(ZipFileTest, RefusesEntriesWhoseHeadersAreDamagedOrDisagree) {
    // Each case changes only the local header, the copy ahead of the data, and leaves the central
    // one, so opening has to compare the two. The first case shows that names must agree in case
    // as well.
    const struct {
        const char* label;
        std::function<void(ZipWriterEntry&)> damage;
        const char* message;
    } cases[] = {
        {"names differ in case", [](ZipWriterEntry& e) { e.localName = "Rules.json"; },
         "File header mismatch: FILE NAME"},
        {"local name longer", [](ZipWriterEntry& e) { e.localName = "rules.json2"; },
         "File header mismatch: FILE NAME"},
        {"methods differ", [](ZipWriterEntry& e) { e.localMethod = 0; }, "File header mismatch: COMPRESSION METHOD"},
        {"flags differ", [](ZipWriterEntry& e) { e.localFlags = 0x0800; }, "File header mismatch: FLAGS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter zip;
        c.damage(zip.AddDeflated("rules.json", "{}"));
        zip.WriteFile(ArchivePath());
        const SdkError error = ThrownSdkError([&] { ZipFile archive(ArchivePath()); });
        EXPECT_EQ("compressed-file.corrupted", error.GetCode());
        EXPECT_EQ(c.message, error.GetMessage());
    }

    ZipWriter badSignature;
    badSignature.AddStored("a", "a");
    std::string bytes = badSignature.Bytes();
    // Local header 30 bytes, name 1, data 1: the central header starts at 32, so this turns its
    // 'P' into 'X'.
    bytes[31 + 1] = 'X';  // the central header's signature follows the one-byte data
    std::ofstream(ArchivePath(), std::ios::binary | std::ios::trunc) << bytes;
    const SdkError error = ThrownSdkError([&] { ZipFile archive(ArchivePath()); });
    EXPECT_EQ("compressed-file.corrupted", error.GetCode());
    EXPECT_EQ("File header corrupted", error.GetMessage());
}

TEST_F(ZipFileTest, DescribesEntriesFromTheirHeaders) {
    ZipWriter zip;
    ZipWriterEntry& entry = zip.AddDeflated("rules.json", std::string(500, 'r'));
    // 0x4E67 splits into 39, 3 and 7 (7, 4 and 5 bits): 1980 + 39 is 2019, then month 3, day 7.
    // 0x48AF splits into 9, 5 and 15 (5, 6 and 5 bits), with seconds counted in twos: 9:5:30. The
    // text is not padded with zeros.
    entry.modDate = 0x4E67;
    entry.modTime = 0x48AF;
    entry.versionNeeded = 0x0014;
    zip.AddStored("b", "b").versionMadeByHost = 25;
    // The central sizes are 0, so the descriptor's are reported; it is found
    // behind the local compressed size.
    ZipWriterEntry& streamed = zip.AddStored("c", "ccc");
    streamed.descriptor = ZipDescriptor::WITH_SIGNATURE;
    streamed.compressedSize = 0;
    streamed.uncompressedSize = 0;
    streamed.localCompressedSize = 3;
    const ZipFile archive = Open(zip);
    const ZipCompressedFile& first = archive.GetEntries()[0];
    EXPECT_EQ("2019-3-7 9:5:30", first.LastModified());
    EXPECT_EQ("20.0", first.ZipVersionRequired());
    EXPECT_EQ("UNIX", first.Creator());
    EXPECT_EQ("deflated", first.CompressionMethod());
    EXPECT_EQ(500u, first.UncompressedSize());
    EXPECT_EQ(ZipWriter::DeflateRaw(std::string(500, 'r')).size(), first.CompressedSize());
    EXPECT_EQ("Unknown", archive.GetEntries()[1].Creator());
    EXPECT_EQ("no compression", archive.GetEntries()[1].CompressionMethod());
    EXPECT_EQ(3u, archive.GetEntries()[2].CompressedSize());
    EXPECT_EQ(3u, archive.GetEntries()[2].UncompressedSize());
}

TEST_F(ZipFileTest, NamesCompressionMethods) {
    // For the reduced methods the factor named is the method minus 1, so 2 gives factor 1 and 5
    // gives factor 4. Method 8 is covered by the test above.
    const struct {
        uint16_t method;
        const char* name;
    } cases[] = {
        {0, "no compression"},
        {1, "shrunk"},
        {2, "reduced with compression factor 1"},
        {5, "reduced with compression factor 4"},
        {6, "imploded"},
        {7, "reserved"},
        {9, "enhanced deflated"},
        {10, "PKWare DCL imploded"},
        {12, "compressed using BZIP2"},
        {14, "LZMA"},
        {18, "compressed using IBM TERSE"},
        {19, "IBM LZ77 z"},
        {20, "reserved"},
        {98, "PPMd version I, Rev 1"},
        {0xFFFF, "reserved"},
    };
    ZipWriter zip;
    for (const auto& c : cases) {
        zip.AddStored("m" + std::to_string(c.method), "").method = c.method;
    }
    const ZipFile archive = Open(zip);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].method);
        EXPECT_EQ(cases[i].name, archive.GetEntries()[i].CompressionMethod());
    }
}

TEST_F(ZipFileTest, TellsDirectoriesBookkeepingAndEntriesThatDoNotConform) {
    // Record id 1 and a length of 0, low byte first; the explicit 4 is needed because the text
    // holds NULs.
    const std::string zip64Extra("\x01\x00\x00\x00", 4);
    // A directory has a trailing slash or backslash and no content. The streamed one shows that
    // the compressed size cannot decide this: even an empty deflate stream takes some bytes. The
    // macOS bookkeeping files are restricted, yet they conform. Of the flags, encryption (0x0001)
    // and patch data (0x0020) break conformance, while the UTF-8 flag (0x0800) does not. Among the
    // extra records only the ZIP64 one counts against an entry; a record that claims 9 bytes where
    // 1 is left is tolerated.
    const struct {
        const char* label;
        std::function<void(ZipWriter&)> add;
        bool directory;
        bool restricted;
        bool conforming;
    } cases[] = {
        {"directory", [](ZipWriter& z) { z.AddDirectory("rules/"); }, true, false, true},
        {"directory with a backslash", [](ZipWriter& z) { z.AddDirectory("rules\\"); }, true, false, true},
        {"directory as streaming writers store it",
         [](ZipWriter& z) { z.AddDeflated("rules/", "").descriptor = ZipDescriptor::WITH_SIGNATURE; }, true, false,
         true},
        {"file with a trailing slash and content", [](ZipWriter& z) { z.AddStored("a/", "x"); }, false, false, true},
        {"empty name", [](ZipWriter& z) { z.AddStored("", ""); }, false, false, true},
        {"empty file", [](ZipWriter& z) { z.AddStored("a", ""); }, false, false, true},
        {"__MACOSX", [](ZipWriter& z) { z.AddStored("__MACOSX/rules.json", "x"); }, false, true, true},
        {".DS_Store", [](ZipWriter& z) { z.AddStored("assets/.DS_Store", "x"); }, false, true, true},
        {"encrypted", [](ZipWriter& z) { z.AddStored("a", "x").flags = 0x0001; }, false, false, false},
        {"patch data", [](ZipWriter& z) { z.AddStored("a", "x").flags = 0x0020; }, false, false, false},
        {"UTF-8 name flag", [](ZipWriter& z) { z.AddStored("a", "x").flags = 0x0800; }, false, false, true},
        {"second disk", [](ZipWriter& z) { z.AddStored("a", "x").diskNumberStart = 1; }, false, false, false},
        {"LZMA", [](ZipWriter& z) { z.AddStored("a", "x").method = 14; }, false, false, false},
        {"enhanced deflate", [](ZipWriter& z) { z.AddStored("a", "x").method = 9; }, false, false, true},
        {"ZIP64 size", [](ZipWriter& z) { z.AddStored("a", "x").uncompressedSize = 0xFFFFFFFF; }, false, false,
         false},
        {"ZIP64 record", [&](ZipWriter& z) { z.AddStored("a", "x").centralExtra = zip64Extra; }, false, false, false},
        {"other extra records",
         [](ZipWriter& z) { z.AddStored("a", "x").centralExtra = std::string("\x55\x54\x01\x00\x07\x00", 6); },
         false, false, true},
        {"extra record past its field",
         [](ZipWriter& z) { z.AddStored("a", "x").centralExtra = std::string("\x55\x54\x09\x00\x07", 5); }, false,
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter zip;
        c.add(zip);
        const ZipFile archive = Open(zip);
        const ZipCompressedFile& entry = archive.GetEntries().at(0);
        EXPECT_EQ(c.directory, entry.IsDirectory());
        EXPECT_EQ(c.restricted, entry.IsOSRestrictedPath());
        EXPECT_EQ(c.conforming, entry.IsConforming());
        // One entry that does not conform is enough to make the whole archive not conform.
        EXPECT_EQ(c.conforming, archive.IsConforming());
    }
}

TEST_F(ZipFileTest, ArchivesThatDoNotConform) {
    // The size limit is inclusive: the hole is 268435456 less the archive's own bytes, so the two
    // come to exactly 256 MiB. 0xFFFF and 0xFFFFFFFF are what ZIP64 archives put where the real
    // value is held elsewhere. IsConforming is reached only if opening raised nothing, so these
    // archives still load and are merely reported.
    const struct {
        const char* label;
        std::function<void(ZipWriter&)> shape;
        bool conforming;
    } cases[] = {
        {"256 MiB exactly", [](ZipWriter& z) { z.SetLeadingHole(268435456 - z.Bytes().size()); }, true},
        {"300 MiB", [](ZipWriter& z) { z.SetLeadingHole(300ull << 20); }, false},
        {"on disk 1", [](ZipWriter& z) { z.End().diskNumber = 1; }, false},
        {"directory on disk 1", [](ZipWriter& z) { z.End().centralDirectoryDisk = 1; }, false},
        {"counts differ", [](ZipWriter& z) { z.End().entriesOnDisk = 2; }, false},
        {"ZIP64 counts", [](ZipWriter& z) { z.End().entriesOnDisk = z.End().totalEntries = 0xFFFF; }, false},
        {"ZIP64 directory size", [](ZipWriter& z) { z.End().centralDirectorySize = 0xFFFFFFFF; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter zip;
        zip.AddStored("a", "a");
        c.shape(zip);
        EXPECT_EQ(c.conforming, Open(zip).IsConforming());
    }
}

TEST_F(ZipFileTest, CountsEntriesUnsignedAndStopsLoadingPastTheLimit) {
    // 40000 does not fit a signed 16-bit number, in which it would read as -25536. Loading stops
    // at 10001, one past the limit of 10000: enough to show that the archive has too many entries,
    // without loading the other 29999.
    const struct {
        size_t entries;
        size_t loaded;
        bool conforming;
    } cases[] = {{10000, 10000, true}, {10001, 10001, false}, {40000, 10001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        ZipWriter zip;
        for (size_t i = 0; i < c.entries; ++i) {
            zip.AddStored(std::to_string(i), "");
        }
        const ZipFile archive = Open(zip);
        EXPECT_EQ(c.loaded, archive.GetEntries().size());
        EXPECT_EQ(c.conforming, archive.IsConforming());
    }
}

TEST_F(ZipFileTest, AddsUpTheDeclaredSizes) {
    ZipWriter zip;
    zip.AddStored("a", "abc");
    // 0xFFFFFFF0 is a large size that is not yet the ZIP64 marker. The sum, 8589934563, needs 64
    // bits; in 32 it would wrap to 4294967267. The entry's data is empty, so opening does not hold
    // the declared size against the data.
    zip.AddStored("b", "").uncompressedSize = 0xFFFFFFF0;
    zip.AddStored("c", "").uncompressedSize = 0xFFFFFFF0;
    EXPECT_EQ(3 + 2 * 0xFFFFFFF0ull, Open(zip).DeclaredUncompressedSize());
}

TEST_F(ZipFileTest, ExtractsStoredAndDeflatedEntriesOfEverySize) {
    for (size_t size : {0, 1, 127, 128, 129, 256, 300, 5000, 100000}) {
        for (uint16_t method : {0, 8}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, method " + std::to_string(method));
            const std::string data = Testing::JsonLikeText(size, static_cast<uint32_t>(size));
            ZipWriter zip;
            ZipWriterEntry& entry = zip.AddStored("dir/sub/file.json", data);
            entry.method = method;
            ExtractOnly(zip);
            EXPECT_EQ(data, ReadFileBytes(Out() + "/dir/sub/file.json"));
        }
    }
}

TEST_F(ZipFileTest, ExtractingFailsOnDataThatDoesNotMatchItsHeader) {
    const std::string data = Testing::JsonLikeText(5000, 6);
    const std::string deflated = ZipWriter::DeflateRaw(data);
    std::string altered = data;
    // One flipped bit keeps the size right, so only the CRC32 can tell.
    altered[2500] ^= 1;
    // The entry cut short is wrong in both CRC32 and size and gets the CRC32 message, so that
    // check comes first once the data has ended; 5001 declared against 5000 given shows as a size
    // mismatch because its CRC32 is right. Names that leave the output folder fail like a file
    // that cannot be opened, and the message quotes the name as stored.
    const struct {
        const char* label;
        std::function<void(ZipWriter&)> add;
        const char* code;
        // A std::string, as one expected message holds a NUL, at which a const char* would end.
        std::string message;
    } cases[] = {
        {"a stored byte altered",
         [&](ZipWriter& z) { z.AddStored("x.json", altered).crc32 = ZipWriter::Crc32(data); },
         "compressed-file.decompression-failed", "CRC32 mismatch for x.json"},
        {"declares more than its data gives",
         [&](ZipWriter& z) { z.AddDeflated("x.json", data).uncompressedSize = 5001; },
         "compressed-file.decompression-failed", "Uncompressed file size mismatch for x.json"},
        {"declares less than its data gives",
         [&](ZipWriter& z) { z.AddDeflated("x.json", data).uncompressedSize = 4999; },
         "compressed-file.decompression-failed", "Uncompressed file size mismatch for x.json"},
        {"deflate data cut short",
         [&](ZipWriter& z) { z.AddDeflated("x.json", data).compressed = deflated.substr(0, deflated.size() - 40); },
         "compressed-file.decompression-failed", "CRC32 mismatch for x.json"},
        {"block of type 3",
         [&](ZipWriter& z) { z.AddDeflated("x.json", data).compressed = "\x07" + deflated; },
         "compressed-file.decompression-failed", "Failed to decompress zipped file"},
        {"data past the end of the file",
         [&](ZipWriter& z) { z.AddStored("x.json", data).compressedSize = 1u << 20; },
         "compressed-file.read-failed", "Failed to read zip file"},
        {"LZMA", [&](ZipWriter& z) { z.AddStored("x.json", data).method = 14; }, "compressed-file.init-failed",
         "Failed to initialize decompressor"},
        {"climbs out", [&](ZipWriter& z) { z.AddStored("../x.json", data); }, "compressed-file.write-failed",
         "Failed to open ../x.json for writing"},
        {"climbs out further down", [&](ZipWriter& z) { z.AddStored("a/../../x.json", data); },
         "compressed-file.write-failed", "Failed to open a/../../x.json for writing"},
        {"NUL in the name", [&](ZipWriter& z) { z.AddStored(std::string("a\0/../../x", 10), data); },
         "compressed-file.write-failed", "Failed to open " + std::string("a\0/../../x", 10) + " for writing"},
        {"the folder itself", [&](ZipWriter& z) { z.AddStored(".", data); }, "compressed-file.write-failed",
         "Failed to open . for writing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter zip;
        c.add(zip);
        const SdkError error = ThrownSdkError([&] { ExtractOnly(zip); });
        EXPECT_EQ(c.code, error.GetCode());
        EXPECT_EQ(c.message, error.GetMessage());
        // Out() lies in the same folder, so this is where ../x.json would have landed.
        EXPECT_FALSE(std::filesystem::exists(dir_.File("x.json")));
        // A case can leave a partly written file behind; the next must start without it.
        std::filesystem::remove_all(Out());
    }
}

TEST_F(ZipFileTest, AnEntryThatInflatesPastItsDeclaredSizeStopsThere) {
    ZipWriter zip;
    // 10 MiB of data, 100 bytes declared. The size has to be checked before a run is written: the
    // deflate decoder's runs can hold 1024 bytes, so the first may already be past the limit.
    zip.AddDeflated("bomb.json", std::string(10 << 20, 'b')).uncompressedSize = 100;
    const SdkError error = ThrownSdkError([&] { ExtractOnly(zip); });
    EXPECT_EQ("Uncompressed file size mismatch for bomb.json", error.GetMessage());
    EXPECT_LE(std::filesystem::file_size(Out() + "/bomb.json"), 100u);
}

TEST_F(ZipFileTest, AnLzmaEntryFailsAfterItsEmptyFileWasMade) {
    ZipWriter zip;
    zip.AddStored("x.bin", "data").method = 14;
    EXPECT_EQ("Failed to initialize decompressor", ThrownSdkError([&] { ExtractOnly(zip); }).GetMessage());
    EXPECT_EQ("", ReadFileBytes(Out() + "/x.bin"));
}

TEST_F(ZipFileTest, NamesStayInsideTheOutputFolderAndLinksBecomeFiles) {
    ZipWriter zip;
    zip.AddStored("/abs/x.json", "absolute");
    // The dots are resolved in the name before folders are made: this gives a/c.json, with no
    // folder b on the way.
    zip.AddStored("a/./b/../c.json", "dotted");
    // The upper 16 bits hold the Unix mode, in which 0120000 means a symbolic link whose data is
    // its target. Extraction does not act on it and writes the target as the text of a plain file.
    zip.AddStored("link", "/etc/passwd").externalAttributes = 0120777u << 16;  // a symbolic link
    zip.AddStored("__MACOSX/._x.json", "skipped");
    zip.AddDirectory("../outside/");  // a directory that climbs out is not made
    zip.AddDirectory("rules/");
    const ZipFile archive = Open(zip);
    for (const ZipCompressedFile& entry : archive.GetEntries()) {
        entry.ExtractFile(Out());
    }
    // Comparing the whole tree also catches what should not be there, such as a/b/ or __MACOSX/.
    EXPECT_EQ((std::set<std::string>{"abs/", "abs/x.json", "a/", "a/c.json", "link", "rules/"}),
              Testing::TreeOf(Out()));
    EXPECT_EQ("absolute", ReadFileBytes(Out() + "/abs/x.json"));
    EXPECT_EQ("dotted", ReadFileBytes(Out() + "/a/c.json"));
    EXPECT_FALSE(std::filesystem::is_symlink(Out() + "/link"));
    EXPECT_EQ("/etc/passwd", ReadFileBytes(Out() + "/link"));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("outside")));
}

TEST_F(ZipFileTest, ExtractingAgainRewritesTheFile) {
    ZipWriter zip;
    zip.AddDeflated("x.json", "{\"a\":1}");
    const ZipFile archive = Open(zip);
    archive.GetEntries()[0].ExtractFile(Out());
    // The entry is 7 bytes long and so is what is appended: writing over the file without
    // truncating it would restore the start and leave the appended text behind it.
    std::ofstream(Out() + "/x.json", std::ios::app) << "garbage";
    archive.GetEntries()[0].ExtractFile(Out());
    EXPECT_EQ("{\"a\":1}", ReadFileBytes(Out() + "/x.json"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
