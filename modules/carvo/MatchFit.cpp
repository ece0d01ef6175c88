/*
 * Fits a small set of equaliser bands that moves one spectrum's shape towards another's. The
 * target is the clamped, level-centred difference of the two; a greedy loop places a band on the
 * largest remaining error and recomputes the residual, then several passes adjust the gains
 * together. The amount scales the gains only after the fit, so it does not alter where bands are
 * placed. All spectra share one grid, whose frequencies must be positive and ascending.
 */
#include "modules/carvo/MatchFit.h"

#include "modules/carvo/BandModel.h"

#include <algorithm>
#include <cmath>

namespace mod_carvo
{
namespace
{
constexpr float maxGainDb = 12.0f;
// Shelves have a fixed Q and corner frequency; only their gain is fitted.
constexpr float shelfQ = 0.71f;
constexpr float lowShelfHz = 110.0f;
constexpr float highShelfHz = 8000.0f;
constexpr int refinementPasses = 6;

float clampGain (double g) noexcept
{
    return (float) std::clamp (g, (double) -maxGainDb, (double) maxGainDb);
}

bool oppositeOrZero (double a, double reference) noexcept
{
    return a == 0.0 || (a > 0.0) != (reference > 0.0);
}
} // namespace

// Evaluates the band at the gainDb argument and ignores mb.gainDb, so a trial gain can be tested
// without changing the band. The magnitude floor of 1e-6 limits the result to -120 dB and keeps
// the logarithm finite.
void matchBandResponse (const MatchBand& mb, float gainDb, const std::vector<float>& gridHz,
                        double sampleRate, std::vector<double>& responseDb)
{
    BandState::Band band;
    band.active = true;
    band.type = mb.type;
    band.freqHz = mb.frequencyHz;
    band.q = mb.q;
    band.slopeIndex = 1;

    responseDb.resize (gridHz.size());
    for (size_t i = 0; i < gridHz.size(); ++i)
        responseDb[i] = 20.0 * std::log10 (std::max (bandMagnitude (band, sampleRate, gridHz[i], gainDb), 1.0e-6));
}

std::vector<MatchBand> fitMatchBands (const std::vector<float>& ownDb, const std::vector<float>& referenceDb,
                                      const std::vector<float>& gridHz, int maxBands, float amount,
                                      double sampleRate, std::vector<float>* differenceOut)
{
    std::vector<MatchBand> result;
    const size_t M = gridHz.size();
    if (differenceOut != nullptr)
        differenceOut->clear();
    if (M == 0 || ownDb.size() != M || referenceDb.size() != M || ! (sampleRate > 0.0))
        return result;

    std::vector<double> t (M);
    for (size_t i = 0; i < M; ++i)
        t[i] = std::clamp ((double) referenceDb[i] - (double) ownDb[i], -24.0, 24.0);

    // Only the shape matters: the level difference over the voice's core range is taken out.
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < M; ++i)
        if (gridHz[i] > 120.0f && gridHz[i] < 8000.0f)
        {
            sum += t[i];
            ++count;
        }
    const double mean = count > 0 ? sum / count : 0.0;
    for (auto& v : t)
        v -= mean;

    // Near-silent parts of either spectrum say nothing about the tone.
    const float ownMax = *std::max_element (ownDb.begin(), ownDb.end());
    const float refMax = *std::max_element (referenceDb.begin(), referenceDb.end());
    // Gating comes after centring, so gated points sit at exactly zero error and ask for no
    // correction; gated earlier, they would be shifted by the mean.
    for (size_t i = 0; i < M; ++i)
        if (ownDb[i] < ownMax - 42.0f || referenceDb[i] < refMax - 42.0f)
            t[i] = 0.0;

    if (differenceOut != nullptr)
        differenceOut->assign (t.begin(), t.end());

    std::vector<double> r = t, response;
    // Rebuilt from the target each time, because merging into a shelf changes the response of a
    // band already subtracted.
    auto updateResidual = [&]
    {
        r = t;
        for (const auto& b : result)
        {
            matchBandResponse (b, b.gainDb, gridHz, sampleRate, response);
            for (size_t i = 0; i < M; ++i)
                r[i] -= response[i];
        }
    };

