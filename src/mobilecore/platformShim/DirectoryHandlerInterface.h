// A cursor over directories, moving down into and up out of them and opening
// files in the current one. Only the platform library's own archive reader uses
// it; the platform library also defines the static factories declared here.
//
// A handler belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/FileHandlerInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class DirectoryHandlerInterface : public virtual ObjectInterface {
public:
    // The current directory's path.
    virtual std::string GetPath() = 0;

    // Moves into the subdirectory `name`, creating it first when `create` is set.
    virtual bool MoveToSubDirectory(const std::string& name, bool create) = 0;

    virtual bool MoveToParentDirectory() = 0;

    // A handler for the file `name` in the current directory.
    virtual std::shared_ptr<FileHandlerInterface> CreateFileHandlerInDirectory(const std::string& name) = 0;

    // Defined by the platform library.
    static std::shared_ptr<DirectoryHandlerInterface> CreateFromPath(const std::string& path);
    static std::shared_ptr<DirectoryHandlerInterface> CreateFromDefaultCache();
    static std::string GetDefaultCacheDirectory();
};

}  // namespace QuorvaneRarodezirMobile
