#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

TEST (ShippedVst3, Placeholder) { SUCCEED(); }

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
