// Test doubles for the configuration module's sources: a download cache kept
// in memory that serves configured bodies and records every request, a
// system-information service with a manifest identifier and a packaged file,
// and a file system that reads real files. The downloads and the manifest
// reads can be held (HoldPoint). All are safe to call from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeFileSystemService.h"
#include "support/FakeRemoteFileManagerService.h"
#include "support/FakeSystemInfoService.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// A place where a double's calls wait while a test holds them, so that the
// test can have a module's task wait there: Pass waits while held.
class HoldPoint {
public:
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        released_.notify_all();
    }
    // Whether a call waits there.
    bool Waiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ > 0;
    }
    void Pass() const {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        released_.wait(lock, [this] { return !held_; });
        --waiting_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool held_ = false;       // guarded by mutex_
    mutable int waiting_ = 0;  // guarded by mutex_
};

// A download cache over a map. A URL given a body answers 200 with it (and
// caches it); any other URL answers as if there were no network. Downloads
// can be held (HoldDownloads), as by a host that never answers.
class MemoryRemoteFileManager : public FakeRemoteFileManagerService {
public:
    void HoldDownloads() { downloads_.Hold(); }
    void ReleaseDownloads() { downloads_.Release(); }
    // Whether a download is waiting.
    bool DownloadWaiting() const { return downloads_.Waiting(); }
    void Serve(const std::string& url, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        served_[url] = body;
    }
    void StopServing() {
        std::lock_guard<std::mutex> lock(mutex_);
        served_.clear();
    }
    void PutInCache(const std::string& folder, const std::string& url, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        cache_[folder][url] = body;
    }
    // The cached URLs of a folder, in URL order.
    std::vector<std::string> CachedUrls(const std::string& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> urls;
        for (const auto& entry : cache_[folder]) {
            urls.push_back(entry.first);
        }
        return urls;
    }
    // Every URL asked for with GetFileSync, in order.
    std::vector<std::string> Requested() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requested_;
    }

    Expected<std::shared_ptr<RemoteFileInterface>> GetFileSync(const std::string& folder,
                                                               const std::string& url) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requested_.push_back(url);
        }
        downloads_.Pass();
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = served_.find(url);
        if (found == served_.end()) {
            return SdkError("std.logic_error.invalid_argument", "Invalid connection interface", DebugInfo());
        }
        cache_[folder][url] = found->second;
        return std::shared_ptr<RemoteFileInterface>(std::make_shared<FakeRemoteFile>(url, found->second));
    }
    Expected<std::shared_ptr<RemoteFileInterface>> GetFileFromCache(const std::string& folder, const std::string& url,
                                                                    bool) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = cache_[folder].find(url);
        if (found == cache_[folder].end()) {
            return SdkError("remotefilemanager.cache_failed", "URL not cached", DebugInfo());
        }
        return std::shared_ptr<RemoteFileInterface>(std::make_shared<FakeRemoteFile>(url, found->second));
    }
    void DeleteCachedDataNotInList(const std::string& folder, const std::deque<std::string>& keep) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& files = cache_[folder];
        for (auto it = files.begin(); it != files.end();) {
            bool kept = false;
            for (const auto& url : keep) {
                kept = kept || url == it->first;
            }
            it = kept ? std::next(it) : files.erase(it);
        }
    }

private:
    HoldPoint downloads_;
    std::mutex mutex_;
    std::map<std::string, std::string> served_;                        // guarded by mutex_
    std::map<std::string, std::map<std::string, std::string>> cache_;  // guarded by mutex_
    std::vector<std::string> requested_;                               // guarded by mutex_
};

// A manifest with "QLXMobileAppID" and a packaged "QLXMobileConfig.json", both
// absent until set; counts how often the packaged file was read. Reading the
// manifest can be held (HoldManifestReads), so that a test can have the
// module's boot task wait there.
class ManifestSystemInfoService : public FakeSystemInfoService {
public:
    void HoldManifestReads() { manifest_reads_.Hold(); }
    void ReleaseManifestReads() { manifest_reads_.Release(); }
    // Whether a manifest read is waiting.
    bool ManifestReadWaiting() const { return manifest_reads_.Waiting(); }
    void SetManifestAppId(const std::string& app_id) {
        std::lock_guard<std::mutex> lock(mutex_);
        app_id_ = app_id;
    }
    void SetPackagedConfig(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        packaged_ = text;
    }
    int AssetReads() const { return asset_reads_; }

    std::string GetProperty(const std::string& name) const override {
        manifest_reads_.Pass();
        std::lock_guard<std::mutex> lock(mutex_);
        return name == "QLXMobileAppID" ? app_id_ : std::string();
    }
    std::string GetAsset(const std::string& name) const override {
        ++asset_reads_;
        std::lock_guard<std::mutex> lock(mutex_);
        return name == "QLXMobileConfig.json" ? packaged_ : std::string();
    }

private:
    HoldPoint manifest_reads_;
    mutable std::mutex mutex_;
    std::string app_id_;    // guarded by mutex_
    std::string packaged_;  // guarded by mutex_
    mutable std::atomic<int> asset_reads_{0};
};

// Reads real files; everything else answers as the empty fake.
class ReadingFileSystemService : public FakeFileSystemService {
public:
    std::string ReadStringFromFile(const std::string& path) const override {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            QRM_THROW("filesystem", "No such file or directory");
        }
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
