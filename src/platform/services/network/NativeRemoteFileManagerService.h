// The conditional download cache. Each URL is kept as one file in its caller's
// cache folder under <cache directory>/qlxdownloadcache, named from the SHA-256
// of the URL with the server's Last-Modified time and ETag; the next download
// sends them back as "If-Modified-Since" and "If-None-Match", so a file the
// server has not changed is not transferred again. NativeRemoteFile is one
// cached file, read as text once and kept.
//
// The platform services container makes the service and disposes of it; the
// configuration module and the rules download call it from their own threads.
// GetFileAsync runs each download on the service's one worker thread and calls
// back there; GetFileSync, GetFileFromCache and DeleteCachedDataNotInList run
// on the caller's thread. The service takes no lock: a copy is written under a
// temporary name (beginning with ".", so no look-up picks it), synced and
// renamed into place, and older copies are removed only afterwards, so a
// reader sees a complete old copy or a complete new one. Over the native
// network service a download is written to that temporary file as it arrives,
// never held in memory whole; a body past its cap (the configuration files'
// or the remote files' setting) ends it like a failed transfer, and the
// cached copy stays as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "mobilecore/platformShim/FileSystemServiceInterface.h"
#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/platformShim/RemoteFileManagerServiceInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/TaskExecutorInterface.h"

namespace QuorvaneRarodezirMobile {

namespace RemoteFileManagerDetail {
class CacheDownload;
}  // namespace RemoteFileManagerDetail

// One file of the cache. Holds only its path; the text is read on the first
// ReadJsonStringFromFile and kept (concurrent first reads read the file once).
class NativeRemoteFile : public Object, public virtual RemoteFileInterface {
public:
    explicit NativeRemoteFile(std::string path);

    // The local path.
    std::string ToUri() override;

    // The whole file as text; "" when it cannot be read or is not UTF-8.
    std::string ReadJsonStringFromFile() override;

private:
    const std::string path_;
    std::mutex mutex_;
    std::string text_;    // guarded by mutex_
    bool loaded_ = false;  // guarded by mutex_
};

class NativeRemoteFileManagerService : public Object, public virtual RemoteFileManagerServiceInterface {
public:
    using FileResult = Expected<std::shared_ptr<RemoteFileInterface>>;

    static constexpr const char* LOG_TAG = "RemoteFileManager: ";
    static constexpr const char* CACHE_FOLDER_NAME = "qlxdownloadcache";
    static constexpr int32_t TIMEOUT_CONNECTION = 30;  // seconds
    static constexpr int32_t TIMEOUT_FILE_READ = 30;   // seconds
    // Longest name of a cached copy: the file system allows 255 bytes and the
    // rules download adds "_dir" to the name of its unpacked folder.
    static constexpr size_t MAX_CACHE_NAME = 250;

    // Starts the worker, then raises "platform_services.missing_service" with
    // "Network Service", "SystemInfo Service" or "FileSystem Service" for the
    // first missing service. The cache root is taken from the system
    // information service's cache directory now; with none, nothing is cached.
    NativeRemoteFileManagerService(std::shared_ptr<NetworkServiceInterface> networkService,
                                   std::shared_ptr<FileSystemServiceInterface> fileSystemService,
                                   std::shared_ptr<SystemInfoServiceInterface> systemInfoService);
    ~NativeRemoteFileManagerService() override;

    // Stops the worker within `budget`; later GetFileAsync requests are dropped.
    bool Dispose(std::chrono::milliseconds budget) override;

    // Queues the download on the worker, which makes the request and calls
    // `callback` once with the result. Dropped (no callback) after Dispose.
    void GetFileAsync(const std::string& cacheFolder, const std::string& url, const FileCallback& callback) override;

    // Downloads on the caller's thread. The fresh copy after a 200; the cached
    // copy after any other status (304, 416, 5xx), else "remotefilemanager.
    // request_failed" with the status; a 404 is always that error. No answer
    // (a transfer that failed part way or passed its cap included):
    // "std.logic_error.invalid_argument" "Invalid connection interface"; a URL
    // that is not one: the same code with "Invalid url". Never raises.
    FileResult GetFileSync(const std::string& cacheFolder, const std::string& url) override;

    // GetFileSync that `cancellation` ends while the server is awaited: the
    // transfer stops at once (over the native network service; another one
    // runs to its end), its partial copy is removed, and the result is the
    // "Invalid connection interface" error of a request without an answer.
    FileResult GetFileSyncCancellable(const std::string& cacheFolder, const std::string& url,
                                      const std::shared_ptr<Cancellation>& cancellation) override;

    // The cached copy, or "remotefilemanager.cache_failed" "URL not cached".
    FileResult GetFileFromCache(const std::string& cacheFolder, const std::string& url, bool flag) override;

