// Identifiers of the media world and their process-wide name registry.
#pragma once

#include <QMetaType>
#include <QString>

#include <cstddef>

// The built-in ids: value and registered name, in ascending order of value.
// clang-format off
#define DAX_BUILTIN_IDS(X) \
    X(0, Invalid) \
    X(1, FrameNumber) \
    X(2, DevicePointer) \
    X(3, AudioDelay) \
    X(4, EnableSubtitle) \
    X(5, FrameTimeStamp) \
    X(6, HMACError) \
    X(7, IrqNumber) \
    X(8, VideoPop) \
    X(9, StartOfStream) \
    X(10, EndOfStream) \
    X(12, Timecode) \
    X(13, AudioTimecode) \
    X(14, MuteAudio) \
    X(15, ToneAudio) \
    X(18, PlayListIndex) \
    X(19, CurrentClipName) \
    X(20, PlaylistEngine) \
    X(21, StreamInfo) \
    X(22, TransportState) \
    X(23, CurrentReelName) \
    X(24, JamTCG) \
    X(25, KeyFrame) \
    X(50, Auto) \
    X(51, Normal) \
    X(52, InputVideo) \
    X(53, OutputConvert) \
    X(54, InputConvert) \
    X(55, Scaled) \
    X(56, FullRaster) \
    X(100, ZelQT) \
    X(200, JPEG2000) \
    X(201, JPEG2000Enc) \
    X(202, ProRes422) \
    X(203, ProRes422HQ) \
    X(204, ProRes422LT) \
    X(205, ProRes422Proxy) \
    X(206, ProRes4444) \
    X(220, DNXHD) \
    X(230, YCbCr8) \
    X(231, YCbCr10) \
    X(240, RGB8) \
    X(241, BGR8) \
    X(242, RGBA8) \
    X(243, ARGB8) \
    X(244, BGRA8) \
    X(250, RGB10) \
    X(400, PCM_U8) \
    X(401, PCM_S8) \
    X(402, PCM_U16LE) \
    X(403, PCM_U16BE) \
    X(404, PCM_S16LE) \
    X(405, PCM_S16BE) \
    X(406, PCM_U24LE) \
    X(407, PCM_U24BE) \
    X(408, PCM_S24LE) \
    X(409, PCM_S24BE) \
    X(410, PCM_U32LE) \
    X(411, PCM_U32BE) \
    X(412, PCM_S32LE) \
    X(413, PCM_S32BE) \
    X(414, PCM_Float32LE) \
    X(415, PCM_Float32BE) \
    X(501, CurrentInput) \
    X(502, FreeRun) \
    X(503, RefIn1) \
    X(601, SDI1) \
    X(602, SDI1_Raw) \
    X(603, SDI1_YCbCr) \
    X(604, SDI1_RGB) \
    X(605, SDI2) \
    X(606, SDI2_Raw) \
    X(607, SDI2_YCbCr) \
    X(608, SDI2_RGB) \
    X(609, SDI3) \
    X(610, SDI3_Raw) \
    X(611, SDI3_YCbCr) \
    X(612, SDI3_RGB) \
    X(613, SDI4) \
    X(614, SDI4_Raw) \
    X(615, SDI4_YCbCr) \
    X(616, SDI4_RGB) \
    X(630, DualLink1) \
    X(631, DualLink1_Raw) \
    X(632, DualLink1_YCbCr) \
    X(633, DualLink1_RGB) \
    X(634, DualLink2) \
    X(635, DualLink2_Raw) \
    X(636, DualLink2_YCbCr) \
    X(637, DualLink2_RGB) \
    X(638, DualLink3) \
    X(639, DualLink3_Raw) \
    X(640, DualLink3_YCbCr) \
    X(641, DualLink3_RGB) \
    X(642, DualLink4) \
    X(643, DualLink4_Raw) \
    X(644, DualLink4_YCbCr) \
    X(645, DualLink4_RGB) \
    X(660, QuadLink1) \
    X(661, QuadLink1_Raw) \
    X(662, QuadLink1_YCbCr) \
    X(663, QuadLink1_RGB) \
    X(664, QuadLink2) \
    X(665, QuadLink2_Raw) \
    X(666, QuadLink2_YCbCr) \
    X(667, QuadLink2_RGB) \
    X(668, QuadLink3) \
    X(669, QuadLink3_Raw) \
    X(670, QuadLink3_YCbCr) \
    X(671, QuadLink3_RGB) \
    X(672, QuadLink4) \
    X(673, QuadLink4_Raw) \
    X(674, QuadLink4_YCbCr) \
    X(675, QuadLink4_RGB) \
    X(690, Analog1) \
    X(691, Analog2) \
    X(692, Analog3) \
    X(693, Analog4) \
    X(695, SignalGen1) \
    X(696, SignalGen2) \
    X(697, SignalGen3) \
    X(698, SignalGen4) \
    X(705, CameraIsRecording) \
    X(706, CameraClipName) \
    X(707, InvalidFrame) \
    X(708, ValidFirstField) \
    X(709, ValidSecondField) \
    X(710, VFRFrameRate) \
    X(711, C500IsRecording) \
    X(800, Black) \
    X(801, ColorBars75) \
    X(802, ColorBars100) \
    X(900, Silence) \
    X(901, Sine1KHz) \
    X(1000, RedOne24) \
    X(1001, RedOne25) \
    X(1002, RedEpic) \
    X(1003, CanonXF) \
    X(1004, CanonC300) \
    X(1005, CanonC500) \
    X(1006, PanasonicAF100) \
    X(1007, SonyF3) \
    X(1008, ArriAlexa) \
    X(1100, Lut2D_RGB16) \
    X(1200, Convert4KCropQHD) \
    X(1201, Convert4KScale2K) \
    X(1202, Convert2KCropHD) \
    X(1300, SuperOutSDI) \
    X(1301, SuperOutHDMI) \
    X(1302, SuperOutSDIAndHDMI) \
    X(1400, AudioLevel24dBu) \
    X(1401, AudioLevel18dBu) \
    X(1402, AudioLevel15dBu) \
    X(1403, AudioLevel12dBu) \
    X(1500, TCG) \
    X(1501, TimeOfDay) \
    X(1510, LTC1) \
    X(1511, LTC2) \
    X(1512, LTC3) \
    X(1513, LTC4) \
    X(1520, RP188) \
    X(1521, RP188_LTC1) \
    X(1522, RP188_LTC2) \
    X(1523, RP188_LTC3) \
    X(1524, RP188_LTC4) \
    X(1530, RP188_VITC1) \
    X(1531, RP188_VITC2) \
    X(1532, RP188_VITC3) \
    X(1533, RP188_VITC4) \
    X(1534, CameraTimecode) \
    X(1600, Play) \
    X(1601, Stop) \
    X(1602, Standby) \
    X(1603, StandbyOff) \
    X(1604, FastFwd) \
    X(1605, Rewind) \
    X(1606, Record) \
    X(1607, Still) \
    X(1700, GRV4SequenceID) \
    X(1800, SDI_SD) \
    X(1801, SDI_HD) \
    X(1802, SDI_DualLinkHD) \
    X(1803, SDI_3Ga) \
    X(1804, SDI_3Gb) \
    X(1900, AlarmGeneral) \
    X(1901, AlarmInvalidSelection) \
    X(1902, AlarmClipExists) \
    X(1903, AlarmRecordFormat) \
    X(1904, AlarmDroppedFrame) \
    X(1905, AlarmInputError) \
    X(1906, AlarmAVMismatch) \
    X(1907, AlarmInputFormatChanged) \
    X(1908, AlarmNoVideoInput) \
    X(1909, AlarmFrameSkipped) \
    X(1910, AlarmGenlockMissing) \
    X(1911, AlarmAudioChanMismatch) \
    X(1912, AlarmSDIVFRMismatch) \
    X(1913, AlarmGenlockMismatch) \
    X(1914, AlarmNonVFRFormat) \
    X(1915, AlarmNoClipName) \
    X(1916, AlarmTurnOffCameraData) \
    X(1917, AlarmHQNotSupported) \
    X(1918, AlarmBitRateNotCompatible) \
    X(1919, AlarmChangeEncodeMode) \
    X(1920, AlarmLUT) \
    X(1921, AlarmRecordInhibited) \
    X(2000, RecordInhibitNoInput) \
    X(2001, RecordInhibitInvalidInput) \
    X(2002, RecordInhibitUnsupportedInput) \
    X(2003, RecordInhibitMediaFull) \
    X(2004, RecordInhibitNoMedia) \
    X(2005, RecordInhibitMediaReadOnly) \
    X(2006, RecordInhibitMediaError) \
    X(100000, UserId)

