// Value texts of the status pages and the signed-value look.
#include "lookhelper.h"

#include "paramstore/enumdescriptor.h"
#include "productid/cproductid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel::ui::look {

namespace {

// The unit's product, built at program start.
const CProductID gProduct;

// Selects which text of a descriptor entry entryText() returns: GetText() for First, GetAltText()
// for Second.
enum class Which {
    First,
    Second,
};

// The first or second text of the descriptor entry of `value`; empty without an integer (enumeration)
// descriptor. Every integer parameter has one, whatever its type code: an interval time in seconds
// (type 4, no list) gives its number.
std::string entryText(CStatusModeParam* model, eParam_t id, uint32_t value, Which which)
{
    // dynamic_cast turns a null pointer into null, so a null model, a missing descriptor and a
    // descriptor of another class all end in the empty string.
    const auto* d = dynamic_cast<const EnumDescriptor*>(model ? model->GetParamDescriptor(id) : nullptr);
    if (!d)
        return {};
    const EnumValueDescriptor entry = d->GetEnumValue(value);
    return which == Which::First ? entry.GetText() : entry.GetAltText();
}

bool isAudioLevel(uint32_t id)
{
    // Accepts the eight ids 0x14010000, 0x14020000 and so on up to 0x14080000; the mask rejects
    // ids in between, such as 0x14010001.
    return id >= 0x14010000 && id <= 0x14080000 && (id & 0xFFFF) == 0;
}

constexpr uint32_t kNotImplemented = 0x50050000;
constexpr uint32_t kShotLetter = 0x1107000a;

} // namespace

DidStringChange::~DidStringChange() = default;

// Fills `out` whether or not the text changed; only the result tells the two cases apart. From an
// empty state the texts "A", "A", "B" return 1, 0, 1.
int DidStringChange::Update(const std::string& now, std::string& out)
{
    const bool changed = now != _text;
    if (changed)
        _text = now;
    out = _text;
    return changed ? 1 : 0;
}

std::string TextBeforeBlank(const std::string& text)
{
    const size_t blank = text.find(' ');
    // Only the first blank counts. A text without one comes back whole, here and in
    // TextAfterBlank(), so both halves are then equal.
    return blank == std::string::npos ? text : text.substr(0, blank);
}

std::string TextAfterBlank(const std::string& text)
{
    const size_t blank = text.find(' ');
    // Keeps everything behind the first blank, further blanks included: "a b c" gives "b c".
    return blank == std::string::npos ? text : text.substr(blank + 1);
}

// ---- LookHelper<CStatusModeParam> ----

LookHelper<CStatusModeParam>::LookHelper(CStatusModeParam* model, const CProductID* product)
    : LookHelperBase<CStatusModeParam>(model)
    , _product(product ? *product : gProduct)
{
}

int LookHelper<CStatusModeParam>::GetTimecodeSourceString(std::string& out)
{
    const uint32_t source = _model->GetTimecodeIn();
    std::printf("GetTimecodeSourceString(tcIn) %d\n", int(source));
    // The getters with an `out` argument pass their text through a _caches slot, and their result
    // is 1 when it differs from the slot's previous text.
    return _caches[0].Update(entryText(_model, eParamID_TimecodeIn, source, Which::First), out);
}

int LookHelper<CStatusModeParam>::GetInputFormatString(std::string& out)
{
    return _caches[1].Update(
        entryText(_model, eParamID_InputFormat, _model->DetectInputFormat(), Which::First), out);
}

int LookHelper<CStatusModeParam>::GetRecordFormatString(std::string& out)
{
    return _caches[2].Update(
        entryText(_model, eParamID_RecordFormat, _model->GetRecordFormat(), Which::First), out);
}

