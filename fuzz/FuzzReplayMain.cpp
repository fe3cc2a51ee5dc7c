// The replay driver: runs one fuzz target over every seed of the folders and
// files named on the command line, the way the fuzzer would run them, without
// the fuzzer. Built with the normal compiler, it lets every test pass (the
// sanitizer pass among them) replay the corpus as a CTest test.
//
//   SomeFuzzer fuzz/corpus/SomeFuzzer [more folders or files...]
//
// Each seed is copied into a buffer of exactly its size, so a read past its
// end is caught under AddressSanitizer. Exits 1 when nothing was replayed; a
// fault aborts the program with the name of the seed printed just before.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::string> ReplaySeedPaths(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path().string());
                }
            }
            std::sort(files.begin(), files.end());
            paths.insert(paths.end(), files.begin(), files.end());
        } else {
            paths.push_back(path.string());
        }
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    size_t replayed = 0;
    for (const std::string& path : ReplaySeedPaths(argc, argv)) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
        ++replayed;
    }
    if (replayed == 0) {
        std::fprintf(stderr, "replay: no seed found\n");
        return 1;
    }
    std::printf("replay: %zu seeds, no fault\n", replayed);
    return 0;
}
