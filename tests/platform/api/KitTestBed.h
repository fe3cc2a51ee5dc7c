// The public interface's tests run the real bridge, core and native platform
// services with their threads. KitTestBed points every folder setting at its
// temporary folder, has the bridge build its services as the native container
// with one recording logging service in place of the device log (shared by
// every bridge the test builds), counts the builds, and resets the bridge when
// the test ends. It holds the test's local HTTPS server too (ServedFolder),
// which the test starts when it needs it: the bridge is reset, then the server
// stopped, then the folder removed. A RecordingExtension registered through
// VKTCore hears every event with a wildcard listener and keeps it in an Inbox.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/api/VKTExtension.h"
#include "platform/api/VKTExtensionApi.h"
#include "platform/api/VKTExtensionEvent.h"
#include "platform/api/VKTExtensionListener.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/PlatformServices.h"
#include "platform/services/localstorage/AppInfo.h"
#include "support/FakeLoggingService.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// The native container, with `logging` in place of the device log.
class RecordingLogPlatformServices : public Object, public virtual PlatformServicesInterface {
public:
    explicit RecordingLogPlatformServices(std::shared_ptr<FakeLoggingService> logging)
        : native_(CreateNativePlatformServices()), logging_(std::move(logging)) {}

    bool Dispose(std::chrono::milliseconds budget) override { return native_->Dispose(budget); }
    std::shared_ptr<LoggingServiceInterface> GetLoggingService() const override { return logging_; }
    std::shared_ptr<NetworkServiceInterface> GetNetworkService() const override {
        return native_->GetNetworkService();
    }
    std::shared_ptr<LocalStorageServiceInterface> GetLocalStorageService() const override {
        return native_->GetLocalStorageService();
    }
    std::shared_ptr<DatabaseServiceInterface> GetDatabaseService() const override {
        return native_->GetDatabaseService();
    }
    std::shared_ptr<SystemInfoServiceInterface> GetSystemInfoService() const override {
        return native_->GetSystemInfoService();
    }
    std::shared_ptr<UIServiceInterface> GetUIService() const override { return native_->GetUIService(); }
    std::shared_ptr<JsonUtilityServiceInterface> GetJsonUtilityService() const override {
        return native_->GetJsonUtilityService();
    }
    std::shared_ptr<FileSystemServiceInterface> GetFileSystemService() const override {
        return native_->GetFileSystemService();
    }
    Expected<std::shared_ptr<RemoteFileManagerServiceInterface>> GetRemoteFileManagerService()
        const override {
        return native_->GetRemoteFileManagerService();
    }
    std::shared_ptr<CryptoServiceInterface> GetCryptoService() const override {
        return native_->GetCryptoService();
    }
    std::shared_ptr<EncodingServiceInterface> GetEncodingService() const override {
        return native_->GetEncodingService();
    }
    std::shared_ptr<URLServiceInterface> GetURLService() const override { return native_->GetURLService(); }
    std::shared_ptr<CompressedFileServiceInterface> GetCompressedFileService() const override {
        return native_->GetCompressedFileService();
    }
    std::chrono::milliseconds GetHitQueueRetryPause() const override {
        return native_->GetHitQueueRetryPause();
    }
    std::string GetIdentityServiceDefaultHost() const override {
        return native_->GetIdentityServiceDefaultHost();
    }
    uint64_t GetMaxRulesFileBytes() const override { return native_->GetMaxRulesFileBytes(); }

private:
    const std::shared_ptr<PlatformServicesInterface> native_;
    const std::shared_ptr<FakeLoggingService> logging_;
};

class KitTestBed : public ServedFolder {
public:
    KitTestBed() {
        PlatformSettings::SetApplicationDirectory(Dir().File("app"));
        PlatformSettings::SetCacheDirectory(Dir().File("cache"));
        PlatformSettings::SetPreferencesDirectory(Dir().File("prefs"));
        // Nothing here configures the kit with an identifier, so nothing is
        // downloaded; should something try, it finds no server.
        PlatformSettings::SetConfigurationHost("127.0.0.1:9");
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::DISCONNECTED);
        AppInfo::ClearAppGroup();
        Log::SetLogLevel(LoggingMode::DEBUG_LOG);
        UseNativeServices();
    }

    // The server and the folder go after this (ServedFolder).
    ~KitTestBed() {
        MobileRarodezirCoreBridge::ResetInstance();
        MobileRarodezirCoreBridge::SetPlatformServicesFactory({});
        AppInfo::ClearAppGroup();
        Log::SetLoggingService(nullptr);
        Log::SetLogLevel(LoggingMode::WARNING_LOG);
    }

    KitTestBed(const KitTestBed&) = delete;
    KitTestBed& operator=(const KitTestBed&) = delete;

    // The bridge builds the native services (with the recording log).
    void UseNativeServices() {
        auto logging = logging_;
        auto builds = builds_;
        MobileRarodezirCoreBridge::SetPlatformServicesFactory([logging, builds] {
            std::lock_guard<std::mutex> lock(builds->mutex);
            ++builds->count;
            return std::static_pointer_cast<PlatformServicesInterface>(
                std::make_shared<RecordingLogPlatformServices>(logging));
        });
    }

    // What every core of the test logged.
    FakeLoggingService& Logs() { return *logging_; }
    // Lines logged at `level`.
    std::vector<FakeLoggingService::Line> LinesAt(const std::string& level) const {
        std::vector<FakeLoggingService::Line> lines;
        for (const auto& line : logging_->Lines()) {
            if (line.level == level) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // How many times the bridge built its services.
    int Builds() const {
        std::lock_guard<std::mutex> lock(builds_->mutex);
        return builds_->count;
    }

private:
    struct BuildCount {
        std::mutex mutex;
        int count = 0;  // guarded by mutex
    };

    const std::shared_ptr<FakeLoggingService> logging_ = std::make_shared<FakeLoggingService>();
    const std::shared_ptr<BuildCount> builds_ = std::make_shared<BuildCount>();
};

// One event as a listener heard it.
struct Heard {
    std::string name;
    std::string type;
    std::string source;
    PlatformValue data;
    std::shared_ptr<Event> event;
};

// What a RecordingExtension's listener heard, in order, from its task thread.
class Inbox {
public:
    void Add(Heard heard) {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back(std::move(heard));
        changed_.notify_all();
    }
    void SetListening() {
        std::lock_guard<std::mutex> lock(mutex_);
        listening_ = true;
        changed_.notify_all();
    }
    bool WaitListening() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDefaultDeadline, [this] { return listening_; });
    }
    // Waits until `count` events of that name were heard; returns them all.
    std::vector<Heard> WaitFor(const std::string& name, size_t count = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kDefaultDeadline, [&] { return NamedLocked(name).size() >= count; });
        return NamedLocked(name);
    }
    std::vector<Heard> Named(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return NamedLocked(name);
    }

private:
    std::vector<Heard> NamedLocked(const std::string& name) const {
        std::vector<Heard> named;
        for (const Heard& heard : heard_) {
            if (heard.name == name) {
                named.push_back(heard);
            }
        }
        return named;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Heard> heard_;  // guarded by mutex_
    bool listening_ = false;    // guarded by mutex_
};

class RecordingListener : public VKTExtensionListener {
public:
    explicit RecordingListener(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
    void Init() override { inbox_->SetListening(); }
    void Hear(const std::shared_ptr<VKTExtensionEvent>& event) override {
        inbox_->Add(Heard{event->EventName(), event->EventType(), event->EventSource(), event->EventData(),
                          event->GetInternalEvent()});
    }

private:
    const std::shared_ptr<Inbox> inbox_;
};

// An extension that hears every event. `on_init` (optional) runs at the end of
// its Init, `on_unregister` at the start of its OnUnregister.
class RecordingExtension : public VKTExtension {
public:
    RecordingExtension(std::string name, std::shared_ptr<Inbox> inbox)
        : name_(std::move(name)), inbox_(std::move(inbox)) {}

    std::string Name() const override { return name_; }
    std::string Version() const override { return "0.1"; }
    void Init() override {
        auto inbox = inbox_;
        EXPECT_TRUE(Api()->RegisterWildcardListener(
            [inbox] { return std::make_shared<RecordingListener>(inbox); }, nullptr));
    }
    void OnUnregister() override {
        if (on_unregister) {
            on_unregister();
        }
        VKTExtension::OnUnregister();
    }

    std::function<void()> on_unregister;

private:
    const std::string name_;
    const std::shared_ptr<Inbox> inbox_;
};

// Registers a RecordingExtension and waits until its listener is in place.
inline std::shared_ptr<RecordingExtension> StartRecorder(const std::shared_ptr<Inbox>& inbox,
                                                         const std::string& name = "test.recorder") {
    std::shared_ptr<RecordingExtension> made;
    PlatformError error{"untouched", -1, ""};
    const bool registered = VKTCore::RegisterExtension(
        [&] {
            made = std::make_shared<RecordingExtension>(name, inbox);
            return made;
        },
        &error);
    EXPECT_TRUE(registered) << error.domain << " " << error.code;
    EXPECT_TRUE(inbox->WaitListening());
    return made;
}

// Calls `register_module` while the bridge cannot build a core (its platform
// services raise "no services") and returns what it wrote to standard error:
// without a core there is no logging service, so the device log's own
// service writes there.
inline std::string StderrOfRegistrationWithoutACore(const std::function<void()>& register_module) {
    MobileRarodezirCoreBridge::SetPlatformServicesFactory(
        []() -> std::shared_ptr<PlatformServicesInterface> { throw std::runtime_error("no services"); });
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(register_module());
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
