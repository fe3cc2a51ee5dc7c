/*
 * Keeps a disk cache of files fetched by URL, without a separate index: a copy's name holds the
 * digest of its URL, its Last-Modified time and its ETag in hex. GetFileCommon finds the copy,
 * turns its name back into conditional request headers and downloads; ProcessConnection then
 * answers with the old copy, an error, or the new copy that WriteFileToCache has put in place.
 * CacheDownload carries the body to disk and remembers whether storing failed. Asynchronous
 * requests run on the executor and synchronous ones on the caller's thread, so two fetches of one
 * URL may overlap.
 */
#include "platform/services/network/NativeRemoteFileManagerService.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TaskExecutor.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/os/FileManager.h"
#include "platform/os/HttpDate.h"
#include "platform/os/PlatformSettings.h"
#include "platform/os/Utf8.h"
#include "platform/os/ValueConversions.h"
#include "platform/services/crypto/OpenSslGate.h"
#include "platform/services/network/NativeNetworkService.h"

namespace QuorvaneRarodezirMobile {

namespace RemoteFileManagerDetail {

const char* const kInvalidArgument = "std.logic_error.invalid_argument";
const char* const kRequestFailed = "remotefilemanager.request_failed";
const char* const kCacheFailed = "remotefilemanager.cache_failed";

// Returned as an ordinary result rather than thrown: a miss is expected on the first fetch of a
// URL.
SdkError NotCached() { return SdkError(kCacheFailed, "URL not cached", QRM_CURRENT_DEBUG_INFO()); }

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool IsDirectoryAt(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Every download tries the folders again: a folder's line goes out once a
// minute while it cannot be made.
LogRateLimiter& FolderFailureLog() {
    // Never destroyed, so a download still running while the process exits can use it.
    static NoDestructor<LogRateLimiter> limiter;
    return *limiter;
}

// Makes the folder (and its parents) when missing; false, logged with the
// folder's path, when it cannot be a folder, and `error` says why.
bool EnsureFolderExists(const std::string& folder, std::error_code& error) {
    struct stat info {};
    // Any failure of stat, not only a missing entry, leads on to CreateDirectories, whose error
    // then tells the reason.
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            FolderFailureLog().Ended(folder);
            return true;
        }
        FolderFailureLog().Error(folder, NativeRemoteFileManagerService::LOG_TAG,
                                 "Unable to create directory %s, it's a file!", folder);
        error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    if (!FileManager::CreateDirectories(folder, error)) {
        FolderFailureLog().Error(folder, NativeRemoteFileManagerService::LOG_TAG, "Unable to create directory %s (%s)",
                                 folder, error.message());
        return false;
    }
    FolderFailureLog().Ended(folder);
    return true;
}

// Removes the entry at `path` with everything inside; a link is removed as a
// link, never followed.
bool RemoveEntry(const std::string& path, std::error_code& error) {
    // The overload with an error code reports file system errors without throwing. A path that no
    // longer exists is no error, so two threads removing the same old copy can both succeed.
    std::filesystem::remove_all(path, error);
    return !error;
}

// A download's body on its way to the cache: written to a temporary file of
// the caller's folder as it arrives (opened with the first byte, so an answer
// without a body makes no file), or, when the network service cannot stream,
// taken whole from the answer.
class CacheDownload : public HttpBodySink {
public:
    CacheDownload(const NativeRemoteFileManagerService& service, std::string cacheFolder, std::string folder,
                  std::string digest)
        : service_(service),
          cache_folder_(std::move(cacheFolder)),
          folder_(std::move(folder)),
          digest_(std::move(digest)) {}

    // OpenOnce comes first, so the first bytes create the folder and the file. After a failure it
    // gives false, and the file is not touched again by Append.
    bool Append(const char* data, size_t size) override { return OpenOnce() && Keep(file_.Append(data, size, error_)); }
    // Empties the file so that bytes already taken do not stand before the body that follows. With
    // no file opened there is nothing to drop.
    bool Restart() override { return !opened_ || Keep(file_.Truncate(error_)); }

