/*
 * Builds the native service container against temporary folders and a local HTTPS server, and
 * checks what holds across services rather than within one. The tests cover the identity of the
 * services handed out, the cache folder and user agent they share, what Dispose waits for, and how
 * platform settings reach the core. The fixture supplies one ready container; tests about settings
 * that are handed over at creation build a second one after changing the setting.
 */
#include "platform/services/PlatformServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "mobilecore/configuration/ConfigurationHost.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Variant.h"
#include "platform/KitScenario.h"
#include "platform/os/PlatformSettings.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace fs = std::filesystem;
using Reply = Testing::TestHttpsServer::Reply;

// Every setting points at the test's own folders and its local server. The
// container (and its connections) goes first, then the server stops, then the
// folders are removed and the settings put back (ServedFolder).
class PlatformServicesTest : public ::testing::Test, public Testing::ServedFolder {
protected:
    // The order matters: the server is started before its port is asked for, and the container is
    // created last because creating it passes the configuration host setting on to the core.
    void SetUp() override {
        Server().Start();
        Testing::KitScenario::PointSettingsAt(
            MakeFolder("cache"), MakeFolder("preferences"), MakeFolder("application"),
            "127.0.0.1:" + std::to_string(Server().Port()), Server().CaFile());
        services_ = CreateNativePlatformServices();
        ASSERT_NE(nullptr, services_);
    }

    void TearDown() override {
        // GoogleTest runs TearDown even when an assertion in SetUp has failed, so there may be no
        // container to dispose of.
        if (services_) {
            services_->Dispose(std::chrono::milliseconds(5000));
        }
        // The host is shared by the whole process and creating a container overwrites it, so the
        // old value is put back for the tests that follow.
        ConfigurationHost::Set(saved_host_);
    }

    // Unwraps the result once for all tests. An error is recorded as a failure and gives an empty
    // pointer, so Value is not asked for when there is none; ASSERT cannot be used in a function
    // that returns a value.
    std::shared_ptr<RemoteFileManagerServiceInterface> RemoteFiles() const {
        auto remote_files = services_->GetRemoteFileManagerService();
        EXPECT_TRUE(remote_files.HasValue());
        return remote_files.HasValue() ? remote_files.Value() : nullptr;
    }

    // Initialised when the fixture is constructed, before SetUp creates the container, and so
    // still holds the host from before the test.
    const std::string saved_host_ = ConfigurationHost::Get();
    std::shared_ptr<PlatformServicesInterface> services_;
};

// Calls the getter twice: both non-empty and the same object.
template <class Getter>
void ExpectOneContainerService(const char* name, Getter getter) {
    SCOPED_TRACE(name);
    // Keeping the first pointer alive during the second call is what makes the comparison sound: a
    // getter that built a new object each time could not reuse the address.
    const auto first = getter();
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(first, getter());
}

TEST_F(PlatformServicesTest, EveryGetterHandsOutOneServiceForTheContainersLife) {
    const auto& s = *services_;
    ExpectOneContainerService("crypto", [&] { return s.GetCryptoService(); });
    ExpectOneContainerService("database", [&] { return s.GetDatabaseService(); });
    ExpectOneContainerService("encoding", [&] { return s.GetEncodingService(); });
    ExpectOneContainerService("file system", [&] { return s.GetFileSystemService(); });
    ExpectOneContainerService("json", [&] { return s.GetJsonUtilityService(); });
    ExpectOneContainerService("local storage", [&] { return s.GetLocalStorageService(); });
    ExpectOneContainerService("logging", [&] { return s.GetLoggingService(); });
    ExpectOneContainerService("network", [&] { return s.GetNetworkService(); });
    ExpectOneContainerService("system info", [&] { return s.GetSystemInfoService(); });
    ExpectOneContainerService("ui", [&] { return s.GetUIService(); });
    ExpectOneContainerService("url", [&] { return s.GetURLService(); });
    ExpectOneContainerService("compressed files", [&] { return s.GetCompressedFileService(); });
    // This getter can report an error instead of a service, so the lambda unwraps it to a plain
    // pointer that can be compared like the others.
    ExpectOneContainerService("remote files", [&] {
        auto remote_files = s.GetRemoteFileManagerService();
        EXPECT_TRUE(remote_files.HasValue());
        return remote_files.HasValue() ? remote_files.Value() : nullptr;
    });

    // Disposed is not gone: the getters still hand out the same objects.
    const auto network = s.GetNetworkService();
    const auto remote_files = RemoteFiles();
    services_->Dispose(std::chrono::milliseconds(5000));
    EXPECT_EQ(network, s.GetNetworkService());
    EXPECT_EQ(remote_files, RemoteFiles());
}

