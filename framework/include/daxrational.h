// An exact fraction for sample rates and pixel aspect ratios.
#pragma once

#include <QMetaType>

class DaxRational
{
public:
    constexpr DaxRational() = default;
    constexpr DaxRational(int numerator, int denominator)
        : _num(numerator)
        , _den(denominator)
    {
    }

    constexpr bool isValid() const { return _den != 0; }
    constexpr int numerator() const { return _num; }
    constexpr int denominator() const { return _den; }

    // The quotient; 0.0 for an invalid fraction.
    double toDouble() const;

    // Greatest common factor by Euclid on signed values; gcf(0, 0) is 0.
    static int gcf(int a, int b);
    int gcf() const { return gcf(_num, _den); }
    DaxRational reduce() const;

    // Two invalid values are equal; valid ones compare by their reduced forms.
    bool operator==(const DaxRational& other) const;

private:
    int _num = 0;
    int _den = 0;
};

Q_DECLARE_METATYPE(DaxRational)