    // Whether the bytes went to the file; false when the answer holds them.
    bool streaming = false;

    // Whether writing failed (the folder, the file or the disk), and why.
    bool Failed() const { return failed_; }
    const std::error_code& Error() const { return error_; }
    // Whether it failed because a folder could not be made (logged then).
    bool FolderFailed() const { return folder_failed_; }

    // Puts what arrived in place at folder/fileName.
    bool Commit(const std::string& fileName) {
        // OpenOnce matters for an empty body: no Append came, so the file is opened only here and
        // an empty copy is put in place. After a failed write it gives false, so a partial body is
        // not committed.
        return OpenOnce() && Keep(file_.Commit(folder_ + "/" + fileName, error_));
    }

    // For an answer that holds its body: writes it to the file first.
    bool TakeBody(const HttpConnectionInterface& connection) {
        const std::shared_ptr<HttpConnectionDataInterface> data = connection.GetResponseRawData();
        const uint64_t size = data ? data->GetSize() : 0;
        std::vector<uint8_t> body(static_cast<size_t>(size));
        // GetData's count, not the announced size, decides how much is written. An answer without
        // data appends zero bytes, which still opens the file.
        const uint64_t copied = size > 0 ? data->GetData(size, body.data()) : 0;
        return Append(reinterpret_cast<const char*>(body.data()), static_cast<size_t>(copied));
    }

private:
    bool OpenOnce();
    bool Keep(bool ok) {
        // The failure sticks: a later success does not clear it. OpenOnce relies on this to refuse
        // further writes, and GetFileCommon to tell a storage failure from a network failure once
        // the connection is null.
        failed_ = failed_ || !ok;
        return ok;
    }

    const NativeRemoteFileManagerService& service_;
    const std::string cache_folder_;
    const std::string folder_;
    const std::string digest_;
    FileManager::PendingFile file_;
    std::error_code error_;
    bool opened_ = false;
    // Set by Keep and never reset; a CacheDownload serves one download.
    bool failed_ = false;
    bool folder_failed_ = false;
};

}  // namespace RemoteFileManagerDetail

// NativeRemoteFile

NativeRemoteFile::NativeRemoteFile(std::string path) : path_(std::move(path)) {}

std::string NativeRemoteFile::ToUri() { return path_; }

std::string NativeRemoteFile::ReadJsonStringFromFile() {
    // Held during the read as well, so threads asking at the same time wait for one read and get
    // the same text.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_) {
        // Set before reading, so a failed read is not tried again: this object then gives an empty
        // text for the rest of its life, even if the file becomes readable.
        loaded_ = true;
        std::error_code error;
        if (!FileManager::ReadFile(path_, text_, error) || !IsValidUtf8(text_)) {
            // Drops whatever the read left behind, such as bytes that are not UTF-8.
            text_.clear();
        }
    }
    return text_;
}

// NativeRemoteFileManagerService

NativeRemoteFileManagerService::NativeRemoteFileManagerService(
    std::shared_ptr<NetworkServiceInterface> networkService,
    std::shared_ptr<FileSystemServiceInterface> fileSystemService,
    std::shared_ptr<SystemInfoServiceInterface> systemInfoService)
    : executor_(TaskExecutor::Create(1, "NativeRemoteFileManagerService", systemInfoService)),
      network_service_(std::move(networkService)),
      system_info_service_(std::move(systemInfoService)),
      file_system_service_(std::move(fileSystemService)) {
    if (!network_service_) {
        // The destructor does not run when a constructor throws, so each refusal disposes of the
        // executor itself before throwing.
        executor_->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT);
        throw SdkError("platform_services.missing_service", "Network Service", QRM_CURRENT_DEBUG_INFO());
    }
    if (!system_info_service_) {
        executor_->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT);
        throw SdkError("platform_services.missing_service", "SystemInfo Service", QRM_CURRENT_DEBUG_INFO());
    }
    if (!file_system_service_) {
        executor_->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT);
        throw SdkError("platform_services.missing_service", "FileSystem Service", QRM_CURRENT_DEBUG_INFO());
    }
    const std::string cacheDirectory = system_info_service_->GetApplicationCacheDir();
    // Without a cache directory cache_root_ stays empty. The service still works as an object, but
    // lookups find nothing and EnsureCacheFolder refuses, so no download can be stored.
    if (!cacheDirectory.empty()) {
        cache_root_ = cacheDirectory + file_system_service_->GetPathSeparator() + CACHE_FOLDER_NAME;
    }
}

