/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it with its
 * contents when its owner goes.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace Testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrm-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable copy ending in a null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
