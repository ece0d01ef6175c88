/*
 * Holds the analyzer to the same answer in two ways. At 48 kHz the whole report is printed as text
 * and compared bit for bit with recorded strings. Across rates, one take is rendered at 44.1, 96
 * and 192 kHz, analysed, and compared with its 48 kHz report within tolerances, then both reports
 * go through buildPlan and the plans are compared as well. Samples take the same path each time:
 * prepare, push in small ticks, then the final report.
 */
#include "magic/Analyzer.h"
#include "magic/ChainRules.h"
#include "tests/magic/MagicTakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>

using namespace magic_test;

namespace
{
// The final report of a take fed as the panel feeds it: in ticks of about 33 ms.
magic::Report reportOf (const std::vector<float>& take, double rate)
{
    // A new analyzer for each take, so no frames or noise estimate carry over from another.
    magic::Analyzer a;
    a.prepare (rate);
    // A thirtieth of a second: 1600 samples at 48 kHz, 1470 at 44.1 kHz. The last tick is cut to
    // what is left, so the read never passes the end of the take.
    const auto tick = (size_t) (rate / 30.0);
    for (size_t start = 0; start < take.size(); start += tick)
        a.push (take.data() + start, (int) std::min (tick, take.size() - start));
    return a.createReport (true);
}

// Sung phrases over a -60 dB room with a sibilant burst at every phrase end, in syllables that
// swell and fade three times a second. Made at 48 kHz and rendered at the rate asked for as the
// same sound below 17 kHz: every rate, 48 kHz too, gets it through one windowed-sinc low-pass at
// 19 kHz, sampled where the rate's samples fall.
std::vector<float> takeAt (int rate)
{
    // The kernel covers 96 samples of the take, 47 before the output point and 48 after it. The
    // cutoff lies under 22.05 kHz, half the lowest rate used, so that rate does not fold high
    // sound back into the range being measured.
    constexpr int made = 48000, half = 48;
    constexpr double cutoff = 19000.0, pi = 3.141592653589793;
    // Static, so the take is made once and each rate is rendered from the very same samples.
    static const auto take = []
    {
        auto t = sungTake ({ 57, 60, 64, 62 }, 12.0, made, -60.0f, true);
        // The gain moves between 0.2 and 1.0, three times a second, and scales the room noise
        // together with the voice.
        for (size_t i = 0; i < t.size(); ++i)
            t[i] *= (float) (0.6 + 0.4 * std::sin (2.0 * pi * 3.0 * (double) i / made));
        return t;
    }();

    // Output sample j * p + r lies at j * q + r * q / p samples of the take: p kernels serve all.
    const int g = std::gcd (rate, made), p = rate / g, q = made / g;
    std::vector<std::vector<double>> kernels ((size_t) p);
    for (int r = 0; r < p; ++r)
    {
        // How far the output point lies past a take sample: at 44.1 kHz r = 1 gives 160 % 147 =
        // 13, so 13 / 147 = 0.088.
        const double frac = (double) (r * q % p) / p;
        for (int k = -half + 1; k <= half; ++k)
        {
            // d is the distance in take samples from input sample k to the output point, x the
            // same distance in zero crossings of the sinc.
            const double d = frac - k, x = 2.0 * cutoff / made * d;
            // At the centre the quotient would be 0 / 0; its limit is 1.
            const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
            // A Blackman window, 1 at the centre and falling to 0 at 48 samples out, so the
            // cut-off sinc ends without a jump.
            const double w = 0.42 + 0.5 * std::cos (pi * d / half) + 0.08 * std::cos (2.0 * pi * d / half);
            // The factor 2 * cutoff / made brings the sum of a kernel close to 1, so levels stay
            // the same at each rate.
            kernels[(size_t) r].push_back (2.0 * cutoff / made * sinc * w);
        }
    }

    std::vector<float> out ((size_t) ((double) take.size() * rate / made));
    for (size_t m = 0; m < out.size(); ++m)
    {
        // Whole-number arithmetic keeps the position exact however long the take is. At 44.1 kHz m
        // = 148 gives 1 * 160 + 160 / 147 = 161, and kernel 1 supplies the remaining 0.088.
        const auto centre = (long) (m / (size_t) p * (size_t) q + (m % (size_t) p) * (size_t) q / (size_t) p);
        const auto& kernel = kernels[m % (size_t) p];
        double sum = 0.0;
        // Points beyond either end of the take count as silence. The index shift maps k = -47..48
        // to 0..95, the order in which the kernel was filled.
        for (int k = -half + 1; k <= half; ++k)
            if (const long n = centre + k; n >= 0 && n < (long) take.size())
                sum += take[(size_t) n] * kernel[(size_t) (k + half - 1)];
        out[m] = (float) sum;
    }
    return out;
}

magic::Report reportOfTake (int rate) { return reportOf (takeAt (rate), rate); }

// Every field, floats as exact hexadecimal.
std::string fieldsOf (const magic::Report& r)
{
    std::string s;
    // Room for the longest name with a full hexadecimal double, about 37 characters; snprintf
    // would cut a longer text instead of overrunning.
    char text[64];
    // Flags and whole numbers pass through double without loss, so one format serves all fields.
    auto add = [&] (const char* name, double v)
    {
        std::snprintf (text, sizeof (text), "%s=%a ", name, v);
        s += text;
    };
    // The order of these calls is the order of the recorded strings; moving, renaming or adding
    // one changes the text and fails the comparison.
    add ("valid", r.valid);
    add ("captured", r.capturedSeconds);
    add ("voiced", r.voicedSeconds);
    add ("noise", r.noiseFloorDb);
    add ("level", r.voiceLevelDb);
    add ("snr", r.snrDb);
    add ("pauses", r.pauseFrames);
    // Bands share one name and are told apart by their place in the text.
    for (float b : r.bandsDb)
        add ("b", b);
    add ("tilt", r.micTiltDb);
    add ("mud", r.mudDb);
    add ("mudHz", r.mudHz);
    add ("box", r.boxDb);
    add ("boxHz", r.boxHz);
    add ("presence", r.presenceLackDb);
    add ("harsh", r.harshDb);
    add ("harshHz", r.harshHz);
    add ("air", r.airLackDb);
    add ("ess", r.essDb);
    add ("essHz", r.essHz);
    add ("essFraction", r.essFraction);
    add ("dynamics", r.dynamicsDb);
    add ("lowCut", r.lowCutHz);
    add ("pitched", r.pitched);
    add ("sung", r.sung);
    add ("median", r.pitchMedianHz);
    add ("low", r.pitchLowHz);
    add ("high", r.pitchHighHz);
    add ("root", r.keyRoot);
    add ("minor", r.keyMinor);
    add ("confidence", r.keyConfidence);
    return s;
}
} // namespace

