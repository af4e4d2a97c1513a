// Product identification of the development stand-in.
#include "productid/cproductid.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Resolves which hardware variant a unit is and answers questions about its name and playable
// picture heights from one table. The default constructor takes the variant from
// variantFromEnvironment, which matches the lower-cased setting against the table's names.
// canDoHeight and variantName later find the stored variant's row through rowOf.
struct VariantRow
{
    CProductID::Variant variant;
    const char* name;
    int maxHeight;
};

// clang-format off
constexpr VariantRow kVariants[] = {
    {CProductID::Tavin,  "tavin",  2160},
    {CProductID::Marl,   "marl",   1080},
    {CProductID::Ostrel, "ostrel", 1080},
    {CProductID::Pellam, "pellam", 1080},
    {CProductID::Tesk,   "tesk",   1080},
};
// clang-format on

const VariantRow& rowOf(CProductID::Variant v)
{
    for (const VariantRow& row : kVariants)
        if (row.variant == v)
            return row;
    // A value outside the enumeration falls back to the first row, so tavin has to stay first.
    return kVariants[0];
}

} // namespace

CProductID::CProductID() : _variant(variantFromEnvironment()) {}

CProductID::CProductID(Variant variant) : _variant(variant) {}

CProductID::~CProductID() = default;

bool CProductID::canDoHeight(int height) const
{
    switch (height) {
    case 486:
    case 576:
    case 720:
    case 1080:
        return true;
    default:
        // The table matters for 2160 alone; 1440 fails on a 4K unit too.
        return height == 2160 && rowOf(_variant).maxHeight >= 2160;
    }
}

std::string CProductID::variantName() const { return rowOf(_variant).name; }

CProductID::Variant CProductID::variantFromEnvironment()
{
    const char* env = std::getenv("ZEL_PRODUCT_VARIANT");
    if (!env || !*env)
        return Tavin;
    std::string name(env);
    // Taking unsigned char keeps bytes above 0x7F from reaching tolower as negative values, which
    // is undefined behaviour.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const VariantRow& row : kVariants)
        if (name == row.name)
            return row.variant;
    static bool warned = false;
    if (!warned) {
        warned = true;
        std::fprintf(stderr, "CProductID: unknown ZEL_PRODUCT_VARIANT \"%s\", using tavin\n", env);
    }
    return Tavin;
}
