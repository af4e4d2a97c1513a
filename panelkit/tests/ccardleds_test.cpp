// Card LEDs through the card register stand-in, and the look-and-feel values.
#include "ccardleds.h"
#include "cgrv2card.h"
#include "clookandfeel.h"

#include <gtest/gtest.h>

namespace {

using Writes = std::vector<CGRV2Card::Write>;

// The four masks cover bits 0 to 15 once each. Order matters, because the comparison is element by
// element, and bits 4 to 7 come first.
Writes nibbleWrites(uint32_t value)
{
    return {
        {8004, value, 0xF0, 4}, {8004, value, 0x0F, 0}, {8004, value, 0xF00, 8}, {8004, value, 0xF000, 12}};
}

uint32_t led(const CGRV2Card& card)
{
    uint32_t value = 0;
    card.ReadRegister(CCardLEDs::kLedRegister, &value);
    return value;
}

struct CardRow
{
    const char* name;
    int level;
    uint8_t nibble; // in each of the register's four low nibbles
};

void PrintTo(const CardRow& row, std::ostream* os)
{
    *os << row.name;
}

class CardLedsTest : public testing::TestWithParam<CardRow>
{
protected:
    // The brightness byte is process-wide, so each row starts from level 1. Rows with levels 0 and
    // 9 expect that level's nibble, 0xF, back. Passing no card keeps this step out of the recorded
    // writes.
    void SetUp() override { _leds.SetBrightness(1, nullptr); }
    CCardLEDs _leds;
    CGRV2Card _card;
};

TEST_P(CardLedsTest, WritesTheBrightnessNibblePlusOneIntoTheFourLowNibbles)
{
    // The pattern in the upper half shows that only the low 16 bits change. For level 3 the nibble
    // is 0xD: the written value is 0xDD and the register ends as 0xA5A5DDDD.
    _card.setRegister(CCardLEDs::kLedRegister, 0xA5A50000);
    _leds.SetBrightness(uint8_t(GetParam().level), &_card);
    const uint32_t nibble = GetParam().nibble;
    EXPECT_EQ(_card.writes(), nibbleWrites(0x11 * nibble));
    EXPECT_EQ(led(_card), 0xA5A50000 | nibble * 0x1111);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Levels, CardLedsTest, testing::Values(
    CardRow{"Level1", 1, 0xF}, CardRow{"Level3", 3, 0xD}, CardRow{"Level6", 6, 0x8},
    CardRow{"Level8", 8, 0x1}, CardRow{"Level0KeepsThePreviousByte", 0, 0xF},
    CardRow{"Level9KeepsThePreviousByte", 9, 0xF}),
    [](const testing::TestParamInfo<CardRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(CardLeds, WithoutACardOnlyTheByteIsStored)
{
    CCardLEDs leds;
    leds.SetBrightness(8, nullptr);
    EXPECT_EQ(CFrontPanelLEDs::brightness(), 0x00);
    CGRV2Card card;
    leds.SetBrightness(3, &card);
    leds.SetBrightness(0, &card);
    // The stored byte holds each nibble one lower than what the card receives: 0xCC here, 0xDD in
    // the writes.
    EXPECT_EQ(CFrontPanelLEDs::brightness(), 0xCC);
    // Level 0 repeats the previous byte's writes, so the same four are expected twice.
    Writes expected = nibbleWrites(0xDD);
    const Writes again = nibbleWrites(0xDD);
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(card.writes(), expected);
}

// The values are process-wide and -50 only until the first object: the one test that makes objects.
TEST(LookAndFeel, FirstObjectSetsTheIndexOnceAndLaterOnesKeepIt)
{
    // Read through the class, before an object exists, since constructing the first one changes
    // the value to -40.
    EXPECT_EQ(CLookAndFeel::getActiveUiIndex(), -50);
    EXPECT_FALSE(CLookAndFeel::getFeelBlink());

    CLookAndFeel first;
    EXPECT_EQ(first.getActiveUiIndex(), -40);
    first.setActiveUiIndex(3);
    first.setFeelBlink(true);
    CLookAndFeel second;
    EXPECT_EQ(second.getActiveUiIndex(), 3);
    EXPECT_TRUE(second.getFeelBlink());
}

} // namespace