NativeRemoteFileManagerService::~NativeRemoteFileManagerService() {
    executor_->Dispose(TaskExecutorInterface::NO_DISPOSE_WAIT);
}

bool NativeRemoteFileManagerService::Dispose(std::chrono::milliseconds budget) { return executor_->Dispose(budget); }

void NativeRemoteFileManagerService::GetFileAsync(const std::string& cacheFolder, const std::string& url,
                                                  const FileCallback& callback) {
    // Weak, so that queued tasks do not keep the service alive.
    std::weak_ptr<NativeRemoteFileManagerService> weakSelf =
        ObjectToSharedPtr<NativeRemoteFileManagerService>(*this);
    executor_->AddTask(
        [weakSelf, cacheFolder, url, callback] {
            const auto self = weakSelf.lock();
            // The service went away before the task ran: nothing is fetched and the callback is
            // not called.
            if (!self) {
                return;
            }
            // From here self keeps the service alive until the callback has returned. If it is the
            // last reference, the destructor runs on the executor's own thread, so it must not
            // wait for that thread's tasks.
            FileResult result = self->GetFileCommon(cacheFolder, url, nullptr);
            if (callback) {
                callback(std::move(result));
            }
        },
        [](const std::string& taskName, SdkError& error) {
            Log::Warning(LOG_TAG, "Task %s failed: %s", taskName, error.ToLogText());
        },
        "GetFileAsync");
}

NativeRemoteFileManagerService::FileResult NativeRemoteFileManagerService::GetFileSync(const std::string& cacheFolder,
                                                                                      const std::string& url) {
    // Runs on the calling thread and does not queue behind the asynchronous requests.
    return GetFileCommon(cacheFolder, url, nullptr);
}

NativeRemoteFileManagerService::FileResult NativeRemoteFileManagerService::GetFileSyncCancellable(
    const std::string& cacheFolder, const std::string& url,
    const std::shared_ptr<Cancellation>& cancellation) {
    return GetFileCommon(cacheFolder, url, cancellation);
}

NativeRemoteFileManagerService::FileResult NativeRemoteFileManagerService::GetFileFromCache(
    const std::string& cacheFolder, const std::string& url, bool /*flag*/) {
    // Touches no network: the copy is returned whatever its age. When no digest can be made, the
    // base path is empty and the answer is the same as for a miss.
    return FindFileInCache(ConstructBaseCachePathForUrl(cacheFolder, url));
}

void NativeRemoteFileManagerService::DeleteCachedDataNotInList(const std::string& cacheFolder,
                                                               const std::deque<std::string>& urlsToKeep) {
    const std::string folder = CacheFolderPath(cacheFolder);
    const std::vector<std::string> names = GetFolderContents(folder);
    if (names.empty()) {
        Log::Trace(LOG_TAG, "Nothing to be removed in cache folder %s", cache_root_);
        return;
    }
    // All digests are made before the first removal, so a digest that fails halfway through the
    // list leaves the folder untouched. An empty list keeps nothing.
    std::set<std::string> digests;
    for (const std::string& url : urlsToKeep) {
        const std::string digest = GetDigestForUrl(url);
        if (digest.empty()) {
            // Which copies to keep is unknown: keep every one.
            return;
        }
        digests.insert(digest);
    }
    for (const std::string& name : names) {
        const size_t dot = name.find_last_of('.');
        // The digest is the part before the last ".": neither Base64 nor the date and hex ETag
        // after it contain one. For "D.100_22616222" the stem is "D"; a name without "." is
        // compared whole.
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        if (digests.count(stem) > 0) {
            continue;
        }
        const std::string path = folder + "/" + name;
        // The root also holds the other callers' folders, whose names have no
        // "." (every copy's name has one after its digest).
        if (cacheFolder.empty() && dot == std::string::npos && RemoteFileManagerDetail::IsDirectoryAt(path)) {
            continue;
        }
        std::error_code error;
        // One entry that cannot be removed does not stop the others; it is tried again at the next
        // call.
        if (!RemoteFileManagerDetail::RemoveEntry(path, error)) {
            Log::Debug(LOG_TAG, "Unable to delete %s (%s)", name, error.message());
        }
    }
}

