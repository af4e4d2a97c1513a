// Result code of every framework and plug-in operation, errno-numbered.
#pragma once

#include <QMetaType>

class DaxError
{
public:
    // The codes the framework and its plug-ins produce.
    enum Code : int {
        Ok = 0,
        NotOpen = 1, // EPERM: the device is not open (no engine)
        TryAgain = 11, // EAGAIN: nothing available yet
        Busy = 16, // EBUSY: one of the same kind is pending, or was cancelled by a close
        Invalid = 22, // EINVAL: invalid argument or state
        NotSupported = 95, // EOPNOTSUPP: the engine does not implement it
    };

    constexpr DaxError(int code = Ok)
        : _code(code)
    {
    }

    constexpr DaxError& operator=(int code)
    {
        _code = code;
        return *this;
    }
    constexpr bool operator==(const DaxError& other) const { return _code == other._code; }

    constexpr bool isOk() const { return _code == 0; }
    constexpr bool isError() const { return _code != 0; }
    constexpr int value() const { return _code; }

private:
    int _code;
};

Q_DECLARE_METATYPE(DaxError)
