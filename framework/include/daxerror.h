// Result code of every framework and plug-in operation, errno-numbered; negative: an errno of the system
// that coincides with one of the framework's own codes.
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

    // An errno of the system (a medium's refusal of a file step, say) as a code: the errno itself, or its
    // negation where it is one of the codes above, which would read as the framework's own answer (a file
    // system's EINVAL is no refused argument of a call).
    static constexpr DaxError fromErrno(int error)
    {
        switch (error) {
        case NotOpen:
        case TryAgain:
        case Busy:
        case Invalid:
        case NotSupported:
            return DaxError(-error);
        default:
            return DaxError(error);
        }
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
    // The errno the code stands for: a negated one as the system gave it.
    constexpr int errnoValue() const { return _code < 0 ? -_code : _code; }

private:
    int _code;
};

Q_DECLARE_METATYPE(DaxError)
