/*
 * Checks how DaxBuffer shares memory, counts its bytes and enforces its limits, and how the Dax
 * pool functions behave with and without a pool. The parameterised tests run in both modes, with
 * the fixture installing its own pool through daxSetPool. The byte counter is not tied to one
 * buffer, so the tests compare it with a value taken at their start.
 */
#include "dax.h"
#include "dax_p.h"
#include "daxbuffer.h"
#include "daxmemorypool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test runs with the framework pool installed or with none.
class DaxBufferTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            daxSetPool(&_pool);
    }
    // The installed pool is a member of the fixture, so it must be taken out before the fixture is
    // destroyed.
    void TearDown() override { daxSetPool(nullptr); }

    // Built in both modes. When it is not installed its usage must stay at zero, which PoolFront
    // checks.
    DaxMemoryPool _pool {512, 0};
};

TEST_P(DaxBufferTest, SharingSizeAndTotal)
{
    const qint64 before = DaxBuffer::bytesInUse();
    {
        DaxBuffer empty;
        EXPECT_FALSE(empty.isValid());
        EXPECT_EQ(empty.capacity(), 0u);
        EXPECT_EQ(DaxBuffer::bytesInUse(), before);

        DaxBuffer a(10000);
        ASSERT_TRUE(a.isValid());
        EXPECT_EQ(reinterpret_cast<quintptr>(a.buffer()) % 4096, 0u);
        EXPECT_EQ(a.size(), 10000u);
        EXPECT_EQ(DaxBuffer::bytesInUse(), before + 10000);
        DaxBuffer b = a; // shares, never copies
        EXPECT_EQ(b.buffer(), a.buffer());
        EXPECT_TRUE(b.isSharedWith(a));
        // The size belongs to the shared data, so setting it through b changes what a reports.
        b.setSize(100);
        EXPECT_EQ(a.size(), 100u);
        // One byte over the capacity is refused and the old size of 100 stays.
        EXPECT_FALSE(a.setSize(10001));
        EXPECT_EQ(a.size(), 100u);
        EXPECT_TRUE(a.setSize(10000));
        a.memsetSize(0x5A);
        // Index 9999 is the last byte. The fill covers the current size, which is why the size was
        // put back to 10000 first.
        EXPECT_EQ(static_cast<unsigned char*>(b.buffer())[9999], 0x5A);

        const char text[] = "frame";
        // sizeof counts the terminating null, so the text comes back as a complete C string.
        EXPECT_TRUE(a.copyFromExtBuffer(text, sizeof(text)));
        char out[sizeof(text)] = {};
        EXPECT_TRUE(b.copyToExtBuffer(out, sizeof(out)));
        EXPECT_STREQ(out, "frame");
        std::vector<char> big(10001);
        EXPECT_FALSE(a.copyFromExtBuffer(big.data(), big.size()));
        EXPECT_FALSE(a.copyToExtBuffer(big.data(), big.size()));

        // setBuffer moves the data pointer only: the allocation is still what is freed.
        a.setBuffer(static_cast<char*>(a.buffer()) + 64);
        EXPECT_EQ(b.buffer(), a.buffer());
        EXPECT_EQ(a.capacity(), 10000u);
        DaxBuffer c(5000);
        // a and b share one allocation that counts once: 10000 + 5000 = 15000.
        EXPECT_EQ(DaxBuffer::bytesInUse(), before + 15000);
    }
    EXPECT_EQ(DaxBuffer::bytesInUse(), before);
    if (GetParam()) {
        // The zeros below are expected only after this thread's cache has been flushed.
        _pool.flushThreadCache();
        DaxMemoryPool::UsageData u;
        _pool.getUsageData(u);
        EXPECT_EQ(u.totalUsed, 0u);
        EXPECT_EQ(u.allocations, 0);
    }
}

TEST_P(DaxBufferTest, PoolFront)
{
    EXPECT_EQ(Dax::pool() != nullptr, GetParam());
    void* p = Dax::poolAllocate(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<quintptr>(p) % 4096, 0u);
    std::memset(p, 1, 100);
    Dax::poolFree(p);
    Dax::poolFree(nullptr);
    Dax::poolReserve(8 << 20);
    DaxMemoryPool::UsageData u;
    // The single allocation took the first 2 MiB block; with the five from the reserve that makes
    // 6 * 2 = 12 MiB.
    _pool.getUsageData(u);
    // 8 MiB and a header page need five more 2 MiB blocks after the first.
    EXPECT_EQ(u.systemSize, GetParam() ? quint64(12) << 20 : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pool, DaxBufferTest, testing::Bool(), [](const auto& info) { return info.param ? "WithPool" : "Heap"; });

TEST(DaxBuffer, FailedAllocationIsInvalidAndNotCounted)
{
    DaxMemoryPool pool(512, 0);
    daxSetPool(&pool);
    const qint64 before = DaxBuffer::bytesInUse();
    {
        DaxBuffer huge(quint64(1) << 50); // no mapping that large
        EXPECT_FALSE(huge.isValid());
        EXPECT_EQ(huge.capacity(), 0u);
        EXPECT_EQ(huge.size(), 0u);
        EXPECT_EQ(DaxBuffer::bytesInUse(), before);
    }
    // Checked again after destruction, since a failed buffer must not subtract bytes it never
    // added.
    EXPECT_EQ(DaxBuffer::bytesInUse(), before);
    daxSetPool(nullptr);
}

TEST(DaxBuffer, AlignUp)
{
    EXPECT_EQ(dax_align_up(5000u, 4096u), 8192u);
    EXPECT_EQ(dax_align_up(4096u, 4096u), 4096u);
    EXPECT_EQ(dax_align_up(0u, 4096u), 0u);
    // The value lies above 32 bits, so a mask computed in 32 bits would lose the upper part. 2^33
    // + 1 rounds up to 2^33 + 4096.
    EXPECT_EQ(dax_align_up<quint64>(quint64(1) << 33 | 1, 4096), (quint64(1) << 33) + 4096);
}

} // namespace
