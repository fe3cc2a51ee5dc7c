// ConfigurationHost: the process-wide host from which the configuration module
// downloads "https://<host>/<application identifier>.json". It starts as the
// build setting QRM_CONFIGURATION_HOST; the platform library hands over the
// application's setting before it creates the Core, and tests point it at
// their local server.
//
// The value is meant to be a host or host:port alone. It is stored as given;
// IsValidHost tells whether a download may use it (the configuration module
// refuses to download from anything else).
//
// Any thread may call any operation at any time.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

class ConfigurationHost {
public:
    ConfigurationHost() = delete;

    // The build setting's host.
    static std::string GetDefault();

    // The current host: the last value set, else the default.
    static std::string Get();

    // Replaces the current host for the whole process.
    static void Set(const std::string& host);

    // Puts the default back.
    static void Reset();

    // True for a host name, an IPv4 address or a bracketed IPv6 address,
    // optionally followed by ":" and a port of 1 to 65535; false for anything
    // else (empty text, a scheme, a path, user information, a query, a
    // fragment, blanks).
    static bool IsValidHost(const std::string& host);
};

}  // namespace QuorvaneRarodezirMobile