// Gives the SHA-256 of the URL's exact bytes in Base64, as the stable first part of its file
// names. URLs that differ in any byte, a query for example, get separate copies. Empty when the
// gate gives no pass or hashing fails; callers take that as "no name can be made".
std::string NativeRemoteFileManagerService::GetDigestForUrl(const std::string& url) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    {
        const OpenSslGate::Pass pass = OpenSslGate::Enter();
        if (!pass || EVP_Digest(url.data(), url.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
            return std::string();
        }
    }
    // 32 bytes make 44 Base64 characters (with the final "=") and a NUL.
    unsigned char encoded[64];
    const int encodedLength = EVP_EncodeBlock(encoded, digest, static_cast<int>(digestLength));
    std::string text(reinterpret_cast<const char*>(encoded), static_cast<size_t>(encodedLength));
    // "/" would split the file name into folders. Standard Base64 has no "_", so the replacement
    // cannot make two digests equal. A "_" in the digest does not disturb
    // GetValuesFromPathExtension, which splits only what follows the last ".".
    return StringUtils::Replace(text, "/", "_");
}

std::string NativeRemoteFileManagerService::CacheFileName(const std::string& digest, const std::string& lastModified,
                                                          const std::string& etag) {
    // For digest "D", a Last-Modified of 100 seconds after the epoch and the ETag "ab" with its
    // quotes, the name is "D.100_22616222". Hex keeps characters such as "/" or "." in an ETag
    // from breaking the name's structure.
    std::string name = digest + "." + Rfc2822DateToPathValue(lastModified) + "_";
    const std::string hexEtag = BinToHex(reinterpret_cast<const uint8_t*>(etag.data()), etag.size());
    // An ETag that would make the name longer than the limit is left out whole, since a cut one
    // would never match the server's. The name then ends in "_" and the next request is
    // conditional on the date alone.
    if (name.size() + hexEtag.size() <= MAX_CACHE_NAME) {
        name += hexEtag;
    }
    return name;
}

