/*
 * SetDBB stores each half as it arrives, and Parse later decodes the stored pair field by field
 * into one string. Parse returns at the first field that fails its check, so members decoded
 * earlier in that call already hold new values. The name argument and mCurrentClipName change only
 * when every field has passed.
 */
#include "redcamera.h"

#include "daxlog.h"

#include <cstdio>

namespace {

// Digits arrive as plain numbers 0 to 9, not as character codes, so '0' (48) would fail here.
bool isDigit(uint8_t value)
{
    return value <= 9;
}

} // namespace

RedCameraMetadata::RedCameraMetadata() = default;

bool RedCameraMetadata::IsREDGeometry(int width, int height)
{
    switch (width) {
    case 256:
    case 384:
    case 512:
    case 768:
    case 1024:
    case 1536:
    case 2048:
    case 3072:
    case 4096:
        // Multiplies instead of dividing, so nothing is rounded: width 2048 passes with height
        // 1024 (2:1) or 1152 (16:9).
        return height * 2 == width || height * 16 == width * 9;
    default:
        return false;
    }
}

void RedCameraMetadata::SetDBB(const AncillaryBinaryGroupType& groups)
{
    if (groups[4] & 1)
        mHalfB = groups;
    else
        mHalfA = groups;
}

bool RedCameraMetadata::Parse(const DaxId& camera, QString& name)
{
    const AncillaryBinaryGroupType& a = mHalfA;
    const AncillaryBinaryGroupType& b = mHalfB;
    // Half B starts zeroed and SetDBB stores there only groups with this bit set, so a clear bit
    // means no B half has come yet.
    if (!(b[4] & 1)) {
        daxLogOutput(DaxLogError, "redcamera", __LINE__, "Metadata Indicator equals zero\n");
        return false;
    }
    // Computed wide and checked before it becomes a character: only A-Z reach the name.
    const int reel = a[7] | ((a[4] & 8) << 1);
    if (reel > 25) {
        daxLogOutput(DaxLogError, "redcamera", __LINE__, "Alphabet exceeds 'Z'\n");
        return false;
    }
    // Bit 3 of byte 4 becomes bit 4 of the letter number: byte 7 = 3 with that bit set gives 3 +
    // 16 = 19, which is 'T'.
    mReel = char('A' + reel);
    if (!isDigit(a[3]) || !isDigit(a[2]) || !isDigit(a[1])) {
        daxLogOutput(DaxLogError, "redcamera", __LINE__, "Magazine Number exceeds 999\n");
        return false;
    }
    mMagazine = a[3] * 100u + a[2] * 10u + a[1];
    switch ((b[4] >> 2) & 3) {
    case 0:
        mCameraPosition = 'C';
        break;
    case 1:
        mCameraPosition = 'L';
        break;
    case 2:
        mCameraPosition = 'R';
        break;
    default:
        daxLogOutput(DaxLogError, "redcamera", __LINE__, "Invalid camera position\n");
        return false;
    }
    if (!isDigit(b[3]) || !isDigit(b[2]) || !isDigit(b[1])) {
        daxLogOutput(DaxLogError, "redcamera", __LINE__, "Clip Number exceeds 999\n");
        return false;
    }
    mClipNumber = b[3] * 100u + b[2] * 10u + b[1];
    const unsigned month = a[5];
    const unsigned day = a[6] | ((a[4] & 4) << 2);
    if (month > 12 || day > 31 || month * 100 + day > 1231) {
        daxLogOutput(DaxLogError, "redcamera", __LINE__, "Camera date is out of range\n");
        return false;
    }
    // Packs month and day into one decimal number: month 3, day 7 becomes 307 and is printed as
    // 0307.
    mDate = month * 100 + day;
    // The low bits come from byte 7 and bits 2 and 3 of byte 5 move up to bits 4 and 5: 3 and 8
    // give 3 + 32 = 35, the highest value accepted.
    if (!EnforceWildcardRange(mWildcard1, uint8_t(b[7] | ((b[5] & 0x0C) << 2)), camera)) {
        daxLogOutput(DaxLogError, "redcamera", __LINE__, "Wildcard 1 is out of range\n");
        return false;
    }
    if (!EnforceWildcardRange(mWildcard2, uint8_t(b[6] | ((b[5] & 3) << 4)), camera)) {
        daxLogOutput(DaxLogError, "redcamera", __LINE__, "Wildcard 2 is out of range\n");
        return false;
    }
    char text[32] = {};
    std::snprintf(text, sizeof text, "%c%03u_%c%03u_%04u%c%c", mReel, unsigned(mMagazine), mCameraPosition,
        unsigned(mClipNumber), unsigned(mDate), mWildcard1, mWildcard2);
    name = QString::fromLatin1(text);
    if (mCurrentClipName != name)
        mCurrentClipName = name;
    return true;
}

// Maps 0 to 35 onto a letter or digit, in an order that depends on the camera: 10 gives 'A' for
// DaxIdRedEpic but 'K' for others. Above 35 it returns false and leaves out unchanged.
bool RedCameraMetadata::EnforceWildcardRange(char& out, uint8_t value, const DaxId& camera)
{
    if (value > 35)
        return false;
    if (camera == DaxId(DaxIdRedEpic))
        out = value < 10 ? char('0' + value) : char('A' + value - 10);
    else
        out = value < 26 ? char('A' + value) : char('0' + value - 26);
    return true;
}
