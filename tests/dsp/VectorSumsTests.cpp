#include "dsp/VectorSums.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <vector>

using namespace vyr_dsp;

namespace
{
std::vector<double> randomSignal (int n, int seed)
{
    juce::Random random (seed);
    std::vector<double> v ((size_t) n);
    // Mixed magnitudes, so a changed order of the additions would show in the last bits.
    for (auto& x : v)
        x = (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (7) - 3);
    return v;
}

// The batched sums may take another instruction set than the single ones; the detector's
// decisions depend on exact ties, so they must agree to the bit.
struct ScopedLevel
{
    explicit ScopedLevel (int level) : previous (limitVectorSums (level)) {}
    ~ScopedLevel() { limitVectorSums (previous); }
    int previous;
};
} // namespace

// Every instruction set this processor has: AVX-512, AVX, SSE2.
class IntonaVectorSums : public ::testing::TestWithParam<int>
{
};

INSTANTIATE_TEST_SUITE_P (Levels, IntonaVectorSums, ::testing::Values (2, 1, 0));

TEST_P (IntonaVectorSums, BatchedSquaredDifferencesEqualTheSingleSumsBitForBit)
{
    const ScopedLevel level (GetParam());
    const auto signal = randomSignal (2400, 7);
    for (const int n : { 0, 1, 7, 8, 9, 15, 16, 17, 63, 144, 196, 775 })
        for (const int count : { 1, 2, 3, 4, 5, 9, 14, 64 })
            for (const int firstLag : { 0, 1, 13 })
            {
                std::vector<double> out ((size_t) count, -1.0);
                sumSquaredDifferences (signal.data(), signal.data() + firstLag, count, n, out.data());
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ (out[(size_t) i], sumSquaredDifference (signal.data(), signal.data() + firstLag + i, n))
                        << "n " << n << " count " << count << " lag " << firstLag + i;
            }
}

TEST_P (IntonaVectorSums, BatchedLagProductsEqualTheSingleProductsBitForBit)
{
    const ScopedLevel level (GetParam());
    const auto signal = randomSignal (1600, 11);
    for (const int n : { 5, 8, 17, 64, 257, 1536 })
        for (const int first : { 0, 1, 3 })
            for (const int count : { 1, 4, 5, 29, 45, 57 })
            {
                if (first + count > n + 4)
                    continue; // lengths down to -4: the sums of nothing are 0
                std::vector<double> out ((size_t) count, -1.0);
                lagProducts (signal.data(), n, first, count, out.data());
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ (out[(size_t) i], dotProduct (signal.data(), signal.data() + first + i, n - first - i))
                        << "n " << n << " lag " << first + i;
            }
}