std::vector<std::string> NativeRemoteFileManagerService::GetValuesFromPathExtension(const std::string& path) {
    std::vector<std::string> values;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) {
        Log::Warning(LOG_TAG, "No Extension on Cache File (%s)", path);
        return values;
    }
    // Split at every run of "_", dropping empty pieces.
    size_t start = dot + 1;
    // "D.100_22616222" gives "100" and "22616222"; "D.100_", the name of a copy without an ETag,
    // gives only "100"; "D." gives nothing.
    while (start < path.size()) {
        size_t end = path.find('_', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            values.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return values;
}

std::map<std::string, std::string> NativeRemoteFileManagerService::GetFileRequestProperties(
    const std::string& cachedPath) {
    std::map<std::string, std::string> properties;
    const std::vector<std::string> values = GetValuesFromPathExtension(cachedPath);
    // The values are told apart by position alone, date first. That holds because CacheFileName
    // always writes a date, "0" if need be; without one, the ETag would move into first place, as
    // empty pieces are dropped.
    if (!values.empty()) {
        // Sent even for a stored "0", which asks for changes since the start of 1970.
        properties["If-Modified-Since"] = PathValueToRfc2822Date(values[0]);
    }
    if (values.size() > 1) {
        const std::string etag = PathValueToETag(values[1]);
        // An ETag that cannot be restored is left out, and the request goes on with the date only.
        if (!etag.empty()) {
            properties["If-None-Match"] = etag;
        }
    }
    return properties;
}

std::string NativeRemoteFileManagerService::PathValueToRfc2822Date(const std::string& value) {
    double seconds = 0;
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Text that is no number, a number out of double's range, infinity and NaN all count as 0.
    // Parsing stops at the first character that does not fit, so "100x" still gives 100.
    if (parsed.ec != std::errc() || !std::isfinite(seconds)) {
        seconds = 0;
    }
    // Clamped while still a double: casting a value that int64_t cannot hold would be undefined. A
    // fraction is rounded down, so 12.5 becomes 12.
    const double clamped = std::fmin(std::fmax(std::floor(seconds), static_cast<double>(HttpDate::MIN_SECONDS)),
                                     static_cast<double>(HttpDate::MAX_SECONDS));
    return HttpDate::Format(static_cast<int64_t>(clamped));
}

std::string NativeRemoteFileManagerService::PathValueToETag(const std::string& value) {
    // Two hex digits make one byte, so an odd length cannot be a whole ETag. "22616222" turns back
    // into "ab" with its quotes.
    if (value.empty() || value.size() % 2 != 0) {
        return std::string();
    }
    for (const char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) {
            return std::string();
        }
    }
    const std::vector<uint8_t> bytes = HexToBin(value.data(), value.size());
    for (const uint8_t byte : bytes) {
        // The name comes from the disk and may hold anything. A control character has no place in
        // a header value, and CR, LF or NUL would make BuildHeaderLines raise and end the
        // download. Bytes from 0x80 up are let through.
        if (byte < 0x20 || byte == 0x7F) {
            return std::string();
        }
    }
    return std::string(bytes.begin(), bytes.end());
}

std::string NativeRemoteFileManagerService::Rfc2822DateToPathValue(const std::string& date) {
    int64_t seconds = 0;
    // A missing or unreadable date becomes "0", so the name keeps its date field.
    if (!HttpDate::Parse(date, seconds)) {
        return "0";
    }
    return std::to_string(seconds);
}

std::string NativeRemoteFileManagerService::CacheFolderPath(const std::string& cacheFolder) const {
    // An empty cacheFolder means the root itself. With no root the answer stays empty, whatever
    // the folder, so that no path relative to "/" is built from a caller's folder name.
    if (cache_root_.empty() || cacheFolder.empty()) {
        return cache_root_;
    }
    return cache_root_ + "/" + cacheFolder;
}

std::string NativeRemoteFileManagerService::ConstructBaseCachePathForUrl(const std::string& cacheFolder,
                                                                         const std::string& url) const {
    const std::string digest = GetDigestForUrl(url);
    // The result always holds a "/" and the digest after it holds none. Callers rely on both when
    // they cut the path at its last "/" without checking that one was found.
    return digest.empty() ? std::string() : CacheFolderPath(cacheFolder) + "/" + digest;
}

std::vector<std::string> NativeRemoteFileManagerService::GetFolderContents(const std::string& folder) const {
    if (folder.empty() || cache_root_.empty()) {
        return std::vector<std::string>();
    }
    return file_system_service_->GetDirectoryContents(folder);
}

NativeRemoteFileManagerService::FileResult NativeRemoteFileManagerService::FindFileInCache(
    const std::string& basePath) const {
    if (basePath.empty()) {
        return RemoteFileManagerDetail::NotCached();
    }
    const size_t slash = basePath.find_last_of('/');
    const std::string folder = basePath.substr(0, slash);
    const std::string digest = basePath.substr(slash + 1);
    std::vector<std::string> matches;
    for (const std::string& name : GetFolderContents(folder)) {
        // A prefix match is enough, as all digests have the same length and none can be the start
        // of another. It also finds an unpacked folder whose name begins with the digest.
        if (RemoteFileManagerDetail::StartsWith(name, digest)) {
            matches.push_back(name);
        }
    }
    if (matches.empty()) {
        return RemoteFileManagerDetail::NotCached();
    }
    if (matches.size() > 1) {
        // A downloaded bundle and its unpacked folder stand side by side until
        // the bundle is deleted; sorted, the bundle comes first.
        Log::Warning(LOG_TAG, "Multiple copies of URL in cache!");
        std::sort(matches.begin(), matches.end());
    }
    std::shared_ptr<RemoteFileInterface> file = std::make_shared<NativeRemoteFile>(folder + "/" + matches.front());
    return file;
}

