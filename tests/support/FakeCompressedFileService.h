// Test double of the archive service: forwards to a target when it has one,
// otherwise extracts nothing and returns false (and declares no file). Safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/platformShim/CompressedFileServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeCompressedFileService : public Object, public virtual CompressedFileServiceInterface {
public:
    explicit FakeCompressedFileService(std::shared_ptr<CompressedFileServiceInterface> target = nullptr)
        : target_(std::move(target)) {}

    bool Extract(const std::string& archivePath, CompressedFileType type, const std::string& outputDirectory) override {
        return target_ ? target_->Extract(archivePath, type, outputDirectory) : false;
    }

    uint64_t DeclaredFileSize(const std::string& archivePath, CompressedFileType type,
                              const std::string& filePath) override {
        return target_ ? target_->DeclaredFileSize(archivePath, type, filePath) : 0;
    }

protected:
    const std::shared_ptr<CompressedFileServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
