// Parameters of one movie file for the clip cache, and the encode-type predicates.
#pragma once

#include "mirex/mediaattributes.h"

#include <cstdint>
#include <string>

// Encode types shared with the configuration and the clip attributes.
class CIsEncodeType
{
public:
    static bool isEncodeTypeProRes422(unsigned type);
    static bool isEncodeTypeDNxHD(unsigned type);
    // True when one is of the ProRes 422 family and the other of the DNxHD family.
    static bool areEncodeTypesDifferentCodecs(unsigned a, unsigned b);
    // "PRORES_422" or "DNX_HD"; false and `flag` unchanged for any other type.
    static bool getEncodeTypeFlag(unsigned type, std::string& flag);
};

class CFileParams
{
public:
    explicit CFileParams(const char* path);
    virtual ~CFileParams();

    virtual bool FileIsValid() { return false; }

    // A reader for a path holding ".mov" or ".MOV" (which reads the file at once); null otherwise.
    // The caller deletes it.
    static CFileParams* create(const char* path);
    static bool IsWithinEpsilon(double a, double b);

    std::string path;
    char codec[4];
    int32_t width;
    int32_t height;
    uint32_t frameCount;
    double frameRate;
    uint32_t scan;
    zel::media::MediaAttributes attributes;
};
