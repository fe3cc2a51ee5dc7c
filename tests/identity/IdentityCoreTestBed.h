// Settings for tests of the identity extension over a real Core: the cache,
// preferences and application folders in temporary folders, every host
// (configuration, identity default, "orvanta.server") pointed at the local
// HTTPS server, whose certificate is trusted through the extra-CA setting, a
// connected network and a short retry pause. The server answers "/id" with a
// reply carrying a blob. Settings are put back when the bed goes.
#pragma once

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Variant.h"
#include "platform/os/PlatformSettings.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

constexpr std::chrono::seconds kIdentityAnswerDeadline{10};

// Whether the future got its value within the deadline.
template <class T>
bool Answered(std::future<T>& future) {
    return future.wait_for(kIdentityAnswerDeadline) == std::future_status::ready;
}

class IdentityCoreTestBed {
public:
    IdentityCoreTestBed() {
        server_.SetReply("/id", {200, {}, R"({"d_mid":"x","d_blob":"B7","id_sync_ttl":30})"});
        server_.Start();
        const std::string host = "127.0.0.1:" + std::to_string(server_.Port());
        PlatformSettings::SetCacheDirectory(cache_.Path());
        PlatformSettings::SetPreferencesDirectory(preferences_.Path());
        PlatformSettings::SetApplicationDirectory(application_.Path());
        PlatformSettings::SetConfigurationHost(host);
        PlatformSettings::SetIdentityServiceDefaultHost(host);
        PlatformSettings::SetExtraCaFile(server_.CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(50));
        configuration_ = {{"orvanta.org", Variant::FromString("ORG@A")},
                          {"orvanta.server", Variant::FromString(host)},
                          {"global.privacy", Variant::FromString("optedin")}};
    }

    // The configuration that points the identity module at the server.
    const std::map<std::string, std::shared_ptr<Variant>>& Configuration() const { return configuration_; }

    TestHttpsServer& Server() { return server_; }

    // A file in the cache folder, where the request database lies.
    std::string CacheFile(const std::string& name) const { return cache_.File(name); }

    // The sync requests whose query holds `part`, in order.
    std::vector<TestHttpsServer::Request> SyncsCarrying(const std::string& part) const {
        std::vector<TestHttpsServer::Request> found;
        for (const auto& request : server_.Requests()) {
            if (request.path == "/id" && request.target.find(part) != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }

private:
    ScopedPlatformSettings settings_;
    TempDir cache_;
    TempDir preferences_;
    TempDir application_;
    TestHttpsServer server_;
    std::map<std::string, std::shared_ptr<Variant>> configuration_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
