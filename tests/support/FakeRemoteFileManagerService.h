// Test doubles of the download cache. FakeRemoteFileManagerService forwards
// every call to a target service when it has one and otherwise answers as an
// empty cache without a network: downloads fail as a request that got no
// answer, cache look-ups find nothing. GetFileAsync calls its callback on the
// caller's thread before it returns. FakeRemoteFile is a cached file with a
// fixed path and text for overrides to return. All are safe to call from any
// thread.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "mobilecore/platformShim/RemoteFileManagerServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeRemoteFile : public Object, public virtual RemoteFileInterface {
public:
    FakeRemoteFile(std::string uri, std::string text) : uri_(std::move(uri)), text_(std::move(text)) {}

    std::string ToUri() override { return uri_; }
    std::string ReadJsonStringFromFile() override { return text_; }

private:
    const std::string uri_;
    const std::string text_;
};

class FakeRemoteFileManagerService : public Object, public virtual RemoteFileManagerServiceInterface {
public:
    explicit FakeRemoteFileManagerService(std::shared_ptr<RemoteFileManagerServiceInterface> target = nullptr)
        : target_(std::move(target)) {}

    bool Dispose(std::chrono::milliseconds budget) override { return target_ ? target_->Dispose(budget) : true; }

    void GetFileAsync(const std::string& cacheFolder, const std::string& url, const FileCallback& callback) override {
        if (target_) {
            target_->GetFileAsync(cacheFolder, url, callback);
            return;
        }
        callback(GetFileSync(cacheFolder, url));
    }

    Expected<std::shared_ptr<RemoteFileInterface>> GetFileSync(const std::string& cacheFolder,
                                                               const std::string& url) override {
        if (target_) {
            return target_->GetFileSync(cacheFolder, url);
        }
        return SdkError("std.logic_error.invalid_argument", "Invalid connection interface", DebugInfo());
    }

    Expected<std::shared_ptr<RemoteFileInterface>> GetFileFromCache(const std::string& cacheFolder,
                                                                    const std::string& url, bool flag) override {
        if (target_) {
            return target_->GetFileFromCache(cacheFolder, url, flag);
        }
        return SdkError("remotefilemanager.cache_failed", "URL not cached", DebugInfo());
    }

    void DeleteCachedDataNotInList(const std::string& cacheFolder, const std::deque<std::string>& urlsToKeep) override {
        if (target_) {
            target_->DeleteCachedDataNotInList(cacheFolder, urlsToKeep);
        }
    }

protected:
    const std::shared_ptr<RemoteFileManagerServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
