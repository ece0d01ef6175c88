// The doubler engine against its frozen earlier self (DoublerReferenceEngine): work done for speed
// must leave the output where it was (to float rounding: the input's high pass now steps eight
// samples at a time; the null figures are in the XML report, --gtest_output=xml), on the sung phrase and on noise, for every clone count, with
// strong variation and detune, the octave clone, mutes and settings that move halfway, in mono and
// stereo, at one sample per block and at random sizes. The published clone readouts must agree too.

#include "modules/twina/DoublerEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/twina/DoublerReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Case
{
    const char* name;
    mod_twina::DoublerSettings first, second; // second applies from halfway on
    int channels = 2;
    int block = 512; // 0: random sizes up to 512
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

struct Rendered
{
    std::vector<float> samples, readouts;
    float inPeak = 0.0f, wetPeak = 0.0f;
};

template <typename Engine> Rendered render (const Case& c, const vyr_test::NullSignal& signal)
{
    const juce::ScopedNoDenormals noDenormals;
    Engine engine;
    engine.settings = c.first;
    engine.prepare (fs, c.channels);

    Rendered r;
    r.samples = vyr_test::renderInBlocks (signal, c.channels, c.block, 13,
                                          [&] (const vyr_test::NullBlock& b)
                                          {
                                              if (b.halfway)
                                                  engine.settings = c.second;
                                              engine.process (b.channels, c.channels, b.length);
                                              for (int i = 0; i < 6; ++i)
                                              {
                                                  r.readouts.push_back (engine.voiceCents[(size_t) i].load());
                                                  r.readouts.push_back (engine.voiceDelayMs[(size_t) i].load());
                                              }
                                          });
    r.inPeak = engine.inputPeakHold.load();
    r.wetPeak = engine.wetPeakHold.load();
    return r;
}

class DoublerEngineNull : public ::testing::TestWithParam<Case>
{
};

TEST_P (DoublerEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto expected = render<mod_twina_reference::DoublerEngine> (GetParam(), signal);
        const auto actual = render<mod_twina::DoublerEngine> (GetParam(), signal);
        const double null = vyr_test::nullDb (expected.samples, actual.samples);
        const double readoutNull = vyr_test::nullDb (expected.readouts, actual.readouts);
        EXPECT_LT (null, -100.0) << signal.name;
        EXPECT_LT (readoutNull, -100.0) << signal.name;
        RecordProperty (std::string ("null_db_") + signal.name, juce::String (null, 1).toStdString());
        RecordProperty (std::string ("readout_null_db_") + signal.name, juce::String (readoutNull, 1).toStdString());
        EXPECT_FLOAT_EQ (actual.inPeak, expected.inPeak) << signal.name;
        EXPECT_NEAR (actual.wetPeak, expected.wetPeak, 1.0e-5f * expected.wetPeak) << signal.name;
    }
}

mod_twina::DoublerSettings voices (int count, float variation = 0.55f, float detune = 8.0f)
{
    mod_twina::DoublerSettings s;
    s.voices = count;
    s.variation = variation;
    s.detune = detune;
    return s;
}

mod_twina::DoublerSettings moved (mod_twina::DoublerSettings s)
{
    s.spread = 0.3f;
    s.timing = 48.0f;
    s.tone = 0.7f;
    s.wet = 0.8f;
    s.dry = 0.4f;
    s.keepCenter = ! s.keepCenter;
    s.softS = ! s.softS;
    return s;
}

mod_twina::DoublerSettings muted (mod_twina::DoublerSettings s, int a, int b)
{
    s.mute[(size_t) a] = true;
    s.mute[(size_t) b] = true;
    return s;
}

mod_twina::DoublerSettings mono (mod_twina::DoublerSettings s)
{
    s.mode = 0;
    return s;
}

mod_twina::DoublerSettings octave (mod_twina::DoublerSettings s)
{
    s.octave = true;
    s.tone = -0.6f;
    return s;
}

INSTANTIATE_TEST_SUITE_P (
    Settings, DoublerEngineNull,
    ::testing::Values (Case { "Default", {}, {} }, Case { "TwoVoices", voices (2), voices (2) },
                       Case { "SixVoicesWide", voices (6, 1.0f, 30.0f), voices (6, 1.0f, 30.0f) },
                       Case { "SixVoicesMoving", voices (6, 0.8f, 15.0f), moved (voices (4, 0.2f, 3.0f)), 2, 0 },
                       Case { "MonoModeOctave", mono (voices (4)), octave (mono (voices (6, 0.9f))) },
                       Case { "MutesHalfway", voices (6), muted (octave (voices (6)), 1, 4) },
                       Case { "OneChannelRandomBlocks", voices (4, 1.0f), moved (voices (6)), 1, 0 },
                       Case { "StereoOneSampleBlocks", octave (voices (6, 0.7f)), voices (6, 0.7f), 2, 1 }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
