// The datagram format: round trips, and strict refusal of anything malformed.
#include <gtest/gtest.h>

#include <random>

#include "wirepacket.h"

using namespace paramstore;

namespace {

// Encodes packets, decodes the bytes again and compares the fields, then feeds the decoder damaged
// and random input. The round-trip tests share roundTrip(), which reports a failed decode with
// EXPECT, so the caller still gets a packet and goes on to its own field checks. The refusal test
// damages copies of one good encoding instead of building bad datagrams from nothing.
WirePacket roundTrip(const WirePacket& p)
{
    std::string bytes = p.encode();
    WirePacket q;
    EXPECT_TRUE(q.decode(bytes.data(), bytes.size()));
    return q;
}

TEST(WirePacket, SetIntRoundTrip)
{
    WirePacket p;
    p.op = Op::Set;
    p.seq = 77;
    p.id = 0x7d01000a;
    p.kind = static_cast<uint8_t>(ValueKind::Int);
    // All four bytes differ, so a swapped or dropped byte shows in the comparison.
    p.intValue = 0xdeadbeef;
    WirePacket q = roundTrip(p);
    EXPECT_EQ(q.op, Op::Set);
    EXPECT_FALSE(q.reply);
    EXPECT_EQ(q.seq, 77u);
    EXPECT_EQ(q.id, 0x7d01000au);
    EXPECT_EQ(q.intValue, 0xdeadbeefu);
}

TEST(WirePacket, EventWithBytesRoundTrip)
{
    WirePacket p;
    p.op = Op::Event;
    p.kind = static_cast<uint8_t>(ValueKind::Data);
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "a".
    p.bytes = std::string("a\0b", 3);
    p.seconds = 1700000000;
    p.micros = 999999;
    WirePacket q = roundTrip(p);
    EXPECT_EQ(q.bytes, p.bytes);
    EXPECT_EQ(q.seconds, p.seconds);
    EXPECT_EQ(q.micros, p.micros);
}

TEST(WirePacket, ListReplyRoundTrip)
{
    WirePacket p;
    p.op = Op::List;
    p.reply = true;
    p.id = 3;
    p.ids = {1, 2, 3};
    EXPECT_EQ(roundTrip(p).ids, p.ids);
}

TEST(WirePacket, RefusesMalformed)
{
    WirePacket setInt;
    setInt.op = Op::Set;
    setInt.kind = 1;
    setInt.intValue = 5;
    std::string good = setInt.encode();
    WirePacket q;
    // ASSERT, not EXPECT: if the undamaged packet were refused, the refusals below would prove
    // nothing.
    ASSERT_TRUE(q.decode(good.data(), good.size()));

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string badMagic = good;
    badMagic[0] ^= 1;
    std::string shortInt = good.substr(0, good.size() - 1);
    std::string longInt = good + "x";
    std::string badOp = good;
    badOp[4] = 42;
    std::string badKind = good;
    badKind[6] = 9;
    std::string badStatus = good;
    badStatus[5] = 99;
    std::string reserved = good;
    reserved[7] = 1;
    std::string pingWithPayload = WirePacket().encode() + "xx";
    for (const Case& c : {Case{"empty", ""}, Case{"header only part", good.substr(0, 10)}, Case{"bad magic", badMagic},
                          Case{"short int", shortInt}, Case{"long int", longInt}, Case{"bad op", badOp}, Case{"bad kind", badKind},
                          Case{"bad status", badStatus}, Case{"reserved byte", reserved}, Case{"ping with payload", pingWithPayload},
                          Case{"oversized", std::string(kMaxDatagram + 1, 'x')}})
        EXPECT_FALSE(q.decode(c.bytes.data(), c.bytes.size())) << c.name;
}

TEST(WirePacket, RandomBytesNeverCrash)
{
    // The fixed seed gives the same buffers on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    WirePacket q;
    std::string buf;
    for (int i = 0; i < 20000; ++i) {
        buf.resize(rng() % 64);
        for (char& c : buf)
            c = static_cast<char>(rng());
        // The magic lets the random rest get past the first check. Buffers under four bytes stay
        // as they are, and the replacement keeps the length.
        if (i % 2 && buf.size() >= 4) // half of them with a valid magic
            buf.replace(0, 4, "PPS1");
        // The result is ignored because random bytes may happen to form a valid packet; what
        // counts is that the call returns.
        q.decode(buf.data(), buf.size());
    }
    SUCCEED();
}

} // namespace
