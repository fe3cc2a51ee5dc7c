/*
 * Computes the status in two steps: GetStatus copies the system's interface list into plain
 * records, and StatusOf judges those records without asking the system anything.
 */
#include "platform/services/systeminfo/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <optional>

#include "platform/os/PlatformSettings.h"

namespace QuorvaneRarodezirMobile {

NetworkConnectionStatus Reachability::StatusOf(const std::vector<InterfaceAddress>& addresses) {
    for (const InterfaceAddress& address : addresses) {
        // An interface that is up but has no carrier, such as an unplugged cable, lacks
        // IFF_RUNNING and does not count.
        const bool usable = (address.flags & IFF_UP) != 0 && (address.flags & IFF_RUNNING) != 0 &&
                            (address.flags & IFF_LOOPBACK) == 0;
        if (usable && (address.family == AF_INET || address.family == AF_INET6)) {
            return NetworkConnectionStatus::CONNECTED;
        }
    }
    return NetworkConnectionStatus::DISCONNECTED;
}

NetworkConnectionStatus Reachability::GetStatus() {
    const std::optional<NetworkConnectionStatus> override = PlatformSettings::GetReachabilityOverride();
    if (override) {
        return *override;
    }
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return NetworkConnectionStatus::UNKNOWN;
    }
    std::vector<InterfaceAddress> addresses;
    for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        InterfaceAddress address;
        address.flags = entry->ifa_flags;
        // ifa_addr may be null; family 0 then matches neither family tested in StatusOf.
        address.family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : 0;
        addresses.push_back(address);
    }
    // The records hold only copied numbers, so the list can go before they are judged.
    freeifaddrs(list);
    return StatusOf(addresses);
}

}  // namespace QuorvaneRarodezirMobile
