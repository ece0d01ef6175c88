// EQ match fit on the match panel's grid: what it proposes for typical and degenerate
// differences between two spectra.

#include "modules/carvo/MatchFit.h"

#include "modules/carvo/BandModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace mod_carvo;

namespace
{
// Handed to every fit below. Half of it, 24 kHz, lies above the grid's top of 18 kHz, so each grid
// frequency can be represented at this rate.
constexpr double fs = 48000.0;

// Spaces the points evenly in log frequency, from 30 Hz at i = 0 to 30 * 600 = 18000 Hz at i =
// 219. Neighbours differ by a factor of 600^(1/219), about 1.03, which makes roughly 24 points per
// octave.
std::vector<float> matchGrid()
{
    std::vector<float> g (220);
    for (int i = 0; i < 220; ++i)
        g[(size_t) i] = 30.0f * std::pow (600.0f, (float) i / 219.0f);
    return g;
}

// A gently sloping voice-like spectrum, so neither curve is masked by default.
std::vector<float> voice (const std::vector<float>& grid)
{
    // The slope is 3 dB per octave around -30 dB at 1 kHz, so the curve runs from about -14.8 dB
    // at 30 Hz to -42.5 dB at 18 kHz.
    std::vector<float> v;
    for (float f : grid)
        v.push_back (-30.0f - 6.0f * std::log2 (f / 1000.0f) * 0.5f);
    return v;
}

// Takes v by value, so the caller's curve stays untouched and the result differs from it by
// exactly d. The callback gets both index and frequency, so a difference can be tied to one grid
// point or to a frequency range. The grid must be at least as long as v.
std::vector<float> plus (std::vector<float> v, const std::vector<float>& grid, const std::function<float (int, float)>& d)
{
    for (size_t i = 0; i < v.size(); ++i)
        v[i] += d ((int) i, grid[i]);
    return v;
}

// Compares distances as log ratios, in keeping with the grid's spacing. The strict comparison
// keeps the lower index on a tie. The grid must not be empty and f must be positive.
int nearestIndex (const std::vector<float>& grid, float f)
{
    int best = 0;
    for (int i = 1; i < (int) grid.size(); ++i)
        if (std::abs (std::log (grid[(size_t) i] / f)) < std::abs (std::log (grid[(size_t) best] / f)))
            best = i;
    return best;
}
} // namespace

TEST (CarvoMatchFit, CurvesThatDifferOnlyInLevelOrNotAtAllGiveNoBands)
{
    const auto grid = matchGrid();
    const auto own = voice (grid);
    std::vector<float> diff;

    // The difference curve has to be filled to the grid's length even though no band comes back.
    EXPECT_TRUE (fitMatchBands (own, own, grid, 12, 1.0f, fs, &diff).empty());
    ASSERT_EQ (diff.size(), grid.size());
    for (float d : diff)
        EXPECT_EQ (d, 0.0f);

    // A uniform 9.5 dB offset is level, not shape, so it has to be aligned away before peaks are
    // sought. The check below allows for float rounding, which identical curves don't need.
    const auto louder = plus (own, grid, [] (int, float) { return 9.5f; });
    EXPECT_TRUE (fitMatchBands (own, louder, grid, 12, 1.0f, fs, &diff).empty());
    for (float d : diff)
        EXPECT_NEAR (d, 0.0f, 1.0e-5f);
}

