// Value texts of the looks: descriptor texts of the status settings and the special forms of signed
// values (audio levels, scene, take and reel numbers, scene letters).
#pragma once

#include "param_signed.h"
#include "statusmodeparam.h"

#include <string>

class CProductID;

namespace zel::ui::look {

// The text last returned through one cached operation.
class DidStringChange
{
public:
    virtual ~DidStringChange();

    // 1 when `now` differs from the text last returned (the cache then takes it), else 0; either way
    // `out` gets the cached text.
    int Update(const std::string& now, std::string& out);
    const std::string& Text() const { return _text; }

private:
    std::string _text;
};

// What every helper holds: the model it reads (not owned), a scratch buffer for the formatted forms
// and six caches, each starting as the empty text.
template <class ParamClass> class LookHelperBase
{
public:
    explicit LookHelperBase(ParamClass* model)
        : _model(model)
    {
    }
    virtual ~LookHelperBase() = default;
    LookHelperBase(const LookHelperBase&) = delete;
    LookHelperBase& operator=(const LookHelperBase&) = delete;

    ParamClass* Model() const { return _model; }

protected:
    static constexpr size_t kTextBufferSize = 64;

    ParamClass* _model;
    char _textBuffer[kTextBufferSize] = {};
    DidStringChange _caches[6];
};

// The helper of a model with no text rules of its own.
template <class ParamClass> class LookHelper : public LookHelperBase<ParamClass>
{
public:
    using LookHelperBase<ParamClass>::LookHelperBase;
};

// Texts of the status pages. An enumerated value's text is its descriptor entry's first or second
// text; without an enumeration descriptor the text is empty. The cached operations return 1 when
// their text changed since their cache last returned one, else 0; the two encode-type operations
// share one cache.
template <> class LookHelper<CStatusModeParam> : public LookHelperBase<CStatusModeParam>
{
public:
    // `product` picks the encode-type suffix; the process's own product when null.
    explicit LookHelper(CStatusModeParam* model, const CProductID* product = nullptr);

    int GetTimecodeSourceString(std::string& out);
    int GetInputFormatString(std::string& out);
    int GetRecordFormatString(std::string& out);
    int GetEncodeTypeSuffixString(std::string& out);
    int GetEncodeTypeModeString(std::string& out);
    int GetVideoSourceString(int value, std::string& out);
    int GetAudioSourceString(int value, std::string& out);

    std::string GetInputFormatString(unsigned int value);
    std::string GetInputStandardString();
    std::string GetInputFrameRateString();
    std::string GetRecordStandardString();
    std::string GetRecordFrameRateString();
    std::string GetMediaFormatString();
    std::string GetMediaStandardString();
    std::string GetMediaFrameRateString();
    std::string GetOutputFormatString_play();
    std::string GetOutputFormatString_play(unsigned int value);
    std::string GetDecodeTypeSuffixString();
    std::string GetDecodeModeString();
    std::string GetIntervalTimeString();
    std::string GetIntervalFramesString();

private:
    const CProductID& _product;
};

// Special forms of signed values; each reads the model's current value.
template <> class LookHelper<CParam_Signed> : public LookHelperBase<CParam_Signed>
{
public:
    using LookHelperBase<CParam_Signed>::LookHelperBase;

    // Half-decibel steps: 0 "+0dB", 3 "+1.5dB", -4 "-2.0dB".
    std::string GetAudioLevelValueString();
    // "NONE" for 0.
    std::string GetClipNumberString();
    // "AUTO" for 0.
    std::string GetTakeNumberString();
    // "NONE" for the low byte 0x40 ('@'), else that byte as a letter.
    std::string GetAlphaValueString();
    // At least three digits: "007", "-05".
    std::string GetReelNameString();
    // The form the parameter id calls for; the value in decimal for any other id.
    std::string GetSignedString(int id);
};

// The text before the first blank and the text after it; a text without a blank is both.
std::string TextBeforeBlank(const std::string& text);
std::string TextAfterBlank(const std::string& text);

} // namespace zel::ui::look
