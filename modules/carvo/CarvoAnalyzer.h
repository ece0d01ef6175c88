#pragma once

// The equaliser's analysis: 8192-point spectra of its input (A) and output (B) from -140 dB,
// everything the feed holds taken per pull, three display speeds, and the learned averages the
// match panel reads.

#include "dsp/SpectrumAnalyzer.h"

namespace mod_carvo
{
struct CarvoAnalyzer : vyr_dsp::SpectrumAnalyzer
{
    static constexpr int fftOrder = 13;
    static constexpr int fftSize = 1 << fftOrder;  // 8192
    static constexpr int numBins = fftSize / 2 + 1; // 4097

    CarvoAnalyzer() : SpectrumAnalyzer ({ fftOrder, vyr_dsp::AnalyzerFifo::defaultCapacity, floorDb, false, true })
    {
        setSpeed (1);
    }

    /** 0 slow, 1 medium, 2 fast: the rise and fall of the display spectra. */
    void setSpeed (int index) noexcept
    {
        static constexpr Ballistics speeds[] = { { 0.35f, 0.06f }, { 0.6f, 0.16f }, { 0.85f, 0.35f } };
        speedIndex = std::clamp (index, 0, 2);
        ballistics = speeds[speedIndex];
    }

    int getSpeed() const noexcept { return speedIndex; }

private:
    int speedIndex = 1;
};
} // namespace mod_carvo
