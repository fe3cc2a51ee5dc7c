/*
 * Fetches the text of one configuration URL through the remote file manager and looks after its
 * cached copy. Downloading and looking in the cache both end by reading the file they are handed,
 * and both report a missing file as empty text, so callers have to test for that. Nothing here
 * checks that the text is a configuration: a caller that finds it is not one asks for the cached
 * file to be discarded as a separate step.
 */
#include "mobilecore/configuration/ConfigurationDownloader.h"

#include <deque>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/platformShim/RemoteFileManagerServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/UrlRefusal.h"

namespace QuorvaneRarodezirMobile {

namespace ConfigurationDownloaderText {

const char* const LOG_TAG = "ConfigurationDownloader";

}  // namespace ConfigurationDownloaderText

ConfigurationDownloader::ConfigurationDownloader(
        std::shared_ptr<RemoteFileManagerServiceInterface> remote_file_manager, const std::string& url)
    : url_(url), remote_file_manager_(std::move(remote_file_manager)) {
    // The member is tested because the parameter has been moved from and is empty by now. The
    // methods below rely on this check and use the pointer without one of their own.
    if (!remote_file_manager_) {
        QRM_THROW("platform_services.missing_service", "RemoteFileManagerService is not available.");
    }
}

std::string ConfigurationDownloader::DownloadConfig() {
    // A URL the network refuses is never requested; the line below would not
    // say why.
    UrlRefusal::Warn(ConfigurationDownloaderText::LOG_TAG, "The configuration URL", url_,
                     UrlRefusal::ForRequest(url_));
    auto file = remote_file_manager_->GetFileSync(Configuration::CACHE_FOLDER, url_);
    // There are two ways to have no file: a result without a value, or a value that is a null
    // pointer. HasValue comes first so that Value is asked only of a result that has one.
    if (!file.HasValue() || !file.Value()) {
        Log::Warning(ConfigurationDownloaderText::LOG_TAG, "Failed to download config from %s", url_);
        return std::string();
    }
    // Pruning waits until a file is in hand: a failed download has already returned, so it does
    // not prune what LoadCachedConfig may still find. Listing url_ keeps the file that is read
    // next.
    remote_file_manager_->DeleteCachedDataNotInList(Configuration::CACHE_FOLDER, std::deque<std::string>{url_});
    return file.Value()->ReadJsonStringFromFile();
}

std::string ConfigurationDownloader::LoadCachedConfig() {
    auto file = remote_file_manager_->GetFileFromCache(Configuration::CACHE_FOLDER, url_, true);
    if (!file.HasValue() || !file.Value()) {
        Log::Warning(ConfigurationDownloaderText::LOG_TAG, "Failed to find cacheed config at %s", url_);
        return std::string();
    }
    return file.Value()->ReadJsonStringFromFile();
}

void ConfigurationDownloader::DiscardCachedConfig() {
    Log::Warning(ConfigurationDownloaderText::LOG_TAG,
                 "The file downloaded from %s is not a configuration; removing it from the cache", url_);
    // The folder keeps only the current URL's file, so keeping nothing removes it.
    remote_file_manager_->DeleteCachedDataNotInList(Configuration::CACHE_FOLDER, std::deque<std::string>());
}

std::string ConfigurationDownloader::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "{ class: \"ConfigurationDownloader\", url: %s, super: %q }",
                                     StringUtils::Quotify(url_, options.maxStringLength),
                                     Object::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile
