// Settings for tests of the identity extension over a real Core: the cache,
// preferences and application folders in a temporary folder, every host
// (configuration, identity default, "orvanta.server") pointed at the local
// HTTPS server, whose certificate is trusted through the extra-CA setting, a
// connected network and a short retry pause. The server answers "/id" with a
// reply carrying a blob. The test stops its core first; then the server
// stops, the folder is removed and the settings are put back (ServedFolder).
#pragma once

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Variant.h"
#include "platform/os/PlatformSettings.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

constexpr std::chrono::seconds kIdentityAnswerDeadline{10};

// Whether the future got its value within the deadline.
template <class T>
bool Answered(std::future<T>& future) {
    return future.wait_for(kIdentityAnswerDeadline) == std::future_status::ready;
}

class IdentityCoreTestBed : public ServedFolder {
public:
    IdentityCoreTestBed() {
        Server().SetReply("/id", {200, {}, R"({"d_mid":"x","d_blob":"B7","id_sync_ttl":30})"});
        Server().Start();
        const std::string host = "127.0.0.1:" + std::to_string(Server().Port());
        PlatformSettings::SetCacheDirectory(MakeFolder("cache"));
        PlatformSettings::SetPreferencesDirectory(MakeFolder("preferences"));
        PlatformSettings::SetApplicationDirectory(MakeFolder("application"));
        PlatformSettings::SetConfigurationHost(host);
        PlatformSettings::SetIdentityServiceDefaultHost(host);
        PlatformSettings::SetExtraCaFile(Server().CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(50));
        configuration_ = {{"orvanta.org", Variant::FromString("ORG@A")},
                          {"orvanta.server", Variant::FromString(host)},
                          {"global.privacy", Variant::FromString("optedin")}};
    }

    // The configuration that points the identity module at the server.
    const std::map<std::string, std::shared_ptr<Variant>>& Configuration() const { return configuration_; }

    // A file in the cache folder, where the request database lies.
    std::string CacheFile(const std::string& name) const { return Dir().File("cache/" + name); }

    // The sync requests whose query holds `part`, in order.
    std::vector<TestHttpsServer::Request> SyncsCarrying(const std::string& part) const {
        std::vector<TestHttpsServer::Request> found;
        for (const auto& request : Server().Requests()) {
            if (request.path == "/id" && request.target.find(part) != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }

private:
    std::map<std::string, std::shared_ptr<Variant>> configuration_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
