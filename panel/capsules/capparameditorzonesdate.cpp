// The date editor.
#include "capparameditorzonesdate.h"

#include <cstdio>
#include <cstdlib>

// Supplies the date format for the digit editor it derives from, which does the cursor moves, the
// stepping and the setting of the clock. Each digit is limited by the digits around it at the
// moment it is stepped, and other digits are not corrected afterwards. A combination made illegal
// by a later month or year change is therefore caught when the whole text is parsed.
const RTActorClass& CapParamEditorZonesDate::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapParamEditorZonesDate>(
        "CapParamEditorZonesDate", &CapParamEditorZonesTimeOfDay::rtClass)
                                         .build();
    return cls;
}

namespace {

// Zero-based positions in the text: in "2024/02/29" the month is at 5 and 6, the day at 8 and 9.
constexpr int kDayTens = 8, kDayOnes = 9, kMonthTens = 5, kMonthOnes = 6;

// `month` must be 1 to 12, since it indexes the table.
int daysIn(int month, int year)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && CapParamEditorZonesDate::isLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

bool CapParamEditorZonesDate::isLeapYear(int year)
{
    // 2000 is a leap year, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool CapParamEditorZonesDate::DateFromText(const std::string& text, time_t now, time_t* out)
{
    bool digitsOk = text.size() == 10;
    // The length test comes first and stops the indexing of a shorter text; the separators are not
    // examined.
    for (size_t p : {0, 1, 2, 3, 5, 6, 8, 9})
        digitsOk = digitsOk && text[p] >= '0' && text[p] <= '9';
    const int year = digitsOk ? numberAt(text, 0, 4) : 0;
    const int month = digitsOk ? numberAt(text, 5, 2) : 0;
    const int day = digitsOk ? numberAt(text, 8, 2) : 0;
    // The month range must be tested before daysIn is called. 2023/02/29 fails here, as daysIn
    // gives 28.
    if (!digitsOk || year < 1970 || year > 2036 || month < 1 || month > 12 || day < 1
        || day > daysIn(month, year)) {
        std::printf("Illegal date is  %d/%d/%d\n\n", year, month - 1, day);
        std::fflush(stdout);
        return false;
    }
    struct tm t
    {
    };
    gmtime_r(&now, &t);
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    *out = timegm(&t);
    return true;
}

bool CapParamEditorZonesDate::textFromTime(time_t now, std::string* text) const
{
    struct tm t
    {
    };
    gmtime_r(&now, &t);
    // Ten characters and the terminator; a longer year does not fit, strftime returns 0 and the
    // caller gets false.
    char buffer[11];
    if (std::strftime(buffer, sizeof buffer, "%Y/%m/%d", &t) == 0)
        return false;
    *text = buffer;
    return true;
}

bool CapParamEditorZonesDate::parseText(const std::string& text, time_t now, time_t* out) const
{
    return DateFromText(text, now, out);
}

void CapParamEditorZonesDate::digitRange(int position, char* lowest, char* highest) const
{
    const std::string& s = _currentStringValue;
    *lowest = '0';
    *highest = '9';
    const int month = numberAt(s, 5, 2);
    switch (position) {
    case kMonthTens:
        *highest = '1';
        break;
    case kMonthOnes:
        if (s[kMonthTens] == '1')
            *highest = '2';
        else if (s[kMonthTens] == '0')
            *lowest = '1';
        break;
    case kDayTens:
        *highest = month == 2 ? '2' : '3';
        break;
    case kDayOnes:
        // "2024/02/2" accepts up to 9 and "2023/02/2" up to 8; a tens digit of 3 allows 0 or 1 by
        // month.
        if (month == 2 && s[kDayTens] == '2')
            *highest = isLeapYear(numberAt(s, 0, 4)) ? '9' : '8';
        else if ((month == 4 || month == 6 || month == 9 || month == 11) && s[kDayTens] == '3')
            *highest = '0';
        else if (s[kDayTens] == '3')
            *highest = '1';
        break;
    default:
        break;
    }
}
