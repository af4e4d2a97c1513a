// Product identification: which hardware variant this unit is and what it can play.
#pragma once

#include <string>

// On a development machine the variant comes from $ZEL_PRODUCT_VARIANT ("tavin", "marl", "ostrel",
// "pellam" or "tesk", case-insensitive), read when the object is built. Unset, empty or unknown gives
// the 4K unit, "tavin"; an unknown name is reported once on standard error.
class CProductID
{
public:
    enum Variant { Tavin, Marl, Ostrel, Pellam, Tesk };

    CProductID();
    explicit CProductID(Variant variant);
    virtual ~CProductID();

    bool isTavin() const { return _variant == Tavin; }
    bool isMarl() const { return _variant == Marl; }
    bool isOstrel() const { return _variant == Ostrel; }
    bool isPellam() const { return _variant == Pellam; }
    bool isTesk() const { return _variant == Tesk; }

    // True when the unit plays pictures of this many lines: 486, 576, 720 and 1080 on every unit,
    // 2160 on the 4K unit only.
    bool canDoHeight(int height) const;

    Variant variant() const { return _variant; }
    // Lower-case name of the variant, as $ZEL_PRODUCT_VARIANT spells it.
    std::string variantName() const;

    // The variant named by the environment (see above).
    static Variant variantFromEnvironment();

private:
    Variant _variant;
};
