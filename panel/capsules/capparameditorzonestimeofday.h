// CapParamEditorZonesTimeOfDay: the UTC time of day as "HH:MM GMT", edited digit by digit from the wall
// clock; leaving forwards sets the clock's hours and minutes, keeping the date and seconds of that moment,
// and copies it into the hardware clock (SystemClock). An entry left unchanged sets the clock to its own
// current time, whatever minute the text still shows.
#pragma once

#include "capparameditorstring.h"

#include <ctime>

class CapParamEditorZonesTimeOfDay : public CapParamEditorString
{
public:
    static const RTActorClass& rtClass();

    // The time (or date) of `text` applied to `now`; false when the text is no real time (date).
    static bool TimeFromText(const std::string& text, time_t now, time_t* out);

protected:
    void InitSubClassParamDescriptor() override;
    void UpdateConfig() override;
    void updateZoneInc() override;
    void updateZoneDec() override;
    void nextCharValue(int position) override;
    void prevCharValue(int position) override;
    void SendInitDisplay() override;
    void paramChanged() override;

    // Lowest and highest digit at `position` of the working text.
    virtual void digitRange(int position, char* lowest, char* highest) const;
    // Whether a position holds no digit (a separator).
    virtual bool isSeparator(int position) const { return position == 2; }
    virtual bool textFromTime(time_t now, std::string* text) const;
    virtual bool parseText(const std::string& text, time_t now, time_t* out) const;
    // Sets the clock from the working text through the seam.
    void commit();
    // The decimal number of `length` characters at `at`.
    static int numberAt(const std::string& text, size_t at, size_t length);

    struct tm _brokenDownTime
    {
    };

private:
    void stepDigit(int position, bool up);
};
