// Pinned output of the spectrum analyser as each of its callers drives it (the equaliser's screen
// and match panel, the noise suppressor's view, the de-esser's screen), on one fixed signal: a
// sweep, noise and a sung vowel, different in each channel. Work on the analyser or its transform
// must null against the recording below -100 dB. VYR_RECORD_GOLDEN=1 writes the recordings again.

#include "dsp/SpectrumAnalyzer.h"
#include "modules/carvo/CarvoAnalyzer.h"
#include "modules/lisso/LissoScreen.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 3 * 48000;
constexpr int chunk = 1600; // what a 30 Hz screen timer finds in the feed at 48 kHz

struct Input
{
    std::vector<float> a, b;
};

const Input& input()
{
    static const Input signal = [] {
        Input in { std::vector<float> (length), std::vector<float> (length) };
        const auto noise = vyr_test::whiteNoise (length, 0.05f, 7);
        const auto voice = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 20.0, 1.5 }, { 62.0, -15.0, 1.5 } }, rate, 25.0, 5.5, 8.0),
                                                   rate, 0.4f);
        double phase = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double hz = 20.0 * std::pow (1000.0, (double) i / length);
            phase += juce::MathConstants<double>::twoPi * hz / rate;
            const auto sweep = (float) (0.3 * std::sin (phase));
            const float v = i < (int) voice.size() ? voice[(size_t) i] : 0.0f;
            in.a[(size_t) i] = sweep + noise[(size_t) i] + v;
            in.b[(size_t) i] = 0.5f * v + 0.25f * noise[(size_t) i] + (i > length / 2 ? 0.1f * sweep : 0.0f);
        }
        return in;
    }();
    return signal;
}

void append (std::vector<float>& out, const float* data, size_t n) { out.insert (out.end(), data, data + n); }

/** The equaliser's screen: display spectra at three speeds, a frozen spell, learning, and the
    match panel's third-octave average of both channels. */
std::vector<float> equaliserScreen()
{
    mod_carvo::CarvoAnalyzer analyzer;
    vyr_dsp::AnalyzerFifo fifo;
    const auto& in = input();
    std::vector<float> out;
    analyzer.startLearning();
    int pulls = 0;
    for (int start = 0; start + chunk <= length; start += chunk, ++pulls)
    {
        for (int i = start; i < start + chunk; ++i)
            fifo.push (in.a[(size_t) i], in.b[(size_t) i]);
        analyzer.setSpeed (pulls < 30 ? 1 : (pulls < 60 ? 0 : 2));
        analyzer.frozen = pulls >= 40 && pulls < 44;
        analyzer.pull (fifo);
        if (pulls % 25 == 24)
        {
            append (out, analyzer.spectrumA.data(), analyzer.spectrumA.size());
            append (out, analyzer.spectrumB.data(), analyzer.spectrumB.size());
        }
    }
    analyzer.pull (fifo); // nothing new
    append (out, analyzer.spectrumB.data(), analyzer.spectrumB.size());
    out.push_back ((float) analyzer.learnedFrames);
    const auto averageB = analyzer.getAverageDb(), averageA = analyzer.getAverageDbOfInput();
    append (out, averageA.data(), averageA.size());
    append (out, averageB.data(), averageB.size());

    std::vector<float> grid;
    for (double f = 20.0; f < 20000.0; f *= std::pow (2.0, 1.0 / 6.0))
        grid.push_back ((float) f);
    const auto smooth = vyr_dsp::smoothToFractionalOctave (averageB, rate, grid, 1.0f / 3.0f);
    append (out, smooth.data(), smooth.size());
    return out;
}

/** The noise suppressor's view or the de-esser's screen: both spectra and display curves on 698
    pixels, with a few pulls that bring nothing. */
std::vector<float> commonView (vyr_dsp::SpectrumAnalyzer& analyzer, float floorDb, float ceilingDb)
{
    vyr_dsp::AnalyzerFifo fifo;
    const auto& in = input();
    std::vector<float> out, curveA, curveB;
    int pulls = 0;
    for (int start = 0; start + chunk <= length; start += chunk, ++pulls)
    {
        for (int i = start; i < start + chunk; ++i)
            fifo.push (in.a[(size_t) i], in.b[(size_t) i]);
        analyzer.pull (fifo);
        if (pulls % 20 == 10)
            for (int idle = 0; idle < 3; ++idle)
                analyzer.pull (fifo);
        if (pulls % 25 == 24)
        {
            append (out, analyzer.spectrumA.data(), analyzer.spectrumA.size());
            append (out, analyzer.spectrumB.data(), analyzer.spectrumB.size());
            analyzer.buildDisplayCurves (698, rate, floorDb, ceilingDb, curveA, curveB);
            append (out, curveA.data(), curveA.size());
            append (out, curveB.data(), curveB.size());
        }
    }
    return out;
}

struct GoldenCase
{
    const char* name;
    std::function<std::vector<float>()> render;
};

const GoldenCase goldenCases[] = {
    { "analyser_equaliser", equaliserScreen },
    { "analyser_noise_view",
      [] {
          vyr_dsp::SpectrumAnalyzer analyzer ({ 12, 32768, -92.0f, true }); // as the noise view holds it
          return commonView (analyzer, -92.0f, -8.0f);
      } },
    { "analyser_s_zone",
      [] {
          mod_lisso::LissoAnalyzer analyzer;
          return commonView (analyzer, -92.0f, -6.0f);
      } },
};

juce::File goldenFile (const char* name)
{
    const auto source = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (__FILE__);
    return source.getSiblingFile ("golden").getChildFile (juce::String (name) + ".f32");
}

class AnalyserGolden : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P (AnalyserGolden, NullsAgainstRecording)
{
    const auto& c = GetParam();
    const auto now = c.render();
    const auto file = goldenFile (c.name);
    if (const char* record = std::getenv ("VYR_RECORD_GOLDEN"); record != nullptr && std::string (record) == "1")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (now.data(), now.size() * sizeof (float));
        GTEST_SKIP() << "recorded " << file.getFullPathName();
    }

    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
    ASSERT_EQ (data.getSize(), now.size() * sizeof (float));
    const auto* recorded = static_cast<const float*> (data.getData());

    double signal = 0.0, error = 0.0, largest = 0.0;
    for (size_t i = 0; i < now.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (now[i])) << i;
        const double d = (double) now[i] - recorded[i];
        signal += (double) recorded[i] * recorded[i];
        error += d * d;
        largest = std::max (largest, std::abs (d));
    }
    ASSERT_GT (signal, 0.0);
    if (error == 0.0)
        return; // bit for bit
    const double nullDb = 10.0 * std::log10 (error / signal);
    std::printf ("[ %s ] null %.1f dB, largest difference %.3g dB\n", c.name, nullDb, largest);
    EXPECT_LT (nullDb, -100.0);
}

INSTANTIATE_TEST_SUITE_P (Callers, AnalyserGolden, ::testing::ValuesIn (goldenCases),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