TEST (CarvoMatchFit, NothingToProposeForNoBandsNoAmountOrBadInput)
{
    const auto grid = matchGrid();
    const auto own = voice (grid);
    // Adds 6 dB between 800 and 1200 Hz. The first check proves that this pair does yield bands,
    // so the empty results after it come from the changed argument alone.
    const auto ref = plus (own, grid, [] (int, float f) { return std::abs (f - 1000.0f) < 200.0f ? 6.0f : 0.0f; });

    EXPECT_FALSE (fitMatchBands (own, ref, grid, 6, 1.0f, fs).empty());
    EXPECT_TRUE (fitMatchBands (own, ref, grid, 0, 1.0f, fs).empty());
    EXPECT_TRUE (fitMatchBands (own, ref, grid, -3, 1.0f, fs).empty());
    EXPECT_TRUE (fitMatchBands (own, ref, grid, 6, 0.0f, fs).empty());

    // Starts with one element, so finding it empty afterwards proves that the call cleared it.
    std::vector<float> diff { 1.0f };
    EXPECT_TRUE (fitMatchBands ({}, {}, {}, 6, 1.0f, fs, &diff).empty());
    EXPECT_TRUE (diff.empty());
    // The reference has 10 points against the grid's 220; a length mismatch must give no bands.
    EXPECT_TRUE (fitMatchBands (own, std::vector<float> (10, 0.0f), grid, 6, 1.0f, fs).empty());
}

TEST (CarvoMatchFit, PeakSizeDecidesWhetherAndHowStrongABellIs)
{
    const auto grid = matchGrid();
    const auto own = voice (grid);
    auto bump = [&] (float height)
    {
        // A smooth one-octave bump around 1 kHz.
        return plus (own, grid, [height] (int, float f)
                     {
                         // The distance from 1 kHz in octaves drives a raised cosine: full height
                         // at 1 kHz, half at 1414 Hz, and zero from 2 kHz up and from 500 Hz down.
                         const float o = std::log2 (f / 1000.0f);
                         return std::abs (o) < 1.0f ? height * 0.5f * (1.0f + std::cos (3.14159265f * o)) : 0.0f;
                     });
    };

    // Under 0.8 dB the fit stops before placing anything.
    EXPECT_TRUE (fitMatchBands (own, bump (0.7f), grid, 6, 1.0f, fs).empty());

    // A 20 dB difference is capped at 12 dB, then scaled by the amount.
    const auto full = fitMatchBands (own, bump (20.0f), grid, 1, 1.0f, fs);
    ASSERT_EQ (full.size(), 1u);
    EXPECT_EQ (full[0].type, bell);
    // Grid points near 1 kHz are about 29 Hz apart, so the tolerance admits a neighbouring point
    // but not the one after it.
    EXPECT_NEAR (full[0].frequencyHz, 1000.0f, 40.0f);
    EXPECT_FLOAT_EQ (full[0].gainDb, 12.0f);

    const auto half = fitMatchBands (own, bump (20.0f), grid, 1, 0.5f, fs);
    ASSERT_EQ (half.size(), 1u);
    // 12 * 0.5 = 6 shows that the cap comes before the amount. Scaling first would leave a value
    // between 6 and 12 dB, which the cap would not touch.
    EXPECT_FLOAT_EQ (half[0].gainDb, 6.0f);

    // A moderate cut is matched closely after refinement.
    const auto cut = fitMatchBands (own, bump (-5.0f), grid, 1, 1.0f, fs);
    ASSERT_EQ (cut.size(), 1u);
    // The bump spans 2 of the grid's 9.2 octaves at half height on average, so a plain mean takes
    // about 5 * 0.5 * 2 / 9.2 = 0.5 dB and leaves a dip near -4.5 dB.
    EXPECT_LT (cut[0].gainDb, -3.0f); // the level alignment takes the bump's share of the mean
    EXPECT_GT (cut[0].gainDb, -5.5f);
    EXPECT_GT (cut[0].q, 0.3f);
    // Staying below 6, the Q a single-point spike gets, shows that the bell's width follows the
    // bump.
    EXPECT_LT (cut[0].q, 6.0f);
}

TEST (CarvoMatchFit, SinglePointSpikeGetsTheNarrowestBell)
{
    const auto grid = matchGrid();
    const auto own = voice (grid);
    const int p = nearestIndex (grid, 2500.0f);
    const auto ref = plus (own, grid, [p] (int i, float) { return i == p ? 6.0f : 0.0f; });

    const auto bands = fitMatchBands (own, ref, grid, 1, 1.0f, fs);
    ASSERT_EQ (bands.size(), 1u);
    EXPECT_EQ (bands[0].type, bell);
    // Compared with the grid point and not with 2500 Hz, which may lie up to half a grid step
    // away.
    EXPECT_FLOAT_EQ (bands[0].frequencyHz, grid[(size_t) p]);
    EXPECT_FLOAT_EQ (bands[0].q, 6.0f);
}