int LookHelper<CStatusModeParam>::GetEncodeTypeSuffixString(std::string& out)
{
    std::string text;
    // The product decides which text of the entry is used. For a product that matches none of the
    // three tests the text stays empty.
    if (_product.isMarl() || _product.isOstrel())
        text = entryText(_model, eParamID_EncodeType, _model->GetEncodeType(), Which::Second);
    else if (_product.isTavin())
        text = entryText(_model, eParamID_EncodeType, _model->GetEncodeType(), Which::First);
    return _caches[3].Update(text, out);
}

int LookHelper<CStatusModeParam>::GetEncodeTypeModeString(std::string& out)
{
    // Slot 3 is shared with GetEncodeTypeSuffixString(), so the result compares with the text of
    // whichever of the two ran last.
    return _caches[3].Update(
        TextBeforeBlank(entryText(_model, eParamID_EncodeType, _model->GetEncodeType(), Which::First)), out);
}

int LookHelper<CStatusModeParam>::GetVideoSourceString(int value, std::string& out)
{
    // The value comes from the caller, not from the model, and the entry's second text is used.
    return _caches[4].Update(entryText(_model, eParamID_VideoInput, uint32_t(value), Which::Second), out);
}

int LookHelper<CStatusModeParam>::GetAudioSourceString(int value, std::string& out)
{
    return _caches[5].Update(entryText(_model, eParamID_AudioInput, uint32_t(value), Which::Second), out);
}

std::string LookHelper<CStatusModeParam>::GetInputFormatString(unsigned int value)
{
    // This overload looks up the given value without a cache slot, so it leaves the change state
    // of the other one alone.
    return entryText(_model, eParamID_InputFormat, value, Which::First);
}

std::string LookHelper<CStatusModeParam>::GetInputStandardString()
{
    std::string text;
    // Goes through the caching overload and so updates slot 1 too: a later call of that overload
    // with the same text reports no change.
    GetInputFormatString(text);
    return TextBeforeBlank(text);
}

std::string LookHelper<CStatusModeParam>::GetInputFrameRateString()
{
    std::string text;
    // Updates slot 1 in the same way as GetInputStandardString().
    GetInputFormatString(text);
    return TextAfterBlank(text);
}

std::string LookHelper<CStatusModeParam>::GetRecordStandardString()
{
    return TextBeforeBlank(entryText(_model, eParamID_RecordFormat, _model->GetRecordFormat(), Which::First));
}

std::string LookHelper<CStatusModeParam>::GetRecordFrameRateString()
{
    return TextAfterBlank(entryText(_model, eParamID_RecordFormat, _model->GetRecordFormat(), Which::First));
}

std::string LookHelper<CStatusModeParam>::GetMediaFormatString()
{
    return entryText(_model, eParamID_MediaFormat, _model->DetectMediaFormat(), Which::First);
}

std::string LookHelper<CStatusModeParam>::GetMediaStandardString()
{
    // Asks the model for the media format again on each call, as nothing is cached here.
    return TextBeforeBlank(GetMediaFormatString());
}

std::string LookHelper<CStatusModeParam>::GetMediaFrameRateString()
{
    return TextAfterBlank(GetMediaFormatString());
}

std::string LookHelper<CStatusModeParam>::GetOutputFormatString_play()
{
    return GetOutputFormatString_play(_model->GetOutputConversionFormat());
}

std::string LookHelper<CStatusModeParam>::GetOutputFormatString_play(unsigned int value)
{
    return entryText(_model, eParamID_VideoOutConvert, value, Which::First);
}

std::string LookHelper<CStatusModeParam>::GetDecodeTypeSuffixString()
{
    // Takes the entry's second text, whereas GetDecodeModeString() cuts its word out of the first.
    return entryText(_model, eParamID_MediaDecodeType, _model->GetDecodeType(), Which::Second);
}

std::string LookHelper<CStatusModeParam>::GetDecodeModeString()
{
    return TextBeforeBlank(
        entryText(_model, eParamID_MediaDecodeType, _model->GetDecodeType(), Which::First));
}