// clang-format on

// Built-in id values; each enumerator is the registered name with the prefix "DaxId".
enum DaxIdValue : int {
// Builds one enumerator from each table row: ## pastes the row's name onto the prefix, so X(25,
// KeyFrame) becomes "DaxIdKeyFrame = 25,". The comma belongs to the macro because the table rows
// have no separators of their own.
#define DAX_ID_ENUMERATOR(value, name) DaxId##name = value,
    // The whole table unfolds here, and the comma left after the last row is legal in an enum. A
    // repeated name stops the build, but a repeated value compiles silently and gives two
    // enumerators that compare equal as ids, so new rows need an unused number. Values are
    // explicit, so gaps such as 11 or 16 and 17 shift nothing.
    DAX_BUILTIN_IDS(DAX_ID_ENUMERATOR)
#undef DAX_ID_ENUMERATOR
};

// A plain one-word value; any int is a legal id, 0 is the invalid one.
class DaxId
{
public:
    // Takes its value from the member initializer, so a default-made id equals DaxIdInvalid and
    // isValid() is false.
    constexpr DaxId() = default;
    // Not explicit on purpose of use: an enumerator can be passed wherever a DaxId is expected. It
    // is an exact match for an enumerator, so overload resolution prefers it to the int
    // constructor, which would need a promotion.
    constexpr DaxId(DaxIdValue value)
        : _value(value)
    {
    }
    // Accepts the number unchecked, including negative ones and ones absent from the table, such
    // as 11. It is implicit as well, so a bare int turns into an id without a cast.
    constexpr DaxId(int value)
        : _value(value)
    {
    }

