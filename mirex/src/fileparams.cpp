// Movie-file parameters and encode-type predicates.
#include "mirex/fileparams.h"

#include "mirex/zelqtfileparams.h"

#include <cmath>
#include <cstring>

// Sorts numeric encode types into two codec families, 0 to 3 for ProRes 422 and 4 to 6 for DNxHD,
// and chooses the reader object for a movie file from its path.
bool CIsEncodeType::isEncodeTypeProRes422(unsigned type)
{
    return type <= 3;
}

bool CIsEncodeType::isEncodeTypeDNxHD(unsigned type)
{
    return type >= 4 && type <= 6;
}

bool CIsEncodeType::areEncodeTypesDifferentCodecs(unsigned a, unsigned b)
{
    // A type above 6 is in neither family, so a pair containing one never counts as different.
    return (isEncodeTypeProRes422(a) && isEncodeTypeDNxHD(b))
        || (isEncodeTypeDNxHD(a) && isEncodeTypeProRes422(b));
}

bool CIsEncodeType::getEncodeTypeFlag(unsigned type, std::string& flag)
{
    if (isEncodeTypeProRes422(type)) {
        flag = "PRORES_422";
        return true;
    }
    if (isEncodeTypeDNxHD(type)) {
        flag = "DNX_HD";
        return true;
    }
    return false;
}

CFileParams::CFileParams(const char* path_)
    : path(path_ ? path_ : "")
{
    // Filled by a reader; zeroed so that an object the reader gave up on holds no garbage.
    std::memset(codec, 0, sizeof codec);
    width = height = 0;
    frameCount = 0;
    frameRate = 0.0;
    scan = 0;
}

CFileParams::~CFileParams() = default;

// The caller owns the returned object; nullptr means that no reader fits the path.
CFileParams* CFileParams::create(const char* path)
{
    if (!path)
        return nullptr;
    if (std::strstr(path, ".mov") || std::strstr(path, ".MOV"))
        return new CZelQTFileParams(path);
    return nullptr;
}

bool CFileParams::IsWithinEpsilon(double a, double b)
{
    // 23.976 and 24 differ by 0.024 and stay distinct, while 29.97 and 29.97003 count as equal.
    return std::fabs(a - b) <= 0.005;
}
