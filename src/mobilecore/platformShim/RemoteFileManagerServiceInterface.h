// The conditional download cache: files fetched over HTTP and kept on disk, one
// cache folder per caller (the configuration module uses "config", the rules
// download "configRules"), and the cached file itself (`RemoteFileInterface`).
//
// The platform library implements these; callers hold them by shared pointer.
// Downloads are serialised on the service's own worker thread; every operation
// may be called from any thread, and `GetFileSync` blocks its caller until the
// worker has handled the request.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "mobilecore/util/Cancellation.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

// One file in the download cache.
class RemoteFileInterface : public virtual ObjectInterface {
public:
    // The file's local path.
    virtual std::string ToUri() = 0;

    // The whole file as text.
    virtual std::string ReadJsonStringFromFile() = 0;
};

class RemoteFileManagerServiceInterface : public virtual ObjectInterface {
public:
    using FileCallback = std::function<void(Expected<std::shared_ptr<RemoteFileInterface>>)>;

    // Stops the service's worker; true when it stopped within the budget.
    virtual bool Dispose(std::chrono::milliseconds budget) = 0;

    // As GetFileSync, without blocking: `callback` runs once on the worker.
    virtual void GetFileAsync(const std::string& cacheFolder, const std::string& url,
                              const FileCallback& callback) = 0;

    // Asks the server conditionally and returns the fresh file, or the cached
    // file when the server answers that it is not modified. A 404 answer or no
    // answer gives an error (a "remotefilemanager." code for an answer).
    virtual Expected<std::shared_ptr<RemoteFileInterface>> GetFileSync(
        const std::string& cacheFolder, const std::string& url) = 0;

    // GetFileSync that `cancellation` (may be empty) can end while it waits
    // for the server: once cancelled, the download ends as one that got no
    // answer, with the cached copy left as it was. This default ignores the
    // cancellation and runs GetFileSync to its end.
    virtual Expected<std::shared_ptr<RemoteFileInterface>> GetFileSyncCancellable(
        const std::string& cacheFolder, const std::string& url,
        const std::shared_ptr<Cancellation>& cancellation) {
        (void)cancellation;
        return GetFileSync(cacheFolder, url);
    }

    // The file cached for `url` in `cacheFolder`, without any network access;
    // an error when none is cached. `flag` has no effect.
    virtual Expected<std::shared_ptr<RemoteFileInterface>> GetFileFromCache(
        const std::string& cacheFolder, const std::string& url, bool flag) = 0;

    // Deletes every cached file of `cacheFolder` whose URL is not in `urlsToKeep`;
    // other folders are untouched.
    virtual void DeleteCachedDataNotInList(const std::string& cacheFolder,
                                           const std::deque<std::string>& urlsToKeep) = 0;
};

}  // namespace QuorvaneRarodezirMobile
