/*
 * Runs the native file system service, its path functions and its file and directory handlers on
 * real files in temporary folders, and compares what they report with what plain streams, stat and
 * the standard library find on disk. The service is tested mostly through tables of paths. File
 * handlers keep an open file, a position and pending writes between calls, so the order of calls
 * is part of what those tests check, and written content is read back only after Close. Directory
 * handlers keep a current path, which must stay as it was after a refused move.
 */
#include "platform/services/filesystem/NativeFileSystemService.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "support/ScopedLogCapture.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace fs = std::filesystem;

// The stream closes when the function returns, so the text is on disk for the next call. An
// existing file is overwritten.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened also gives "", so a comparison with the empty string does not prove
// that the file exists.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Masks the mode down to the nine permission bits, dropping the file type. If stat fails, the test
// is marked as failed and 0 is returned from the zeroed struct, as a function with a result cannot
// use ASSERT.
unsigned FileModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
    return info.st_mode & 0777;
}

// The system lists a folder in no fixed order, so listings with several names are compared as
// sets.
std::set<std::string> AsSet(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// Bytes whose value depends on their offset, so a read from the wrong place shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // i * 7 alone would repeat every 256 bytes; i / 251 shifts the sequence as it goes on.
        // Offset 0 gives 0, and offset 256 gives 1792 + 1 = 1793, whose low byte is 1.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// Changes the process's current directory for one test.
class ScopedCurrentDirectory {
public:
    // The old directory is saved in the initializer, which runs before the body changes to the new
    // one.
    explicit ScopedCurrentDirectory(const std::string& path) : saved_(fs::current_path()) { fs::current_path(path); }
    // Runs also when an ASSERT leaves the test early. The current directory belongs to the whole
    // process, so later tests would otherwise start in the wrong place.
    ~ScopedCurrentDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// MakeTree is static and takes the folder as an argument, so that a test can build the tree in
// dir_ or, for a table, anew in a folder for each row.
class NativeFileSystemServiceTest : public ::testing::Test {
protected:
    // A small tree: "file" (100 bytes), "empty/", "holder/inner/" and
    // "tree/a.txt", "tree/sub/b.txt".
    static void MakeTree(const Testing::TempDir& dir) {
        WriteText(dir.File("file"), std::string(100, 'x'));
        fs::create_directories(dir.File("empty"));
        fs::create_directories(dir.File("holder/inner"));
        fs::create_directories(dir.File("tree/sub"));
        WriteText(dir.File("tree/a.txt"), "a");
        WriteText(dir.File("tree/sub/b.txt"), "b");
    }

    Testing::TempDir dir_;
    std::shared_ptr<FileSystemServiceInterface> service_ = CreateNativeFileSystemService();
};

TEST_F(NativeFileSystemServiceTest, MakesDeletesAndTestsPathsAsTheTableSays) {
    using Op = std::function<bool(FileSystemServiceInterface&, const std::string&)>;
    // The wrappers give the six methods one signature, so that a table row can hold any of them.
    const Op make = [](FileSystemServiceInterface& s, const std::string& p) { return s.MakeDirectory(p); };
    const Op deleteDirectory = [](FileSystemServiceInterface& s, const std::string& p) {
        return s.DeleteDirectory(p);
    };
    const Op deleteFile = [](FileSystemServiceInterface& s, const std::string& p) { return s.DeleteFile(p); };
    const Op isDirectory = [](FileSystemServiceInterface& s, const std::string& p) { return s.IsDirectory(p); };
    const Op exists = [](FileSystemServiceInterface& s, const std::string& p) { return s.DirectoryExists(p); };
    const Op writable = [](FileSystemServiceInterface& s, const std::string& p) {
        return s.DirectoryIsWritable(p);
    };
    // UNCHANGED skips the check on disk and serves the rows that only ask a question; the others
    // say what must be found at the checked path.
    enum After { UNCHANGED, IS_DIRECTORY, IS_FILE, GONE };
    const struct {
        const char* name;
        Op op;
        const char* path;
        bool result;
        const char* checked;  // the path whose state is checked afterwards
        After after;
    } cases[] = {
        // MakeDirectory: an existing directory is fine, a file is not, missing parents are made.
        {"make existing", make, "empty", true, "empty", IS_DIRECTORY},
        {"make over file", make, "file", false, "file", IS_FILE},
        {"make nested", make, "new/a/b", true, "new/a/b", IS_DIRECTORY},
        // DeleteDirectory: only an empty directory goes.
        {"delete missing dir", deleteDirectory, "missing", true, "missing", GONE},
        {"delete dir holding a dir", deleteDirectory, "holder", false, "holder/inner", IS_DIRECTORY},
        {"delete dir that is a file", deleteDirectory, "file", false, "file", IS_FILE},
        {"delete empty dir", deleteDirectory, "empty", true, "empty", GONE},
        // DeleteFile: only a file goes.
        {"delete missing file", deleteFile, "missing", true, "missing", GONE},
        {"delete file that is a dir", deleteFile, "empty", false, "empty", IS_DIRECTORY},
        {"delete file", deleteFile, "file", true, "file", GONE},
        // Tests.
        {"is directory", isDirectory, "empty", true, "empty", UNCHANGED},
        {"file is no directory", isDirectory, "file", false, "file", UNCHANGED},
        {"missing is no directory", isDirectory, "missing", false, "missing", UNCHANGED},
        {"directory exists", exists, "tree/sub", true, "tree/sub", UNCHANGED},
        {"file is no existing directory", exists, "tree/a.txt", false, "tree/a.txt", UNCHANGED},
        {"writable", writable, "empty", true, "empty", UNCHANGED},
        {"missing is not writable", writable, "missing", false, "missing", UNCHANGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new tree, since some rows delete or add things that others rely
        // on.
        Testing::TempDir dir;
        MakeTree(dir);
        EXPECT_EQ(c.result, c.op(*service_, dir.File(c.path)));
        const std::string checked = dir.File(c.checked);
        switch (c.after) {
            case UNCHANGED:
                break;
            case IS_DIRECTORY:
                EXPECT_TRUE(fs::is_directory(checked));
                break;
            case IS_FILE:
                EXPECT_TRUE(fs::is_regular_file(checked));
                break;
            case GONE:
                EXPECT_FALSE(fs::exists(checked));
                break;
        }
    }
}

TEST_F(NativeFileSystemServiceTest, LogsWhyNothingWasDone) {
    // Has to exist before the calls whose messages it is to catch.
    Testing::ScopedLogCapture log;
    MakeTree(dir_);
    const std::string file = dir_.File("file");
    const std::string holder = dir_.File("holder");
    service_->MakeDirectory(file);
    service_->DeleteDirectory(file);
    // "holder" contains only the folder "inner", yet the message says that it has files: any entry
    // keeps a directory from being deleted.
    service_->DeleteDirectory(holder);
    service_->DeleteFile(holder);
    const std::string tag = NativeFileSystemService::LOG_TAG;
    EXPECT_TRUE(log.Has({"debug", tag, "Can't create directory " + file + " because it is already a file"}));
    EXPECT_TRUE(log.Has({"debug", tag, "Can't delete directory " + file + " because it is a file"}));
    EXPECT_TRUE(log.Has({"debug", tag, "Can't delete directory " + holder + " because it has files"}));
    EXPECT_TRUE(log.Has({"debug", tag, "Can't delete " + holder + " because it is a directory"}));

    // The deletions that succeed come last, because the refusals above need the file to be there.
    service_->DeleteDirectory(dir_.File("empty"));
    service_->DeleteFile(file);
    EXPECT_TRUE(log.Has({"debug", tag, "Deleted directory: " + dir_.File("empty")}));
    EXPECT_TRUE(log.Has({"debug", tag, "Deleted file successfully: " + file}));
}

TEST_F(NativeFileSystemServiceTest, MakesPrivateFoldersAndRaisesWhenAFileBlocksAParent) {
    ASSERT_TRUE(service_->MakeDirectory(dir_.File("a/b/c")));
    // The parents made on the way are as private as the folder that was asked for.
    EXPECT_EQ(0700u, FileModeOf(dir_.File("a")));
    EXPECT_EQ(0700u, FileModeOf(dir_.File("a/b/c")));

    WriteText(dir_.File("plain"), "x");
    // A file in place of a parent raises, with the system's text for that error. A file at the
    // very path only gives false, as the table above shows.
    const SdkError error = Testing::ThrownSdkError([&] { service_->MakeDirectory(dir_.File("plain/sub")); });
    EXPECT_EQ("filesystem", error.GetCode());
    EXPECT_EQ("Not a directory", error.GetMessage());
}

TEST_F(NativeFileSystemServiceTest, TakesRelativePathsFromTheCurrentDirectory) {
    // Declared inside the test, so the old directory is restored before the fixture and its
    // temporary folder are destroyed.
    ScopedCurrentDirectory inside(dir_.Path());
    EXPECT_TRUE(service_->MakeDirectory("one/two"));
    EXPECT_TRUE(fs::is_directory(dir_.File("one/two")));
    EXPECT_TRUE(service_->IsDirectory("one/two"));
    WriteText(dir_.File("one/two/f"), "relative");
    EXPECT_EQ("relative", service_->ReadStringFromFile("one/two/f"));
    EXPECT_EQ(std::vector<std::string>{"f"}, service_->GetDirectoryFiles("one/two"));
    EXPECT_TRUE(service_->DeleteFile("one/two/f"));
    EXPECT_TRUE(service_->DeleteDirectory("one/two"));
    EXPECT_FALSE(fs::exists(dir_.File("one/two")));
    // "x/y" was never made, so the path is put together without needing anything on disk. The
    // comparison expects the system to report the current directory exactly as dir_.Path() spells
    // it.
    EXPECT_EQ(dir_.Path() + "/x/y", NativeFileSystemService::AbsolutePath("x/y"));
    EXPECT_EQ("/abs", NativeFileSystemService::AbsolutePath("/abs"));
}

TEST_F(NativeFileSystemServiceTest, ListsOnlyTheDirectEntries) {
    MakeTree(dir_);
    // The link leads to a regular file, yet it counts only as an entry of the folder:
    // GetDirectoryContents lists it, GetDirectoryFiles does not.
    fs::create_symlink(dir_.File("file"), dir_.File("tree/link"));
    EXPECT_EQ((std::set<std::string>{"a.txt", "sub", "link"}), AsSet(service_->GetDirectoryContents(dir_.File("tree"))));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, service_->GetDirectoryFiles(dir_.File("tree")));
    EXPECT_TRUE(service_->GetDirectoryContents(dir_.File("missing")).empty());
    // A path that is a file gives an empty listing without an error, just as a missing one does.
    EXPECT_TRUE(service_->GetDirectoryContents(dir_.File("file")).empty());
    EXPECT_TRUE(service_->GetDirectoryFiles(dir_.File("empty")).empty());
}

TEST_F(NativeFileSystemServiceTest, ReadsWholeUtf8FilesAndRaisesOnOthers) {
    WriteText(dir_.File("text"), "{\"rules\": \"\xC3\xA9t\xC3\xA9\"}\n");
    EXPECT_EQ("{\"rules\": \"\xC3\xA9t\xC3\xA9\"}\n", service_->ReadStringFromFile(dir_.File("text")));
    WriteText(dir_.File("empty-file"), "");
    EXPECT_EQ("", service_->ReadStringFromFile(dir_.File("empty-file")));

    {
        Testing::ScopedLogCapture log;
        // An empty path and an empty file both read as ""; only the log message tells them apart.
        EXPECT_EQ("", service_->ReadStringFromFile(""));
        EXPECT_TRUE(log.Has({"debug", NativeFileSystemService::LOG_TAG,
                             "Failed to read file. File path parameter is empty."}));
    }

    // 0xE9 opens a three-byte sequence in UTF-8, but the file ends right after it, so the text is
    // incomplete.
    WriteText(dir_.File("latin1"), "caf\xE9");
    fs::create_directories(dir_.File("folder"));
    // The code is the same for all three failures, and only the system's message tells them apart.
    const struct {
        const char* name;
        std::string path;
        const char* message;
    } failures[] = {
        {"missing", dir_.File("missing"), "No such file or directory"},
        {"not utf-8", dir_.File("latin1"), "Invalid or incomplete multibyte or wide character"},
        {"a directory", dir_.File("folder"), "Is a directory"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        const SdkError error = Testing::ThrownSdkError([&] { service_->ReadStringFromFile(f.path); });
        EXPECT_EQ("filesystem", error.GetCode());
        EXPECT_EQ(f.message, error.GetMessage());
    }
}

TEST_F(NativeFileSystemServiceTest, SeparatorIsSlash) {
    EXPECT_EQ('/', service_->GetPathSeparatorChar());
    EXPECT_EQ("/", service_->GetPathSeparator());
}

TEST(NativeFileSystemPathTest, StandardizesPaths) {
    // In "a/../../b" the first ".." cancels "a" and the second finds nothing left to cancel, so it
    // stays: "../b". At the root a ".." has nowhere to go and is dropped, so "/../a" becomes "/a".
    // A relative path that cancels out entirely becomes "", not ".".
    const struct {
        const char* path;
        const char* standard;
    } cases[] = {
        {"/a/b", "/a/b"},       {"/a//b/", "/a/b"},   {"/a/./b", "/a/b"},   {"/a/b/../c", "/a/c"},
        {"/..", "/"},           {"/../a", "/a"},      {"/", "/"},           {"", ""},
        {"a/b/..", "a"},        {"a/..", ""},         {"../a", "../a"},     {"a/../../b", "../b"},
        {"./a/./", "a"},        {"/a/b/../../..", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.standard, NativeFileSystemService::StandardizePath(c.path));
    }
}

// File handlers.

class NativeFileHandlerTest : public ::testing::Test {
protected:
    Testing::TempDir dir_;
};

TEST_F(NativeFileHandlerTest, WritesInPiecesAndReadsBackExactly) {
    const std::string path = dir_.File("out.bin");
    const std::string data = Pattern(3000);
    auto writer = CreateNativeFileHandler(path);
    ASSERT_TRUE(writer->OpenForWriting());
    // Three writes of 1000 bytes, each going on where the last one ended.
    for (size_t offset = 0; offset < data.size(); offset += 1000) {
        EXPECT_EQ(1000u, writer->Write(1000, reinterpret_cast<const uint8_t*>(data.data() + offset)));
    }
    EXPECT_TRUE(writer->Close());
    // Compared only after Close, since written bytes may be held back until then.
    EXPECT_EQ(data, ReadText(path));
    EXPECT_EQ(0600u, FileModeOf(path));

    // Read back in the archive reader's 128-byte pieces.
    auto reader = CreateNativeFileHandler(path);
    // Size needs no open file.
    EXPECT_EQ(3000, reader->Size());
    ASSERT_TRUE(reader->OpenForReading());
    std::string back;
    uint8_t piece[128];
    // 3000 bytes make 23 full pieces and one of 56. The short piece is still appended, and the
    // read after it returns 0 and ends the loop.
    for (uint32_t got; (got = reader->Read(sizeof(piece), piece)) > 0;) {
        back.append(reinterpret_cast<const char*>(piece), got);
    }
    EXPECT_EQ(data, back);
    EXPECT_TRUE(reader->Close());
}

TEST_F(NativeFileHandlerTest, ReadsFromWhereverItIsMoved) {
    const std::string path = dir_.File("in.bin");
    const std::string data = Pattern(300000);
    WriteText(path, data);
    auto handler = CreateNativeFileHandler(path);
    ASSERT_TRUE(handler->OpenForReading());
    // Forwards within and past the read buffer, backwards, far ahead, and one
    // read larger than the buffer.
    const struct {
        uint64_t offset;
        uint32_t size;
    } reads[] = {{1000, 128}, {1128, 128}, {10, 128}, {70000, 128}, {65530, 20}, {299990, 128}, {0, 200000}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.offset);
        ASSERT_TRUE(handler->MoveToOffset(r.offset));
        std::vector<uint8_t> buffer(r.size);
        const uint32_t got = handler->Read(r.size, buffer.data());
        // Near the end fewer bytes are left than asked for: at offset 299990 of 300000 a read of
        // 128 gives 10.
        const size_t expected = std::min<size_t>(r.size, data.size() - r.offset);
        ASSERT_EQ(expected, got);
        // Takes just the bytes reported as read; the rest of the buffer is still zero.
        EXPECT_EQ(data.substr(r.offset, expected), std::string(buffer.begin(), buffer.begin() + got));
    }
}

TEST_F(NativeFileHandlerTest, AShortReadAtTheEndThenNothing) {
    const std::string path = dir_.File("ten");
    WriteText(path, "0123456789");
    auto handler = CreateNativeFileHandler(path);
    ASSERT_TRUE(handler->OpenForReading());
    uint8_t buffer[128];
    EXPECT_EQ(10u, handler->Read(128, buffer));
    EXPECT_EQ("0123456789", std::string(reinterpret_cast<char*>(buffer), 10));
    // At the end of the file a read gives 0, which is how a caller knows to stop.
    EXPECT_EQ(0u, handler->Read(128, buffer));
}

TEST_F(NativeFileHandlerTest, WritesReachTheFileInOrderAcrossMovesReadsAndReopens) {
    const std::string path = dir_.File("mixed");
    auto handler = CreateNativeFileHandler(path);
    ASSERT_TRUE(handler->OpenForWriting());
    EXPECT_EQ(4u, handler->Write(4, reinterpret_cast<const uint8_t*>("AAAA")));
    // Moves back into the four bytes just written, so the "B" has to replace the second "A". If
    // the two writes reached the file out of order, "ABAA" would not come out.
    ASSERT_TRUE(handler->MoveToOffset(1));
    EXPECT_EQ(1u, handler->Write(1, reinterpret_cast<const uint8_t*>("B")));
    EXPECT_EQ(4, handler->Size());  // pending bytes are sent first
    EXPECT_TRUE(handler->Close());
    EXPECT_EQ("ABAA", ReadText(path));

    // Reopening for writing sends the pending bytes first, then truncates.
    ASSERT_TRUE(handler->OpenForWriting());
    EXPECT_EQ(5u, handler->Write(5, reinterpret_cast<const uint8_t*>("hello")));
    // Opened again without Close. If "hello" were still pending after the file is cut to nothing,
    // it would turn up in the final content next to the "x".
    ASSERT_TRUE(handler->OpenForWriting());
    EXPECT_EQ(1u, handler->Write(1, reinterpret_cast<const uint8_t*>("x")));
    EXPECT_TRUE(handler->Close());
    EXPECT_EQ("x", ReadText(path));
}

TEST_F(NativeFileHandlerTest, OpeningForWritingTruncates) {
    const std::string path = dir_.File("hundred");
    WriteText(path, std::string(100, 'z'));
    auto handler = CreateNativeFileHandler(path);
    ASSERT_TRUE(handler->OpenForWriting());
    // Checked before anything is written: opening alone has emptied the file.
    EXPECT_EQ(0, handler->Size());
    EXPECT_TRUE(handler->Close());
    EXPECT_EQ("", ReadText(path));
}

TEST_F(NativeFileHandlerTest, DoesNothingWithoutAnOpenFile) {
    const struct {
        const char* name;
        std::string path;
    } handlers[] = {{"never opened", dir_.File("f")}, {"missing file", dir_.File("missing")}, {"empty path", ""}};
    // The first handler's file does exist, so its calls fail only because nobody opened it.
    WriteText(dir_.File("f"), "data");
    for (const auto& h : handlers) {
        SCOPED_TRACE(h.name);
        auto handler = CreateNativeFileHandler(h.path);
        // Opening would succeed for this one and spoil the case of a handler that was never
        // opened.
        if (h.path != dir_.File("f")) {
            EXPECT_FALSE(handler->OpenForReading());
        }
        uint8_t buffer[4] = {};
        EXPECT_EQ(0u, handler->Write(4, buffer));
        EXPECT_EQ(0u, handler->Read(4, buffer));
        EXPECT_FALSE(handler->MoveToOffset(0));
        EXPECT_FALSE(handler->Close());
    }
    EXPECT_FALSE(CreateNativeFileHandler("")->OpenForWriting());
    // Opening does not make missing parent folders; CreateFileHandlerInDirectory does that for its
    // own paths.
    EXPECT_FALSE(CreateNativeFileHandler(dir_.File("no/such/folder/f"))->OpenForWriting());
    EXPECT_EQ(0, CreateNativeFileHandler(dir_.File("missing"))->Size());
    EXPECT_EQ(0, CreateNativeFileHandler(dir_.File("missing"))->LastModified());
}

TEST_F(NativeFileHandlerTest, AWriteThatCannotReachTheFileMakesCloseFalse) {
    // A Linux device that can be opened but refuses every write as if the disk were full.
    auto handler = CreateNativeFileHandler("/dev/full");
    ASSERT_TRUE(handler->OpenForWriting());
    // The bytes are only held at this point, so Write reports all 3. The failure comes out in
    // Close, and a caller who ignores its result would not learn of the loss.
    EXPECT_EQ(3u, handler->Write(3, reinterpret_cast<const uint8_t*>("abc")));
    EXPECT_FALSE(handler->Close());
}

TEST_F(NativeFileHandlerTest, ReopeningClosesTheHeldDescriptor) {
    const std::string path = dir_.File("f");
    WriteText(path, "data");
    const auto openDescriptors = [] {
        // The listing itself holds a descriptor while it is read. It is in every count, so it
        // cancels out when two counts are compared.
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    auto handler = CreateNativeFileHandler(path);
    const auto before = openDescriptors();
    ASSERT_TRUE(handler->OpenForReading());
    ASSERT_TRUE(handler->OpenForReading());
    ASSERT_TRUE(handler->OpenForWriting());
    // Three opens in a row may leave one descriptor held, not three.
    EXPECT_EQ(before + 1, openDescriptors());
    handler.reset();  // the destructor closes it too
    EXPECT_EQ(before, openDescriptors());
}

TEST_F(NativeFileHandlerTest, LastModifiedIsInWholeSeconds) {
    const std::string path = dir_.File("dated");
    WriteText(path, "x");
    // The first value is the access time, the second the modification time. The extra 0.9 seconds
    // must vanish: the result is 1445412480000 milliseconds, not 1445412480900.
    const struct timespec times[2] = {{1445412480, 900000000}, {1445412480, 900000000}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    EXPECT_EQ(1445412480000, CreateNativeFileHandler(path)->LastModified());
}

// Directory handlers.

TEST(NativeDirectoryHandlerTest, MovesOnlyBelowItsFolder) {
    Testing::TempDir dir;
    auto handler = DirectoryHandlerInterface::CreateFromPath(dir.Path());
    EXPECT_EQ(dir.Path(), handler->GetPath());
    // Below is meant strictly. "a/../../outside" ends one level above the folder, and "." and ""
    // end at the folder itself, so all of them are refused.
    const struct {
        const char* name;
        bool create;
        bool result;
    } moves[] = {
        {"../outside", true, false}, {"a/../../outside", true, false}, {"..", false, false},
        {".", false, false},         {"", false, false},                {"/etc", false, true},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.result, handler->MoveToSubDirectory(m.name, m.create));
        if (m.result) {
            // An absolute name is joined as a component, so it stays below.
            EXPECT_EQ(dir.Path() + "/etc", handler->GetPath());
            EXPECT_TRUE(handler->MoveToParentDirectory());
        }
        // Holds for both outcomes: a refused move leaves the path alone, and a successful one has
        // been undone by the step to the parent.
        EXPECT_EQ(dir.Path(), handler->GetPath());
    }
    // Two refused moves asked for the folder to be made, so the refusal has to come before
    // anything is created.
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()).parent_path() / "outside"));

    // Without create the folder need not exist; with it the folder is made private.
    EXPECT_TRUE(handler->MoveToSubDirectory("later", false));
    EXPECT_EQ(dir.Path() + "/later", handler->GetPath());
    EXPECT_FALSE(fs::exists(dir.File("later")));
    EXPECT_TRUE(handler->MoveToParentDirectory());
    // One call goes down two levels and drops the "." on the way. The step to the parent further
    // down goes up one level only, to "x".
    EXPECT_TRUE(handler->MoveToSubDirectory("x/./y", true));
    EXPECT_EQ(dir.Path() + "/x/y", handler->GetPath());
    EXPECT_EQ(0700u, FileModeOf(dir.File("x")));
    EXPECT_EQ(0700u, FileModeOf(dir.File("x/y")));
    EXPECT_TRUE(handler->MoveToParentDirectory());
    EXPECT_EQ(dir.Path() + "/x", handler->GetPath());

    // A file in the way of a folder to be made.
    WriteText(dir.File("x/plain"), "x");
    // The folder cannot be made over a file, so the move fails and the handler stays at "x".
    EXPECT_FALSE(handler->MoveToSubDirectory("plain", true));
    EXPECT_EQ(dir.Path() + "/x", handler->GetPath());
}

