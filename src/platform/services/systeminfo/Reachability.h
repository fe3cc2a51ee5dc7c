// Whether the device can reach the network, read fresh on every call: the
// reachability override setting when one is set, else the network interfaces
// (getifaddrs). Connected when an interface that is up, running and not a
// loopback has an IPv4 or IPv6 address; disconnected when none has (so a
// machine with only a loopback interface is offline, and tests set the
// override); unknown when the interfaces cannot be listed. Nothing is cached
// or observed. Stateless: any thread may call it.
#pragma once

#include <cstdint>
#include <vector>

#include "mobilecore/platformShim/SystemInfoServiceInterface.h"

namespace QuorvaneRarodezirMobile {

class Reachability {
public:
    // One address of one interface, as getifaddrs lists it.
    struct InterfaceAddress {
        unsigned int flags = 0;  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK ...
        int family = 0;          // AF_INET, AF_INET6, AF_PACKET ...; 0 without an address
    };

    Reachability() = delete;

    // The status the override or the interfaces give now.
    static NetworkConnectionStatus GetStatus();

    // The status of a list of interface addresses (CONNECTED or DISCONNECTED).
    static NetworkConnectionStatus StatusOf(const std::vector<InterfaceAddress>& addresses);
};

}  // namespace QuorvaneRarodezirMobile
