// Classification of a play speed: direction, still, normal, slow or fast.
#pragma once

#include <QString>

class VtrSpeedFlags
{
public:
    enum Bit : unsigned int {
        Valid = 1u << 0,
        Fwd = 1u << 1,
        Rev = 1u << 2,
        Bit3 = 1u << 3, // reserved
        Still = 1u << 4,
        Normal = 1u << 5,
        Slow = 1u << 6,
        Fast = 1u << 7,
    };

    constexpr explicit VtrSpeedFlags(unsigned int bits = 0)
        : _bits(bits)
    {
    }

    // Exact comparisons of the double; a NaN gives Valid alone.
    static VtrSpeedFlags fromSpeed(double speed);

    constexpr unsigned int bits() const { return _bits; }
    constexpr bool isStill() const { return has(Still); }
    constexpr bool isForward() const { return has(Fwd); }
    constexpr bool isReverse() const { return has(Rev); }
    constexpr bool isNormalForward() const { return has(Fwd) && has(Normal); }
    constexpr bool isFastForward() const { return has(Fwd) && has(Fast); }
    constexpr bool isFastReverse() const { return has(Rev) && has(Fast); }

    // Names of the set bits from bit 0 up, separated by one blank.
    QString toString() const;

    constexpr bool operator==(const VtrSpeedFlags& other) const { return _bits == other._bits; }
    constexpr bool operator!=(const VtrSpeedFlags& other) const { return _bits != other._bits; }

private:
    constexpr bool has(Bit bit) const { return (_bits & bit) != 0; }

    unsigned int _bits;
};