TEST(NativeDirectoryHandlerTest, OpensFilesOnlyBelowItsFolder) {
    Testing::TempDir dir;
    auto handler = DirectoryHandlerInterface::CreateFromPath(dir.Path());
    // The first two lead out of the folder and the others name no file below it. The answer is a
    // null handler, which callers have to check for.
    for (const char* refused : {"../escape.txt", "a/../../escape.txt", "", ".", "a/.."}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(nullptr, handler->CreateFileHandlerInDirectory(refused));
    }
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()).parent_path() / "escape.txt"));

    // Makes the folders "one" and "two" at once but not the file, which first appears when it is
    // opened for writing.
    auto file = handler->CreateFileHandlerInDirectory("one/two/three.txt");
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(fs::is_directory(dir.File("one/two")));
    EXPECT_EQ(0700u, FileModeOf(dir.File("one")));
    EXPECT_FALSE(fs::exists(dir.File("one/two/three.txt")));
    ASSERT_TRUE(file->OpenForWriting());
    EXPECT_EQ(2u, file->Write(2, reinterpret_cast<const uint8_t*>("hi")));
    EXPECT_TRUE(file->Close());
    EXPECT_EQ("hi", ReadText(dir.File("one/two/three.txt")));
    // Names with ".." are not refused as such; what counts is that the path ends below the folder.
    EXPECT_NE(nullptr, handler->CreateFileHandlerInDirectory("a/../b.txt"));

    WriteText(dir.File("plain"), "x");
    // A file in place of a parent gives null here, where MakeDirectory of the service raises.
    EXPECT_EQ(nullptr, handler->CreateFileHandlerInDirectory("plain/inside.txt"));
}

TEST(NativeDirectoryHandlerTest, EmptyPathStaysEmptyAndDefaultCacheIsMade) {
    EXPECT_EQ("", DirectoryHandlerInterface::CreateFromPath("")->GetPath());

    Testing::TempDir dir;
    // The cache directory is set through static calls and shared by the process, so this guard
    // stands before the first change.
    Testing::ScopedPlatformSettings settings;
    PlatformSettings::SetCacheDirectory(dir.File("user/cache"));
    // Asking for the default cache directory also makes it, together with its missing parent.
    EXPECT_EQ(dir.File("user/cache"), DirectoryHandlerInterface::GetDefaultCacheDirectory());
    EXPECT_TRUE(fs::is_directory(dir.File("user/cache")));
    EXPECT_EQ(0700u, FileModeOf(dir.File("user")));
    EXPECT_EQ(dir.File("user/cache"), DirectoryHandlerInterface::CreateFromDefaultCache()->GetPath());

    // With no directory set, the answer is an empty path rather than an error.
    PlatformSettings::SetCacheDirectory("");
    EXPECT_EQ("", DirectoryHandlerInterface::GetDefaultCacheDirectory());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