TEST (MagicRates, At48kHzEveryFieldOfTheReportStaysAsItWas)
{
    // Recorded from the analyzer whose frames were 2048 samples at every rate up to 60 kHz, and again when
    // the framework's FFT moved to FFTW (the last bits of a few band levels moved with its rounding).
    const std::string sung =
        "valid=0x1p+0 captured=0x1.8p+3 voiced=0x1.353f7ced91687p+3 noise=-0x1.e0f2c6p+5 "
        "level=-0x1.fc77eap+3 snr=0x1.61d4ccp+5 pauses=0x1.bp+6 b=-0x1.aba016p+4 b=-0x1.a9336ap+4 "
        "b=-0x1.9cf81p+4 b=-0x1.9619b2p+4 b=-0x1.84db3ap+4 b=-0x1.6396ep+4 b=-0x1.18a644p+4 "
        "b=0x1.87eff2p+2 b=0x1.7cd4ccp+3 b=0x1.f0b648p+3 b=0x1.115852p+4 b=0x1.03be0cp+4 b=0x1.f348acp+3 "
        "b=0x1.25e21cp+4 b=0x1.7fcde6p+4 b=0x1.7eedbp+4 b=0x1.710fa2p+4 b=0x1.c3193cp+3 b=0x1.83c1ecp+3 "
        "b=0x1.34dde8p+3 b=0x1.897ebcp+1 b=-0x1.60c338p+3 b=-0x1.ba3c4cp+3 b=-0x1.b0de8cp+3 "
        "b=-0x1.8a6808p+3 b=-0x1.62b50cp+3 b=-0x1.3455f8p+3 b=-0x1.06c45p+3 b=-0x1.aef188p+2 "
        "b=-0x1.508c72p+2 b=-0x1.f6103ep+1 b=-0x1.540792p+1 b=-0x1.9e7c98p+0 b=-0x1.20c048p+0 "
        "tilt=0x1.0111c6p+3 mud=0x1.0ddc08p+2 mudHz=0x1.dbaecep+8 box=0x1.013934p+4 boxHz=0x1.9p+9 "
        "presence=0x1.6d9b1ap+2 harsh=0x0p+0 harshHz=0x1.b58p+11 air=-0x1.f02154p+3 ess=0x1.320dd8p+3 "
        "essHz=0x1.1ad7bcp+13 essFraction=0x1.215798p-4 dynamics=0x1.2334e6p+3 lowCut=0x1.2cp+7 "
        "pitched=0x1p+0 sung=0x1p+0 median=0x1.075a8p+8 low=0x1.b78722p+7 high=0x1.4b7f9p+9 "
        "root=0x1.2p+3 minor=0x1p+0 confidence=0x1.9fec1ep-1 ";
    // The spoken take covers the other branch: pitched is 1 but sung is 0, the key's confidence is
    // 0, and without bursts essFraction is 0.
    const std::string spoken =
        "valid=0x1p+0 captured=0x1.8p+3 voiced=0x1.45a1cac083127p+3 noise=-0x1.671968p+5 "
        "level=-0x1.4e32d2p+4 snr=0x1.7ffffep+4 pauses=0x1.cp+3 b=0x1.06798cp+1 b=0x1.9aaf2cp+1 "
        "b=0x1.6c48d6p+3 b=0x1.bc25fep+3 b=0x1.162a86p+4 b=0x1.3618acp+4 b=0x1.5106eep+4 b=0x1.58f20cp+4 "
        "b=0x1.4c9976p+4 b=0x1.37b1a8p+4 b=0x1.29abeap+4 b=0x1.34770ap+4 b=0x1.31f8b2p+4 b=0x1.35e20ep+4 "
        "b=0x1.66276p+4 b=0x1.6da69ap+4 b=0x1.62b056p+4 b=0x1.15c9e6p+4 b=0x1.99528cp+3 b=0x1.58b3c8p+3 "
        "b=0x1.2f8ca8p+2 b=-0x1.4e7c74p+3 b=-0x1.1da81ap+4 b=-0x1.542ccp+4 b=-0x1.808bfap+4 "
        "b=-0x1.633bc8p+5 b=-0x1.99105p+5 b=-0x1.a787c4p+5 b=-0x1.b2f53p+5 b=-0x1.be0f84p+5 "
        "b=-0x1.c8d768p+5 b=-0x1.d32p+5 b=-0x1.dca7dcp+5 b=-0x1.e1bdccp+5 tilt=-0x1.529578p+5 "
        "mud=0x1.48e234p+3 mudHz=0x1.505bccp+7 box=0x1.ffea98p+3 boxHz=0x1.9p+9 presence=0x1.d470dp+4 "
        "harsh=0x0p+0 harshHz=0x1.9p+11 air=0x1.47e816p+5 ess=-0x1.ep+4 essHz=0x1.b58p+12 "
        "essFraction=0x0p+0 dynamics=0x1.517c28p+2 lowCut=0x1.78c1bp+6 pitched=0x1p+0 sung=0x0p+0 "
        "median=0x1.49126ap+7 low=0x1.f65796p+6 high=0x1.97e022p+7 root=0x1.8p+1 minor=0x1p+0 "
        "confidence=0x0p+0 ";
    // These takes go in directly, without the low-pass and the swell of takeAt, so the strings do
    // not describe the reports of the next test.
    EXPECT_EQ (fieldsOf (reportOf (sungTake ({ 57, 60, 64, 62 }, 12.0, 48000.0, -60.0f, true), 48000.0)), sung);
    EXPECT_EQ (fieldsOf (reportOf (spokenTake (12.0, 48000.0), 48000.0)), spoken);
}