    // Removes (with everything inside) each entry of the folder that is not a
    // copy of one of `urlsToKeep`, leftover temporary files included. In the
    // cache root the other callers' folders stay.
    void DeleteCachedDataNotInList(const std::string& cacheFolder, const std::deque<std::string>& urlsToKeep) override;

    // The cache root: <cache directory>/qlxdownloadcache ("" without one).
    const std::string& GetCacheRoot() const { return cache_root_; }

    // The SHA-256 of the URL in standard Base64 with "/" turned into "_";
    // empty when none can be made (OpenSSL is closed while the process exits).
    static std::string GetDigestForUrl(const std::string& url);

    // The name of a fresh copy: digest, ".", the Last-Modified seconds ("0"
    // when the header is missing or unreadable), "_", the ETag's bytes in hex.
    // The ETag is left out when it would make the name longer than
    // MAX_CACHE_NAME.
    static std::string CacheFileName(const std::string& digest, const std::string& lastModified,
                                     const std::string& etag);

    // The pieces of the text after the last "." of `path`, split at runs of "_"
    // with empty pieces dropped; none when there is no ".".
    static std::vector<std::string> GetValuesFromPathExtension(const std::string& path);

    // The request headers that make a download of the copy at `cachedPath`
    // conditional: "If-Modified-Since" from the first value, "If-None-Match"
    // from the second when it is a well-formed hex ETag.
    static std::map<std::string, std::string> GetFileRequestProperties(const std::string& cachedPath);

    // The date text of a name's seconds value (unreadable counts as 0).
    static std::string PathValueToRfc2822Date(const std::string& value);

    // The ETag a name's hex value stands for; "" when the value is not an
    // even-length run of hex digits or decodes to a control byte.
    static std::string PathValueToETag(const std::string& value);

    // The whole seconds of an HTTP date, as decimal text; "0" when unreadable.
    static std::string Rfc2822DateToPathValue(const std::string& date);

private:
    friend class RemoteFileManagerDetail::CacheDownload;

    // `cancellation` may be empty.
    FileResult GetFileCommon(const std::string& cacheFolder, const std::string& url,
                             const std::shared_ptr<Cancellation>& cancellation);
    // The largest copy that the folder's caller may download, from the settings.
    static uint64_t MaxFileBytes(const std::string& cacheFolder);
    // The answer, its body already in `download` when the network service can
    // stream it there (else in the answer).
    std::shared_ptr<HttpConnectionInterface> Download(const std::string& cacheFolder, const std::string& url,
                                                      const std::map<std::string, std::string>& properties,
                                                      RemoteFileManagerDetail::CacheDownload& download,
                                                      const std::shared_ptr<Cancellation>& cancellation);
    FileResult ProcessConnection(const FileResult& cached, const std::string& url, const std::string& cacheFolder,
                                 const std::string& basePath,
                                 const std::shared_ptr<HttpConnectionInterface>& connection,
                                 RemoteFileManagerDetail::CacheDownload& download);
    bool WriteFileToCache(const std::string& cacheFolder, const std::string& basePath, const std::string& fileName,
                          const HttpConnectionInterface& connection, RemoteFileManagerDetail::CacheDownload& download);
    // Makes the cache root and the caller's folder when missing; false, logged
    // with the folder's path (once a minute per folder while it lasts), when
    // there is no cache or a folder cannot be made, and `error` says why.
    bool EnsureCacheFolder(const std::string& cacheFolder, std::error_code& error) const;
    std::string CacheFolderPath(const std::string& cacheFolder) const;
    // The folder and digest of the URL's copies; empty without a digest.
    std::string ConstructBaseCachePathForUrl(const std::string& cacheFolder, const std::string& url) const;
    FileResult FindFileInCache(const std::string& basePath) const;
    std::vector<std::string> GetFolderContents(const std::string& folder) const;

    std::shared_ptr<TaskExecutorInterface> executor_;
    std::shared_ptr<NetworkServiceInterface> network_service_;
    std::shared_ptr<SystemInfoServiceInterface> system_info_service_;
    std::shared_ptr<FileSystemServiceInterface> file_system_service_;
    std::string cache_root_;
};

// Makes the service; null (with the reason logged) when a service is missing.
std::shared_ptr<RemoteFileManagerServiceInterface> CreateNativeRemoteFileManagerService(
    const std::shared_ptr<NetworkServiceInterface>& networkService,
    const std::shared_ptr<FileSystemServiceInterface>& fileSystemService,
    const std::shared_ptr<SystemInfoServiceInterface>& systemInfoService);

}  // namespace QuorvaneRarodezirMobile
