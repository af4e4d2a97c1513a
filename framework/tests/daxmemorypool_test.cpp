#include "daxlog.h"
#include "daxmemorypool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr quint64 page = DaxMemoryPool::pageSize;
constexpr quint64 block = 512 * page; // 2 MiB

DaxMemoryPool::UsageData usage(const DaxMemoryPool& pool)
{
    DaxMemoryPool::UsageData u;
    pool.getUsageData(u);
    return u;
}

// Every free block lies above the previous one and none touches the next: address-ordered, coalesced.
void expectOrderedAndCoalesced(const DaxMemoryPool& pool)
{
    const auto blocks = pool.freeBlocks();
    for (size_t i = 1; i < blocks.size(); ++i) {
        const char* previousEnd
            = static_cast<const char*>(blocks[i - 1].first) - page + blocks[i - 1].second * page;
        const char* start = static_cast<const char*>(blocks[i].first) - page;
        EXPECT_LT(previousEnd, start) << "block " << i;
    }
}

struct SizeCase
{
    const char* name;
    quint64 bytes;
    bool null;
    quint64 usedPages;
    quint64 mapped;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PoolSizes : public testing::TestWithParam<SizeCase>
{
};

TEST_P(PoolSizes, PagesAndMapping)
{
    const SizeCase& c = GetParam();
    DaxMemoryPool pool(512, 0);
    void* p = pool.allocate(c.bytes);
    EXPECT_EQ(p == nullptr, c.null);
    const auto u = usage(pool);
    EXPECT_EQ(u.totalUsed, c.usedPages * page);
    EXPECT_EQ(u.systemSize, c.mapped);
    EXPECT_EQ(u.totalSize, c.mapped);
    EXPECT_EQ(u.systemFragments, c.mapped ? 1u : 0u);
    EXPECT_EQ(u.allocations, c.null ? 0 : 1);
    EXPECT_EQ(u.blockSize, block);
    EXPECT_EQ(u.pagesPerBlock, 512);
    if (p) {
        EXPECT_EQ(reinterpret_cast<quintptr>(p) % page, 0u);
        std::memset(p, 0xA5, c.bytes); // the whole request is usable
    }
    pool.free(p);
    pool.flushThreadCache();
    EXPECT_EQ(usage(pool).totalUsed, 0u);
    EXPECT_EQ(usage(pool).allocations, 0);
}

// clang-format off
const SizeCase sizeCases[] = {
    {"Zero",        0,          true,  0,   0},
    {"OneByte",     1,          false, 2,   block},
    {"OnePage",     4096,       false, 2,   block},
    {"PagePlusOne", 4097,       false, 3,   block},
    {"FullBlock",   511 * page, false, 512, block},
    {"TwoMiB",      block,      false, 513, 2 * block},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Sizes, PoolSizes, testing::ValuesIn(sizeCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaxMemoryPool, NextFitSplitAndCoalesce)
{
    DaxMemoryPool pool(512, 0);
    char* a = static_cast<char*>(pool.allocate(page));
    char* b = static_cast<char*>(pool.allocate(page));
    char* c = static_cast<char*>(pool.allocate(3 * page));
    // Carved one after the other from the head of the free block.
    EXPECT_EQ(b, a + 2 * page);
    EXPECT_EQ(c, b + 2 * page);
    ASSERT_EQ(pool.freeBlocks().size(), 1u);
    EXPECT_EQ(pool.freeBlocks()[0].second, 512u - 8u);
    EXPECT_EQ(pool.freeBlocks()[0].first, c + 4 * page);

    pool.free(b);
    pool.flushThreadCache();
    auto blocks = pool.freeBlocks();
    ASSERT_EQ(blocks.size(), 2u); // b's two pages alone: neighbours are in use
    EXPECT_EQ(blocks[0].first, b);
    EXPECT_EQ(blocks[0].second, 2u);

    pool.free(a);
    pool.flushThreadCache();
    blocks = pool.freeBlocks();
    ASSERT_EQ(blocks.size(), 2u); // a merged upward with b
    EXPECT_EQ(blocks[0].first, a);
    EXPECT_EQ(blocks[0].second, 4u);

    // Next fit: the search starts after the block freed last, so a fitting request reuses a.
    char* d = static_cast<char*>(pool.allocate(page));
    EXPECT_EQ(d, a);
    pool.free(d);
    pool.free(c);
    pool.flushThreadCache();
    blocks = pool.freeBlocks();
    ASSERT_EQ(blocks.size(), 1u); // everything back in one block
    EXPECT_EQ(blocks[0].second, 512u);
    EXPECT_EQ(usage(pool).totalUsed, 0u);
    EXPECT_EQ(usage(pool).allocations, 0);
}

TEST(DaxMemoryPool, ThreadCacheReusesSameSizeAndCounts)
{
    DaxMemoryPool pool(512, 0);
    void* a = pool.allocate(1 << 20);
    pool.free(a);
    EXPECT_EQ(pool.allocate(1 << 20), a); // the block just freed on this thread
    void* b = pool.allocate(1 << 20);
    EXPECT_EQ(usage(pool).allocations, 2); // folded in when b took the pool's lock
    pool.free(a);
    pool.free(b);
    pool.flushThreadCache();
    EXPECT_EQ(usage(pool).allocations, 0);
    EXPECT_EQ(usage(pool).totalUsed, 0u);
    // A pool destroyed with blocks cached on a thread leaves nothing behind for a new pool.
    {
        DaxMemoryPool other(512, 0);
        other.free(other.allocate(4096));
    }
    DaxMemoryPool third(512, 0);
    void* t = third.allocate(4096);
    EXPECT_NE(t, nullptr);
    third.free(t);
    third.flushThreadCache();
    EXPECT_EQ(usage(third).totalUsed, 0u);
}

TEST(DaxMemoryPool, GrowsAndMergesContiguousBlocks)
{
    DaxMemoryPool pool(512, 0);
    std::vector<void*> held;
    for (int i = 0; i < 6; ++i)
        held.push_back(pool.allocate(200 * page)); // two fit a block: three blocks mapped
    const auto u = usage(pool);
    EXPECT_EQ(u.systemSize, 3 * block);
    EXPECT_EQ(u.totalUsed, 6 * 201 * page);
    for (void* p : held)
        pool.free(p);
    pool.flushThreadCache();
    expectOrderedAndCoalesced(pool);
    quint64 freePages = 0;
    for (const auto& b : pool.freeBlocks())
        freePages += b.second;
    EXPECT_EQ(freePages, 3 * 512u);
    // Blocks that landed at the hint merged into fewer free blocks than fragments mapped.
    EXPECT_LE(pool.freeBlocks().size(), usage(pool).systemFragments);
}

TEST(DaxMemoryPool, FourThreadsOfFramesLeaveNothingInUse)
{
    DaxMemoryPool pool(512, 0);
    constexpr int threads = 4;
    constexpr int frames = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&pool, t] {
            std::vector<std::pair<char*, char*>> window;
            for (int i = 0; i < frames; ++i) {
                char* picture = static_cast<char*>(pool.allocate(1 << 20));
                char* audio = static_cast<char*>(pool.allocate(1602 * 64));
                ASSERT_NE(picture, nullptr);
                ASSERT_NE(audio, nullptr);
                picture[0] = char(t);
                picture[(1 << 20) - 1] = char(i);
                audio[1602 * 64 - 1] = char(i);
                window.emplace_back(picture, audio);
                if (window.size() > 6 || (i + t) % 7 == 0) {
                    const auto [p, a] = window.front();
                    window.erase(window.begin());
                    ASSERT_EQ(p[0], char(t)); // nobody else wrote into it
                    pool.free(a);
                    pool.free(p);
                }
            }
            for (const auto& [p, a] : window) {
                pool.free(p);
                pool.free(a);
            }
        });
    }
    for (auto& w : workers)
        w.join(); // each thread returns its cache when it ends
    pool.flushThreadCache();
    const auto u = usage(pool);
    EXPECT_EQ(u.totalUsed, 0u);
    EXPECT_EQ(u.allocations, 0);
    expectOrderedAndCoalesced(pool);
    quint64 freePages = 0;
    for (const auto& b : pool.freeBlocks())
        freePages += b.second;
    EXPECT_EQ(freePages * page, u.systemSize);
}

// The pool's critical lines go to the default log: a child process writes them to a file at exit.
TEST(DaxMemoryPool, DoubleAndForeignFreesAreReported)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    QTemporaryDir dir;
    const QString file = dir.filePath("pool.log");
    EXPECT_EXIT(
        {
            daxLogOpenFile(file);
            DaxMemoryPool pool(512, 0);
            void* a = pool.allocate(4096);
            void* b = pool.allocate(4096);
            pool.free(a);
            pool.free(a); // from the thread cache
            pool.free(b);
            pool.flushThreadCache();
            pool.free(b); // from the free list
            char* c = static_cast<char*>(pool.allocate(3 * 4096));
            std::memset(c - 4096, 0, 4096); // a header that is neither
            pool.free(c);
            pool.dumpUsage();
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_EQ(text.count("Trying to free non alloced memory"), 2) << text.toStdString();
    EXPECT_EQ(text.count("that doesn't seem to belong to the pool"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(" C [")) << text.toStdString();
    EXPECT_TRUE(text.contains("Blksize   : 2097152")) << text.toStdString();
    EXPECT_TRUE(text.contains("Tot Used  : ")) << text.toStdString();
}

} // namespace
