// One SetString on a data store whose preferences file holds 100 keys, beside
// the floor: the same file bytes written by hand through a temporary file in the
// same folder, fsync, rename and an fsync of the folder, which every change of a
// store does to be durable. What lies between the two is the store's own work:
// the domain's lock and look-up and turning the dictionary into file text.
//
// The temporary folder follows TMPDIR, so the same run can be made on disk and
// in memory. Wall-clock time: the cost is mostly waiting for the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "BenchTempFolder.h"
#include "platform/os/PlatformSettings.h"
#include "platform/os/PreferencesDomain.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"

namespace QuorvaneRarodezirMobile {
namespace {

constexpr int kKeys = 100;

// A store named like the kit's own, filled with 100 keys of 40-byte texts.
std::shared_ptr<DataStoreInterface> FilledStore(const std::string& folder) {
    PlatformSettings::SetPreferencesDirectory(folder);
    auto store = CreateNativeLocalStorageService()->GetDataStore("visitorIDServiceDataStore");
    for (int i = 0; i < kKeys; ++i) {
        store->SetString("key." + std::to_string(i), std::string(40, static_cast<char>('a' + i % 26)));
    }
    return store;
}

void BM_SetString(benchmark::State& state) {
    BenchTempFolder folder;
    const auto store = FilledStore(folder.Path());
    const std::string values[2] = {std::string(40, 'x'), std::string(40, 'y')};
    int round = 0;
    for (auto _ : state) {
        store->SetString("key.50", values[round++ & 1]);
    }
}
BENCHMARK(BM_SetString)->UseRealTime()->Unit(benchmark::kMicrosecond);

bool WriteAllBytes(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

void BM_AtomicWriteFloor(benchmark::State& state) {
    BenchTempFolder folder;
    FilledStore(folder.Path());
    const std::string path = PreferencesDomain::Standard()->GetPath();
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    const std::string bytes = contents.str();
    const std::string temporary = folder.Path() + "/.floor.tmp";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || !WriteAllBytes(fd, bytes) || ::fsync(fd) != 0 || ::close(fd) != 0 ||
            ::rename(temporary.c_str(), path.c_str()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        const int folderFd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(folderFd);
        ::close(folderFd);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_AtomicWriteFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
