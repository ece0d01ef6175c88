// Pinned output of the modules whose sound runs through an FFT, and of the views' spectrum
// analyser, so that work on the transform (its engine, precision or buffers) or on the code around
// it cannot change them unnoticed: each render must null against the recorded one below -100 dB
// (where a module carries rounding forward, its own limit). The recordings are raw 32-bit floats
// next to this file; VYR_RECORD_GOLDEN=1 writes them again from the current build (only after a
// change of sound that is meant).

#include "dsp/SpectrumAnalyzer.h"
#include "modules/carvo/CarvoAnalyzer.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/intonapro/VyrIntonaAudioProcessor.h"
#include "modules/lisso/LissoScreen.h"
#include "modules/murle/MurleProcessor.h"
#include "modules/toniq/KeyAnalyzer.h"
#include "modules/toniq/ToniqProcessor.h"
#include "modules/varion/VarionProcessor.h"
#include "tests/TestSignals.h"
#include "tests/modules/murle/MurleTestHelpers.h"
#include "tests/modules/toniq/ToniqSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// Compared from one second in (past every module's latency and warm-up) for half a second.
constexpr int compareStart = 48000, compareLength = 24000;

void setPlain (juce::AudioProcessorValueTreeState& parameters, const char* id, float plain)
{
    vyr::setParameterPlainValue (*parameters.getParameter (id), plain);
}

const std::vector<float>& sungVowel()
{
    static const auto signal = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 55.0, 30.0, 0.5 }, { 59.0, -20.0, 0.5 }, { 62.0, 15.0, 0.5 }, { 57.0, -35.0, 0.5 } }, rate, 25.0,
                                5.5, 8.0),
        rate, 0.4f);
    return signal;
}

/** Plays the input (right channel at 0.8) through the processor in blocks; returns the left output. */
std::vector<float> play (juce::AudioProcessor& processor, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        buffer.copyFrom (1, 0, input.data() + start, blockSize, 0.8f);
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize, out.begin() + (std::ptrdiff_t) start);
    }
    return out;
}

std::vector<float> murle (bool studio)
{
    mod_murle::MurleProcessor processor;
    setPlain (processor.parameters, "quality", studio ? 1.0f : 0.0f);
    processor.prepareToPlay (rate, blockSize);
    return play (processor, murle_test::noisyVoice (rate, 2.0, 0.05f, 0.002f, 0.0005f, 0.5).mix);
}

std::vector<float> tunerWithFormantStage()
{
    mod_intonapro::VyrIntonaAudioProcessor tuner;
    setPlain (tuner.parameters, "scale", 1.0f);
    setPlain (tuner.parameters, "retune", 10.0f);
    setPlain (tuner.parameters, "throat", 120.0f);
    tuner.prepareToPlay (rate, blockSize);
    return play (tuner, sungVowel());
}

/** The tuner at its defaults (formant stage off) but for a major scale and a quick retune, so the
    voice is pulled onto its notes and the resynthesis splices or lays grains all along. */
std::vector<float> tunerAtDefaults (bool studio, int voice, bool noise)
{
    mod_intonapro::VyrIntonaAudioProcessor tuner;
    setPlain (tuner.parameters, "scale", 1.0f);
    setPlain (tuner.parameters, "retune", 10.0f);
    setPlain (tuner.parameters, "mode", studio ? 1.0f : 0.0f);
    setPlain (tuner.parameters, "voice", (float) voice);
    tuner.prepareToPlay (rate, blockSize);
    return play (tuner, noise ? vyr_test::whiteNoise ((int) sungVowel().size(), 0.3f, 7) : sungVowel());
}