TEST (CarvoMatchFit, DifferencesAtTheEndsBecomeShelves)
{
    const auto grid = matchGrid();
    const auto own = voice (grid);

    const auto low = fitMatchBands (own, plus (own, grid, [] (int, float f) { return f < 70.0f ? 5.0f : 0.0f; }), grid, 1, 1.0f, fs);
    ASSERT_EQ (low.size(), 1u);
    EXPECT_EQ (low[0].type, lowShelf);
    // The corner is fixed at 110 Hz even though the difference ends at 70 Hz; the high shelf
    // likewise sits at 8 kHz for a difference that starts at 11 kHz.
    EXPECT_FLOAT_EQ (low[0].frequencyHz, 110.0f);
    EXPECT_FLOAT_EQ (low[0].q, 0.71f);
    EXPECT_GT (low[0].gainDb, 0.0f);

    const auto high = fitMatchBands (own, plus (own, grid, [] (int, float f) { return f > 11000.0f ? -6.0f : 0.0f; }), grid, 1, 1.0f, fs);
    ASSERT_EQ (high.size(), 1u);
    EXPECT_EQ (high[0].type, highShelf);
    EXPECT_FLOAT_EQ (high[0].frequencyHz, 8000.0f);
    EXPECT_LT (high[0].gainDb, 0.0f);
}

TEST (CarvoMatchFit, ASecondLowPeakRaisesTheShelfInsteadOfAddingOne)
{
    const auto grid = matchGrid();
    const auto own = voice (grid);
    // 18 dB below 70 Hz: the first shelf is capped at 12, the rest is picked again below 70 Hz.
    const auto ref = plus (own, grid, [] (int, float f) { return f < 70.0f ? 18.0f : 0.0f; });

    const auto bands = fitMatchBands (own, ref, grid, 2, 1.0f, fs);
    // Counts low shelves only, so a second band of another type would still be accepted.
    int shelves = 0;
    for (const auto& b : bands)
        shelves += b.type == lowShelf ? 1 : 0;
    EXPECT_EQ (shelves, 1);
    ASSERT_FALSE (bands.empty());
    EXPECT_EQ (bands[0].type, lowShelf);
    EXPECT_FLOAT_EQ (bands[0].gainDb, 12.0f);
}

TEST (CarvoMatchFit, QuietPartsOfEitherSpectrumAttractNoBand)
{
    const auto grid = matchGrid();
    auto own = voice (grid);
    auto ref = own;
    // Far above 8 kHz the voice is 60 dB down; a big difference there must be ignored...
    for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i] > 9000.0f)
        {
            own[i] -= 60.0f;
            ref[i] = own[i] + 15.0f;
        }
    std::vector<float> diff;
    EXPECT_TRUE (fitMatchBands (own, ref, grid, 6, 1.0f, fs, &diff).empty());
    // Points up to 9 kHz may hold any difference. Those above must be exactly zero, since masking
    // removes them instead of just shrinking them.
    for (size_t i = 0; i < grid.size(); ++i)
        EXPECT_TRUE (grid[i] <= 9000.0f || diff[i] == 0.0f) << grid[i];

    // ...and so must one where the reference alone is that quiet.
    own = voice (grid);
    // The reference falls to between -70 and -75 dB below 100 Hz while the own curve stays above
    // -21 dB there, so masking has to look at both curves.
    ref = plus (own, grid, [] (int, float f) { return f < 100.0f ? -55.0f : 0.0f; });
    EXPECT_TRUE (fitMatchBands (own, ref, grid, 6, 1.0f, fs).empty());
}
