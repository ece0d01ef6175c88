// The shared second-order section: the Butterworth pair's cutoff and stop band, both ways.

#include "dsp/Biquad.h"

#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <vector>

TEST (Biquad, ButterworthPairIsThreeDbDownAtCutoff)
{
    // These two Q values make a fourth-order Butterworth from two sections. Their product, 0.7071,
    // is the gain at the cutoff: -3.01 dB.
    for (const bool high : { false, true })
    {
        vyr_dsp::Biquad a, b;
        if (high)
        {
            a.setHighPass (48000.0, 1000.0, 0.5412);
            b.setHighPass (48000.0, 1000.0, 1.3066);
        }
        else
        {
            a.setLowPass (48000.0, 1000.0, 0.5412);
            b.setLowPass (48000.0, 1000.0, 1.3066);
        }
        auto levelAt = [&] (double hz)
        {
            // Clears what the previous tone left ringing in the sections.
            a.clearState();
            b.clearState();
            const auto tone = vyr_test::sine (hz, 48000.0, 48000, 1.0f);
            std::vector<float> out (tone.size());
            for (size_t i = 0; i < tone.size(); ++i)
                out[i] = (float) b.process (a.process (tone[i]));
            // Only the second half-second is compared, after the onset transient has died away.
            return vyr_test::rmsDb (out.data() + 24000, 24000) - vyr_test::rmsDb (tone.data() + 24000, 24000);
        };
        EXPECT_NEAR (levelAt (1000.0), -3.01, 0.05) << (high ? "high" : "low");
        // Four times past the cutoff, the fourth-order response is 10 log10 (1 + 4^8) = 48.2 dB
        // down.
        EXPECT_NEAR (levelAt (high ? 250.0 : 4000.0), -48.2, 1.0) << "two octaves into the stop band, 24 dB/oct";
        EXPECT_NEAR (levelAt (high ? 8000.0 : 125.0), 0.0, 0.05);
    }
}