std::vector<float> carvoLinearPhase()
{
    mod_carvo::CarvoProcessor eq;
    for (int b = 0; b < 24; ++b)
    {
        setPlain (eq.parameters, mod_carvo::bandParamId (b, "on").toRawUTF8(), 1.0f);
        setPlain (eq.parameters, mod_carvo::bandParamId (b, "freq").toRawUTF8(), (float) (40.0 * std::pow (400.0, b / 23.0)));
        setPlain (eq.parameters, mod_carvo::bandParamId (b, "q").toRawUTF8(), 1.4f);
        setPlain (eq.parameters, mod_carvo::bandParamId (b, "gain").toRawUTF8(), b % 2 == 0 ? 3.0f : -2.5f);
    }
    setPlain (eq.parameters, "phase", 1.0f);
    setPlain (eq.parameters, "lpres", 2.0f);
    eq.prepareToPlay (rate, blockSize);

    // Silence until the builder's filter plays alone, so the render does not depend on its timing.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int tries = 0; tries < 2000; ++tries)
    {
        buffer.clear();
        eq.processBlock (buffer, midi);
        const auto slots = eq.engine.getConvolver().getSlots();
        if (eq.engine.getBuildCount() > 0 && slots.pending < 0 && eq.engine.getConvolver().getFadeBlocksLeft() == 0)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    for (int k = 0; k < 8; ++k)
    {
        buffer.clear();
        eq.processBlock (buffer, midi);
    }
    return play (eq, sungVowel());
}

std::vector<float> varionSmooth()
{
    mod_varion::VarionProcessor shifter;
    setPlain (shifter.parameters, "engine", 1.0f);
    setPlain (shifter.parameters, "pitch", 7.0f);
    shifter.prepareToPlay (rate, blockSize);
    return play (shifter, sungVowel());
}

/** The key finder's chroma and level, sampled every 256 input samples (its decision is left out:
    it is downstream of every transform). */
std::vector<float> toniqChroma()
{
    const auto take = toniq_test::chordTake ({ { 0, false }, { 5, false }, { 7, false }, { 9, true } }, 4.0, rate);
    mod_toniq::KeyAnalyzer analyzer;
    analyzer.prepare (rate);
    std::vector<float> out;
    for (size_t i = 0; i < take.size(); ++i)
    {
        analyzer.processSample (take[i]);
        if (i % 256 == 255)
        {
            const auto snapshot = analyzer.readSnapshot();
            out.insert (out.end(), snapshot.chroma, snapshot.chroma + 12);
            out.push_back (snapshot.level);
        }
    }
    return out;
}

/** The key finder as the rack runs it (AUTO, stereo blocks): a voice alone, then over chords,
    then chords and drums; every fourth block's whole published result. */
std::vector<float> toniqDecision()
{
    const int seconds = 18, total = seconds * (int) rate, third = total / 3;
    const auto voice = toniq_test::sungMelody ({ 57, 60, 64, 62, 60, 59, 57, 64 }, 12.0, rate);
    const auto chords = toniq_test::chordTake ({ { 9, true }, { 5, false }, { 0, false }, { 7, false } }, 12.0, rate);
    const auto drums = toniq_test::drumLoop (6.0, rate);
    std::vector<float> input ((size_t) total, 0.0f);
    for (int i = 0; i < total; ++i)
    {
        if (i < 2 * third)
            input[(size_t) i] += voice[(size_t) i];
        if (i >= third)
            input[(size_t) i] += 0.7f * chords[(size_t) (i - third)];
        if (i >= 2 * third)
            input[(size_t) i] += drums[(size_t) (i - 2 * third)];
    }

    mod_toniq::ToniqProcessor toniq;
    toniq.setPlayConfigDetails (2, 2, rate, blockSize);
    toniq.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int start = 0, block = 0; start + blockSize <= total; start += blockSize, ++block)
    {
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        buffer.copyFrom (1, 0, input.data() + start, blockSize, 0.8f);
        toniq.processBlock (buffer, midi);
        if (block % 4 != 3)
            continue;
        const auto r = toniq.analyzer.readSnapshot();
        out.insert (out.end(), { (float) r.key, r.score, r.confidence, r.locked ? 1.0f : 0.0f, r.bpm, r.analysedSeconds, r.level,
                                 r.lowEnergyRatio, (float) r.chordKey, r.voiceLike ? 1.0f : 0.0f, (float) r.sectionCount,
                                 (float) toniq.analyzer.getTuningCents() });
        for (int a = 0; a < 3; ++a)
            out.insert (out.end(), { (float) r.altKeys[a], r.altScores[a] });
        out.insert (out.end(), r.chroma, r.chroma + 12);
        out.insert (out.end(), r.chordShares, r.chordShares + 24);
        for (int k = 0; k < r.sectionCount; ++k)
            out.insert (out.end(), { r.sections[k].startSeconds, (float) r.sections[k].key });
    }
    return out;
}

// The spectrum analyser as each of its callers drives it (the equaliser's screen and match panel,
// the noise suppressor's view, the de-esser's screen), on a sweep, noise and a sung vowel, mixed
// differently in each channel, taken in what a 30 Hz screen timer finds in the feed.
constexpr int analyserLength = 3 * 48000, chunk = 1600;

struct AnalyserInput
{
    std::vector<float> a, b;
};

