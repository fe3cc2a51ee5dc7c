// RulesDownloader: fetches the rules bundle at a URL into a cache folder of the
// remote file manager, turns what it got into a local directory (a directory
// is used as it is; an archive is unpacked next to itself by a ZipBundleHandler
// and then deleted) and hands the directory and the URL to its callback.
//
// An archive whose "rules.json" declares more than the platform's cap of the
// rules file is refused before anything of it is unpacked: it is deleted, one
// warning names the cap, and the callback is not called, so the rules in
// force stay.
//
// A download that its Cancellation ends (the kit's shutdown does, as the bundle
// would only serve a later run) calls nothing back either: the rules in force
// and the cached bundle stay, and the next start downloads it again.
//
// The configuration module makes one downloader per configuration change, on
// its own task thread, and drops it once StartDownload returns. A downloader
// belongs to that one thread: StartDownload blocks it for the whole download
// and unpacking, and the callback runs on it before StartDownload returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mobilecore/util/Cancellation.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class CompressedFileServiceInterface;
class CryptoServiceInterface;
class FileSystemServiceInterface;
class PlatformServicesInterface;
class RemoteFileManagerServiceInterface;
class RulesBundleNetworkProtocolHandler;
class SdkError;

class RulesDownloader : public Object {
public:
    // Receives (directory of the unpacked bundle, or "" when there is none;
    // url; unchanged: the directory is the one cached before this download,
    // as it was, which the server answered is not modified or which stood in
    // for a download that got no answer).
    using Callback = std::function<void(const std::string& directory, const std::string& url, bool unchanged)>;

    static constexpr const char* LOG_TAG = "RulesDownloader";
    // The file of a bundle that holds its rules.
    static constexpr const char* RULES_FILE_NAME = "rules.json";

    // Keeps the callback and the cache folder, then takes the remote file
    // manager, crypto, file system and compressed file services, in this
    // order. Raises "platform_services.missing_service" naming the first one
    // missing ("PlatformServices is not available", "RemoteFileManagerService
    // is not available", "CryptoService is not available", "FileSystemService
    // is not available", "CompressedFileService is not available"). Reads the
    // platform's cap of the rules file. `cancellation` (may be empty) can end
    // the download while the server is awaited.
    RulesDownloader(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                    std::string cache_folder, Callback callback,
                    std::shared_ptr<Cancellation> cancellation = nullptr);

    // Downloads `url` conditionally, unpacks it and calls the callback exactly
    // once before returning, unless the archive's rules file is over the cap or
    // the download was cancelled (above; a debug line says so). When the
    // server cannot be reached at all, the copy cached for an https `url` is
    // used as if downloaded. Failures are reported as an empty
    // directory, after the warning "Error downloading Rules from '<url>':
    // <the error's pretty text>"; when no answer came, the network service has logged
    // the transport's reason and this line is a debug line. Only the callback
    // may raise out of it.
    virtual void StartDownload(const std::string& url);

    // Turns the downloaded `path` ("" after a failed download) into a directory
    // and calls the callback with it and the URL of StartDownload, and whether
    // it was a directory already (the cache's, unchanged); an archive whose
    // rules file is over the cap is deleted instead, and the callback is not
    // called.
    void OnDownloadComplete(const std::string& path);

    // The directory to load rules from: `path` itself when it is a directory,
    // else `path` + "_dir" once the bundle handler has unpacked the archive
    // there; "" when there is none.
    std::string ProcessBundle(const std::string& path);

    // Calls the callback with the three, when one is set.
    void RulesBundleDownloaded(const std::string& directory, const std::string& url, bool unchanged);

private:
    // Whether `error` is the remote file manager's answer for a request that
    // got no answer at all.
    static bool IsNoAnswer(const SdkError& error);
    // Whether `url`'s bundle may come from the cache after `error`: only when
    // no answer came at all, and only for an https URL.
    static bool CanFallBackToCache(const std::string& url, const SdkError& error);
    // Whether the archive at `path` declares a rules file over the cap; if so
    // it is deleted, with the warning "Rules bundle <url> declares a
    // rules.json of <n> bytes, over the cap of <cap> bytes
    // (max_rules_file_bytes): not unpacked, the rules in force stay" (and
    // `path` in a debug line). False for
    // a directory and for an archive that cannot be read (its unpacking
    // reports it).
    bool RefuseOversizedRulesFile(const std::string& path);

    std::shared_ptr<RemoteFileManagerServiceInterface> remote_file_manager_;
    std::shared_ptr<FileSystemServiceInterface> file_system_service_;
    std::shared_ptr<CryptoServiceInterface> crypto_service_;
    std::shared_ptr<CompressedFileServiceInterface> compressed_file_service_;
    std::shared_ptr<RulesBundleNetworkProtocolHandler> bundle_handler_;
    uint64_t max_rules_file_bytes_ = 0;
    Callback callback_;
    std::shared_ptr<Cancellation> cancellation_;
    std::string url_;
    std::string cache_folder_;
};

}  // namespace QuorvaneRarodezirMobile
