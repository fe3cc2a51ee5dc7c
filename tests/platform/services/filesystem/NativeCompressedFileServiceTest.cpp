// The compressed file service over real archives and real folders: all or
// nothing, archives refused before anything is written, modes of what it makes.
#include "platform/services/filesystem/NativeCompressedFileService.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "mobilecore/util/SdkError.h"
#include "platform/services/filesystem/ZipTestFiles.h"
#include "support/TempDir.h"
#include "support/ThrownSdkError.h"
#include "support/WaitFor.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ModeOf;
using Testing::ReadFileBytes;
using Testing::ThrownSdkError;
using Testing::TreeOf;
using Testing::ZipDescriptor;
using Testing::ZipWriter;

// Extract and ExtractError write the given archive to disk and unpack it; Leftovers then lists
// everything in the same temporary folder. A test can therefore see both the output and any
// working folder that an extraction left beside it.
class NativeCompressedFileServiceTest : public ::testing::Test {
protected:
    bool Extract(const ZipWriter& zip) {
        zip.WriteFile(Archive());
        return service_->Extract(Archive(), CompressedFileType::ZIP, Out());
    }

    // The result of Extract is dropped here, because only the raised error matters.
    SdkError ExtractError(const ZipWriter& zip) {
        return ThrownSdkError([&] { Extract(zip); });
    }

    // What the folder of the archive and the output holds besides the archive.
    std::set<std::string> Leftovers() const {
        // Names are relative to the temporary folder and folders end in a slash, as in
        // "bundle.zip_dir/".
        std::set<std::string> tree = TreeOf(dir_.Path());
        tree.erase("bundle.zip");
        return tree;
    }

    std::string Archive() const { return dir_.File("bundle.zip"); }
    // Lies beside the archive, so that whatever the service puts next to its output appears in
    // Leftovers as well.
    std::string Out() const { return dir_.File("bundle.zip_dir"); }

    Testing::TempDir dir_;
    std::shared_ptr<CompressedFileServiceInterface> service_ = CreateNativeCompressedFileService();
};

// A bundle as the rules download gets it, with the bookkeeping that archiving
// tools add.
ZipWriter RulesBundle() {
    ZipWriter zip;
    zip.AddDirectory("rules/");
    zip.AddDeflated("rules/rules.json", Testing::JsonLikeText(20000, 1));
    // No entry names "rules/assets/" itself, so unpacking has to make that folder from the path of
    // this file.
    zip.AddStored("rules/assets/empty.png", "");
    zip.AddStored("rules/assets/logo.png", Testing::JsonLikeText(300, 2));
    // This entry and the next must not reach the output; the list of expected names in the first
    // test has neither.
    zip.AddStored("__MACOSX/rules/._rules.json", "resource fork");
    zip.AddStored("rules/.DS_Store", "finder");
    // A directory as streaming writers store it: deflated, 2 bytes, descriptor.
    zip.AddDeflated("rules/java/", "").descriptor = ZipDescriptor::WITH_SIGNATURE;
    // A descriptor follows the data and carries its checksum and sizes. Its leading signature is
    // optional in the format, so a reader has to cope with both forms.
    zip.AddDeflated("rules/java/streamed.json", "{}").descriptor = ZipDescriptor::WITHOUT_SIGNATURE;
    // The comment comes after the 22 fixed bytes of the end record, so the record does not start
    // exactly 22 bytes before the end of the file and has to be searched for.
    zip.End().comment = "made at test time";
    return zip;
}