const AnalyserInput& analyserInput()
{
    static const AnalyserInput signal = [] {
        AnalyserInput in { std::vector<float> (analyserLength), std::vector<float> (analyserLength) };
        const auto noise = vyr_test::whiteNoise (analyserLength, 0.05f, 7);
        const auto voice = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 20.0, 1.5 }, { 62.0, -15.0, 1.5 } }, rate, 25.0, 5.5, 8.0),
                                                   rate, 0.4f);
        double phase = 0.0;
        for (int i = 0; i < analyserLength; ++i)
        {
            const double hz = 20.0 * std::pow (1000.0, (double) i / analyserLength);
            phase += juce::MathConstants<double>::twoPi * hz / rate;
            const auto sweep = (float) (0.3 * std::sin (phase));
            const float v = i < (int) voice.size() ? voice[(size_t) i] : 0.0f;
            in.a[(size_t) i] = sweep + noise[(size_t) i] + v;
            in.b[(size_t) i] = 0.5f * v + 0.25f * noise[(size_t) i] + (i > analyserLength / 2 ? 0.1f * sweep : 0.0f);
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
    const auto& in = analyserInput();
    std::vector<float> out;
    analyzer.startLearning();
    int pulls = 0;
    for (int start = 0; start + chunk <= analyserLength; start += chunk, ++pulls)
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
    const auto& in = analyserInput();
    std::vector<float> out, curveA, curveB;
    int pulls = 0;
    for (int start = 0; start + chunk <= analyserLength; start += chunk, ++pulls)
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
    int start, length;
    double limitDb = -100.0;
};

const GoldenCase goldenCases[] = {
    { "murle_live", [] { return murle (false); }, compareStart, compareLength },
    { "murle_studio", [] { return murle (true); }, compareStart, compareLength },
    { "intona_pro_throat120", tunerWithFormantStage, compareStart, compareLength },
    { "intona_pro_live_soprano", [] { return tunerAtDefaults (false, 0, false); }, compareStart, -1 },
    { "intona_pro_live_alto", [] { return tunerAtDefaults (false, 1, false); }, compareStart, -1 },
    { "intona_pro_live_low", [] { return tunerAtDefaults (false, 2, false); }, compareStart, -1 },
    { "intona_pro_studio_soprano", [] { return tunerAtDefaults (true, 0, false); }, compareStart, -1 },
    { "intona_pro_studio_alto", [] { return tunerAtDefaults (true, 1, false); }, compareStart, -1 },
    { "intona_pro_studio_low", [] { return tunerAtDefaults (true, 2, false); }, compareStart, -1 },
    { "intona_pro_live_noise", [] { return tunerAtDefaults (false, 1, true); }, compareStart, -1 },
    { "intona_pro_studio_noise", [] { return tunerAtDefaults (true, 1, true); }, compareStart, -1 },
    { "carvo_linear_high", carvoLinearPhase, compareStart, compareLength },
    // The phase vocoder integrates every frame's phase differences, so the transform's last-place
    // differences add up along the voice: the same sound, a null of about -70 dB.
    { "varion_smooth", varionSmooth, compareStart, compareLength, -60.0 },
    { "toniq_chroma", toniqChroma, 0, -1 },
    { "toniq_decision", toniqDecision, 0, -1 },
    { "analyser_equaliser", equaliserScreen, 0, -1 },
    { "analyser_noise_view",
      [] {
          vyr_dsp::SpectrumAnalyzer analyzer ({ 12, 32768, -92.0f, true }); // as the noise view holds it
          return commonView (analyzer, -92.0f, -8.0f);
      },
      0, -1 },
    { "analyser_s_zone",
      [] {
          mod_lisso::LissoAnalyzer analyzer;
          return commonView (analyzer, -92.0f, -6.0f);
      },
      0, -1 },
};

juce::File goldenFile (const char* name)
{
    // __FILE__ is relative to the build folder (which holds the test binary) when ccache rewrites
    // paths, absolute otherwise: getChildFile takes either.
    const auto source = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (__FILE__);
    return source.getSiblingFile ("golden").getChildFile (juce::String (name) + ".f32");
}

class SpectralGolden : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P (SpectralGolden, NullsAgainstRecording)
{
    const auto& c = GetParam();
    auto out = c.render();
    const int length = c.length < 0 ? (int) out.size() - c.start : c.length;
    ASSERT_GE ((int) out.size(), c.start + length);
    std::vector<float> now (out.begin() + c.start, out.begin() + c.start + length);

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

    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i < now.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (now[i])) << i;
        signal += (double) recorded[i] * recorded[i];
        error += ((double) now[i] - recorded[i]) * ((double) now[i] - recorded[i]);
    }
    ASSERT_GT (signal, 0.0);
    if (error == 0.0)
        return; // bit for bit
    const double nullDb = 10.0 * std::log10 (error / signal);
    std::printf ("[ %s ] null %.1f dB\n", c.name, nullDb);
    EXPECT_LT (nullDb, c.limitDb);
}

INSTANTIATE_TEST_SUITE_P (Modules, SpectralGolden, ::testing::ValuesIn (goldenCases),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
