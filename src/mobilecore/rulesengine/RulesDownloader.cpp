#include "mobilecore/rulesengine/RulesDownloader.h"

#include <utility>

#include "mobilecore/platformShim/CompressedFileServiceInterface.h"
#include "mobilecore/platformShim/FileSystemServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/rulesengine/ZipBundleHandler.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/UrlRefusal.h"

namespace QuorvaneRarodezirMobile {

namespace RulesDownloaderDetail {

const char* const kMissingService = "platform_services.missing_service";
// What the remote file manager answers when no answer came from the server (no
// network, a time-out, a TLS failure).
const char* const kNoAnswerCode = "std.logic_error.invalid_argument";
const char* const kNoAnswerMessage = "Invalid connection interface";
const char* const kHttpsScheme = "https://";

}  // namespace RulesDownloaderDetail

RulesDownloader::RulesDownloader(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                 std::string cache_folder, Callback callback,
                                 std::shared_ptr<Cancellation> cancellation)
    : callback_(std::move(callback)),
      cancellation_(std::move(cancellation)),
      cache_folder_(std::move(cache_folder)) {
    using RulesDownloaderDetail::kMissingService;
    if (!platform_services) {
        QRM_THROW(kMissingService, "PlatformServices is not available");
    }
    auto remote_file_manager = platform_services->GetRemoteFileManagerService();
    if (remote_file_manager.HasError() || !remote_file_manager.Value()) {
        QRM_THROW(kMissingService, "RemoteFileManagerService is not available");
    }
    remote_file_manager_ = remote_file_manager.Value();
    crypto_service_ = platform_services->GetCryptoService();
    if (!crypto_service_) {
        QRM_THROW(kMissingService, "CryptoService is not available");
    }
    file_system_service_ = platform_services->GetFileSystemService();
    if (!file_system_service_) {
        QRM_THROW(kMissingService, "FileSystemService is not available");
    }
    compressed_file_service_ = platform_services->GetCompressedFileService();
    if (!compressed_file_service_) {
        QRM_THROW(kMissingService, "CompressedFileService is not available");
    }
    bundle_handler_ = std::make_shared<ZipBundleHandler>(file_system_service_, compressed_file_service_);
    max_rules_file_bytes_ = platform_services->GetMaxRulesFileBytes();
}

bool RulesDownloader::IsNoAnswer(const SdkError& error) {
    using namespace RulesDownloaderDetail;
    return error.GetCode() == kNoAnswerCode && error.GetMessage() == kNoAnswerMessage;
}

bool RulesDownloader::CanFallBackToCache(const std::string& url, const SdkError& error) {
    const std::string scheme(RulesDownloaderDetail::kHttpsScheme);
    return IsNoAnswer(error) && StringUtils::ToLowerLenient(url.substr(0, scheme.size())) == scheme;
}

void RulesDownloader::StartDownload(const std::string& url) {
    url_ = url;
    // A URL the network refuses is never requested; the failure line below
    // would not say why.
    UrlRefusal::Warn(LOG_TAG, "The rules URL", url, UrlRefusal::ForRequest(url));
    auto result = remote_file_manager_->GetFileSyncCancellable(cache_folder_, url, cancellation_);
    if (cancellation_ && cancellation_->IsCancelled()) {
        // Nothing is unpacked or loaded for a run that is ending; the rules in
        // force and the cached bundle stay as they were.
        Log::Debug(LOG_TAG, "The download of Rules from '%s' was cancelled; the next start downloads them",
                   url);
        return;
    }
    if (result.HasValue()) {
        const std::shared_ptr<RemoteFileInterface> file = result.Value();
        if (!file) {
            // The remote file manager never answers so; treat it as a failed download.
            Log::Warning(LOG_TAG, "Error downloading Rules from '%s': %s", url, "no file was returned");
            OnDownloadComplete(std::string());
            return;
        }
        Log::Debug(LOG_TAG, "Successfully downloaded Rules from '%s'", url);
        OnDownloadComplete(file->ToUri());
        return;
    }
    const SdkError& error = result.Error();
    if (CanFallBackToCache(url, error)) {
        // Offline: the copy cached by an earlier session is as good as the one a
        // 5xx answer would have handed back.
        auto cached = remote_file_manager_->GetFileFromCache(cache_folder_, url, false);
        if (cached.HasValue() && cached.Value()) {
            Log::Debug(LOG_TAG, "Using cached Rules for '%s'", url);
            OnDownloadComplete(cached.Value()->ToUri());
            return;
        }
    }
    if (IsNoAnswer(error)) {
        // The network service has logged why no answer came, with the URL and
        // the transport's own reason; this adds nothing a reader needs.
        Log::Debug(LOG_TAG, "Error downloading Rules from '%s': %s", url,
                   error.ToString(ToStringOptions::Pretty()));
    } else {
        Log::Warning(LOG_TAG, "Error downloading Rules from '%s': %s", url,
                     error.ToString(ToStringOptions::Pretty()));
    }
    OnDownloadComplete(std::string());
}

bool RulesDownloader::RefuseOversizedRulesFile(const std::string& path) {
    if (!compressed_file_service_ || !file_system_service_ || file_system_service_->IsDirectory(path)) {
        return false;
    }
    uint64_t declared = 0;
    TrySwallow([&] {
        declared = compressed_file_service_->DeclaredFileSize(path, CompressedFileType::ZIP, RULES_FILE_NAME);
    });
    if (declared <= max_rules_file_bytes_) {
        return false;
    }
    // Its rules would be refused once unpacked, after the whole file had been
    // written to the cache: none of it is. The owner knows the bundle by its
    // URL; the cache's file is a debug line.
    Log::Debug(LOG_TAG, "Rules bundle %s was downloaded to %s", url_, path);
    Log::Warning(
        LOG_TAG,
        "Rules bundle %s declares a %s of %d bytes, over the cap of %d bytes (max_rules_file_bytes): not "
        "unpacked, the rules in force stay",
        url_, RULES_FILE_NAME, declared, max_rules_file_bytes_);
    TrySwallow([&] { file_system_service_->DeleteFile(path); });
    return true;
}

void RulesDownloader::OnDownloadComplete(const std::string& path) {
    std::string directory;
    bool unchanged = false;
    if (!path.empty() && bundle_handler_) {
        if (RefuseOversizedRulesFile(path)) {
            return;
        }
        // A fresh download is an archive, unpacked here; the cache hands back
        // the directory it was unpacked to before.
        unchanged = file_system_service_ && file_system_service_->IsDirectory(path);
        directory = ProcessBundle(path);
    }
    RulesBundleDownloaded(directory, url_, unchanged && !directory.empty());
}

std::string RulesDownloader::ProcessBundle(const std::string& path) {
    if (path.empty() || !file_system_service_ || !crypto_service_) {
        return std::string();
    }
    if (file_system_service_->IsDirectory(path)) {
        return path;
    }
    if (!file_system_service_->CreateFileHandler(path)) {
        return std::string();
    }
    // The cache look-up finds the unpacked folder by the bundle's name prefix.
    const std::string output = path + "_dir";
    return bundle_handler_->ProcessDownloadedBundle(path, output) ? output : std::string();
}

void RulesDownloader::RulesBundleDownloaded(const std::string& directory, const std::string& url, bool unchanged) {
    if (callback_) {
        callback_(directory, url, unchanged);
    }
}

}  // namespace QuorvaneRarodezirMobile
