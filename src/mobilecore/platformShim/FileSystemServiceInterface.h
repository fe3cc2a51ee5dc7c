// Files and directories on the device. Callers build paths by joining names
// with GetPathSeparator.
//
// The platform library implements it; the configuration module and the rules
// download call it. Every operation may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/FileHandlerInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class FileSystemServiceInterface : public virtual ObjectInterface {
public:
    // A handler for the file at `path`.
    virtual std::shared_ptr<FileHandlerInterface> CreateFileHandler(const std::string& path) = 0;

    virtual bool MakeDirectory(const std::string& path) = 0;
    virtual bool DeleteDirectory(const std::string& path) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;

    // True when `path` names an existing directory.
    virtual bool IsDirectory(const std::string& path) const = 0;
    virtual bool DirectoryExists(const std::string& path) const = 0;
    virtual bool DirectoryIsWritable(const std::string& path) const = 0;

    // The names of every entry directly in the directory.
    virtual std::vector<std::string> GetDirectoryContents(const std::string& path) const = 0;

    // The names of the regular files directly in the directory.
    virtual std::vector<std::string> GetDirectoryFiles(const std::string& path) const = 0;

    // The whole file as text. Raises an SdkError with the code "filesystem" and
    // the system's description of the failure when the file cannot be read.
    virtual std::string ReadStringFromFile(const std::string& path) const = 0;

    virtual char GetPathSeparatorChar() const = 0;

    // The separator of GetPathSeparatorChar as one-character text.
    virtual std::string GetPathSeparator() const = 0;
};

}  // namespace QuorvaneRarodezirMobile
