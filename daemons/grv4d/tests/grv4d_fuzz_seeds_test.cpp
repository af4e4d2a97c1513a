// The fuzzer's seed streams, replayed through its harness (under the sanitizers in their build): each one
// runs to its end and the messages it holds are answered.
#include "grv4dfuzzharness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(Grv4dFuzzSeeds, EverySeedRunsThroughTheMessageLoop)
{
    // Messages each seed holds that the loop answers before the stream ends.
    const std::map<std::string, int> answered = {
        {"window-read", 1},
        {"window-write", 1},
        {"outside-windows", 1},
        {"memory-widths", 3},
        {"dma-to-board", 1},
        {"dma-round-trip", 2},
        {"dma-count-beyond-data", 1},
        {"segments", 1},
        {"first-count-seven", 1},
        {"first-count-three", 1},
        {"first-type-three", 1},
        {"other-kind", 1},
    };
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GRV4D_SEEDS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = entry.path().filename().string();
        const auto expected = answered.find(name);
        const int n = grv4dFuzzOne(bytes.data(), bytes.size());
        if (expected != answered.end()) {
            EXPECT_EQ(n, expected->second) << name;
            ++seen;
        }
    }
    EXPECT_EQ(seen, int(answered.size()));
}

} // namespace
