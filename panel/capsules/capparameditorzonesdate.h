// CapParamEditorZonesDate: the UTC date as "YYYY/MM/DD", edited digit by digit; leaving forwards sets the
// date with the time of day of that moment. Days are limited by the month (and leap years) as the digits
// are raised; the commit checks the whole date and refuses 1969 and earlier and 2037 and later.
#pragma once

#include "capparameditorzonestimeofday.h"

class CapParamEditorZonesDate : public CapParamEditorZonesTimeOfDay
{
public:
    static const RTActorClass& rtClass();

    static bool isLeapYear(int year);
    // The date of `text` with the time of day of `now`; false (and the refusal line) when illegal.
    static bool DateFromText(const std::string& text, time_t now, time_t* out);

protected:
    void digitRange(int position, char* lowest, char* highest) const override;
    bool isSeparator(int position) const override { return position == 4 || position == 7; }
    bool textFromTime(time_t now, std::string* text) const override;
    bool parseText(const std::string& text, time_t now, time_t* out) const override;
};
