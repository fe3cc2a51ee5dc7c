/*
 * Keeps one host string behind a mutex and, separately, checks whether a text has the form of a
 * host with an optional port. Reads and writes take the lock and copy the string, so no caller
 * holds a reference into the shared value. The check scans its argument alone and needs no lock;
 * storing a host does not run it.
 */
#include "mobilecore/configuration/ConfigurationHost.h"

#include <mutex>

#include "mobilecore/util/NoDestructor.h"

#ifndef QRM_DEFAULT_CONFIGURATION_HOST
#define QRM_DEFAULT_CONFIGURATION_HOST "config.quorvane.example"
#endif

namespace QuorvaneRarodezirMobile {

namespace ConfigurationHostState {

std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so that a setter called while other libraries load
// never meets an unbuilt string.
std::string& Current() {
    static NoDestructor<std::string> host(QRM_DEFAULT_CONFIGURATION_HOST);  // guarded by Mutex()
    return *host;
}

bool IsHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsIpv6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

bool IsValidPort(const std::string& port) {
    if (port.empty() || port.size() > 5) {
        return false;
    }
    // Five digits at most reach this loop, so the value cannot pass 99999 and fits a long. "65536"
    // gets through the length test and fails the range below; "00080" counts as 80.
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace ConfigurationHostState

std::string ConfigurationHost::GetDefault() { return QRM_DEFAULT_CONFIGURATION_HOST; }

std::string ConfigurationHost::Get() {
    std::lock_guard<std::mutex> lock(ConfigurationHostState::Mutex());
    // The returned copy is made before the lock is released.
    return ConfigurationHostState::Current();
}

void ConfigurationHost::Set(const std::string& host) {
    std::lock_guard<std::mutex> lock(ConfigurationHostState::Mutex());
    ConfigurationHostState::Current() = host;
}

// Takes no lock here, as Set locks the same mutex, which is not recursive.
void ConfigurationHost::Reset() { Set(GetDefault()); }

bool ConfigurationHost::IsValidHost(const std::string& host) {
    using namespace ConfigurationHostState;
    // Index of the first character after the host part, where only the end of the text or a port
    // may follow.
    size_t end = 0;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        // A close of 1 means "[]", brackets with no address between them.
        if (close == std::string::npos || close == 1) {
            return false;
        }
        for (size_t i = 1; i < close; ++i) {
            if (!IsIpv6Char(host[i])) {
                return false;
            }
        }
        end = close + 1;
    } else {
        while (end < host.size() && IsHostNameChar(host[end])) {
            ++end;
        }
        if (end == 0) {
            return false;
        }
    }
    if (end == host.size()) {
        return true;
    }
    // For "localhost:8080" end is 9 and the port is "8080". A text ending in the colon gives an
    // empty port, which IsValidPort rejects.
    return host[end] == ':' && IsValidPort(host.substr(end + 1));
}

}  // namespace QuorvaneRarodezirMobile
