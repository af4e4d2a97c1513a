// Rebuilds a RED camera's clip name from the two alternating halves of metadata the camera sends in the
// binary groups of its timecode packets.
#pragma once

#include "daxid.h"

#include <QString>

#include <array>
#include <cstdint>

using AncillaryBinaryGroupType = std::array<uint8_t, 8>;

class RedCameraMetadata
{
public:
    RedCameraMetadata();

    static bool IsREDGeometry(int width, int height);
    // Keeps the groups as half B when bit 0 of byte 4 is set, else as half A.
    void SetDBB(const AncillaryBinaryGroupType& groups);
    // Builds the clip name from both halves; false (logged) when a field is out of range.
    bool Parse(const DaxId& camera, QString& name);
    static bool EnforceWildcardRange(char& out, uint8_t value, const DaxId& camera);
    QString GetCurrentClipName() const { return mCurrentClipName; }

private:
    AncillaryBinaryGroupType mHalfA {};
    AncillaryBinaryGroupType mHalfB {};
    char mReel = 0;
    uint32_t mMagazine = 0;
    char mCameraPosition = 0;
    uint32_t mClipNumber = 0;
    uint32_t mDate = 0;
    char mWildcard1 = 0;
    char mWildcard2 = 0;
    QString mCurrentClipName;
};
