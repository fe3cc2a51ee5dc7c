// A temporary folder for one test: made fresh under the system's temporary
// directory, removed with everything in it when the object goes away.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {
namespace Testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's absolute path, without a trailing separator.
    const std::string& Path() const { return path_; }

    // Path() joined with a relative name.
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
