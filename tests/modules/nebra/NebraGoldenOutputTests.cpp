// Output of the reverb pinned before its inner loop was reshaped for speed, so a faster form must
// give the same sound: a checksum over a second of a voice through three spaces, and three samples.
// They hold to float rounding (the feed's filters step eight samples at a time since): a sample to
// 1e-6, the checksum, a weighted sum of 96000 samples, to 1e-4.

#include "tests/modules/nebra/NebraTestHelpers.h"

#include <gtest/gtest.h>

TEST (NebraGoldenOutput, ThreeSpacesRenderAsPinned)
{
    struct Pin
    {
        int algo;
        double checksum;
        float a, b, c;
    };
    const Pin pins[] = {
        { 2, 5.76592305911384528, -0.224921018f, 0.035068959f, 0.476601779f },
        { 5, 5.76204923222161369, -0.219166160f, 0.028771885f, 0.463661641f },
        { 0, 5.73930144827085087, -0.220225766f, 0.027914742f, 0.461280584f },
    };
    const double fs = 48000.0;
    const auto voice = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 0.0, 0.4 }, { 62.0, 0.0, 0.4 } }, fs, 20.0), fs, 0.5f);
    const auto noise = vyr_test::whiteNoise ((int) voice.size(), 0.1f, 5);
    for (const auto& pin : pins)
    {
        mod_nebra::ReverbEngine engine;
        engine.settings.algo = pin.algo;
        engine.settings.mod = 0.6f;
        engine.prepare (fs, 2);
        const auto out = nebra_test::render (engine, voice, noise, 256);
        double sum = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            sum += (double) out.left[i] * (double) (i % 7) + (double) out.right[i] * (double) (i % 5);
        EXPECT_NEAR (sum, pin.checksum, 1.0e-4) << juce::String (sum, 17);
        EXPECT_NEAR (out.left[10000], pin.a, 1.0e-6f) << juce::String (out.left[10000], 9);
        EXPECT_NEAR (out.right[20000], pin.b, 1.0e-6f) << juce::String (out.right[20000], 9);
        EXPECT_NEAR (out.left[37000], pin.c, 1.0e-6f) << juce::String (out.left[37000], 9);
    }
}
