/*
 * Runs eight threads over two separate services that write to one preferences file, and checks
 * afterwards that every value reached the disk. The services, stores and threads live in an inner
 * block, so the final store has to load the file instead of sharing values still in memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/os/PreferencesDomain.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(NativeDataStoreThreadsTest, TwoServicesAndEightThreadsLoseNoWrite) {
    Testing::TempDir dir;
    Testing::ScopedPlatformSettings settings;
    PlatformSettings::SetPreferencesDirectory(dir.Path());
    constexpr int kThreads = 8;
    constexpr int kKeysPerThread = 25;
    {
        const auto services = {CreateNativeLocalStorageService(), CreateNativeLocalStorageService()};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Even threads take the first service and odd threads the second, so writes race
            // between services as well as within one.
            const auto service = *(services.begin() + t % 2);
            threads.emplace_back([service, t] {
                const auto store = service->GetDataStore("Threads");
                for (int i = 0; i < kKeysPerThread; ++i) {
                    // The value tells its writer: thread 3 at step 7 stores 3007 under "t3.7".
                    // Steps stay below 1000, so no two keys share a value.
                    store->SetInt("t" + std::to_string(t) + "." + std::to_string(i), t * 1000 + i);
                    // Reads and whole-store removals of another store race the writes.
                    service->GetDataStore("Other")->RemoveAll();
                    store->GetInt("t0.0", 0);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    // Everything released: a fresh store reads the file itself.
    const auto store = CreateNativeLocalStorageService()->GetDataStore("Threads");
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kKeysPerThread; ++i) {
            const std::string key = "t" + std::to_string(t) + "." + std::to_string(i);
            EXPECT_EQ(t * 1000 + i, store->GetInt(key, -1)) << key;
        }
    }
    // 8 * 25 = 200 keys; "Other" was only ever cleared and adds none.
    EXPECT_EQ(static_cast<size_t>(kThreads * kKeysPerThread), PreferencesDomain::Standard()->Keys().size());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
