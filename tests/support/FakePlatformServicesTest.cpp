/*
 * Checks the test doubles that other tests stand on: what a fresh container hands out, how its
 * setters and Dispose act, and what the fakes answer alone or with a target behind them. A call
 * goes through a container getter to the current service, and from there to the fake's target if
 * it has one. The cases follow that path by comparing pointers, by recording arguments in small
 * subclasses and by reading error codes. Each case builds its own container or fakes, so no state
 * passes between them and their order does not matter.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/FakePlatformServices.h"
#include "support/ThrownSdkError.h"

using namespace QuorvaneRarodezirMobile;
using namespace QuorvaneRarodezirMobile::Testing;

namespace {

// Overrides Dispose alone, so every other call gets the base class's answer without a target. It
// keeps the budgets in call order and returns the result the test chose.
class RecordingRemoteFileManager : public FakeRemoteFileManagerService {
public:
    explicit RecordingRemoteFileManager(bool result) : result_(result) {}
    bool Dispose(std::chrono::milliseconds budget) override {
        // No lock guards the vector, so Dispose must not run on two threads at once with this
        // double.
        budgets.push_back(budget);
        return result_;
    }
    std::vector<std::chrono::milliseconds> budgets;

private:
    const bool result_;
};

}  // namespace

// The getters are called through a const reference to the interface, as a caller that knows only
// the interface would. The two GetFake accessors need the concrete type.
TEST(FakePlatformServicesTest, HoldsAFakeOfEveryServiceButJsonAndHandsOutTheSameInstance) {
    auto services = std::make_shared<FakePlatformServices>();
    const PlatformServicesInterface& container = *services;
    // One side is an interface pointer, the other a pointer to the concrete fake. Comparing them
    // converts to a common type, so equality means one and the same object.
    EXPECT_EQ(container.GetLoggingService(), services->GetFakeLoggingService());
    EXPECT_EQ(container.GetSystemInfoService(), services->GetFakeSystemInfoService());
    EXPECT_NE(container.GetNetworkService(), nullptr);
    EXPECT_NE(container.GetLocalStorageService(), nullptr);
    EXPECT_NE(container.GetDatabaseService(), nullptr);
    EXPECT_NE(container.GetUIService(), nullptr);
    EXPECT_EQ(container.GetJsonUtilityService(), nullptr);
    EXPECT_NE(container.GetFileSystemService(), nullptr);
    // ASSERT ends the test here on an error result, before the next line reads a value that would
    // not be there.
    ASSERT_TRUE(container.GetRemoteFileManagerService().HasValue());
    EXPECT_NE(container.GetRemoteFileManagerService().ConstValue(), nullptr);
    EXPECT_NE(container.GetCryptoService(), nullptr);
    EXPECT_NE(container.GetEncodingService(), nullptr);
    EXPECT_NE(container.GetURLService(), nullptr);
    EXPECT_NE(container.GetCompressedFileService(), nullptr);

    // A getter that made a new fake on each call would pass the null checks above and fail here.
    EXPECT_EQ(container.GetNetworkService(), container.GetNetworkService());
    EXPECT_EQ(container.GetRemoteFileManagerService().ConstValue(),
              container.GetRemoteFileManagerService().ConstValue());
}

TEST(FakePlatformServicesTest, SettersReplaceOrRemoveAService) {
    auto services = std::make_shared<FakePlatformServices>();
    auto network = std::make_shared<FakeNetworkService>();
    services->SetNetworkService(network);
    EXPECT_EQ(services->GetNetworkService(), network);
    services->SetDatabaseService(nullptr);
    EXPECT_EQ(services->GetDatabaseService(), nullptr);

    // Setting the error must hide the default manager: the getter now answers with exactly this
    // code.
    services->SetRemoteFileManagerServiceError(SdkError("platform_services.missing_service", "none", DebugInfo()));
    const auto missing = services->GetRemoteFileManagerService();
    ASSERT_TRUE(missing.HasError());
    EXPECT_EQ(missing.Error().GetCode(), "platform_services.missing_service");
    // The error state must not turn into a failed Dispose; the result stays true, as for a
    // container without a manager.
    EXPECT_TRUE(services->Dispose(std::chrono::milliseconds(0)));

    auto manager = std::make_shared<FakeRemoteFileManagerService>();
    // Installing a manager must also end the error state set above, or HasValue would stay false.
    services->SetRemoteFileManagerService(manager);
    ASSERT_TRUE(services->GetRemoteFileManagerService().HasValue());
    EXPECT_EQ(services->GetRemoteFileManagerService().ConstValue(), manager);
}

TEST(FakePlatformServicesTest, DisposeDisposesOnlyTheRemoteFileManagerWithTheSameBudget) {
    auto services = std::make_shared<FakePlatformServices>();
    // The result is false because a container without a manager returns true, so only a forwarded
    // result can satisfy the checks below.
    auto manager = std::make_shared<RecordingRemoteFileManager>(false);
    services->SetRemoteFileManagerService(manager);
    EXPECT_FALSE(services->Dispose(std::chrono::milliseconds(250)));
    EXPECT_FALSE(services->Dispose(std::chrono::milliseconds(0)));
    // Comparing whole vectors checks the number of calls, their order and both values: 250 first,
    // then 0. A second Dispose must therefore reach the manager again.
    EXPECT_EQ(manager->budgets, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250),
                                                                         std::chrono::milliseconds(0)}));
    EXPECT_EQ(services->DisposeCount(), 2);

    // With the manager removed, the same call yields true, so the earlier false came from the
    // manager.
    services->SetRemoteFileManagerService(nullptr);
    EXPECT_TRUE(services->Dispose(std::chrono::milliseconds(0)));
}

TEST(FakePlatformServicesTest, DefaultFakesAnswerAsAnEmptyOfflineDevice) {
    FakePlatformServices services;
    EXPECT_EQ(services.GetNetworkService()->ConnectUrl("https://127.0.0.1/", HttpCommandType::GET, "", {}, 1, 1),
              nullptr);
    // Opening a database reports failure by throwing, whereas deleting one and extracting an
    // archive below report it by returning false.
    EXPECT_EQ(ThrownSdkError([&] { services.GetDatabaseService()->OpenDatabase("x.sqlite"); }).GetCode(),
              "database.open_error");
    EXPECT_FALSE(services.GetDatabaseService()->DeleteDatabase("x.sqlite"));
    EXPECT_FALSE(services.GetCompressedFileService()->Extract("a.zip", CompressedFileType::ZIP, "/tmp/out"));
    EXPECT_EQ(services.GetCryptoService()->GetRandomUuid(), nullptr);
    EXPECT_FALSE(services.GetUIService()->ShowUrl("https://example.invalid/"));
    EXPECT_EQ(services.GetUIService()->GetAppState(), AppState::FOREGROUND);

    const auto manager = services.GetRemoteFileManagerService().ConstValue();
    const auto download = manager->GetFileSync("config", "https://127.0.0.1/a.json");
    ASSERT_TRUE(download.HasError());
    EXPECT_EQ(download.Error().GetCode(), "std.logic_error.invalid_argument");
    EXPECT_EQ(download.Error().GetMessage(), "Invalid connection interface");
    const auto cached = manager->GetFileFromCache("config", "https://127.0.0.1/a.json", true);
    ASSERT_TRUE(cached.HasError());
    EXPECT_EQ(cached.Error().GetCode(), "remotefilemanager.cache_failed");
    EXPECT_EQ(cached.Error().GetMessage(), "URL not cached");
    // The callback writes to a local counter by reference. That works without waiting because
    // GetFileAsync, having no target, passes GetFileSync's error to the callback on this thread
    // before it returns.
    int callbacks = 0;
    manager->GetFileAsync("config", "https://127.0.0.1/a.json",
                          [&](Expected<std::shared_ptr<RemoteFileInterface>> result) {
                              ++callbacks;
                              EXPECT_TRUE(result.HasError());
                          });
    EXPECT_EQ(callbacks, 1);

    const auto files = services.GetFileSystemService();
    EXPECT_EQ(files->GetPathSeparator(), "/");
    EXPECT_EQ(files->GetPathSeparatorChar(), '/');
    EXPECT_NE(files->CreateFileHandler("/nowhere"), nullptr);
    try {
        files->ReadStringFromFile("/nowhere");
        // Without this line a read that returned normally would skip the catch block and the test
        // would pass unnoticed.
        ADD_FAILURE() << "no error raised";
    } catch (const SdkError& error) {
        EXPECT_EQ(error.GetCode(), "filesystem");
    }
}

TEST(FakePlatformServicesTest, FakesForwardEveryCallToTheirTarget) {
    class CannedNetwork : public FakeNetworkService {
    public:
        std::shared_ptr<HttpConnectionInterface> ConnectUrl(const std::string& url, HttpCommandType command,
                                                            const std::string& payload,
                                                            const std::map<std::string, std::string>& headers,
                                                            int32_t connectTimeout, int32_t readTimeout) override {
            // Joins all six arguments into one string, so a single comparison finds a dropped or
            // swapped one; the timeouts 5 and 6 differ for that reason. The at call throws if the
            // header did not arrive.
            seen = url + "|" + std::to_string(static_cast<int>(command)) + "|" + payload + "|" +
                   headers.at("Content-Type") + "|" + std::to_string(connectTimeout) + "|" +
                   std::to_string(readTimeout);
            return std::make_shared<FakeHttpConnection>(503, "busy", "Service Unavailable",
                                                        std::map<std::string, std::string>{{"Retry-After", "5"}});
        }
        std::string seen;
    };
    auto target = std::make_shared<CannedNetwork>();
    FakeNetworkService network(target);
    const auto connection = network.ConnectUrl("https://127.0.0.1/hit", HttpCommandType::POST, "a=1",
                                               {{"Content-Type", "text/plain"}}, 5, 6);
    // The 1 after the URL is the numeric value of HttpCommandType::POST, so renumbering that enum
    // breaks this expectation.
    EXPECT_EQ(target->seen, "https://127.0.0.1/hit|1|a=1|text/plain|5|6");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetResponseCode(), 503);
    EXPECT_EQ(connection->GetResponse(), "busy");
    EXPECT_EQ(connection->GetResponseMessage(), "Service Unavailable");
    EXPECT_EQ(connection->GetResponsePropertyValue("Retry-After"), "5");
    EXPECT_EQ(connection->GetResponsePropertyValue("ETag"), "");
    const auto data = connection->GetResponseRawData();
    uint8_t buffer[8] = {};
    EXPECT_EQ(data->GetSize(), 4u);
    EXPECT_EQ(data->GetData(2, buffer), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "bu");
    // Asking for 8 bytes yields 4, the whole of "busy", although 2 were read before. Each read
    // thus starts at the beginning, and the count is capped at the body's size.
    EXPECT_EQ(data->GetData(sizeof(buffer), buffer), 4u);

    class FailingDeletes : public FakeDatabase {
    public:
        bool Delete(const std::string&, const std::string&, const std::vector<std::string>&) override {
            QRM_THROW("database.query_exec_error", "disk I/O error");
        }
    };
    // Only the target's Delete throws. DeleteTable must still answer with a plain false, while
    // Delete lets the SdkError reach the caller.
    FakeDatabase database(std::make_shared<FailingDeletes>());
    EXPECT_FALSE(database.DeleteTable("HITS"));
    EXPECT_THROW(database.Delete("HITS", "", {}), SdkError);
}

TEST(FakePlatformServicesTest, DataStoresOfOneNameShareTheirValuesAndKeepTheirKinds) {
    FakeLocalStorageService storage;
    auto first = storage.GetDataStore("config");
    auto second = storage.GetDataStore("config");
    auto other = storage.GetDataStore("identity");
    // The two stores are separate objects, so the shared values checked below must live behind
    // them, keyed by the store's name.
    EXPECT_NE(first, second);

    first->SetString("appID", "abc");
    first->SetInt("count", 3);
    first->SetVector("list", {"a", "b"});
    first->SetMap("map", {{"k", "v"}});
    other->SetString("appID", "other");
    EXPECT_EQ(second->GetString("appID", ""), "abc");
    EXPECT_EQ(second->GetInt("count", -1), 3);
    // The key holds text, so reading it as an integer gives the default, -1. An integer read as a
    // long, on the next line, does give its value, 3.
    EXPECT_EQ(second->GetInt("appID", -1), -1);
    EXPECT_EQ(second->GetLong("count", -1), 3);
    EXPECT_EQ(second->GetVector("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(second->GetMap("map"), (std::map<std::string, std::string>{{"k", "v"}}));
    EXPECT_TRUE(second->GetVector("missing").empty());

    second->RemoveAll();
    EXPECT_FALSE(first->Contains("appID"));
    EXPECT_EQ(other->GetString("appID", ""), "other");
}

TEST(FakePlatformServicesThreadsTest, ServicesAndStoresMayBeUsedFromManyThreads) {
    auto services = std::make_shared<FakePlatformServices>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Capturing the pointer by value keeps the container alive for each thread; t is copied
        // because the loop goes on changing it. Each thread writes its own key, k0 to k7, so no
        // thread overwrites another's value.
        threads.emplace_back([services, t] {
            for (int i = 0; i < 200; ++i) {
                auto store = services->GetLocalStorageService()->GetDataStore("shared");
                store->SetInt("k" + std::to_string(t), i);
                if (t == 0) {
                    // Thread 0 swaps the service while the others fetch it. A reader holds its own
                    // shared pointer, so a replaced fake lives until the last reader lets go.
                    services->SetNetworkService(std::make_shared<FakeNetworkService>());
                }
                EXPECT_NE(services->GetNetworkService(), nullptr);
            }
        });
    }
    // Joining first means every write is finished before the values are read; destroying a thread
    // that is still joinable would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    auto store = services->GetLocalStorageService()->GetDataStore("shared");
    for (int t = 0; t < 8; ++t) {
        // The last pass of 200 writes 199. The default, -1, is never written, so a missing key
        // cannot pass for a value.
        EXPECT_EQ(store->GetInt("k" + std::to_string(t), -1), 199);
    }
}