    for (int attempt = 0; attempt < maxBands; ++attempt)
    {
        int p = -1;
        double peak = -1.0;
        for (size_t i = 0; i < M; ++i)
            if (gridHz[i] >= 40.0f && gridHz[i] <= 16000.0f && std::abs (r[i]) > peak)
            {
                peak = std::abs (r[i]);
                p = (int) i;
            }
        // Errors under 0.8 dB are not worth a band, and p stays -1 when the grid has no point from
        // 40 to 16000 Hz.
        if (p < 0 || peak < 0.8)
            break;

        const double rp = r[(size_t) p];
        // The band's edges are the nearest points on each side where the error has halved or
        // changed sign; without such a point, the grid's end serves.
        int lo = 0, hi = (int) M - 1;
        for (int i = p - 1; i >= 0; --i)
            if (oppositeOrZero (r[(size_t) i], rp) || std::abs (r[(size_t) i]) <= peak * 0.5)
            {
                lo = i;
                break;
            }
        for (int i = p + 1; i < (int) M; ++i)
            if (oppositeOrZero (r[(size_t) i], rp) || std::abs (r[(size_t) i]) <= peak * 0.5)
            {
                hi = i;
                break;
            }

        // Turns the width in octaves into Q: one octave gives R = 2 and Q = 1.41. The 0.15 minimum
        // keeps R above 1, so the division stays finite even when both edges coincide.
        const double bw = std::max (std::log2 ((double) gridHz[(size_t) hi] / (double) gridHz[(size_t) lo]), 0.15);
        const double R = std::pow (2.0, bw);
        const double q = std::clamp (std::sqrt (R) / (R - 1.0), 0.3, 6.0);

        MatchBand proposal { bell, gridHz[(size_t) p], clampGain (rp), (float) q };
        if (gridHz[(size_t) p] < 70.0f)
            proposal = { lowShelf, lowShelfHz, proposal.gainDb, shelfQ };
        else if (gridHz[(size_t) p] > 10000.0f)
            proposal = { highShelf, highShelfHz, proposal.gainDb, shelfQ };

        // At most one shelf of each type exists: a second proposal adds its gain to the first,
        // within 12 dB, and still uses up an attempt. Bells are always appended.
        auto same = result.end();
        if (proposal.type != bell)
            same = std::find_if (result.begin(), result.end(), [&] (const MatchBand& b) { return b.type == proposal.type; });
        if (same != result.end())
            same->gainDb = clampGain ((double) same->gainDb + proposal.gainDb);
        else
            result.push_back (proposal);

        updateResidual();
    }

    // Least-squares steps on each band's gain, with its response shape as the direction.
    std::vector<double> oldResponse, shape (M);
    for (int pass = 0; pass < refinementPasses; ++pass)
        for (auto& b : result)
        {
            matchBandResponse (b, b.gainDb, gridHz, sampleRate, oldResponse);
            // The floor avoids dividing by zero for a band whose gain has reached 0.
            const double s = std::max ((double) std::abs (b.gainDb), 0.05);
            double num = 0.0, den = 0.0;
            for (size_t i = 0; i < M; ++i)
            {
                shape[i] = std::abs (oldResponse[i]) / s;
                num += shape[i] * r[i];
                den += shape[i] * shape[i];
            }
            if (den <= 1.0e-9)
                continue;

            // num / den is the gain change that best removes the residual along this shape, damped
            // to 80 percent: a band at 4 dB with 1 dB missing moves to 4.8.
            const float g = clampGain ((double) b.gainDb + 0.8 * num / den);
            matchBandResponse (b, g, gridHz, sampleRate, response);
            // Updated at once with the response actually reached, clamping included, so the next
            // band corrects only what is left.
            for (size_t i = 0; i < M; ++i)
                r[i] -= response[i] - oldResponse[i];
            b.gainDb = g;
        }

    for (auto& b : result)
        b.gainDb = clampGain ((double) amount * b.gainDb);
    // The cut-off applies to scaled gains: a 0.5 dB band at amount 0.5 falls to 0.25 and is
    // dropped.
    result.erase (std::remove_if (result.begin(), result.end(), [] (const MatchBand& b) { return std::abs (b.gainDb) < 0.3f; }),
                  result.end());
    return result;
}
} // namespace mod_carvo
