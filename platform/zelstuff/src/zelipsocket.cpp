// The host's IPv4 addresses through getifaddrs.
#include "zelipsocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

// Walks the list from getifaddrs once and fills both maps from its IPv4 entries, skipping the
// rest; the list is freed after the texts are copied into the maps.
bool ZelIPSocket::GetHostIPAddresses(std::map<std::string, std::string>& addressToInterface,
    std::map<std::string, std::string>& interfaceToAddress)
{
    addressToInterface.clear();
    interfaceToAddress.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test must come before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        addressToInterface[text] = entry->ifa_name;
        // emplace keeps the first address of an interface, while the assignment above lets a
        // repeated address take the latest name.
        interfaceToAddress.emplace(entry->ifa_name, text);
    }
    ::freeifaddrs(list);
    return !addressToInterface.empty();
}
