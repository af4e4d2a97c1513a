// Polymorphic base of the movie library's track records; CQTStreaming tells the kinds apart by dynamic type.
#pragma once

class CQTAtomConfiguration
{
public:
    CQTAtomConfiguration() = default;
    CQTAtomConfiguration(const CQTAtomConfiguration&) = default;
    CQTAtomConfiguration& operator=(const CQTAtomConfiguration&) = default;
    virtual ~CQTAtomConfiguration();
};