TEST_F(NativeCompressedFileServiceTest, UnpacksABundleIntoPrivateFoldersAndFiles) {
    ASSERT_TRUE(Extract(RulesBundle()));
    // The whole tree is compared, so a stray file, a bookkeeping entry or a forgotten working
    // folder fails the test as surely as a missing one.
    EXPECT_EQ((std::set<std::string>{"bundle.zip_dir/", "bundle.zip_dir/rules/", "bundle.zip_dir/rules/rules.json",
                                     "bundle.zip_dir/rules/assets/", "bundle.zip_dir/rules/assets/empty.png",
                                     "bundle.zip_dir/rules/assets/logo.png", "bundle.zip_dir/rules/java/",
                                     "bundle.zip_dir/rules/java/streamed.json"}),
              Leftovers());
    // Calls the generator again with the arguments used in RulesBundle, which works only because
    // equal arguments give equal text.
    EXPECT_EQ(Testing::JsonLikeText(20000, 1), ReadFileBytes(Out() + "/rules/rules.json"));
    EXPECT_EQ("", ReadFileBytes(Out() + "/rules/assets/empty.png"));
    EXPECT_EQ(Testing::JsonLikeText(300, 2), ReadFileBytes(Out() + "/rules/assets/logo.png"));
    EXPECT_EQ("{}", ReadFileBytes(Out() + "/rules/java/streamed.json"));
    // The empty name stands for the output folder itself.
    for (const char* folder : {"", "/rules", "/rules/assets", "/rules/java"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(0700u, ModeOf(Out() + folder));
    }
    for (const char* file : {"/rules/rules.json", "/rules/assets/empty.png", "/rules/java/streamed.json"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(0600u, ModeOf(Out() + file));
    }
}

TEST_F(NativeCompressedFileServiceTest, AnArchiveOfAnotherTypeIsNotTouched) {
    RulesBundle().WriteFile(Archive());
    // The archive is a good one, so the type alone decides. The answer is false rather than an
    // error, and no output folder appears.
    EXPECT_FALSE(service_->Extract(Archive(), static_cast<CompressedFileType>(1), Out()));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(NativeCompressedFileServiceTest, ReplacesAnOlderOutputFolderWhole) {
    // The older output has one file that the new archive lacks and one that it also holds. Merging
    // would leave stale.json behind; only replacing the folder as a whole gives the tree expected
    // below.
    std::filesystem::create_directories(Out() + "/rules/old");
    std::ofstream(Out() + "/rules/old/stale.json") << "stale";
    std::ofstream(Out() + "/rules/rules.json") << "old rules";
    ZipWriter zip;
    zip.AddDeflated("rules/rules.json", "new rules");
    ASSERT_TRUE(Extract(zip));
    EXPECT_EQ((std::set<std::string>{"bundle.zip_dir/", "bundle.zip_dir/rules/", "bundle.zip_dir/rules/rules.json"}),
              Leftovers());
    EXPECT_EQ("new rules", ReadFileBytes(Out() + "/rules/rules.json"));

    // An output that is a link to another folder: the link goes, the folder stays.
    Testing::TempDir outside;
    std::ofstream(outside.File("keep.json")) << "keep";
    std::filesystem::remove_all(Out());
    // If the link were followed, the new rules would land in the outside folder, or keep.json
    // would be lost when the older output is cleared.
    std::filesystem::create_directory_symlink(outside.Path(), Out());
    ASSERT_TRUE(Extract(zip));
    EXPECT_FALSE(std::filesystem::is_symlink(Out()));
    EXPECT_EQ("new rules", ReadFileBytes(Out() + "/rules/rules.json"));
    EXPECT_EQ((std::set<std::string>{"keep.json"}), TreeOf(outside.Path()));
}

TEST_F(NativeCompressedFileServiceTest, AFailingEntryLeavesNothingAndKeepsTheOlderOutput) {
    ZipWriter zip;
    zip.AddDeflated("rules/a.json", Testing::JsonLikeText(3000, 3));
    zip.AddDeflated("rules/b.json", Testing::JsonLikeText(3000, 4));
    // The stored checksum no longer fits the data. Two good entries stand before this one and
    // another after it, so the failure comes in the middle of the archive.
    zip.AddDeflated("rules/c.json", Testing::JsonLikeText(3000, 5)).crc32 = 0;
    zip.AddDeflated("rules/d.json", Testing::JsonLikeText(3000, 6));

    const SdkError error = ExtractError(zip);
    EXPECT_EQ("compressed-file.decompression-failed", error.GetCode());
    EXPECT_EQ("CRC32 mismatch for rules/c.json", error.GetMessage());
    EXPECT_TRUE(Leftovers().empty());

    // Second round, now with an older output in place. It has to come through the failed run
    // unchanged, so clearing it before unpacking would break this.
    std::filesystem::create_directories(Out());
    std::ofstream(Out() + "/rules.json") << "good rules";
    EXPECT_EQ("CRC32 mismatch for rules/c.json", ExtractError(zip).GetMessage());
    EXPECT_EQ((std::set<std::string>{"bundle.zip_dir/", "bundle.zip_dir/rules.json"}), Leftovers());
    EXPECT_EQ("good rules", ReadFileBytes(Out() + "/rules.json"));
}

TEST_F(NativeCompressedFileServiceTest, RefusesArchivesThatDoNotConformBeforeWritingAnything) {
    // Each shape function builds one archive that must be refused, with the code and message
    // expected for it.
    const struct {
        const char* label;
        std::function<void(ZipWriter&)> shape;
        const char* code;
        const char* message;
    } cases[] = {
        {"declared sizes over 256 MiB",
         [](ZipWriter& z) {
             // 0x08000000 is 134217728, half of the limit. With the next entry the sum is
             // 268435457, one over 268435456, while each entry alone is well under it: the limit
             // is for the total.
             z.AddStored("a", "a").uncompressedSize = 0x08000000;
             z.AddStored("b", "b").uncompressedSize = 0x08000001;  // one byte over
         },
         "compressed-file.corrupted", "Zip file declares more than 268435456 bytes"},
        {"40000 entries",
         [](ZipWriter& z) {
             // 40000 fits the unsigned 16-bit entry count of the format. Read as a signed number
             // it would be -25536, which a plain upper limit would let through.
             for (int i = 0; i < 40000; ++i) z.AddStored(std::to_string(i), "");
         },
         "compressed-file.corrupted", "Zip file does not conform to the supported format"},
        {"10001 entries",
         [](ZipWriter& z) {
             for (int i = 0; i < 10001; ++i) z.AddStored(std::to_string(i), "");
         },
         "compressed-file.corrupted", "Zip file does not conform to the supported format"},
        {"300 MiB",
         [](ZipWriter& z) {
             z.AddStored("a", "a");
             // 300 << 20 is 314572800 bytes, while the only entry declares one. The refusal is
             // therefore about the archive's own size and carries the format message, not the one
             // on declared bytes.
             z.SetLeadingHole(300ull << 20);
         },
         "compressed-file.corrupted", "Zip file does not conform to the supported format"},
        {"an encrypted entry",
         [](ZipWriter& z) {
             z.AddStored("a", "a");
             // Bit 0 of the flags marks an entry as encrypted. The first entry is plain, so a
             // single encrypted one is enough to refuse the whole archive.
             z.AddStored("b", "b").flags = 0x0001;
         },
         "compressed-file.corrupted", "Zip file does not conform to the supported format"},
        {"a text file", [](ZipWriter&) {}, "compressed-file.corrupted", "File does not appear to be a zip file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter zip;
        c.shape(zip);
        zip.WriteFile(Archive());
        // A shape that adds no entry marks the row for a text file; the empty archive just written
        // is replaced by plain text.
        if (zip.EntryCount() == 0) {
            std::ofstream(Archive(), std::ios::trunc) << "not an archive";
        }
        const SdkError error = ThrownSdkError([&] { service_->Extract(Archive(), CompressedFileType::ZIP, Out()); });
        EXPECT_EQ(c.code, error.GetCode());
        EXPECT_EQ(c.message, error.GetMessage());
        EXPECT_TRUE(Leftovers().empty());
    }
    // An archive that cannot be read has a code of its own, apart from the one for damaged
    // content.
    const SdkError missing =
        ThrownSdkError([&] { service_->Extract(dir_.File("missing.zip"), CompressedFileType::ZIP, Out()); });
    EXPECT_EQ("compressed-file.read-failed", missing.GetCode());
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(NativeCompressedFileServiceTest, TellsTheSizeAFileWouldBeUnpackedToWithoutUnpackingIt) {
    const struct {
        const char* label;
        std::function<void(ZipWriter&)> shape;
        // 0 means that no entry counts as the file. The row with 250000000 stays under the limit
        // of 268435456 for the whole archive, so it is answered and not refused.
        uint64_t declared;  // for "rules.json"
    } cases[] = {
        {"the entry", [](ZipWriter& z) { z.AddDeflated("rules.json", std::string(5000, 'r')); }, 5000},
        // The central directory's size is what counts, not the data's.
        {"a declared size larger than the data",
         [](ZipWriter& z) { z.AddStored("rules.json", "{}").uncompressedSize = 250000000; }, 250000000},
        {"names that lead to it",
         [](ZipWriter& z) {
             // All three names come down to "rules.json" and declare 10, 30 and 20 bytes. The
             // answer is the largest, 30, and not the first, the last or the sum of 60.
             z.AddStored("./rules.json", std::string(10, 'a'));
             z.AddStored("assets/../rules.json", std::string(30, 'a'));
             z.AddStored("/rules.json", std::string(20, 'a'));
         },
         30},
        {"names that do not",
         [](ZipWriter& z) {
             // A deeper path, a bookkeeping folder, a longer name and a directory: none of them
             // would be unpacked as the file "rules.json".
             z.AddStored("rules/rules.json", std::string(10, 'a'));
             z.AddStored("__MACOSX/rules.json", std::string(10, 'a'));
             z.AddStored("rules.json.bak", std::string(10, 'a'));
             z.AddDirectory("rules.json/");
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter zip;
        c.shape(zip);
        zip.WriteFile(Archive());
        EXPECT_EQ(c.declared, service_->DeclaredFileSize(Archive(), CompressedFileType::ZIP, "rules.json"));
        // Another archive type gives 0 without an error, in line with the false that Extract
        // returns for it.
        EXPECT_EQ(0u,
                  service_->DeclaredFileSize(Archive(), static_cast<CompressedFileType>(1), "rules.json"));
        EXPECT_TRUE(Leftovers().empty());
    }
    std::ofstream(Archive(), std::ios::trunc) << "not an archive";
    const SdkError error =
        ThrownSdkError([&] { service_->DeclaredFileSize(Archive(), CompressedFileType::ZIP, "rules.json"); });
    EXPECT_EQ("compressed-file.corrupted", error.GetCode());
    EXPECT_EQ("File does not appear to be a zip file", error.GetMessage());
}

TEST_F(NativeCompressedFileServiceTest, MakesMissingParentsAndTakesATrailingSeparator) {
    ZipWriter zip;
    zip.AddStored("x.json", "x");
    zip.WriteFile(Archive());
    ASSERT_TRUE(service_->Extract(Archive(), CompressedFileType::ZIP, dir_.File("a/b/out/")));
    EXPECT_EQ("x", ReadFileBytes(dir_.File("a/b/out/x.json")));
    EXPECT_EQ(0700u, ModeOf(dir_.File("a")));
    EXPECT_EQ(0700u, ModeOf(dir_.File("a/b")));
    // Also shows that no working files stay inside the output.
    EXPECT_EQ((std::set<std::string>{"x.json"}), TreeOf(dir_.File("a/b/out")));

    // None of these names a folder that could be replaced: nothing at all, the temporary folder
    // reached through "a/..", and the root. Replacing the second would take the archive with it.
    for (const std::string& output : {std::string(), dir_.File("a/.."), std::string("/")}) {
        SCOPED_TRACE(output);
        EXPECT_EQ("compressed-file.write-failed",
                  ThrownSdkError([&] { service_->Extract(Archive(), CompressedFileType::ZIP, output); }).GetCode());
    }
}

TEST_F(NativeCompressedFileServiceTest, AnExtractionKilledHalfwayLeavesNoOutputFolder) {
    // 64 MiB to write keeps the child busy long enough to be caught at it.
    ZipWriter zip;
    // 16 entries of 4 << 20 = 4194304 bytes each. One repeated letter deflates to very little, so
    // the archive is small and the work lies in writing the output.
    for (int i = 0; i < 16; ++i) {
        zip.AddDeflated("big/" + std::to_string(i), std::string(4 << 20, 'z'));
    }
    zip.WriteFile(Archive());
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // Nothing may be thrown out of this block, or the child would go on inside the test runner
        // as a second copy of it.
        try {
            CreateNativeCompressedFileService()->Extract(Archive(), CompressedFileType::ZIP, Out());
        } catch (...) {
        }
        // Ends the child on the spot, without the exit handlers and buffered output it inherited
        // from the parent.
        _exit(0);
    }
    // Wait until the child has written into its hidden folder.
    const bool writing = Testing::WaitFor([&] {
        for (const std::string& item : Leftovers()) {
            // The slash in front means that "big" lies inside another folder, as it does while the
            // entries are being unpacked.
            if (item.find("/big/") != std::string::npos) {
                return true;
            }
        }
        return false;
    });
    // The child is killed and reaped before anything is asserted, so that a failed wait does not
    // leave it running.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(writing);
    // A child that had already ended by itself would say nothing about an interrupted extraction,
    // so the test stops here in that case.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the extraction finished before it could be killed";
    EXPECT_FALSE(std::filesystem::exists(Out()));
    for (const std::string& item : Leftovers()) {
        // Paths start at the temporary folder, so the first character belongs to the top folder:
        // what remains may only lie in hidden ones.
        EXPECT_EQ('.', item[0]) << item;
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