std::string LookHelper<CStatusModeParam>::GetIntervalTimeString()
{
    return entryText(_model, eParamID_RecordIntervalTime, _model->GetIntervalTime(), Which::First);
}

std::string LookHelper<CStatusModeParam>::GetIntervalFramesString()
{
    // Printed as a signed number: 0xFFFFFFFF gives "-1".
    return std::to_string(int32_t(_model->GetIntervalFrames()));
}

// ---- LookHelper<CParam_Signed> ----

std::string LookHelper<CParam_Signed>::GetAudioLevelValueString()
{
    // The value counts half decibels: 7 splits into whole 3 and half 5 and gives "+3.5dB", and -1
    // gives "-0.5dB". The sign is written by the format, so that it survives when the whole part
    // is 0.
    const int v = _model->GetValue();
    // Negating in unsigned arithmetic also works for the lowest int, where -v would overflow.
    const unsigned magnitude = v < 0 ? 0u - unsigned(v) : unsigned(v);
    const unsigned whole = magnitude / 2;
    const unsigned half = magnitude % 2 ? 5 : 0;
    int n = std::snprintf(_textBuffer, kTextBufferSize, v < 0 ? "-%u" : "+%u", whole);
    // Zero alone skips the decimal and reads "+0dB"; a whole level keeps it, so 6 gives "+3.0dB".
    if (half != 0 || whole != 0)
        n += std::snprintf(_textBuffer + n, kTextBufferSize - size_t(n), ".%u", half);
    // n is the length written so far, so the unit replaces the previous terminator.
    std::snprintf(_textBuffer + n, kTextBufferSize - size_t(n), "dB");
    return _textBuffer;
}

std::string LookHelper<CParam_Signed>::GetClipNumberString()
{
    const int v = _model->GetValue();
    // Zero means no number here; other values, negative ones included, print as plain decimals.
    if (v == 0)
        return "NONE";
    std::snprintf(_textBuffer, kTextBufferSize, "%d", v);
    return _textBuffer;
}

std::string LookHelper<CParam_Signed>::GetTakeNumberString()
{
    const int v = _model->GetValue();
    // Zero is the automatic setting and gets a word, while 12 gives "12".
    if (v == 0)
        return "AUTO";
    std::snprintf(_textBuffer, kTextBufferSize, "%d", v);
    return _textBuffer;
}

std::string LookHelper<CParam_Signed>::GetAlphaValueString()
{
    // Only the low byte counts. 0x40, the code just before 'A', means no letter, and 0x42 gives
    // "B".
    const unsigned char letter = static_cast<unsigned char>(_model->GetValue() & 0xFF);
    if (letter == 0x40)
        return "NONE";
    std::snprintf(_textBuffer, kTextBufferSize, "%c", letter);
    return _textBuffer;
}

std::string LookHelper<CParam_Signed>::GetReelNameString()
{
    // Pads with zeros to at least three characters: 7 gives "007", and 1234 stays "1234".
    std::snprintf(_textBuffer, kTextBufferSize, "%03d", _model->GetValue());
    return _textBuffer;
}

std::string LookHelper<CParam_Signed>::GetSignedString(int id)
{
    const uint32_t param = uint32_t(id);
    // The level ids are tested as a group before the switch, which handles single ids.
    if (isAudioLevel(param))
        return GetAudioLevelValueString();
    switch (param) {
    case kNotImplemented:
        // CLook_Signed::UpdateValue() holds this id back before calling, so its page does not show
        // this text.
        return "Not Implemented";
    case eParamID_SceneNumber:
        return GetClipNumberString();
    case eParamID_SceneLetter:
    case kShotLetter:
        return GetAlphaValueString();
    case eParamID_TakeNumber:
        return GetTakeNumberString();
    case eParamID_ReelNumber:
        return GetReelNameString();
    default:
        // Ids without a special form show the plain decimal value.
        return std::to_string(_model->GetValue());
    }
}

} // namespace zel::ui::look
