// RulesBundleNetworkProtocolHandler: turns a downloaded rules bundle into a
// directory that the rules loader can read (ZipBundleHandler unpacks zip
// archives). The rules downloader owns its handler and calls it on its own
// thread, the configuration module's task thread.
#pragma once

#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class RulesBundleNetworkProtocolHandler : public virtual ObjectInterface {
public:
    // Turns the bundle at `bundle_path` into the directory `output_path`; true
    // when the directory is ready to be read. Never raises.
    virtual bool ProcessDownloadedBundle(const std::string& bundle_path, const std::string& output_path) = 0;
};

}  // namespace QuorvaneRarodezirMobile
