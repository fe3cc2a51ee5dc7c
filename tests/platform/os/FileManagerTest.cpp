/*
 * Checks folder creation, whole-file replacement and temporary naming against a real scratch
 * folder. Permissions are read back with stat, and counting the folder's entries shows whether a
 * write left a stray file. One std::error_code is passed through successive calls, so the checks
 * on it follow the call they belong to.
 */
#include "platform/os/FileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace fs = std::filesystem;

// The mask keeps the permission bits and drops the file type. If stat fails, the zeroed struct
// yields 0, which matches no expected mode.
unsigned FileManagerTestMode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
    return info.st_mode & 0777;
}

TEST(FileManagerTest, MakesPrivateFoldersWithTheirParents) {
    Testing::TempDir dir;
    std::error_code error;
    EXPECT_TRUE(FileManager::CreateDirectories(dir.File("a/b/c/"), error));
    EXPECT_FALSE(error);
    EXPECT_EQ(0700u, FileManagerTestMode(dir.File("a")));
    EXPECT_EQ(0700u, FileManagerTestMode(dir.File("a/b/c")));
    EXPECT_TRUE(FileManager::CreateDirectories(dir.File("a/b"), error));

    // The temporary stream is closed at the end of the statement, so the file exists before the
    // next call.
    std::ofstream(dir.File("file")) << "x";
    EXPECT_FALSE(FileManager::CreateDirectories(dir.File("file"), error));
    EXPECT_EQ(std::errc::not_a_directory, error);
    EXPECT_FALSE(FileManager::CreateDirectories(dir.File("file/below"), error));
    EXPECT_EQ(std::errc::not_a_directory, error);
    EXPECT_FALSE(FileManager::CreateDirectories("", error));
}

TEST(FileManagerTest, WritesAtomicallyAndPrivately) {
    Testing::TempDir dir;
    const std::string path = dir.File("copy");
    std::ofstream(path) << "old";
    std::error_code error;
    const std::string data(100000, 'n');
    ASSERT_TRUE(FileManager::WriteFileAtomically(path, data.data(), data.size(), error));
    std::string back;
    ASSERT_TRUE(FileManager::ReadFile(path, back, error));
    EXPECT_EQ(data, back);
    EXPECT_EQ(0600u, FileManagerTestMode(path));
    // Only the file itself is left.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));

    // A folder in place of the file: the rename fails, nothing is left behind.
    fs::create_directories(dir.File("taken/inside"));
    // A rename cannot put a plain file over a directory.
    EXPECT_FALSE(FileManager::WriteFileAtomically(dir.File("taken"), "x", 1, error));
    EXPECT_TRUE(error);
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
    EXPECT_FALSE(FileManager::WriteFileAtomically(dir.File("missing/file"), "x", 1, error));
    EXPECT_EQ(std::errc::no_such_file_or_directory, error);
}

TEST(FileManagerTest, TemporaryNamesStartWithADotAndStayShort) {
    const std::string longName(250, 'n');
    const std::string prefix = FileManager::TemporaryNamePrefix(longName);
    EXPECT_EQ('.', prefix[0]);
    // 250 letters between two dots make 252, and six more make 258, so the prefix must shorten the
    // name to fit 255.
    EXPECT_LE(prefix.size() + 6, 255u);
    EXPECT_EQ(".abc.", FileManager::TemporaryNamePrefix("abc"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
