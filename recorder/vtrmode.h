// The mode the transport is in or is entering.
#pragma once

class VtrMode
{
public:
    // The numbers index the name table in vtrmode.cpp, so a new mode needs its name at the same
    // position there.
    enum Value : int { Invalid = 0, StandbyOff = 1, Play = 2, Record = 3, Shutdown = 4 };

    // Not explicit, so that a plain Value can be passed wherever a VtrMode is expected, as in
    // setNewMode(VtrMode::Shutdown). Without an argument the mode is Invalid.
    constexpr VtrMode(Value value = Invalid)
        : _value(value)
    {
    }

    constexpr Value value() const { return _value; }
    constexpr bool isValid() const { return _value != Invalid; }
    constexpr bool isInModeStandbyOff() const { return _value == StandbyOff; }
    constexpr bool isInModePlay() const { return _value == Play; }
    constexpr bool isInModeRecord() const { return _value == Record; }
    constexpr bool isInModeShutdown() const { return _value == Shutdown; }

    constexpr bool operator==(const VtrMode& other) const { return _value == other._value; }
    constexpr bool operator!=(const VtrMode& other) const { return _value != other._value; }

    const char* name() const { return name(_value); }
    // "Invalid" .. "Shutdown"; "" for a value outside the table.
    static const char* name(Value value);

private:
    Value _value;
};