TEST (MagicRates, OneTakeGivesTheSameReportAndPlanAtEveryRate)
{
    // The 48 kHz reference is filtered like the others; otherwise the low-pass itself would show
    // up as a difference between rates.
    const auto base = reportOfTake (48000);
    // Stops here if the reference is no good: two invalid reports could agree with each other, and
    // the median is used as a divisor further down.
    ASSERT_TRUE (base.valid);
    ASSERT_TRUE (base.pitched);

    for (const int rate : { 44100, 96000, 192000 })
    {
        SCOPED_TRACE (rate);
        const auto r = reportOfTake (rate);

        // Pointers to the fields let one loop hold all these levels to the same 0.5 dB.
        const std::pair<const char*, float magic::Report::*> levels[] = {
            { "noise floor", &magic::Report::noiseFloorDb }, { "voice level", &magic::Report::voiceLevelDb },
            { "snr", &magic::Report::snrDb },                { "mic tilt", &magic::Report::micTiltDb },
            { "mud", &magic::Report::mudDb },                { "box", &magic::Report::boxDb },
            { "presence lack", &magic::Report::presenceLackDb }, { "harshness", &magic::Report::harshDb },
            { "air lack", &magic::Report::airLackDb },       { "sibilance", &magic::Report::essDb },
            { "dynamics", &magic::Report::dynamicsDb },
        };
        for (const auto& [name, field] : levels)
            EXPECT_NEAR (r.*field, base.*field, 0.5f) << name;
        // Bands below 200 Hz hold one to three bins, and the bins fall elsewhere at 44.1 kHz.
        for (int b = 0; b < magic::numBands; ++b)
            EXPECT_NEAR (r.bandsDb[b], base.bandsDb[b], magic::bandHz (b) < 200.0f ? 1.5f : 0.5f) << "band " << b;

        EXPECT_EQ (r.valid, base.valid);
        // Voice is counted in whole frames, about 21 ms each at 48 kHz, so 0.1 s allows a
        // difference of a few frames.
        EXPECT_NEAR (r.voicedSeconds, base.voicedSeconds, 0.1);
        EXPECT_NEAR (r.essFraction, base.essFraction, 0.03f);
        // Unlike the levels, these must match exactly: a peak found at another frequency fails
        // even when its level is within tolerance.
        EXPECT_EQ (r.mudHz, base.mudHz);
        EXPECT_EQ (r.boxHz, base.boxHz);
        EXPECT_EQ (r.harshHz, base.harshHz);
        EXPECT_EQ (r.essHz, base.essHz);
        EXPECT_EQ (r.pitched, base.pitched);
        EXPECT_EQ (r.sung, base.sung);
        // A ratio, so the tolerance is musical: 1 % is about a sixth of a semitone at any pitch.
        EXPECT_NEAR (r.pitchMedianHz / base.pitchMedianHz, 1.0f, 0.01f);
        EXPECT_NEAR (r.lowCutHz, base.lowCutHz, 1.0f);
        EXPECT_EQ (r.keyRoot, base.keyRoot);
        EXPECT_EQ (r.keyMinor, base.keyMinor);

        // The chain built from it, in every style: the same tags and modules, the same parameters
        // with values a small measuring difference can move only a little.
        for (int style = 0; style < 5; ++style)
        {
            SCOPED_TRACE (style);
            const auto plan = magic::buildPlan (r, style, 0.7f), expected = magic::buildPlan (base, style, 0.7f);
            EXPECT_EQ (plan.tags, expected.tags);
            // Item and parameter counts are asserted before the loops, because both lists are read
            // with one index.
            ASSERT_EQ (plan.items.size(), expected.items.size());
            for (size_t i = 0; i < plan.items.size(); ++i)
            {
                const auto& item = plan.items[i];
                const auto& want = expected.items[i];
                EXPECT_EQ (item.type, want.type);
                ASSERT_EQ (item.params.size(), want.params.size()) << want.type;
                for (size_t k = 0; k < item.params.size(); ++k)
                {
                    EXPECT_EQ (item.params[k].id, want.params[k].id) << want.type;
                    // Two percent plus a fixed 0.6: a value of 150 may move by 3.6, and a value of
                    // 0 still has 0.6 to spare.
                    EXPECT_NEAR (item.params[k].value, want.params[k].value, 0.02f * std::abs (want.params[k].value) + 0.6f)
                        << want.type << " " << want.params[k].id;
                }
            }
        }
    }
}
