// The discovery answer built in this process, on the simulated board's kinds and ids: the kind masks, the
// inventory's limits, the host name, and the escaping of datagrams that are printed.
#include "answerlimiter.h"
#include "discovery.h"
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using grv4sim::board;

namespace {

struct Entry
{
    uint32_t index, mask, boardId;
    std::string hostName;
    bool operator==(const Entry&) const = default;
};

uint32_t be32At(const char* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return ntohl(w);
}

// The answer's entries (checking its header and fixed size on the way); empty without an answer.
std::vector<Entry> answer(unsigned mask, uint32_t* port = nullptr)
{
    Grv4dPkt* packet = BuildDiscoverRespPacket(0x55AA, mask);
    std::vector<Entry> entries;
    if (!packet)
        return entries;
    EXPECT_EQ(packet->tag, 0x55AAu);
    EXPECT_EQ(packet->payloadLength, 712u);
    const char* payload = grv4_GetNubPktPayloadPtr(packet);
    const uint32_t count = be32At(payload);
    if (port)
        *port = be32At(payload + 4);
    for (uint32_t k = 0; k < count; ++k) {
        const char* e = payload + 8 + 44 * k;
        EXPECT_EQ(e[12 + 31], '\0');
        entries.push_back({be32At(e), be32At(e + 4), be32At(e + 8), std::string(e + 12)});
    }
    for (size_t i = 8 + 44 * count; i < 712; ++i)
        EXPECT_EQ(payload[i], 0) << "entries beyond the count are zero";
    std::free(packet);
    return entries;
}

const char* sHost = "unit";
bool testHost(char* name, size_t size)
{
    if (!sHost)
        return false;
    std::strncpy(name, sHost, size);
    return true;
}

class Grv4dDiscoveryAnswer : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        ClearBoardInventory();
        sHost = "unit";
        SetDiscoveryHostNameSource(testHost);
        SetDynamicTcpPort(50123);
    }
    void TearDown() override
    {
        SetDiscoveryHostNameSource(nullptr);
        ClearBoardInventory();
        board().reset();
    }
    static void boards(const std::vector<int>& kinds)
    {
        std::vector<grv4sim::Board::BoardIdentity> identities;
        for (size_t i = 0; i < kinds.size(); ++i)
            identities.push_back({kinds[i], uint32_t(0x100 + i)});
        board().setBoardIdentities(identities);
        board().setDeviceCount(int(kinds.size()));
    }
};

TEST_F(Grv4dDiscoveryAnswer, EachMappedKindGetsItsMaskBitAndTheOthersAreLeftOut)
{
    boards({3, 4, 7, 5, 6, 8});
    testing::internal::CaptureStderr();
    uint32_t port = 0;
    const std::vector<Entry> all = answer(0xFFFFFFFF, &port);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "InventoryBoards: Could not find an appropriate GRV4 board mask\n");
    const std::vector<Entry> expected = {
        {0, 0x02, 0x100, "unit"},
        {1, 0x04, 0, "unit"},
        {2, 0x10, 0x103, "unit"},
        {3, 0x20, 0x104, "unit"},
        {4, 0x40, 0x105, "unit"},
    };
    EXPECT_EQ(all, expected);
    EXPECT_EQ(port, 50123u);
    EXPECT_EQ(answer(0x20 | 0x02), (std::vector<Entry> {expected[0], expected[3]}));
    EXPECT_TRUE(answer(0x01 | 0x08).empty());
}

TEST_F(Grv4dDiscoveryAnswer, InventoryHoldsSixteenBoardsAndIsKeptOnceTaken)
{
    boards(std::vector<int>(20, 5));
    EXPECT_EQ(answer(0x10).size(), 16u);
    boards({3});
    EXPECT_EQ(answer(0xFFFFFFFF).size(), 16u);
}

TEST_F(Grv4dDiscoveryAnswer, EmptyInventoryIsTakenAgainAtEveryQuery)
{
    boards({7});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(answer(0xFFFFFFFF).empty());
    EXPECT_TRUE(answer(0xFFFFFFFF).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "InventoryBoards: Could not find an appropriate GRV4 board mask\n"
        "InventoryBoards: Could not find an appropriate GRV4 board mask\n");
    boards({5});
    EXPECT_EQ(answer(0xFFFFFFFF).size(), 1u);
}

TEST_F(Grv4dDiscoveryAnswer, HostNameIsCutTo31CharactersOrNamedWhenUnreadable)
{
    boards({5});
    sHost = "a-host-name-of-exactly-forty-characters!";
    ASSERT_EQ(std::strlen(sHost), 40u);
    ASSERT_EQ(answer(0xFFFFFFFF).size(), 1u);
    EXPECT_EQ(answer(0xFFFFFFFF)[0].hostName, std::string(sHost, 31));
    sHost = nullptr;
    EXPECT_EQ(answer(0xFFFFFFFF)[0].hostName, "Unnamed Host");
}

struct EscapeRow
{
    const char* name;
    std::string bytes;
    size_t limit;
    std::string text;
};

void PrintTo(const EscapeRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dEscape : public testing::TestWithParam<EscapeRow>
{
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dEscape, testing::Values(
    EscapeRow{"Printable",     "discover me", 256, "discover me"},
    EscapeRow{"Controls",      std::string("\x1b[31m\r\n\0", 8), 256, "\\x1B[31m\\x0D\\x0A\\x00"},
    EscapeRow{"QuoteBackslash", "say \"hi\\\"", 256, "say \\x22hi\\x5C\\x22"},
    EscapeRow{"HighBytes",     "\xff\x80", 256, "\\xFF\\x80"},
    EscapeRow{"Bounded",       std::string(10, 'z'), 4, "zzzz"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dEscape, ShowsOnlyPrintableTextAndAtMostTheLimit)
{
    EXPECT_EQ(
        escapeDatagram(GetParam().bytes.data(), GetParam().bytes.size(), GetParam().limit), GetParam().text);
}

TEST(Grv4dAnswerLimiter, GivesEachAddressAFewAnswersAtOnceThenAModestRate)
{
    grv4d::AnswerLimiter limiter({5, 5, 2});
    const uint32_t a = 0x7F000002, b = 0x7F000003, c = 0x7F000004;
    int64_t now = 1000;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(limiter.allow(a, now)) << i;
    EXPECT_FALSE(limiter.allow(a, now));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(limiter.allow(b, now)) << "another address is not held up";
    now += 199;
    EXPECT_FALSE(limiter.allow(a, now));
    now += 1;
    EXPECT_TRUE(limiter.allow(a, now)); // one answer each 200 ms
    EXPECT_FALSE(limiter.allow(a, now));
    // Two addresses remembered at most: a third is refused while both are still refilling...
    EXPECT_FALSE(limiter.allow(c, now));
    // ...and let in once one has refilled and is forgotten.
    now += 1000;
    EXPECT_TRUE(limiter.allow(c, now));
}

} // namespace
