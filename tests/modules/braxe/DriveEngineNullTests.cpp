// The drive engine against its frozen earlier self (DriveReferenceEngine): work done for speed must
// leave the output where it was, on the sung phrase and on noise, for every shaper, serial and
// parallel, in mono and stereo, with settings that move, at one sample per block and at the largest
// (the null figures are in the XML report, --gtest_output=xml).

#include "modules/braxe/DriveEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/braxe/DriveReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Settings
{
    int typeA = 0, typeB = 1;
    bool aOn = true, bOn = false, parallel = false, vocalSafe = true, autoGain = true;
    float driveA = 0.4f, shapeA = 0.3f, toneA = 0.0f, driveB = 0.3f, dynamic = 0.3f, mix = 1.0f, inputDb = 0.0f;
};

struct Case
{
    const char* name;
    Settings first, second; // second applies from halfway on
    int channels = 2;
    int block = 512; // 0: random sizes up to 512
};

template <typename Target>
void apply (Target& s, const Settings& p)
{
    s.stageA = { p.aOn, p.typeA, p.driveA, p.shapeA, p.toneA, 1.0f };
    s.stageB = { p.bOn, p.typeB, p.driveB, 0.4f, -0.3f, 0.8f };
    s.parallel = p.parallel;
    s.vocalSafe = p.vocalSafe;
    s.autoGain = p.autoGain;
    s.inputDb = p.inputDb;
    s.dynamic = p.dynamic;
    s.mix = p.mix;
}

template <typename Engine>
std::vector<float> render (const Case& c, const vyr_test::NullSignal& signal)
{
    const juce::ScopedNoDenormals noDenormals;
    Engine engine;
    apply (engine.settings, c.first);
    engine.prepare (fs, c.channels, 512);
    // As the processor calls it: the whole buffer and where the block starts.
    return vyr_test::renderInBlocks (signal, c.channels, c.block, 9,
                                     [&] (const vyr_test::NullBlock& b)
                                     {
                                         if (b.halfway)
                                             apply (engine.settings, c.second);
                                         engine.process (b.whole, c.channels, b.start, b.length);
                                         engine.publishMeters();
                                     });
}

class DriveEngineNull : public ::testing::TestWithParam<Case>
{
};

TEST_P (DriveEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto expected = render<mod_braxe_reference::DriveEngine> (GetParam(), signal);
        const auto actual = render<mod_braxe::DriveEngine> (GetParam(), signal);
        const double null = vyr_test::nullDb (expected, actual);
        EXPECT_LT (null, -100.0) << signal.name;
        RecordProperty (std::string ("null_db_") + signal.name, juce::String (null, 1).toStdString());
    }
}

Settings shaper (int type, float drive = 0.6f, float shape = 0.5f)
{
    Settings s;
    s.typeA = type;
    s.driveA = drive;
    s.shapeA = shape;
    return s;
}

Settings serialPair (int a, int b, bool parallel = false, bool aOn = true, bool bOn = true)
{
    Settings s = shaper (a);
    s.typeB = b;
    s.aOn = aOn;
    s.bOn = bOn;
    s.parallel = parallel;
    return s;
}

INSTANTIATE_TEST_SUITE_P (
    Settings, DriveEngineNull,
    ::testing::Values (Case { "Default", {}, {} }, Case { "Tube", shaper (0), shaper (0, 0.9f, 0.1f) }, Case { "Tape", shaper (1), shaper (1) },
                       Case { "Transistor", shaper (2), shaper (2, 0.2f, 0.9f) }, Case { "Fuzz", shaper (3), shaper (3, 0.8f, 0.0f) },
                       Case { "Rectify", shaper (4), shaper (4) }, Case { "Fold", shaper (5), shaper (5) },
                       Case { "Crush", shaper (6), shaper (6, 0.9f, 0.8f) }, Case { "Radio", shaper (7), shaper (7) },
                       Case { "TubeThenTape", serialPair (0, 1), serialPair (0, 1) },
                       Case { "ParallelMoving", serialPair (2, 5, true), serialPair (0, 1, false), 2, 0 },
                       // A stage switched off fades out over about 40 ms, then passes its input.
                       Case { "ParallelASwitchedOff", serialPair (0, 7, true), serialPair (0, 7, true, false, true) },
                       Case { "ParallelBothSwitchedOff", serialPair (3, 1, true), serialPair (3, 1, true, false, false) },
                       Case { "SerialBSwitchedOff", serialPair (6, 4), serialPair (6, 4, false, true, false), 2, 0 },
                       Case { "MonoRandomBlocks", shaper (0), shaper (1), 1, 0 },
                       Case { "StereoOneSampleBlocks", serialPair (0, 1), serialPair (0, 1), 2, 1 }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
