/*
 * Unpacks a downloaded zip through one injected service and removes the archive through another;
 * the unpacking alone decides the result.
 */
#include "mobilecore/rulesengine/ZipBundleHandler.h"

#include <utility>

#include "mobilecore/platformShim/CompressedFileServiceInterface.h"
#include "mobilecore/platformShim/FileSystemServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

// Either service may be null here; that is checked on each call instead.
ZipBundleHandler::ZipBundleHandler(std::shared_ptr<FileSystemServiceInterface> file_system_service,
                                   std::shared_ptr<CompressedFileServiceInterface> compressed_file_service)
    : file_system_service_(std::move(file_system_service)),
      compressed_file_service_(std::move(compressed_file_service)) {}

bool ZipBundleHandler::ProcessDownloadedBundle(const std::string& bundle_path, const std::string& output_path) {
    // Both services are checked before any work, so when just one is missing the archive stays on
    // disk.
    if (bundle_path.empty() || output_path.empty() || !file_system_service_ || !compressed_file_service_) {
        return false;
    }
    Log::Debug(LOG_TAG, "Attempting to extract the zip file content for %s in %s", bundle_path, output_path);
    // Stays false if Extract throws, since the assignment is then never reached.
    bool extracted = false;
    TrySwallow([&] { extracted = compressed_file_service_->Extract(bundle_path, CompressedFileType::ZIP, output_path); });
    // The archive is not needed once unpacked, and a copy that failed to unpack
    // must not be found in the cache again.
    TrySwallow([&] { file_system_service_->DeleteFile(bundle_path); });
    // The result of the deletion is not looked at, so true does not prove that the archive is
    // gone.
    if (extracted) {
        Log::Debug(LOG_TAG, "Zip extraction completed for file %s", bundle_path);
    } else {
        Log::Warning(LOG_TAG, "Failed to extract zip file %s", bundle_path);
    }
    return extracted;
}

}  // namespace QuorvaneRarodezirMobile