NativeRemoteFileManagerService::FileResult NativeRemoteFileManagerService::GetFileCommon(
    const std::string& cacheFolder, const std::string& url,
    const std::shared_ptr<Cancellation>& cancellation) {
    // Filled by one of the two functions below: each path through the first sets it or throws, and
    // the handler sets it from the error. A new path must do the same, because the return
    // dereferences it unchecked.
    std::optional<FileResult> result;
    TryCatch(
        [&] {
            // Checked before the cache is looked at, so a bad URL changes nothing on disk and
            // sends nothing.
            if (!StringUtils::StringIsUrl(url)) {
                throw SdkError(RemoteFileManagerDetail::kInvalidArgument, "Invalid url", QRM_CURRENT_DEBUG_INFO());
            }
            const std::string basePath = ConstructBaseCachePathForUrl(cacheFolder, url);
            if (basePath.empty()) {
                throw SdkError(RemoteFileManagerDetail::kRequestFailed, "No cache name for the url",
                               QRM_CURRENT_DEBUG_INFO());
            }
            // Looked up before the download for two reasons: its name supplies the conditional
            // headers, and it is the answer when the server has nothing newer or the new copy
            // cannot be stored.
            const FileResult cached = FindFileInCache(basePath);
            std::map<std::string, std::string> properties;
            if (cached.HasValue()) {
                properties = GetFileRequestProperties(cached.ConstValue()->ToUri());
            }
            const size_t slash = basePath.find_last_of('/');
            RemoteFileManagerDetail::CacheDownload download(*this, cacheFolder, basePath.substr(0, slash),
                                                            basePath.substr(slash + 1));
            const std::shared_ptr<HttpConnectionInterface> connection =
                Download(cacheFolder, url, properties, download, cancellation);
            // Both conditions are needed. A null connection alone is a network failure, a
            // cancellation or a body over the cap, and goes on to ProcessConnection, which makes
            // it an error; if storing failed, an existing copy is still a good answer.
            if (!connection && download.Failed()) {
                // The answer was coming but could not be stored: as a failed write. A
                // folder that could not be made was named already.
                if (download.FolderFailed()) {
                    Log::Debug(LOG_TAG, "Unable to write file to cache (%s)", download.Error().message());
                } else {
                    Log::Error(LOG_TAG, "Unable to write file to cache (%s)", download.Error().message());
                }
                result.emplace(cached.HasValue() ? cached : FileResult(RemoteFileManagerDetail::NotCached()));
                return;
            }
            result.emplace(ProcessConnection(cached, url, cacheFolder, basePath, connection, download));
        },
        [&](SdkError& error) {
            Log::Debug(LOG_TAG, "GetFileCommon failed with error code (%s) and error message (%s)",
                       error.GetCode(), error.GetMessage());
            result.reset();
            result.emplace(error);
        });
    return std::move(*result);
}

uint64_t NativeRemoteFileManagerService::MaxFileBytes(const std::string& cacheFolder) {
    // Configuration files have a cap of their own, chosen by the cache folder's name; files in any
    // other folder share the second one.
    return cacheFolder == Configuration::CACHE_FOLDER ? PlatformSettings::GetMaxConfigurationFileBytes()
                                                      : PlatformSettings::GetMaxRemoteFileBytes();
}

