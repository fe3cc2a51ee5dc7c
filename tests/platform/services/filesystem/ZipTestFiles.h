// Small readers of what an extraction left on disk, shared by the zip reader's
// and the compressed file service's tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace Testing {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The permission bits of `path` (not following a link).
inline unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Every path below `folder`, relative to it, folders with a trailing "/".
inline std::set<std::string> TreeOf(const std::string& folder) {
    std::set<std::string> tree;
    if (!std::filesystem::is_directory(folder)) {
        return tree;
    }
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        std::string relative = std::filesystem::relative(item.path(), folder).string();
        tree.insert(item.is_directory() && !item.is_symlink() ? relative + "/" : relative);
    }
    return tree;
}

// Text that reads like a rules file and deflates about 4:1: keys and values
// drawn from small vocabularies, with random numbers between.
inline std::string JsonLikeText(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"\"key\"", "\"value\"", "\"condition\"", "\"matcher\"", "\"eq\"",
                                         "\"consequences\"", "\"detail\"", "\"url\"", "\"type\"", "\"id\""};
    std::mt19937 random(seed);
    std::string text = "{";
    while (text.size() < size) {
        text += kWords[random() % 10];
        text += ":";
        text += random() % 2 == 0 ? std::to_string(random() % 10000000) : kWords[random() % 10];
        text += random() % 4 == 0 ? ",\n  " : ", ";
    }
    text.resize(size);
    return text;
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
