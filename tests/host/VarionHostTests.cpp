// VYR-VARION inside the shipped VST3: a chain holding the shifter passes audio with its latency,
// keeps its state through the host, and survives hostile state blocks.

#include "ModuleHostChecks.h"

using namespace hosttest;

TEST (ShippedVst3Varion, ShiftsAudioWithItsLatencyAndRoundTripsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);

    const auto valid = moduleState ("VYRVARION", { { "pitch", "7" }, { "formant", "2" }, { "width", "30" }, { "lowcut", "20" } });
    const auto result = loadAndRun (rack, "VARION", valid.toBase64Encoding());
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.outputDb, -30.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rack.getLatencySamples(), 2048);

    const auto xml = moduleAfterARestore (rack);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRVARION");
    EXPECT_EQ (xml->getChildByAttribute ("id", "pitch")->getStringAttribute ("value"), "7");
    rack.releaseResources();
}

TEST (ShippedVst3Varion, HostileStateBlocksNeitherCrashNorSilence)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);
    const auto valid = moduleState ("VYRVARION", { { "pitch", "5" } });
    for (const auto& id : { "pitch", "formant", "glide", "lowcut", "output", "width", "mode", "engine", "character" })
        for (const auto& [name, text] : hostileStates ("VYRVARION", id, valid))
        {
            const auto result = loadAndRun (rack, "VARION", text);
            EXPECT_TRUE (result.finite) << id << " " << name;
            // A huge pitch is its +24 st end, where keeping the formants of a pure tone (its
            // envelope is the tone itself) leaves it far quieter: that one is only checked finite.
            if (! (juce::String (id) == "pitch" && name.endsWith ("=1e30")))
                EXPECT_GT (result.outputDb, -60.0) << id << " " << name;
        }
    rack.releaseResources();
}

TEST (ShippedVst3Varion, SmoothShiftsAHarmonicToneAsCleanlyAtHighRates)
{
    // At its defaults (SMOOTH, wet only), up a fifth with the low cut off: a 110 Hz tone with 36
    // harmonics keeps its power on the shifted harmonics at every rate, one frame time late.
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    const double ratio = std::pow (2.0, 7.0 / 12.0);
    for (const auto& [rate, latency] : { std::pair { 48000.0, 2048 }, std::pair { 96000.0, 4096 }, std::pair { 192000.0, 8192 } })
    {
        rack.prepareToPlay (rate, 512);
        const auto block = chainWith ("VARION", moduleState ("VYRVARION", { { "pitch", "7" }, { "lowcut", "20" } }).toBase64Encoding());
        rack.setStateInformation (block.getData(), (int) block.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (rack.getLatencySamples(), latency) << rate;

        const int blocks = (int) (1.5 * rate) / 512, n = (int) (rate / 8.0);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                double v = 0.0;
                for (int k = 1; k <= 36; ++k)
                    v += 0.2 / k * std::sin (juce::MathConstants<double>::twoPi * 110.0 * k * (double) (b * 512 + i) / rate);
                buffer.setSample (0, i, (float) v);
                buffer.setSample (1, i, (float) v);
            }
            rack.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }

        // The power of each shifted harmonic up to 12 kHz (Hann-windowed amplitude) against the
        // whole power of the last 125 ms.
        const float* x = out.data() + out.size() - (size_t) n;
        double total = 0.0, onHarmonics = 0.0;
        for (int i = 0; i < n; ++i)
            total += (double) x[i] * x[i] / n;
        for (int k = 1; 110.0 * ratio * k < 12000.0; ++k)
        {
            const double w = juce::MathConstants<double>::twoPi * 110.0 * ratio * k / rate;
            double re = 0.0, im = 0.0, windowSum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double win = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i + 0.5) / n);
                re += x[i] * win * std::cos (w * i);
                im -= x[i] * win * std::sin (w * i);
                windowSum += win;
            }
            const double amplitude = 2.0 * std::sqrt (re * re + im * im) / windowSum;
            onHarmonics += amplitude * amplitude / 2.0;
        }
        EXPECT_GT (onHarmonics / total, 0.97) << rate;
        rack.releaseResources();
    }
}
