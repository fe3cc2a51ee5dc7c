// Extracts archives (zip only); the rules download unpacks its bundles with it.
//
// The platform library implements it. It may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

enum class CompressedFileType : int32_t {
    ZIP = 0,
};

class CompressedFileServiceInterface : public virtual ObjectInterface {
public:
    // Writes every entry of the archive under `outputDirectory` (creating
    // directories) and returns true; returns false, writing nothing, for any
    // type but ZIP. Raises an SdkError whose code begins "compressed-file."
    // when the archive cannot be read or written out.
    virtual bool Extract(const std::string& archivePath, CompressedFileType type,
                         const std::string& outputDirectory) = 0;

    // The most bytes that Extract would write to the file `filePath` of the
    // output directory (a relative path such as "rules.json"), as the
    // archive's directory declares them, found without unpacking anything: 0
    // when no entry would be written there, and for any type but ZIP. Extract
    // never writes more to an entry than it declares. Raises as Extract does
    // when the archive cannot be read.
    virtual uint64_t DeclaredFileSize(const std::string& archivePath, CompressedFileType type,
                                      const std::string& filePath) = 0;
};

}  // namespace QuorvaneRarodezirMobile
