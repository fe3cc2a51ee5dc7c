// Test doubles of the file system service and of file handlers. Each forwards
// every call to a target when it has one; without one they answer as an empty,
// read-only file system with "/" as separator, the way the native service
// answers for paths that do not exist: nothing exists or can be opened,
// deleting what is not there succeeds, MakeDirectory raises "filesystem"
// "Read-only file system", and ReadStringFromFile raises "filesystem" "No such
// file or directory" (an empty path reads as empty text).
// Safe to call from any thread as far as the target is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/FileSystemServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeFileHandler : public Object, public virtual FileHandlerInterface {
public:
    explicit FakeFileHandler(std::shared_ptr<FileHandlerInterface> target = nullptr) : target_(std::move(target)) {}

    int64_t Size() override { return target_ ? target_->Size() : 0; }
    int64_t LastModified() override { return target_ ? target_->LastModified() : 0; }
    bool OpenForReading() override { return target_ ? target_->OpenForReading() : false; }
    bool OpenForWriting() override { return target_ ? target_->OpenForWriting() : false; }
    bool MoveToOffset(uint64_t offset) override { return target_ ? target_->MoveToOffset(offset) : false; }
    uint32_t Write(uint32_t count, const uint8_t* bytes) override {
        return target_ ? target_->Write(count, bytes) : 0;
    }
    uint32_t Read(uint32_t count, uint8_t* buffer) override { return target_ ? target_->Read(count, buffer) : 0; }
    bool Close() override { return target_ ? target_->Close() : false; }

protected:
    const std::shared_ptr<FileHandlerInterface> target_;
};

class FakeFileSystemService : public Object, public virtual FileSystemServiceInterface {
public:
    explicit FakeFileSystemService(std::shared_ptr<FileSystemServiceInterface> target = nullptr)
        : target_(std::move(target)) {}

    std::shared_ptr<FileHandlerInterface> CreateFileHandler(const std::string& path) override {
        return target_ ? target_->CreateFileHandler(path) : std::make_shared<FakeFileHandler>();
    }
    bool MakeDirectory(const std::string& path) override {
        if (target_) {
            return target_->MakeDirectory(path);
        }
        QRM_THROW("filesystem", "Read-only file system");
    }
    bool DeleteDirectory(const std::string& path) override {
        return target_ ? target_->DeleteDirectory(path) : true;
    }
    bool DeleteFile(const std::string& path) override { return target_ ? target_->DeleteFile(path) : true; }
    bool IsDirectory(const std::string& path) const override { return target_ ? target_->IsDirectory(path) : false; }
    bool DirectoryExists(const std::string& path) const override {
        return target_ ? target_->DirectoryExists(path) : false;
    }
    bool DirectoryIsWritable(const std::string& path) const override {
        return target_ ? target_->DirectoryIsWritable(path) : false;
    }
    std::vector<std::string> GetDirectoryContents(const std::string& path) const override {
        return target_ ? target_->GetDirectoryContents(path) : std::vector<std::string>();
    }
    std::vector<std::string> GetDirectoryFiles(const std::string& path) const override {
        return target_ ? target_->GetDirectoryFiles(path) : std::vector<std::string>();
    }
    std::string ReadStringFromFile(const std::string& path) const override {
        if (target_) {
            return target_->ReadStringFromFile(path);
        }
        if (path.empty()) {
            return std::string();
        }
        QRM_THROW("filesystem", "No such file or directory");
    }
    char GetPathSeparatorChar() const override { return target_ ? target_->GetPathSeparatorChar() : '/'; }
    std::string GetPathSeparator() const override { return target_ ? target_->GetPathSeparator() : "/"; }

protected:
    const std::shared_ptr<FileSystemServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
