// ConfigurationDownloader: fetches the configuration of one URL through the
// remote file manager's download cache (folder "config"), which keeps only
// the file of the last good download.
//
// Made by the configuration module for each download and used on its task
// thread; holds the remote file manager by shared pointer.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class RemoteFileManagerServiceInterface;

class ConfigurationDownloader : public Object {
public:
    // Raises "platform_services.missing_service" "RemoteFileManagerService is
    // not available." when the remote file manager is empty.
    ConfigurationDownloader(std::shared_ptr<RemoteFileManagerServiceInterface> remote_file_manager,
                            const std::string& url);

    // Downloads (conditionally) and returns the file's text; on success the
    // cache keeps only this URL's file. Empty text, with a warning, when the
    // download fails.
    virtual std::string DownloadConfig();
    // The text cached for the URL, without network access; empty text, with a
    // warning, when nothing is cached.
    virtual std::string LoadCachedConfig();
    // Removes the downloaded file from the cache, for a body that turned out
    // not to be a configuration: the next start must not boot on it.
    virtual void DiscardCachedConfig();

    const std::string& GetUrl() const { return url_; }

    std::string ToStringImpl(const ToStringOptions& options) const override;

private:
    std::string url_;
    std::shared_ptr<RemoteFileManagerServiceInterface> remote_file_manager_;
};

}  // namespace QuorvaneRarodezirMobile
