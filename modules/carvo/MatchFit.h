#pragma once

// EQ match: a few bands that move one spectrum towards another, fitted greedily on a frequency
// grid and then refined by least squares. No framework headers.

#include <vector>

namespace mod_carvo
{
/** One proposed band: type bell, lowShelf or highShelf; gain within -12..12 dB. */
struct MatchBand
{
    int type = 0;
    float frequencyHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 0.71f;
};

/** Proposes at most maxBands bands that bring ownDb towards referenceDb (both in dB, one value
    per point of the ascending gridHz), their gains scaled by amount (0..1) at the end. When
    differenceOut is given it receives the level-aligned, masked target difference. Inputs of
    unequal or zero length give no bands (and an empty difference). */
std::vector<MatchBand> fitMatchBands (const std::vector<float>& ownDb, const std::vector<float>& referenceDb,
                                      const std::vector<float>& gridHz, int maxBands, float amount,
                                      double sampleRate, std::vector<float>* differenceOut = nullptr);

/** The response in dB of a proposed band at gainDb over the grid, as the equaliser would play it
    (12 dB/oct for the shelves). */
void matchBandResponse (const MatchBand& band, float gainDb, const std::vector<float>& gridHz,
                        double sampleRate, std::vector<double>& responseDb);
} // namespace mod_carvo
