// The set-up shared by the rules download tests and the configuration module's
// rules tests: the real network service, remote file manager (its cache in a
// temporary folder), file system, compressed file, crypto and JSON services in
// a FakePlatformServices container, a local HTTPS server trusted through the
// extra-CA setting, and zip bundles written at test time.
//
// The services go first (closing their connections), then the server stops,
// then the folder is removed and the settings put back (ServedFolder). The
// server ends each connection after its answer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/crypto/NativeCryptoService.h"
#include "platform/services/filesystem/NativeCompressedFileService.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/network/NativeRemoteFileManagerService.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class RulesBundleFixture : public ::testing::Test, public ServedFolder {
protected:
    using Reply = TestHttpsServer::Reply;

    RulesBundleFixture() : ServedFolder(TestHttpsServer::Options::ClosingAfterEachAnswer()) {}

    static constexpr const char* kRulesFolder = "configRules";

    void SetUp() override {
        Server().Start();
        PlatformSettings::SetExtraCaFile(Server().CaFile());
        system_info_->SetCacheDir(Dir().Path());
        network_ = CreateNativeNetworkService(system_info_);
        remote_files_ = CreateNativeRemoteFileManagerService(network_, file_system_, system_info_);
        ASSERT_NE(nullptr, remote_files_);
        services_->SetSystemInfoService(system_info_);
        services_->SetNetworkService(network_);
        services_->SetFileSystemService(file_system_);
        services_->SetRemoteFileManagerService(remote_files_);
        services_->SetCompressedFileService(CreateNativeCompressedFileService());
        services_->SetCryptoService(CreateNativeCryptoService());
        services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
    }

    void TearDown() override {
        if (remote_files_) {
            remote_files_->Dispose(std::chrono::milliseconds(5000));
        }
    }

    // A bundle holding `rules_json` as "rules.json".
    static std::string Bundle(const std::string& rules_json) {
        ZipWriter zip;
        zip.AddDeflated("rules.json", rules_json);
        return zip.Bytes();
    }

    // A 200 answer with `body`, an ETag and a Last-Modified date.
    static Reply Fresh(const std::string& body, const std::string& etag = "\"v1\"") {
        return Reply{200, {{"ETag", etag}, {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}, body};
    }

    static Reply NotModified() { return Reply{304, {}, ""}; }

    // The folder of the rules bundles in the cache.
    std::string CacheFolder() const { return Dir().File("qlxdownloadcache/") + kRulesFolder; }

    // Where a 200 answer of Fresh(..., etag) for `url` is stored.
    std::string BundlePath(const std::string& url, const std::string& etag = "\"v1\"") const {
        return CacheFolder() + "/" +
               NativeRemoteFileManagerService::CacheFileName(NativeRemoteFileManagerService::GetDigestForUrl(url),
                                                             "Wed, 21 Oct 2015 07:28:00 GMT", etag);
    }

    // The names in the cache folder, sorted.
    std::vector<std::string> CachedNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(CacheFolder(), error), end; !error && it != end;
             it.increment(error)) {
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The names in the cache folder that belong to `url`.
    std::vector<std::string> CachedNamesOf(const std::string& url) const {
        const std::string digest = NativeRemoteFileManagerService::GetDigestForUrl(url);
        std::vector<std::string> names;
        for (const std::string& name : CachedNames()) {
            if (name.compare(0, digest.size(), digest) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    static bool Exists(const std::string& path) {
        std::error_code error;
        return std::filesystem::exists(path, error);
    }

    std::shared_ptr<FakeSystemInfoService> system_info_ = std::make_shared<FakeSystemInfoService>();
    std::shared_ptr<FileSystemServiceInterface> file_system_ = CreateNativeFileSystemService();
    std::shared_ptr<NetworkServiceInterface> network_;
    std::shared_ptr<RemoteFileManagerServiceInterface> remote_files_;
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