TEST_F(PlatformServicesTest, CollaboratorsShareTheCacheDirectoryAndTheUserAgent) {
    const auto database = services_->GetDatabaseService()->OpenDatabase("container.db");
    ASSERT_NE(nullptr, database);
    EXPECT_TRUE(fs::exists(Dir().File("cache/container.db")));

    Server().SetReply("/config.json", Reply{200, {}, "{\"a\":1}"});
    auto downloaded = RemoteFiles()->GetFileSync("config", Server().Url("/config.json"));
    ASSERT_TRUE(downloaded.HasValue()) << downloaded.Error().GetMessage();
    const fs::path copy = downloaded.Value()->ToUri();
    // Only the folder is compared; the name of the file in it is left open.
    EXPECT_EQ(fs::path(Dir().File("cache/qlxdownloadcache/config")), copy.parent_path());
    EXPECT_EQ("{\"a\":1}", downloaded.Value()->ReadJsonStringFromFile());

    const std::string agent = services_->GetSystemInfoService()->GetDefaultUserAgent();
    // With an empty agent the header comparison at the end would prove little, so the test stops
    // here.
    ASSERT_FALSE(agent.empty());
    const auto connection = services_->GetNetworkService()->ConnectUrl(Server().Url("/config.json"),
                                                                       HttpCommandType::GET, "", {}, 5, 5);
    ASSERT_NE(nullptr, connection);
    const auto requests = Server().Requests();
    // One request from the download and one from the connection. Finding the same agent in both
    // shows that two separate services take it from the system info service.
    ASSERT_EQ(2u, requests.size());
    for (const auto& request : requests) {
        EXPECT_EQ(agent, request.Header("User-Agent"));
    }
}

TEST_F(PlatformServicesTest, DisposeAnswersForTheRemoteFileManagerAndLeavesTheRestWorking) {
    // A download held by the server keeps the remote file manager's worker
    // busy, so a budget of 0 cannot see it end.
    // Held by the server's and the remote file manager's threads that use them.
    const auto release = std::make_shared<Testing::Signal>();
    const auto downloaded = std::make_shared<Testing::Signal>();
    Server().SetHandler("/held.json", [release](const Testing::TestHttpsServer::Request&) {
        // The wait has a limit, so a test that stops before it notifies release does not hold the
        // server's thread for ever.
        release->WaitFor(1, std::chrono::milliseconds(10000));
        return Reply{200, {}, "{}"};
    });
    RemoteFiles()->GetFileAsync(
        "held", Server().Url("/held.json"),
        [downloaded](Expected<std::shared_ptr<RemoteFileInterface>>) { downloaded->Notify(); });
    // Once the request has arrived the download is surely under way. Without this wait, Dispose
    // might run before the worker had begun and find nothing to wait for.
    ASSERT_TRUE(Server().WaitForRequests(1));

    // False reports that the work had not ended within the budget. It is not final: after the
    // download is released, a second call with time to spare gives true.
    EXPECT_FALSE(services_->Dispose(std::chrono::milliseconds(0)));
    release->Notify();
    EXPECT_TRUE(downloaded->WaitFor());
    EXPECT_TRUE(services_->Dispose(std::chrono::milliseconds(5000)));

    // The other services are untouched.
    Server().SetReply("/after", Reply{200, {}, "still here"});
    const auto connection = services_->GetNetworkService()->ConnectUrl(Server().Url("/after"),
                                                                       HttpCommandType::GET, "", {}, 5, 5);
    ASSERT_NE(nullptr, connection);
    EXPECT_EQ(200, connection->GetResponseCode());

    const auto store = services_->GetLocalStorageService()->GetDataStore("container");
    ASSERT_NE(nullptr, store);
    store->SetString("key", "value");
    EXPECT_EQ("value", store->GetString("key", ""));

    const auto database = services_->GetDatabaseService()->OpenDatabase("after.db");
    ASSERT_NE(nullptr, database);
    EXPECT_TRUE(database->CreateTable("T", {"ID"}, {DatabaseInterface::ColumnDataType::INTEGER}, {{}}));
    EXPECT_TRUE(database->Insert("T", {{"ID", Variant::FromInteger(7)}}));
}

TEST_F(PlatformServicesTest, HandsTheConfigurationHostSettingToTheCore) {
    // The container from SetUp has already passed on the server's address, so a new one is needed
    // for the changed setting to reach the core.
    PlatformSettings::SetConfigurationHost("127.0.0.1:8443");
    const auto services = CreateNativePlatformServices();
    EXPECT_EQ("127.0.0.1:8443", ConfigurationHost::Get());
    // TearDown disposes of the fixture's container only, so a test that creates another has to do
    // it itself.
    services->Dispose(std::chrono::milliseconds(5000));
}

TEST_F(PlatformServicesTest, HandsTheRulesFileCapSettingToTheCoreAtEachRead) {
    // 16u << 20 is 16777216 bytes, the cap while nothing is set. The same container then answers
    // 4096, so the value is looked up at each call and not stored at creation as the host is.
    EXPECT_EQ(16u << 20, services_->GetMaxRulesFileBytes());
    PlatformSettings::SetMaxRulesFileBytes(4096);
    EXPECT_EQ(4096u, services_->GetMaxRulesFileBytes());
}

// An application that sets no host downloads from the host the build was
// configured with (QRM_CONFIGURATION_HOST), not from another default.
TEST_F(PlatformServicesTest, WithoutAHostSettingTheCoreKeepsTheBuildsHost) {
    PlatformSettings::SetConfigurationHost(PlatformSettings::Defaults().configuration_host);
    // A different host is put in place first, so that the default can only be there afterwards if
    // creating the container wrote it.
    ConfigurationHost::Set("127.0.0.1:8443");
    const auto services = CreateNativePlatformServices();
    EXPECT_EQ(ConfigurationHost::GetDefault(), ConfigurationHost::Get());
    services->Dispose(std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
