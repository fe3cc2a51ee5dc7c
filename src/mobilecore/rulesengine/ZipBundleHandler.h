// ZipBundleHandler: the rules bundle handler for zip archives. It unpacks the
// downloaded archive next to itself through the compressed file service and
// deletes the archive. The rules downloader makes one over its file system and
// compressed file services and owns it; it keeps no state besides them, so any
// thread may call it.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/rulesengine/RulesBundleNetworkProtocolHandler.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class CompressedFileServiceInterface;
class FileSystemServiceInterface;

class ZipBundleHandler : public Object, public virtual RulesBundleNetworkProtocolHandler {
public:
    static constexpr const char* LOG_TAG = "ZipBundleHandler";

    ZipBundleHandler(std::shared_ptr<FileSystemServiceInterface> file_system_service,
                     std::shared_ptr<CompressedFileServiceInterface> compressed_file_service);

    // Unpacks the zip archive at `bundle_path` into `output_path`, then deletes
    // the archive whether or not the unpacking succeeded. The compressed file
    // service writes all or nothing, so after a failure `output_path` holds no
    // half-written bundle. False, touching nothing, for an empty path or a
    // missing service.
    bool ProcessDownloadedBundle(const std::string& bundle_path, const std::string& output_path) override;

private:
    const std::shared_ptr<FileSystemServiceInterface> file_system_service_;
    const std::shared_ptr<CompressedFileServiceInterface> compressed_file_service_;
};

}  // namespace QuorvaneRarodezirMobile
