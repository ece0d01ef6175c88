// Pinned output of the tuner on the benchmark's sung vowel, so that work on its speed cannot
// change its sound unnoticed. Recorded from the straightforward implementation; a faster one
// that keeps the arithmetic gives the same floats, one that only reorders sums stays within
// the tolerances. On a mismatch the test prints the table row the current build produces.

#include "tests/modules/intonapro/TunerProcessorHelpers.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

using namespace intonapro_test;

namespace
{
// Each window pins this many consecutive samples, so a small shift in time or phase shows up as
// well as a change in level.
constexpr int windowLength = 8;
// Positions at 48 kHz: 0.5 s, 1.25 s and 1.875 s into a 2 s signal. With half-second notes they
// fall at the change from the first note to the second, and inside the third and the fourth.
constexpr std::array<int, 3> windowStarts { 24000, 60000, 90000 };
// Eight of these chunks cover 96000 samples, so a change that falls between the windows still
// moves one of the levels.
constexpr int rmsChunk = 12000; // 250 ms

// One table row: the settings that render() applies, then the output they must give. Rows are
// filled by position, so the field order has to match what tableRow() prints.
struct GoldenCase
{
    const char* name;
    bool studio;
    int voice;
    float throat; // percent
    // The windows lie one after another: sample i of window w is at w * 8 + i, 24 values in total.
    std::array<float, windowLength * windowStarts.size()> samples;
    // One level per rmsChunk of the left output, in time order.
    std::array<double, 8> rms;
};

const std::vector<float>& sungVowel()
{
    static const auto signal = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 55.0, 30.0, 0.5 }, { 59.0, -20.0, 0.5 }, { 62.0, 15.0, 0.5 }, { 57.0, -35.0, 0.5 } }, 48000.0,
                                25.0, 5.5, 8.0),
        48000.0, 0.4f);
    return signal;
}

// Uses a new processor for each case, so no state carries over from the row before. The settings
// go in before prepareToPlay, so the first sample already runs with the row's mode and voice. Both
// inputs carry the same signal, so the left output is enough.
std::vector<float> render (const GoldenCase& c)
{
    auto tuner = std::make_unique<mod_intonapro::VyrIntonaAudioProcessor>();
    setPlain (*tuner, "mode", c.studio ? 1.0f : 0.0f);
    setPlain (*tuner, "voice", (float) c.voice);
    setPlain (*tuner, "scale", 1.0f);
    setPlain (*tuner, "retune", 10.0f);
    setPlain (*tuner, "throat", c.throat);
    tuner->prepareToPlay (48000.0, 512);
    return runTuner (*tuner, dualMono (sungVowel())).left;
}

// Writes the row in the table's own syntax, so that after an intended change in sound it can be
// pasted over the old one.
std::string tableRow (const GoldenCase& c, const std::vector<float>& out)
{
    // The throat is cut to a whole number before ".0f" is added, so table rows have to keep to
    // whole percents.
    std::string row = std::string ("{ \"") + c.name + "\", " + (c.studio ? "true" : "false") + ", " + std::to_string (c.voice) + ", "
                      + std::to_string ((int) c.throat) + ".0f,\n  { ";
    char text[64];
    for (const int start : windowStarts)
        for (int i = 0; i < windowLength; ++i)
        {
            // Nine significant digits are enough to bring a float back to the same value when the
            // row is compiled again.
            std::snprintf (text, sizeof text, "%.9gf, ", (double) out[(size_t) (start + i)]);
            row += text;
        }
    row += "},\n  { ";
    for (size_t k = 0; k < 8; ++k)
    {
        // Twelve digits keep the rounding far below the relative tolerance of 1e-6 that the levels
        // are compared with.
        std::snprintf (text, sizeof text, "%.12g, ", vyr_test::rms (out.data() + k * rmsChunk, rmsChunk));
        row += text;
    }
    return row + "} },";
}

