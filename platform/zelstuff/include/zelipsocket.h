// The host's network addresses.
#pragma once

#include <map>
#include <string>

class ZelIPSocket
{
public:
    // Fills `addressToInterface` with each IPv4 address of the host, as dotted text, mapped to the name
    // of its interface, and `interfaceToAddress` with each interface's first IPv4 address. Both maps are
    // cleared first; false when the host has no IPv4 address or the query fails.
    static bool GetHostIPAddresses(std::map<std::string, std::string>& addressToInterface,
        std::map<std::string, std::string>& interfaceToAddress);
};