    // Only 0 is refused. The name registry is not consulted, so DaxId(11) and DaxId(-1) count as
    // valid although the table has no row for them.
    constexpr bool isValid() const { return _value != 0; }
    // The way back to a number: there is no conversion operator, so a switch or a table index has
    // to call this.
    constexpr int value() const { return _value; }

    // Compares numbers only; registered names play no part. The implicit constructors let the
    // right-hand side be an enumerator or an int, as in id == DaxIdKeyFrame. Must stay in step
    // with qHash below: ids that compare equal have to hash equally, or hash lookups miss.
    constexpr bool operator==(const DaxId& other) const { return _value == other._value; }
    // Spelled out separately from ==, so a change to what equality means has to be made in both.
    constexpr bool operator!=(const DaxId& other) const { return _value != other._value; }

    // The registered name, else "DaxId_<value>".
    QString name() const;

    // Registers or replaces the name of a value.
    static void setName(int value, const QString& name);
    // Registers the built-in names, once per process.
    static void registerBuiltins();
    // How many built-in ids there are.
    static int builtinCount();

private:
    // The object's only state. The initializer is what makes the defaulted constructor yield the
    // invalid id rather than an indeterminate number.
    int _value = 0;
};

// The value itself, so that ids key hash maps directly.
inline size_t qHash(const DaxId& id, size_t seed = 0) noexcept
{
    // Going through uint first keeps a negative id within 32 bits: -1 becomes 0xFFFFFFFF instead
    // of being sign-extended to a 64-bit size_t. With seed 0, id 25 hashes to 25. XOR with a fixed
    // seed is reversible, so different ids never share a full hash value under the same seed.
    return size_t(uint(id.value())) ^ seed;
}

// Lets an id travel inside a QVariant. This relies on the public default constructor, copying and
// destruction, and the macro has to stay at global scope, after the complete class.
Q_DECLARE_METATYPE(DaxId)