// clang-format off
const GoldenCase goldenCases[] = {
{ "Live Soprano", false, 0, 100.0f,
  { -0.075737603f, -0.0751918107f, -0.0744996667f, -0.0737190694f, -0.0729102567f, -0.0721351355f, -0.0714564696f, -0.0709367394f, 0.0990286469f, 0.114790946f, 0.131676838f, 0.149460182f, 0.167871982f, 0.186611786f, 0.205359459f, 0.223785937f, -0.126246795f, -0.141490638f, -0.154452056f, -0.165099189f, -0.173446834f, -0.179548725f, -0.18348892f, -0.185373619f, },
  { 0.0922615577519, 0.0925042660827, 0.144947199452, 0.148114940816, 0.195092209927, 0.203704611404, 0.124882512115, 0.11260568063, } },
{ "Live Alto/Tenor", false, 1, 100.0f,
  { -0.00199497282f, -0.00716559822f, -0.0124916732f, -0.017929364f, -0.0234256722f, -0.0289204996f, -0.0343491286f, -0.0396449119f, -0.161527693f, -0.14795433f, -0.133993953f, -0.119886942f, -0.105854891f, -0.0921014249f, -0.0788116157f, -0.0661496222f, 0.194258466f, 0.211036131f, 0.225527391f, 0.237555742f, 0.246987924f, 0.253729671f, 0.257720292f, 0.258927792f, },
  { 0.0920969655105, 0.0926025618052, 0.144793925954, 0.147990499008, 0.195296640258, 0.20376266449, 0.12515205132, 0.112610263519, } },
{ "Live Low Male", false, 2, 100.0f,
  { 0.10525573f, 0.108751222f, 0.11137253f, 0.113132946f, 0.11406453f, 0.114215583f, 0.113647424f, 0.112430833f, -0.153405711f, -0.128784806f, -0.100820288f, -0.0698465332f, -0.036317464f, -0.000792659004f, 0.0360829532f, 0.0736042932f, -0.0247137174f, -0.0302074701f, -0.0357457846f, -0.0413793847f, -0.0471597314f, -0.0531352423f, -0.0593476295f, -0.0658286437f, },
  { 0.091895952434, 0.0926793132939, 0.144306607784, 0.148561029629, 0.194873155004, 0.203407039701, 0.126084851952, 0.112568788469, } },
{ "Studio Soprano", true, 0, 100.0f,
  { 0.0560322367f, 0.0617861375f, 0.0673362836f, 0.0725900382f, 0.0774598122f, 0.0818645507f, 0.0857304782f, 0.0889911205f, 0.312430948f, 0.294356823f, 0.272589058f, 0.247457221f, 0.219324932f, 0.188611984f, 0.155794546f, 0.121402197f, 0.0532071888f, 0.0449365303f, 0.0368228182f, 0.0290146619f, 0.0216517374f, 0.0148597918f, 0.00874681305f, 0.00340053183f, },
  { 0.0879266071005, 0.0918873588692, 0.141941149487, 0.148495502087, 0.18983017178, 0.199715915703, 0.127236961481, 0.112485147196, } },
{ "Studio Alto/Tenor", true, 1, 100.0f,
  { 0.0888010561f, 0.0944147632f, 0.0992702618f, 0.103322595f, 0.106546119f, 0.10893473f, 0.110501066f, 0.11127504f, -0.158253714f, -0.172918424f, -0.185092986f, -0.194790483f, -0.202062294f, -0.206994072f, -0.20970273f, -0.210333914f, 0.117694482f, 0.119600788f, 0.120945178f, 0.121715643f, 0.121898182f, 0.121475011f, 0.120424144f, 0.118720204f, },
  { 0.0863796478425, 0.0918697767179, 0.139397332776, 0.148159766359, 0.187584942419, 0.198832959966, 0.130501477448, 0.112677917005, } },
{ "Studio Low Male", true, 2, 100.0f,
  { -0.0807135478f, -0.0804078728f, -0.0800875574f, -0.0798067376f, -0.0796206146f, -0.0795846581f, -0.0797531232f, -0.0801775903f, -0.0117513519f, -0.00507782353f, 0.000906442408f, 0.00639261398f, 0.01161006f, 0.0168159679f, 0.0222824924f, 0.0282822251f, 0.111038066f, 0.113718748f, 0.11587663f, 0.117499173f, 0.118575796f, 0.119094953f, 0.119041659f, 0.118396252f, },
  { 0.0846749192086, 0.0918251625655, 0.136609851682, 0.148584355785, 0.184974552308, 0.198057363605, 0.13517616206, 0.112959389543, } },
{ "Live Alto/Tenor throat 120", false, 1, 120.0f,
  { 0.0445884578f, 0.0393515378f, 0.0339649469f, 0.0284331478f, 0.0227656774f, 0.0169773437f, 0.01108809f, 0.00512256334f, -0.199455112f, -0.191216975f, -0.181163877f, -0.169543162f, -0.156603694f, -0.142590806f, -0.127742305f, -0.112284958f, 0.0730564669f, 0.0892026126f, 0.104073241f, 0.117538393f, 0.129487634f, 0.139828756f, 0.148485884f, 0.155398056f, },
  { 0.0854644154722, 0.0923207403665, 0.144253221622, 0.149404803983, 0.189284039459, 0.203157970263, 0.112915763294, 0.0990918537912, } },
{ "Live Soprano throat 80", false, 0, 80.0f,
  { -0.064152576f, -0.0659612641f, -0.0680157393f, -0.0703406557f, -0.0729517713f, -0.0758562461f, -0.0790532157f, -0.0825343803f, 0.201368645f, 0.202272117f, 0.203073204f, 0.203821182f, 0.204535499f, 0.205207855f, 0.205805734f, 0.206275553f, -0.201841712f, -0.192935497f, -0.181800291f, -0.168829277f, -0.154424906f, -0.138984278f, -0.122885078f, -0.106473073f, },
  { 0.088867969445, 0.0909557414603, 0.139759424884, 0.148016726697, 0.192695474386, 0.202180630094, 0.132237476155, 0.114827011572, } },
};
// clang-format on
} // namespace

