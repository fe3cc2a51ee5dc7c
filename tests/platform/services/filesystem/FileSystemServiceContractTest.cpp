// The promises of the file system service interface for paths that do not
// exist, checked over the native service and over the fake that tests use in
// its place (an empty file system), so the fake answers as the native service
// does.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "platform/services/filesystem/NativeFileSystemService.h"
#include "support/ContractKindNames.h"
#include "support/FakeFileSystemService.h"
#include "support/TempDir.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

// What the suite needs of an implementation: a service, and a folder path that this service cannot
// make. The second differs by kind, because only the native service meets the real disk.
struct NativeFileSystemKind {
    static constexpr const char* kName = "Native";
    static std::shared_ptr<FileSystemServiceInterface> MakeService() {
        return CreateNativeFileSystemService();
    }
    // A folder path that cannot be made: its parent is a regular file.
    static std::string UnmakeableFolder(const Testing::TempDir& dir) {
        // The unnamed stream is destroyed at the end of this statement, so the file is closed and
        // on disk before the path below it is handed out.
        std::ofstream(dir.File("plain")) << "x";
        return dir.File("plain/sub");
    }
};

struct FakeFileSystemKind {
    static constexpr const char* kName = "Fake";
    static std::shared_ptr<FileSystemServiceInterface> MakeService() {
        return std::make_shared<Testing::FakeFileSystemService>();
    }
    // Nothing on disk blocks this path, since its parent is the temporary folder itself. The fake
    // has to refuse it by its own rules.
    static std::string UnmakeableFolder(const Testing::TempDir& dir) { return dir.File("sub"); }
};

// Every test gets a new temporary folder and a new service, so nothing one test does carries over
// to the next.
template <class Kind>
class FileSystemServiceContractTest : public ::testing::Test {
protected:
    Testing::TempDir dir_;
    std::shared_ptr<FileSystemServiceInterface> service_ = Kind::MakeService();
};

using FileSystemKinds = ::testing::Types<NativeFileSystemKind, FakeFileSystemKind>;
// Runs each test below once per kind; a promise that only one of the two keeps fails under that
// kind alone.
TYPED_TEST_SUITE(FileSystemServiceContractTest, FileSystemKinds, Testing::ContractKindNames);

TYPED_TEST(FileSystemServiceContractTest, AMissingPathIsNothingAndDeletingItSucceeds) {
    // The base class depends on the template parameter, so its members are found only through
    // this->.
    const std::string missing = this->dir_.File("missing");
    EXPECT_FALSE(this->service_->IsDirectory(missing));
    EXPECT_FALSE(this->service_->DirectoryExists(missing));
    EXPECT_FALSE(this->service_->DirectoryIsWritable(missing));
    EXPECT_TRUE(this->service_->GetDirectoryContents(missing).empty());
    EXPECT_TRUE(this->service_->GetDirectoryFiles(missing).empty());
    // True means that the path is gone afterwards, not that something was removed.
    EXPECT_TRUE(this->service_->DeleteFile(missing));
    EXPECT_TRUE(this->service_->DeleteDirectory(missing));
    EXPECT_EQ(this->service_->GetPathSeparatorChar(), '/');
    EXPECT_EQ(this->service_->GetPathSeparator(), "/");
}

TYPED_TEST(FileSystemServiceContractTest, ReadingAMissingFileRaisesAndAnEmptyPathReadsEmpty) {
    // A missing file raises, so it cannot be mistaken for an empty one; the empty path further
    // down is the exception and gives "".
    const SdkError error =
        Testing::ThrownSdkError([&] { this->service_->ReadStringFromFile(this->dir_.File("missing.json")); });
    EXPECT_EQ(error.GetCode(), "filesystem");
    EXPECT_EQ(error.GetMessage(), "No such file or directory");
    EXPECT_EQ(this->service_->ReadStringFromFile(""), "");
}

TYPED_TEST(FileSystemServiceContractTest, AFolderThatCannotBeMadeRaises) {
    const std::string folder = TypeParam::UnmakeableFolder(this->dir_);
    const SdkError error = Testing::ThrownSdkError([&] { this->service_->MakeDirectory(folder); });
    EXPECT_EQ(error.GetCode(), "filesystem");
    // The two kinds fail for different reasons, so the text is only required to be there.
    EXPECT_FALSE(error.GetMessage().empty());
    EXPECT_FALSE(this->service_->DirectoryExists(folder));
}

TYPED_TEST(FileSystemServiceContractTest, AHandlerOfAMissingFileOpensNothingForReading) {
    const auto handler = this->service_->CreateFileHandler(this->dir_.File("missing.bin"));
    // A handler is made for a missing file too; the failure first shows when it is opened.
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->Size(), 0);
    EXPECT_EQ(handler->LastModified(), 0);
    EXPECT_FALSE(handler->OpenForReading());
    uint8_t buffer[4] = {1, 2, 3, 4};
    // The open above failed, so there is no file to act on: byte counts come back as 0 and the
    // other calls as false, without raising.
    EXPECT_EQ(handler->Read(sizeof(buffer), buffer), 0u);
    EXPECT_EQ(handler->Write(sizeof(buffer), buffer), 0u);
    EXPECT_FALSE(handler->MoveToOffset(2));
    EXPECT_FALSE(handler->Close());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
