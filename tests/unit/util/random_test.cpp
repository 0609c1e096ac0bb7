/*
 * Checks random text for length, permitted characters, even distribution and use from several
 * threads at once. The outcomes are random, so the distribution test allows a margin wide enough
 * that chance alone should not fail it.
 */
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using pellix::util::GenRandStr;

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

TEST(GenRandStr, LengthAndAlphabet) {
    // Length 0 must give an empty string, and 1000 goes well beyond a short token.
    for (std::size_t n : {0u, 1u, 16u, 1000u}) {
        const std::string s = GenRandStr(n);
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(s.find_first_not_of(kAlphabet), std::string::npos) << s;
    }
}

// Mapping bytes with "% 62" alone would make a-h a quarter more likely than
// the rest; over a million draws that is far outside chance.
TEST(GenRandStr, EveryCharacterEquallyLikely) {
    // 256 is 4 * 62 + 8, so a plain remainder would give eight characters 5 chances in 256 and the
    // others 4, a ratio of 1.25. With about 16129 expected per character, chance spreads the
    // counts by around one percent, well below the limit of 1.08.
    const std::string s = GenRandStr(1'000'000);
    std::array<std::size_t, 256> counts{};
    for (unsigned char c : s) ++counts[c];
    std::size_t lo = s.size(), hi = 0;
    for (unsigned char c : kAlphabet) {
        lo = std::min(lo, counts[c]);
        hi = std::max(hi, counts[c]);
    }
    EXPECT_GT(lo, 0u);
    EXPECT_LT(static_cast<double>(hi) / static_cast<double>(lo), 1.08) << "lo " << lo << " hi " << hi;
}

TEST(GenRandStr, ConcurrentCallersGetDistinctValidTexts) {
    constexpr int kThreads = 8, kPerThread = 2000;
    std::vector<std::vector<std::string>> out(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The outer vector is sized beforehand and each thread appends to its own element, so no
        // lock is needed. The index is captured by value because the loop goes on changing it.
        threads.emplace_back([&out, t] {
            for (int i = 0; i < kPerThread; ++i) out[t].push_back(GenRandStr(16));
        });
    }
    for (auto& th : threads) th.join();

    std::set<std::string> seen;
    for (const auto& v : out) {
        for (const auto& s : v) {
            ASSERT_EQ(s.size(), 16u);
            ASSERT_EQ(s.find_first_not_of(kAlphabet), std::string::npos) << s;
            seen.insert(s);
        }
    }
    // Among 16000 texts of 16 characters a repeat by chance is negligible, so a smaller set points
    // to threads sharing generator state.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
