// Variant selection from the environment and the playable heights of each variant.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

#include "productid/cproductid.h"

namespace {

// Checks how CProductID picks its variant from the environment and which heights a variant
// accepts. The environment rows run through one parameterised test, while the height tests pass
// the variant to the constructor and so do not depend on the environment.
struct EnvCase
{
    const char* name;
    const char* env; // nullptr: unset
    CProductID::Variant expected;
};

// Test names carry the row name; print only that.
void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class ProductVariant : public ::testing::TestWithParam<EnvCase>
{
};

TEST_P(ProductVariant, FromEnvironment)
{
    const EnvCase& c = GetParam();
    if (c.env)
        setenv("ZEL_PRODUCT_VARIANT", c.env, 1);
    else
        unsetenv("ZEL_PRODUCT_VARIANT");
    // The constructor reads the variable, so the object has to be built after setenv or unsetenv.
    CProductID id;
    EXPECT_EQ(id.variant(), c.expected);
    // Comparing each predicate with the expected variant also catches one that answers true for a
    // wrong variant.
    EXPECT_EQ(id.isTavin(), c.expected == CProductID::Tavin);
    EXPECT_EQ(id.isMarl(), c.expected == CProductID::Marl);
    EXPECT_EQ(id.isOstrel(), c.expected == CProductID::Ostrel);
    EXPECT_EQ(id.isPellam(), c.expected == CProductID::Pellam);
    EXPECT_EQ(id.isTesk(), c.expected == CProductID::Tesk);
    // Clears the setting for later tests; the EXPECT checks above do not return early, so a
    // mismatch still reaches this.
    unsetenv("ZEL_PRODUCT_VARIANT");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Env, ProductVariant, ::testing::Values(
    EnvCase{"Unset",   nullptr,  CProductID::Tavin},
    EnvCase{"Empty",   "",       CProductID::Tavin},
    EnvCase{"Marl",    "marl",   CProductID::Marl},
    EnvCase{"Upper",   "OSTREL", CProductID::Ostrel},
    EnvCase{"Pellam",  "pellam", CProductID::Pellam},
    EnvCase{"Tesk",    "tesk",   CProductID::Tesk},
    EnvCase{"Unknown", "zebra",  CProductID::Tavin}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ProductHeights, FourKUnitPlaysUltraHd)
{
    CProductID tavin(CProductID::Tavin);
    for (int h : {486, 576, 720, 1080, 2160})
        EXPECT_TRUE(tavin.canDoHeight(h)) << h;
    // 1088 and 1440 lie below the 2160 limit and must still fail, which shows that heights are
    // matched exactly.
    for (int h : {0, -1, 480, 1088, 1440, 4320})
        EXPECT_FALSE(tavin.canDoHeight(h)) << h;
}

TEST(ProductHeights, HdUnitsStopAt1080)
{
    for (CProductID::Variant v : {CProductID::Marl, CProductID::Ostrel, CProductID::Pellam, CProductID::Tesk}) {
        CProductID id(v);
        EXPECT_TRUE(id.canDoHeight(1080)) << id.variantName();
        EXPECT_TRUE(id.canDoHeight(486)) << id.variantName();
        EXPECT_FALSE(id.canDoHeight(2160)) << id.variantName();
    }
}

} // namespace