std::shared_ptr<HttpConnectionInterface> NativeRemoteFileManagerService::Download(
    const std::string& cacheFolder, const std::string& url, const std::map<std::string, std::string>& properties,
    RemoteFileManagerDetail::CacheDownload& download, const std::shared_ptr<Cancellation>& cancellation) {
    const uint64_t cap = MaxFileBytes(cacheFolder);
    const auto native = std::dynamic_pointer_cast<NativeNetworkService>(network_service_);
    if (native) {
        // Tells WriteFileToCache that the bytes reach the file through Append. Left false in the
        // branch below, it makes WriteFileToCache call TakeBody first.
        download.streaming = true;
        return native->ConnectUrlToSink(url, properties, TIMEOUT_CONNECTION, TIMEOUT_FILE_READ, cap, download,
                                        cancellation);
    }
    // Another network service hands the body over whole; the cap still holds.
    std::shared_ptr<HttpConnectionInterface> connection = network_service_->ConnectUrl(
        url, HttpCommandType::GET, std::string(), properties, TIMEOUT_CONNECTION, TIMEOUT_FILE_READ);
    const std::shared_ptr<HttpConnectionDataInterface> data =
        connection ? connection->GetResponseRawData() : nullptr;
    // A body of exactly the cap's size is accepted. The null returned for a larger one becomes an
    // error in ProcessConnection, even when an older copy exists.
    if (data && data->GetSize() > cap) {
        Log::Warning(LOG_TAG, "Reply from %s ended: its body is larger than the cap of %s bytes",
                     url.substr(0, url.find_first_of("?#")), std::to_string(cap));
        return nullptr;
    }
    return connection;
}

NativeRemoteFileManagerService::FileResult NativeRemoteFileManagerService::ProcessConnection(
    const FileResult& cached, const std::string& url, const std::string& cacheFolder, const std::string& basePath,
    const std::shared_ptr<HttpConnectionInterface>& connection, RemoteFileManagerDetail::CacheDownload& download) {
    if (!connection) {
        return SdkError(RemoteFileManagerDetail::kInvalidArgument, "Invalid connection interface",
                        QRM_CURRENT_DEBUG_INFO());
    }
    const int32_t status = connection->GetResponseCode();
    // The file is gone from the server, so the caller gets an error "404" even when a copy is
    // cached; the copy itself stays on disk.
    if (status == 404) {
        return SdkError(RemoteFileManagerDetail::kRequestFailed, std::to_string(status), QRM_CURRENT_DEBUG_INFO());
    }
    if (status != 200) {
        // Not modified, or any other answer that is not a fresh copy.
        if (cached.HasValue()) {
            return cached;
        }
        return SdkError(RemoteFileManagerDetail::kRequestFailed, std::to_string(status), QRM_CURRENT_DEBUG_INFO());
    }

    const std::string lastModified = connection->GetResponsePropertyValue("Last-Modified");
    const std::string etag = connection->GetResponsePropertyValue("ETag");
    if (lastModified.empty()) {
        Log::Debug(LOG_TAG, "Server did not return Last-Modified for %s", url);
    }
    if (etag.empty()) {
        Log::Debug(LOG_TAG, "Server did not return ETag for %s", url);
    }
    const size_t slash = basePath.find_last_of('/');
    const std::string fileName = CacheFileName(basePath.substr(slash + 1), lastModified, etag);
    bool written = false;
    // An SdkError while storing is logged and goes no further, so it ends like a plain false and
    // the fallback below still applies.
    TryCatch([&] { written = WriteFileToCache(cacheFolder, basePath, fileName, *connection, download); },
             [](SdkError& error) {
                 Log::Error(LOG_TAG, "Unable to write file to cache (code:%s, message:%s)", error.GetCode(),
                            error.GetMessage());
             });
    if (written) {
        std::shared_ptr<RemoteFileInterface> file =
            std::make_shared<NativeRemoteFile>(basePath.substr(0, slash) + "/" + fileName);
        return file;
    }
    // The new copy could not be stored. WriteFileToCache gives false only before it starts
    // removing older copies, so the earlier result still holds: the old copy, or the "URL not
    // cached" error.
    return cached;
}