TEST (IntonaGoldenOutput, EveryModeVoiceAndTheFormantStageKeepTheirPinnedOutput)
{
    // The reads below are not range checked: the last window ends at sample 90007 and the last
    // chunk at 96000. runTuner returns as many samples as it is given, so checking the input's
    // length covers the output too.
    ASSERT_GE (sungVowel().size(), (size_t) 8 * rmsChunk);
    for (const auto& c : goldenCases)
    {
        SCOPED_TRACE (c.name);
        const auto out = render (c);
        bool same = true;
        // Not reset between windows, because it indexes the flat samples array: the second window
        // starts at k = 8.
        size_t k = 0;
        for (const int start : windowStarts)
            for (int i = 0; i < windowLength; ++i, ++k)
            {
                EXPECT_NEAR (out[(size_t) (start + i)], c.samples[k], 1e-6) << "sample " << start + i;
                // EXPECT_NEAR hands back no result, so the comparison is repeated here to remember
                // a mismatch. A NaN fails both forms.
                same = same && std::abs (out[(size_t) (start + i)] - c.samples[k]) <= 1e-6;
            }
        for (size_t chunk = 0; chunk < c.rms.size(); ++chunk)
        {
            const double level = vyr_test::rms (out.data() + chunk * rmsChunk, rmsChunk);
            // The tolerance grows with the level: for 0.2 it is 2.01e-7. The 1e-9 keeps it above
            // zero if a silent chunk is ever pinned.
            EXPECT_NEAR (level, c.rms[chunk], 1e-6 * c.rms[chunk] + 1e-9) << "quarter second " << chunk;
            same = same && std::abs (level - c.rms[chunk]) <= 1e-6 * c.rms[chunk] + 1e-9;
        }
        // EXPECT failures do not stop the test, so a failing case gets here after all its checks
        // and prints one complete row.
        if (! same)
            std::printf ("%s\n", tableRow (c, out).c_str());
    }
}