bool NativeRemoteFileManagerService::EnsureCacheFolder(const std::string& cacheFolder, std::error_code& error) const {
    if (cache_root_.empty()) {
        Log::Error(LOG_TAG, "Unable to create directory (%s)", "no cache directory");
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // The root is checked first, so a failure there is logged under the root's path rather than
    // the subfolder's.
    if (!RemoteFileManagerDetail::EnsureFolderExists(cache_root_, error)) {
        return false;
    }
    return cacheFolder.empty() || RemoteFileManagerDetail::EnsureFolderExists(CacheFolderPath(cacheFolder), error);
}

bool RemoteFileManagerDetail::CacheDownload::OpenOnce() {
    // After the first call only the outcome is reported: an opened file is not opened again, and a
    // failed attempt is not repeated for each chunk of the body. A write that failed later also
    // gives false, although the file was opened.
    if (opened_ || failed_) {
        return opened_ && !failed_;
    }
    // The folder must exist before the temporary file can be opened in it. The separate flag lets
    // GetFileCommon lower its log line, as the folder's failure has been logged already.
    if (!service_.EnsureCacheFolder(cache_folder_, error_)) {
        folder_failed_ = true;
        return Keep(false);
    }
    opened_ = Keep(file_.Open(folder_, digest_, error_));
    return opened_;
}

bool NativeRemoteFileManagerService::WriteFileToCache(const std::string& cacheFolder, const std::string& basePath,
                                                      const std::string& fileName,
                                                      const HttpConnectionInterface& connection,
                                                      RemoteFileManagerDetail::CacheDownload& download) {
    std::error_code folderError;
    // Returns without a line of its own, because the folder check has logged the reason; the error
    // below is for the file.
    if (!EnsureCacheFolder(cacheFolder, folderError)) {
        return false;
    }
    const size_t slash = basePath.find_last_of('/');
    const std::string folder = basePath.substr(0, slash);
    const std::string digest = basePath.substr(slash + 1);
    // The order matters: an answer that holds its body must be written to the temporary file
    // before Commit gives that file its final name. Older copies are removed only after this has
    // succeeded, so a failure leaves them usable.
    if ((!download.streaming && !download.TakeBody(connection)) || !download.Commit(fileName)) {
        Log::Error(LOG_TAG, "Unable to write file to cache (%s)", download.Error().message());
        return false;
    }
    std::error_code error;

    // The new copy is in place: older copies of the URL (files or unpacked
    // folders) go. Temporary files are left to DeleteCachedDataNotInList: one
    // may belong to a write of the same URL still running on another thread.
    for (const std::string& name : GetFolderContents(folder)) {
        // The new copy starts with the digest too and must be spared. When the server sends the
        // same date and ETag again, the old name equals the new one and there is nothing to
        // remove.
        if (name == fileName || !RemoteFileManagerDetail::StartsWith(name, digest)) {
            continue;
        }
        if (!RemoteFileManagerDetail::RemoveEntry(folder + "/" + name, error)) {
            // Only a warning, since the new copy is stored. Until the old one is gone,
            // FindFileInCache sees several matches and takes the first by name, which need not be
            // the newest.
            Log::Warning(LOG_TAG, "Unable to delete %s (%s)", name, error.message());
        }
    }
    return true;
}

std::shared_ptr<RemoteFileManagerServiceInterface> CreateNativeRemoteFileManagerService(
    const std::shared_ptr<NetworkServiceInterface>& networkService,
    const std::shared_ptr<FileSystemServiceInterface>& fileSystemService,
    const std::shared_ptr<SystemInfoServiceInterface>& systemInfoService) {
    std::shared_ptr<RemoteFileManagerServiceInterface> service;
    // A constructor that refuses a missing service is logged here, and the caller gets a null
    // pointer instead of an exception, so the result must be checked.
    TryCatch(
        [&] {
            service =
                std::make_shared<NativeRemoteFileManagerService>(networkService, fileSystemService, systemInfoService);
        },
        [](SdkError& error) {
            Log::Error(NativeRemoteFileManagerService::LOG_TAG, "Unable to create the remote file manager: %s",
                       error.GetMessage());
        });
    return service;
}

}  // namespace QuorvaneRarodezirMobile
